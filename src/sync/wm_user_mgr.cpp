/*
 * Holds the signed-in user's state twice, in members guarded by one recursive mutex and as text in
 * the info table, and keeps the two in step. reload() fills the members from the table, at
 * construction and on demand; the setters write both. Some local edits also stamp their key with a
 * counter, so that a profile reply asked for earlier does not overwrite them. Signing in under
 * another user id empties the library first, and signing out keeps the user id for that
 * comparison. A new avatar address ends in check_avatar(), which picks the default picture, the
 * cached file or a download.
 */
#include "sync/wm_user_mgr.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "store/wm_aes.h"
#include "store/wm_db.h"
#include "store/wm_guid.h"
#include "store/wm_mac_address.h"
#include "store/wm_md5.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_network.h"
#include "sync/wm_sync_handlers.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QStringDecoder>

namespace {

// The identity used when the device has no hardware address and no
// LUMRA_DEVICE_IDENTITY is set. It must stay the same in every build: tokens
// stored on such a device are enciphered under it.
constexpr char kDefaultDeviceIdentity[] = "QORVX_TIDE_PLAIN";

using Guard = std::lock_guard<std::recursive_mutex>;

QString https(const QString &url)
{
    QString out = url;
    if (out.startsWith(QStringLiteral("http://")))
        out.replace(0, 7, QStringLiteral("https://"));
    return out;
}

// The name shown for a profile without one: the e-mail before its first "@".
QString name_from_email(const QString &email)
{
    // "ann@host" gives "ann", a text without "@" is used whole, and "@host" gives an empty name.
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at);
}

// Carries only the name, so an observer has to ask a getter for the new value: callers set the
// members before they post.
void post(const QString &name)
{
    wm_NotificationCenter::shared_center()->post_async(name);
}

// current() returns its own copy, so the handler tested here is the one called, even if another
// set is installed meanwhile.
void publishing_accounts_changed(bool at_once)
{
    if (const auto changed = wm_SyncHandlers::current().publishing_accounts_changed)
        changed(at_once);
}

// Passes false, which leaves the reload to the main queue, so this may be called off the GUI
// thread. Only the block that sign_out() queues passes true.
void profile_changed()
{
    publishing_accounts_changed(false);
    post(WM_USERNAME_CHANGED_NOTIFICATION);
}

} // namespace

// Built on first use and not deleted, so callbacks that captured the pointer can use it until the
// process ends.
wm_UserMgr *wm_UserMgr::shared_mgr()
{
    static wm_UserMgr *mgr = new wm_UserMgr();
    return mgr;
}

// The identity must be set before reload(), which deciphers the stored token with it. Both run
// inside the static initialiser of shared_mgr(), so nothing called from here may call shared_mgr()
// again on this thread.
wm_UserMgr::wm_UserMgr()
{
    m_mac = device_identity();
    reload();
}

// The result is the key of the token cipher: when it changes, the token already stored no longer
// deciphers and the session is lost. The environment setting counts only when no address is found.
QString wm_UserMgr::device_identity(const std::function<QString()> &hardware)
{
    const QString address = hardware ? hardware() : wm_MACAddress::get_mac_address();
    if (!address.isEmpty())
        return address;
    const QString setting = qEnvironmentVariable("LUMRA_DEVICE_IDENTITY");
    return setting.isEmpty() ? QString::fromLatin1(kDefaultDeviceIdentity) : setting;
}

// A failed encipherment gives an empty text, which reload() reads as no session.
QString wm_UserMgr::cipher_token(const QString &token, const QString &identity)
{
    const auto bytes = wm_AES::cbc(token.toUtf8(), wm_AES::key_from_password(identity.toUtf8()), true);
    return bytes ? QString::fromLatin1(bytes->toBase64()) : QStringLiteral("");
}

// Gives a null text as soon as one stage fails: strict Base64, non-empty data, the cipher, then
// valid UTF-8. The last check can catch bytes that a wrong identity deciphered without an error.
QString wm_UserMgr::decipher_token(const QString &stored, const QString &identity)
{
    // Without the abort option a stray character would be skipped and altered bytes would reach
    // the cipher.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QString();
    const auto plain = wm_AES::cbc(decoded.decoded, wm_AES::key_from_password(identity.toUtf8()), false);
    if (!plain)
        return QString();
    // Stateless makes a sequence cut off at the end count as an error. decode() does its work when
    // the result becomes a QString, so hasError() has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*plain);
    return decoder.hasError() ? QString() : text;
}

