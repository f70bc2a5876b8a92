#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The library on the server: each account's folders and sheets with their
// contents, numbered by the account's one counter (metadata changes take a
// new "usn", content changes a new "content_usn").
//
// What clients rely on:
// - every folder reply is the account's complete list, the fixed "0" (inbox),
//   "1" (trash) and "2" (guide) included, because a client drops the folders
//   a reply lacks; folder changes are last writer wins;
// - a sheet listing with an empty list is the full list; otherwise it holds
//   only sheets newer than the client's entries or unknown to it, and
//   "delete" names only the client's guids the server has deleted;
// - a content upload based on an older content version is refused as a
//   conflict with the server's sheet, unless its text equals the server's:
//   then (like a repeated creation) it succeeds with the current versions,
//   so retries never make copies;
// - deleted sheets stay as tombstones so later listings can name them;
// - sheet contents arrive in the container and are opened here (the server
//   knows the account), so any sheet can also be served in the first-version
//   form by guid.
class srv_Library
{
  public:
    explicit srv_Library(srv_Context &ctx);

    void add_routes(srv_Router &router);
    void create_fixed_folders(const QString &user_id);
    void delete_account(const QString &user_id);

    // Direct seeding (tests, benchmarks): a folder under parent, and a sheet
    // with its text, served as a stored object (without its container, the
    // container is made when the sheet is first fetched).
    void put_folder(const QString &user_id, const QString &local_id, const QString &name, const QString &parent);
    void put_sheet(const QString &user_id, const QString &local_id, const QString &folder, const QString &text,
                   const QString &container = {});
    // The stored text of a live sheet; nullopt for unknown or deleted ones.
    std::optional<QString> sheet_text(const QString &user_id, const QString &local_id);

    static bool is_valid_id(const QString &id);

    struct Sheet
    {
        QString local_id, folder, history_folder, fav = QStringLiteral("0"), pin = QStringLiteral("0");
        qint64 sort = 0, created = 0, modified = 0, usn = 0, content_usn = 0;
        qint64 first_usn = 0; // the content version the sheet was created with
        bool deleted = false, v2 = false;
    };

  private:
    srv_Reply list_folders(srv_Request &r);
    srv_Reply new_folder(srv_Request &r);
    srv_Reply batch_folders(srv_Request &r);
    srv_Reply delete_folders(srv_Request &r);
    srv_Reply empty_trash(srv_Request &r);
    srv_Reply list_sheets(srv_Request &r);
    srv_Reply get_sheet(srv_Request &r);
    srv_Reply sheet_object(srv_Request &r);
    srv_Reply batch_sheets(srv_Request &r);
    srv_Reply new_sheet(srv_Request &r);
    srv_Reply update_sheet(srv_Request &r);
    srv_Reply delete_sheets(srv_Request &r);

    QJsonArray folder_list(const QString &user_id);
    QJsonObject sheet_item(const Sheet &s) const;
    // The same item as JSON text, appended to out.
    void append_sheet_item(QByteArray &out, const Sheet &s) const;
    std::optional<Sheet> load_sheet(const QString &user_id, const QString &local_id);
    void save_sheet(const QString &user_id, const Sheet &s);
    void save_content(const QString &user_id, const QString &local_id, const QString &text, const QString &container);
    QStringList subtree(const QString &user_id, const QString &root);
    QString parent_of(const QString &user_id, const QString &folder);
    QStringList live_sheets_in(const QString &user_id, const QString &folder);
    void tombstone(const QString &user_id, Sheet &s);
    // Stores a new text of s with the next content version (and, for a sheet
    // that comes into being, the same number as its metadata version).
    void take_content(const QString &user_id, Sheet &s, qint64 modified, const QString &text,
                      const QString &container, bool with_metadata);

    // The text of a checked container field pair; throws 400 or 413.
    QString open_content(const QString &user_id, QString *zip_content, const QString &zip_md5);

    srv_Context &m_ctx;
};
