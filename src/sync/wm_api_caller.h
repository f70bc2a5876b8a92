#pragma once

#include "sync/wm_api_caller_engine.h"
#include "sync/wm_prepared_uploads.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The profile block of "user/info" as its callers receive it.
struct wm_APIUserInfo
{
    QString name;
    QString avatar;
    qint64 gender = 0;
    QString unionid_id;
    QString apple_id;
    QString user_id;
    QString email;
    qint64 login_type = 0;
    quint64 space = 0;
    quint64 used_space = 0;
    // The lock password as the server holds it ("dir_password").
    QString dir_password;
    bool ai_privacy = false;
    QString mobile;
    // "ai_preset" as received; invalid when absent.
    QVariant ai_preset;
};

// The program's server, one method per endpoint. Every method builds its
// request (wm_APICallerEngine), sends it with the signed-in token (or none, for
// the endpoints that work before sign-in) and calls its block once with a
// success flag first. Success means code 200, msg "success" and data of the
// kind the endpoint expects, unless a method says otherwise; on failure the
// data arguments are empty. A reply that is not an envelope, lacks fields or
// has the wrong kinds is a failure and hands nothing on. A reply code of -401
// posts WM_INVALID_TOKEN_NOTIFICATION (the methods marked "no check" excepted).
// Blocks run on the network layer's completion threads: never on the GUI
// thread, and a caller must move interface work there itself.
class wm_APICaller : public QObject
{
    Q_OBJECT
public:
    static wm_APICaller *shared_caller();

    // -401 → WM_INVALID_TOKEN_NOTIFICATION {"clean_data": false} on the main queue.
    void check_result(qint64 code);

    using OkBlock = std::function<void(bool ok)>;
    using OkCodeBlock = std::function<void(bool ok, qint64 code)>;
    using ListBlock = std::function<void(bool ok, const QVariantList &list)>;
    using MapBlock = std::function<void(bool ok, const QVariantMap &map)>;
    using AnyBlock = std::function<void(bool ok, const QVariant &data)>;

    // ---- folders (API host, v1, token)
    void get_directory(ListBlock complete_block);
    void new_directory(const QVariantMap &group, ListBlock complete_block);
    // (ok, conflict: code 400, the folder list when the reply carries one)
    void batch_update_directories(const QVariantList &groups,
                                  std::function<void(bool ok, bool conflict, const std::optional<QVariantList> &)>
                                      complete_block);
    void delete_groups(const QStringList &guids, ListBlock complete_block);
    void empty_trash(ListBlock complete_block);