// Settles the session first, then the device id, then the profile. The scheduler's two limits are
// reset last, so that none found under the earlier data carries over.
void wm_UserMgr::reload()
{
    const auto store = wm_DBInfo::shared_db();
    {
        Guard g(m_lock);
        const QString stored = store->load_info(QStringLiteral("token"));
        const QString token = stored.isEmpty() ? QString() : decipher_token(stored, m_mac);
        m_token = token.isEmpty() ? QString() : token;
        // True exactly when a non-empty token is held; save_token() and sign_out() keep the same
        // rule.
        m_signed_in = !m_token.isEmpty();
        // Nothing stored is the ordinary signed-out state and raises no notice.
        if (!stored.isEmpty() && token.isEmpty()) {
            // Enciphered under another device's identity, or damaged: the
            // session cannot be used here.
            wm_NotificationCenter::shared_center()->post_async(WM_INVALID_TOKEN_NOTIFICATION, this,
                                                                {{QStringLiteral("clean_data"), false}});
        }
        m_device_uuid = store->load_info(QStringLiteral("device_uuid"));
    }
    // A new or emptied store has no device id: one is made and stored at once, so the next
    // reload() finds the same.
    if (device_uuid().isEmpty())
        save_device_uuid(wm_GUID::create_guid());
    {
        Guard g(m_lock);
        m_name = store->load_info(QStringLiteral("name"));
        // The table keeps the address as it was reported, so the rewrite to https is repeated at
        // each load.
        m_avatar_url = https(store->load_info(QStringLiteral("avatar_url")));
        m_gender = wm_DBCore::int_value(store->load_info(QStringLiteral("gender")));
        m_unionid_id = store->load_info(QStringLiteral("unionid_id"));
        m_apple_id = store->load_info(QStringLiteral("apple_id"));
        m_user_id = store->load_info(QStringLiteral("user_id"));
        m_email = store->load_info(QStringLiteral("email"));
        m_login_type = wm_DBCore::int_value(store->load_info(QStringLiteral("login_type")));
        // Negative numbers become 0 before the cast; cast directly, -1 would read as
        // 18446744073709551615.
        m_space =
            quint64(std::max<qint64>(0, wm_DBCore::int_value(store->load_info(QStringLiteral("space")))));
        m_used_space = quint64(
            std::max<qint64>(0, wm_DBCore::int_value(store->load_info(QStringLiteral("used_space")))));
        m_lock_password_md5 = store->load_info(QStringLiteral("lock_password_md5"));
        m_ai_privacy_shown = wm_DBCore::flag_value(store->load_info(QStringLiteral("ai_privacy_shown")));
        m_mobile = store->load_info(QStringLiteral("mobile"));
        // The derived name lives in memory only. The table keeps the empty one, so a later e-mail
        // gives a later name.
        if (m_name.isEmpty() && !m_email.isEmpty())
            m_name = name_from_email(m_email);
    }
    check_avatar();
    wm_APIScheduler::shared_scheduler()->reset_space_full();
    wm_APIScheduler::shared_scheduler()->reset_ai_limited();
}

// The order matters. The token enters memory first, because blank_profile() does nothing while
// signed out. The other user's library goes next, and the new token is written to the table last,
// so it is not stored beside the old user's data.
void wm_UserMgr::save_token(const QString &token, const QString &user_id)
{
    {
        Guard g(m_lock);
        m_token = token;
        m_signed_in = !token.isEmpty();
    }
    if (!user_id.isEmpty()) {
        const QString held = this->user_id();
        // Clears only when both ids are known and differ: held "17" and new "42" clears, while
        // held "" or "17" again keeps the library.
        if (!held.isEmpty() && held != user_id) {
            // The library belongs to another user: it goes before the new
            // user's session starts.
            wm_DB::shared_db()->clear();
            wm_Options::shared_options()->reset();
            wm_APIScheduler::shared_scheduler()->reset();
            // The file's name is derived from the avatar address, so it must go before
            // blank_profile() empties that address.
            QFile::remove(get_avatar_local_file());
            QFile::remove(get_empty_avatar_local_file());
            blank_profile();
            Guard g(m_lock);
            m_avatar = QImage();
        }
        // Has to follow blank_profile(), which writes the old id back to the table.
        wm_DBInfo::shared_db()->save_info(user_id, QStringLiteral("user_id"));
        Guard g(m_lock);
        m_user_id = user_id;
    }
    // An empty token is stored as an empty text, not as its cipher, so reload() sees no session.
    wm_DBInfo::shared_db()->save_info(token.isEmpty() ? QStringLiteral("") : cipher_token(token, m_mac),
                                      QStringLiteral("token"));
    // A session started on this build: What's New is not due for it.
    if (const auto started = wm_SyncHandlers::current().session_started)
        started();
}

