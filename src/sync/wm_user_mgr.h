#pragma once

#include "sync/wm_sync_notifications.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// The signed-in user: the session token, the user id that decides whether
// the local library belongs to whoever signs in, the installation's device
// id, the profile the server reports (name, avatar, e-mail, mobile, sign-in
// kind, cloud space), the digest of the folder-lock password and the AI
// consent. Every change is written through to the info table at once; the
// token is stored enciphered under the device identity (AES-256-CBC, key the
// SHA-256 of the identity). Interface changes are announced on the main
// queue (WM_USERNAME_CHANGED_NOTIFICATION, WM_AVATER_CHANGED_NOTIFICATION,
// WM_LOCKPASSWORD_CHANGED_NOTIFICATION).
// Read from any thread: the fields are guarded by one mutex, and signed_in()
// is a cheap atomic read that views may ask while painting.
class wm_UserMgr : public QObject
{
    Q_OBJECT
public:
    static wm_UserMgr *shared_mgr();

    // The device identity: the hardware address of the first real network
    // interface, else the LUMRA_DEVICE_IDENTITY setting, else a fixed
    // built-in identity. hardware (for tests) replaces the address look-up.
    static QString device_identity(const std::function<QString()> &hardware = {});

    // Loads everything from the store again (after the store was replaced or
    // cleared). A stored token that does not decipher under this device's
    // identity is dropped with WM_INVALID_TOKEN_NOTIFICATION.
    void reload();

    // Starts a session. A user id other than the one held empties the local
    // library first (store, settings, scheduler, avatar, profile); no user id
    // keeps the user (a refreshed token).
    void save_token(const QString &token, const QString &user_id = QString());
    // The whole profile, as the server reports it; ignored while signed out.
    // fetched_since: the change_mark() taken when the fetch was asked for; a
    // name, consent, phone or lock password changed here since then keeps
    // its local value (the reply was written before the change).
    void save_profile(const QString &name, const QString &avatar_url, qint64 gender, const QString &unionid_id,
                      const QString &apple_id, const QString &email, qint64 login_type, const QString &user_id,
                      quint64 space, quint64 used_space, const QString &lock_password, bool ai_privacy,
                      const QString &mobile, std::optional<quint64> fetched_since = std::nullopt);
    // Counts the profile changes made here; taken before asking the server.
    quint64 change_mark() const;
    // The same under the name the unlock dialog and the keep-alive know it by.
    void save_name(const QString &name, const QString &avatar_url, qint64 gender, const QString &unionid_id,
                   const QString &apple_id, const QString &email, qint64 login_type, const QString &user_id,
                   quint64 space, quint64 used_space, const QString &lock_password, bool ai_privacy,
                   const QString &mobile)
    {
        save_profile(name, avatar_url, gender, unionid_id, apple_id, email, login_type, user_id, space, used_space,
                     lock_password, ai_privacy, mobile);
    }
    void save_name(const QString &name);
    void save_avatar_url(const QString &avatar_url);
    // The user changed the name / avatar here: stored, and the scheduler uploads it.
    void update_name(const QString &name);
    void update_avatar(const QImage &image);
    // The bytes of the avatar's cached file; empty when there is none.
    QByteArray get_avatar_data() const;
    void update_ai_privacy_shown();
    void save_device_uuid(const QString &device_uuid);
    void save_space(quint64 space, quint64 used_space);
    // Keeps the MD5 of a non-empty lock password ("" for none or empty).
    void save_lock_password(const QString &lock_password);
    void save_mobile(const QString &mobile);
    // The local part of signing out; the user and device ids stay.
    // blank_profile also blanks name, avatar and the ids of the profile.
    void sign_out(bool blank_profile);

    bool signed_in() const { return m_signed_in.load(); }
    bool bind_mobile() const;
    bool is_wechat_login() const { return login_type() == 1; }
    bool is_apple_login() const { return login_type() == 2; }
    bool is_email_login() const { return login_type() == 3; }
    bool is_google_login() const { return login_type() == 4; }

    QString token() const;
    QString name() const;
    QImage avatar() const;
    QString avatar_url() const;
    qint64 gender() const;
    QString device_uuid() const;
    QString unionid_id() const;
    QString user_id() const;
    QString apple_id() const;
    QString email() const;
    qint64 login_type() const;
    quint64 space() const;
    quint64 used_space() const;
    QString lock_password_md5() const;
    bool ai_privacy_shown() const;
    QString mobile() const;

    // The avatar cache files.
    QString get_avatar_local_file() const;
    QString get_empty_avatar_local_file() const;

    // The token cipher: Base64 of AES-256-CBC under SHA-256(identity); a
    // null text when the stored form does not decipher to UTF-8.
    static QString cipher_token(const QString &token, const QString &identity);
    static QString decipher_token(const QString &stored, const QString &identity);

private:
    wm_UserMgr();
    void check_avatar();
    void blank_profile();
    // Records a local change of the info key (m_lock held).
    void changed_here(const QString &key);

    mutable std::recursive_mutex m_lock;
    std::atomic<bool> m_signed_in{false};
    QString m_mac;
    QString m_token;
    QString m_user_id;
    QString m_device_uuid;
    QString m_name;
    QImage m_avatar;
    QString m_avatar_url;
    qint64 m_gender = 0;
    QString m_unionid_id;
    QString m_apple_id;
    QString m_email;
    qint64 m_login_type = 0;
    quint64 m_space = 0;
    quint64 m_used_space = 0;
    QString m_lock_password_md5;
    QString m_mobile;
    bool m_ai_privacy_shown = false;
    // The change_mark() at the last local change of each info key.
    quint64 m_change_mark = 0;
    QHash<QString, quint64> m_changed_at;
    // Counts avatar fetches, so a late reply for an older address is dropped.
    std::atomic<quint64> m_avatar_generation{0};
};