    // ---- sheets
    // The map holds "article" (server sheets) and "delete" (sheets deleted there).
    void get_sheets(const QVariantList &local_sheets, MapBlock complete_block);
    // The same with the local list given as rows of guid, version and content
    // version (wm_DB get_all_local_sheet_version_rows): a large library's
    // list goes out without building a map per sheet.
    void get_sheets_of_versions(const QList<QStringList> &version_rows, MapBlock complete_block);
    // The same with the list as wm_SheetVersionList keeps it: its text for a
    // short list, else its text already compressed.
    void get_sheets_of_listing(qsizetype count, const QByteArray &json, const QByteArray &gzip,
                               MapBlock complete_block);
    // One sheet with its content as plain text under "content". ok with no
    // sheet: the server no longer has it. A content that does not arrive whole
    // (digest, container or compression failing) is a failure, never "".
    void get_sheet(const QString &guid, bool force_v1,
                   std::function<void(bool ok, const std::optional<QVariantMap> &sheet)> complete_block);
    // The same in two steps, for a caller that keeps several downloads going:
    // the reply as it arrives (api_ver as the store keeps it for the sheet),
    // then its content opened, a key derived for each container, while the
    // caller's next request is already out. open_sheet answers nullopt when
    // the content did not arrive whole.
    struct ArrivedSheet
    {
        QVariantMap sheet;
        bool v2 = false;
        QString user_id;
    };
    void fetch_sheet(const QString &guid, qint64 api_ver,
                     std::function<void(bool ok, const std::optional<ArrivedSheet> &arrived)> arrived_block);
    static std::optional<QVariantMap> open_sheet(ArrivedSheet arrived);
    // "success_arr" (accepted) and "error_arr" (refused) of the batch.
    void batch_update_sheets(const QVariantList &sheets, MapBlock complete_block);
    // offline: the server could not be reached (time-out, no connection).
    using UploadBlock =
        std::function<void(bool ok, bool conflict, bool too_big, const QVariantMap &reply, bool offline)>;
    // Creates a sheet with its content (API host v2). conflict: the server holds
    // the guid with other text (code 400 with its sheet); too big: HTTP 413.
    // The body of a sheet that did not go through is kept for the next try
    // of the same sheet (wm_PreparedUploads).
    void new_sheet(const QVariantMap &sheet, UploadBlock complete_block);
    // Uploads edited content. conflict: code 400 with the server's sheet;
    // too big: HTTP 413. A container that cannot be built sends nothing. The
    // body is kept for a retry as with new_sheet.
    void update_sheet(const QVariantMap &sheet, UploadBlock complete_block);
    const wm_PreparedUploads &prepared_uploads() const { return m_prepared; }
    void delete_sheets(const QStringList &guids, OkBlock complete_block);

    // ---- the content container (class operations)
    // Text → gzip → Base64 (the wire form of compressed texts); back.
    static QString gzip_content(const QString &text);
    static QString gunzip_content(const QString &text);
    // The container of a gzip_content text under the signed-in user's id:
    // Base64 of a zip with the AES-encrypted entry "content"; "" on failure.
    static QString zip_string(const QString &text);
    // The entry's text, "" when it cannot be opened.
    static QString unzip_string(const QString &container);
    // The same with the user id given; unzip tells failure (nullopt) apart
    // from an empty entry.
    static QString zip_string_for_user(const QString &text, const QString &user_id);
    static std::optional<QString> unzip_string_for_user(const QString &container, const QString &user_id);
    // The container password: md5(md5(user id)) followed by md5(user id).
    static QString content_password(const QString &user_id);

    // ---- account (API host, v1)
    // no check
    void get_user_info(std::function<void(bool ok, const wm_APIUserInfo &info)> complete_block);
    // The same with a token that is not (yet) the manager's: a new sign-in
    // asks whose it is before the token is stored. no check
    void get_user_info_with_token(const QString &token,
                                  std::function<void(bool ok, const wm_APIUserInfo &info)> complete_block);
    // With an empty token: YES at once, no request. no check
    void logout(const QString &token, OkBlock complete_block);
    // no check
    void delete_accout(OkBlock complete_block);
    // no check
    void check_email(const QString &email, OkCodeBlock complete_block);
    void get_code(const QString &email, bool is_bind, OkCodeBlock complete_block);
    void verify_code(const QString &email, const QString &code, OkCodeBlock complete_block);
    // (ok, code, token, user id, code 409)
    using LoginBlock = std::function<void(bool ok, qint64 code, const QString &token, const QString &user_id,
                                          bool code_409)>;
    // no check
    void email_login(const QString &email, const QString &password, LoginBlock complete_block);
    // no check; the last flag always NO
    void register_email(const QString &email, const QString &password, const QString &code,
                        LoginBlock complete_block);
    // no check
    void forget_password(const QString &email, const QString &password, const QString &code, bool is_login,
                         LoginBlock complete_block);
    void change_password(const QString &password, const QString &new_password, OkCodeBlock complete_block);
    void get_phone_code(const QString &mobile, OkCodeBlock complete_block);
    void bind_phone(const QString &mobile, const QString &code, OkCodeBlock complete_block);
    void update_lock_password(const QString &password, OkCodeBlock complete_block);