// Works through save_profile() and so needs a session: save_token() sets the token before calling
// this, and sign_out() calls it before dropping the token. Without a fetch mark, local changes are
// blanked too.
void wm_UserMgr::blank_profile()
{
    // The user id stays: it decides whether the next sign-in keeps the library.
    save_profile(QString(), QString(), 0, QString(), QString(), QString(), 0, user_id(), 0, 0, QString(), false,
                 QString());
}

void wm_UserMgr::save_profile(const QString &name_fetched, const QString &avatar_url, qint64 gender,
                              const QString &unionid_id, const QString &apple_id, const QString &email,
                              qint64 login_type, const QString &user_id, quint64 space, quint64 used_space,
                              const QString &lock_password, bool ai_privacy_fetched,
                              const QString &mobile_fetched, std::optional<quint64> fetched_since)
{
    if (!signed_in())
        return;
    // Held throughout: a local change lands wholly before this (and is kept)
    // or wholly after it.
    std::unique_lock<std::recursive_mutex> held(m_lock);
    // With a mark of 5 taken at the request, a name changed here at 6 stays, while one changed at
    // 5 or earlier yields to the reply. A key never changed reads as 0, and without a mark the
    // reply wins throughout.
    const auto changed_since_fetch = [&](const char *key) {
        return fetched_since && m_changed_at.value(QLatin1String(key)) > *fetched_since;
    };
    const QString name = changed_since_fetch("name") ? m_name : name_fetched;
    const bool ai_privacy = changed_since_fetch("ai_privacy_shown") ? m_ai_privacy_shown : ai_privacy_fetched;
    const QString mobile = changed_since_fetch("mobile") ? m_mobile : mobile_fetched;
    // Only a flag, because the member already holds an MD5: passed on like the other values, it
    // would be digested a second time.
    const bool keep_lock = changed_since_fetch("lock_password_md5");
    const auto store = wm_DBInfo::shared_db();
    store->save_info(name, QStringLiteral("name"));
    store->save_info(avatar_url, QStringLiteral("avatar_url"));
    store->save_info(gender != 0 ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("gender"));
    store->save_info(unionid_id, QStringLiteral("unionid_id"));
    store->save_info(apple_id, QStringLiteral("apple_id"));
    // A profile never takes the user's id away.
    if (!user_id.isEmpty())
        store->save_info(user_id, QStringLiteral("user_id"));
    store->save_info(email, QStringLiteral("email"));
    store->save_info(QString::number(login_type), QStringLiteral("login_type"));
    store->save_info(QString::number(space), QStringLiteral("space"));
    store->save_info(QString::number(used_space), QStringLiteral("used_space"));
    store->save_info(mobile, QStringLiteral("mobile"));
    const QString lock_md5 = keep_lock                ? m_lock_password_md5
                             : lock_password.isEmpty() ? QStringLiteral("")
                                                       : wm_MD5::md5(lock_password);
    store->save_info(lock_md5, QStringLiteral("lock_password_md5"));
    store->save_info(ai_privacy ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("ai_privacy_shown"));
    {
        m_name = name;
        m_avatar_url = https(avatar_url);
        m_gender = gender;
        m_unionid_id = unionid_id;
        m_apple_id = apple_id;
        if (!user_id.isEmpty())
            m_user_id = user_id;
        m_email = email;
        m_login_type = login_type;
        m_space = space;
        m_used_space = used_space;
        m_mobile = mobile;
        m_lock_password_md5 = lock_md5;
        if (m_name.isEmpty() && !m_email.isEmpty())
            m_name = name_from_email(m_email);
        m_ai_privacy_shown = ai_privacy;
    }
    // Released before the handler runs in profile_changed(), so foreign code is not called under
    // the lock, where waiting for another thread that wants it would never end.
    held.unlock();
    profile_changed();
    check_avatar();
}

quint64 wm_UserMgr::change_mark() const
{
    Guard g(m_lock);
    return m_change_mark;
}

// Counts before it stores, so the first change gets 1 and stays apart from the 0 of a key never
// changed.
void wm_UserMgr::changed_here(const QString &key)
{
    m_changed_at.insert(key, ++m_change_mark);
}

// Unlike update_name() this neither stamps the key nor asks for an upload, so the next profile
// reply may replace the name.
void wm_UserMgr::save_name(const QString &name)
{
    if (!signed_in())
        return;
    wm_DBInfo::shared_db()->save_info(name, QStringLiteral("name"));
    {
        Guard g(m_lock);
        m_name = name;
    }
    profile_changed();
}

