#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QString>

class srv_Accounts;

// Image attachments: each account's files, uploaded as parts of the
// Base64 text of their container and stored under files/<user id>/ in the
// data folder. A part goes where its position says: position 0 starts the
// file over, a part that would leave a gap is refused (envelope 500) so the
// client starts again. The file host answers a key only once its text forms
// a whole archive. A part that would take the account over its space is
// refused with envelope 403, an upload beyond the daily limit with 429.
class srv_Files
{
  public:
    srv_Files(srv_Context &ctx, srv_Accounts &accounts);

    void add_routes(srv_Router &router);
    void delete_account(const QString &user_id);

  private:
    srv_Reply upload_part(srv_Request &r);
    srv_Reply file_text(srv_Request &r);
    srv_Reply register_or_delete(srv_Request &r);
    srv_Reply list(srv_Request &r);

    QString file_path(const QString &user_id, const QString &key) const;
    bool is_whole_archive(const QString &path) const;
    QJsonObject space_of(const QString &user_id);

    srv_Context &m_ctx;
    srv_Accounts &m_accounts;
};