    // ---- keep-alive, notices, token, settings
    // Without a device id: (NO, {}) at once, no request.
    void sync_alive(MapBlock complete_block);
    void notice(ListBlock complete_block);
    void token_seconds_left(AnyBlock complete_block);
    void refresh_token(AnyBlock complete_block);
    // ok for 200/"success" whatever the data; the map only when data is one.
    void get_settings(std::function<void(bool ok, const std::optional<QVariantMap> &)> complete_block);
    void update_settings(const QVariantMap &settings,
                         std::function<void(bool ok, const std::optional<QVariantMap> &)> complete_block);
    void update_username(const std::optional<QString> &name, const std::optional<QByteArray> &avatar,
                         MapBlock complete_block);
    void update_ai_privacy_shown(OkBlock complete_block);

    // ---- attachments
    struct PartResult
    {
        bool ok = false;
        bool forbidden = false;    // envelope 403: no cloud space left
        bool server_error = false; // envelope 500: the server could not store it
        bool rate_limited = false; // envelope 429: uploads limited
        bool offline = false;      // 1001 or 1009
    };
    // no check (reports 401 itself)
    void upload_attachment_part(const QString &key, const QString &base64_part, qint64 pos, qint64 size,
                                std::function<void(qint64)> progress_block,
                                std::function<void(const PartResult &)> complete_block);
    void upload_attachment_done(const QString &key, qint64 size,
                                std::function<void(bool ok, qint64 space, qint64 used_space)> complete_block);
    void delete_attachment(const QString &key, OkBlock complete_block);
    void get_attachments(ListBlock complete_block);
    // The file host: an attachment's Base64 container (GET, 30 s) or whether
    // it exists (HEAD, 10 s), with the token. code: the HTTP status, or minus
    // the transport failure.
    void download_attachment(const QString &key, std::function<void(qint64 code, const QByteArray &body)> complete);
    void check_attachment_exists(const QString &key, std::function<void(bool exists)> complete);

    // ---- AI queue
    struct AIResult
    {
        bool ok = false;
        bool unauthorised = false; // envelope 401
        bool refused = false;      // envelope 400
        bool server_error = false; // envelope 500
        bool rate_limited = false; // HTTP 429
        bool offline = false;      // 1001 or 1009
    };
    void ai_request(const QVariantMap &request, std::function<void(const AIResult &)> complte_block);
    void ai_results(MapBlock complete_block);
    void ai_delete(const QString &key, OkBlock complete_block);

    // The computer's name as the keep-alive sends it.
    static QString computer_name();

private:
    wm_APICaller() = default;
    static QString path_encode(const QString &text) { return wm_APICallerEngine::path_encode(text); }
    static QString url_encode(const QString &text) { return wm_APICallerEngine::url_encode(text); }
    static QString token();
    // Sends one request; complete gets the raw (code, msg, data) after
    // check_result when check is set.
    void send(const QString &act, const std::optional<QVariantMap> &fields, void (wm_APICallerEngine::*how)(),
              bool with_token, bool check, wm_APICompleteBlock complete, std::function<void(qint64)> progress = {});
    // complete, after check_result when check is set.
    wm_APICompleteBlock checked(bool check, wm_APICompleteBlock complete);
    // A sheet upload: its body kept from an earlier try of the same sheet,
    // or packed now; nothing is sent when it cannot be packed.
    void send_sheet(wm_PreparedUploads::Kind kind, const QString &act, const QVariantMap &sheet,
                    void (wm_APICallerEngine::*how)(), UploadBlock complete_block);
    // Sends a body composed before; complete as with send.
    void send_body(const QString &act, const wm_PreparedUploads::Body &body,
                   void (wm_APICallerEngine::*how)(), wm_APICompleteBlock complete);
    wm_PreparedUploads m_prepared;
    void plain_file_request(const QString &key, const QByteArray &method, int timeout_ms,
                            std::function<void(qint64 code, const QByteArray &body)> complete);
};