// The cached file goes before the address changes, since its path depends on the old one. Saving
// the same address again therefore forces a fresh download.
void wm_UserMgr::save_avatar_url(const QString &avatar_url)
{
    if (!signed_in())
        return;
    if (!this->avatar_url().isEmpty())
        QFile::remove(get_avatar_local_file());
    wm_DBInfo::shared_db()->save_info(avatar_url, QStringLiteral("avatar_url"));
    {
        Guard g(m_lock);
        m_avatar_url = https(avatar_url);
    }
    check_avatar();
}

// Table, member and stamp change under one lock, so save_profile() sees either the whole edit or
// none of it. The scheduler is told afterwards, when the new name can be read.
void wm_UserMgr::update_name(const QString &name)
{
    if (name.isEmpty())
        return;
    {
        Guard g(m_lock);
        wm_DBInfo::shared_db()->save_info(name, QStringLiteral("name"));
        m_name = name;
        changed_here(QStringLiteral("name"));
    }
    wm_APIScheduler::shared_scheduler()->set_need_upload_username();
    profile_changed();
}

// Stores the picture under the current address's cache path, where check_avatar() finds it later.
// If that write fails, the picture is still held in memory and marked for upload.
void wm_UserMgr::update_avatar(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(100);
    if (!writer.write(image) || !wm_PrivateFiles::write_file(get_avatar_local_file(), jpeg))
        qWarning("lumra: the avatar could not be stored");
    {
        Guard g(m_lock);
        m_avatar = image;
    }
    wm_APIScheduler::shared_scheduler()->set_need_upload_avatar();
    post(WM_AVATER_CHANGED_NOTIFICATION);
}

QByteArray wm_UserMgr::get_avatar_data() const
{
    QFile f(get_avatar_local_file());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Stamped, so that a reply requested before the consent cannot take it back.
void wm_UserMgr::update_ai_privacy_shown()
{
    Guard g(m_lock);
    wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), QStringLiteral("ai_privacy_shown"));
    m_ai_privacy_shown = true;
    changed_here(QStringLiteral("ai_privacy_shown"));
}

void wm_UserMgr::save_device_uuid(const QString &device_uuid)
{
    wm_DBInfo::shared_db()->save_info(device_uuid, QStringLiteral("device_uuid"));
    Guard g(m_lock);
    m_device_uuid = device_uuid;
}

void wm_UserMgr::save_space(quint64 space, quint64 used_space)
{
    wm_DBInfo::shared_db()->save_info(QString::number(space), QStringLiteral("space"));
    wm_DBInfo::shared_db()->save_info(QString::number(used_space), QStringLiteral("used_space"));
    {
        Guard g(m_lock);
        m_space = space;
        m_used_space = used_space;
    }
    post(WM_USERNAME_CHANGED_NOTIFICATION);
}

// An empty password is kept as "" and not as the MD5 of an empty text, so a non-empty digest means
// that a password is set.
void wm_UserMgr::save_lock_password(const QString &lock_password)
{
    const QString md5 = lock_password.isEmpty() ? QStringLiteral("") : wm_MD5::md5(lock_password);
    {
        Guard g(m_lock);
        wm_DBInfo::shared_db()->save_info(md5, QStringLiteral("lock_password_md5"));
        m_lock_password_md5 = md5;
        changed_here(QStringLiteral("lock_password_md5"));
    }
    post(WM_LOCKPASSWORD_CHANGED_NOTIFICATION);
}

void wm_UserMgr::save_mobile(const QString &mobile)
{
    const QString value = mobile.isEmpty() ? QStringLiteral("") : mobile;
    Guard g(m_lock);
    wm_DBInfo::shared_db()->save_info(value, QStringLiteral("mobile"));
    m_mobile = value;
    changed_here(QStringLiteral("mobile"));
}

// Runs from what needs the session to what ends it: the avatar file while its address is known,
// then blank_profile() while still signed in, then the table and the members.
void wm_UserMgr::sign_out(bool blank_profile_too)
{
    if (!avatar_url().isEmpty())
        QFile::remove(get_avatar_local_file());
    QFile::remove(get_empty_avatar_local_file());
    {
        Guard g(m_lock);
        m_avatar = QImage();
    }
    if (blank_profile_too)
        blank_profile();
    const auto store = wm_DBInfo::shared_db();
    // user_id is not cleared here: save_token() compares it with the next user's id to decide
    // whether the library stays.
    for (const char *key : {"token", "token_seconds", "sync_settings"})
        store->save_info(QStringLiteral(""), QLatin1String(key));
    store->family<wm_DBPublishingAccounts>().clear_publishing_accounts();
    store->save_info(QStringLiteral(""), QStringLiteral("email"));
    store->save_info(QStringLiteral("0"), QStringLiteral("space"));
    store->save_info(QStringLiteral("0"), QStringLiteral("used_space"));
    for (const char *key : {"lock_password_md5", "ai_privacy_shown", "mobile"})
        store->save_info(QStringLiteral(""), QLatin1String(key));
    {
        Guard g(m_lock);
        m_email.clear();
        m_login_type = 0;
        m_lock_password_md5.clear();
        m_ai_privacy_shown = false;
        m_mobile.clear();
        m_space = 0;
        m_used_space = 0;
        m_token.clear();
        m_signed_in = false;
        m_avatar_url.clear();
    }
    // Queued because the accounts handler is asked to reload at once, which belongs on the GUI
    // thread. check_avatar() then finds no address and sets the default picture.
    wm_Dispatch::main_async([this] {
        publishing_accounts_changed(true);
        check_avatar();
    });
}

void wm_UserMgr::check_avatar()
{
    const QString url = avatar_url();
    // Raised before the cases part, so a switch to the default or cached picture also voids a
    // download under way: if request 3 is running and a sign-out makes it 4, reply 3 is dropped.
    const quint64 generation = ++m_avatar_generation;
    if (url.isEmpty()) {
        {
            Guard g(m_lock);
            m_avatar = QImage(QStringLiteral(":/images/default_avatar.svg"));
        }
        post(WM_AVATER_CHANGED_NOTIFICATION);
        return;
    }
    const QString file = get_avatar_local_file();
    if (QFile::exists(file)) {
        {
            Guard g(m_lock);
            m_avatar = QImage(file);
        }
        post(WM_AVATER_CHANGED_NOTIFICATION);
        return;
    }
    wm_NetRequest request;
    request.url = QUrl(url);
    request.timeout_ms = 60 * 1000;
    request.max_reply_bytes = qint64(20) * 1024 * 1024;
    // Another scheme or a malformed address leaves the current picture in place and posts nothing.
    if (!request.url.isValid() || request.url.scheme() != QStringLiteral("https"))
        return;
    wm_Network::shared_network()->send(std::move(request), [this, file, generation](const wm_NetReply &reply) {
        if (reply.http_status != 200 || generation != m_avatar_generation.load())
            return;
        // Decoded before it is cached: an error page sent with status 200 would otherwise become a
        // file that the exists() test above accepts from then on.
        const QImage image = QImage::fromData(reply.body);
        if (image.isNull())
            return;
        {
            Guard g(m_lock);
            m_avatar = image;
        }
        wm_PrivateFiles::write_file(file, reply.body);
        post(WM_AVATER_CHANGED_NOTIFICATION);
    });
}

// The digest turns an address of any length into a short name without slashes, and each address
// gets its own file.
QString wm_UserMgr::get_avatar_local_file() const
{
    return wm_DBCore::data_folder() + wm_MD5::md5(avatar_url());
}

// The path get_avatar_local_file() gives while no address is set; update_avatar() may have written
// a picture there.
QString wm_UserMgr::get_empty_avatar_local_file() const
{
    return wm_DBCore::data_folder() + wm_MD5::md5(QString());
}

bool wm_UserMgr::bind_mobile() const
{
    return !mobile().isEmpty();
}

// Returns a copy made under the lock; a reference could be read while a setter writes. A new
// getter needs a member called m_ plus its name and a declaration in the class.
#define WM_USER_GETTER(type, name)                                                                              \
    type wm_UserMgr::name() const                                                                               \
    {                                                                                                            \
        Guard g(m_lock);                                                                                         \
        return m_##name;                                                                                         \
    }
WM_USER_GETTER(QString, token)
WM_USER_GETTER(QString, name)
WM_USER_GETTER(QImage, avatar)
WM_USER_GETTER(QString, avatar_url)
WM_USER_GETTER(qint64, gender)
WM_USER_GETTER(QString, device_uuid)
WM_USER_GETTER(QString, unionid_id)
WM_USER_GETTER(QString, user_id)
WM_USER_GETTER(QString, apple_id)
WM_USER_GETTER(QString, email)
WM_USER_GETTER(qint64, login_type)
WM_USER_GETTER(quint64, space)
WM_USER_GETTER(quint64, used_space)
WM_USER_GETTER(QString, lock_password_md5)
WM_USER_GETTER(bool, ai_privacy_shown)
WM_USER_GETTER(QString, mobile)
#undef WM_USER_GETTER
