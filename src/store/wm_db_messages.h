#pragma once

#include "store/wm_db_core.h"

// The messages table of the store: the server's notices to this application.
class wm_DBMessages : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its messages.
    static std::shared_ptr<wm_DBMessages> shared_db();
    static std::shared_ptr<wm_DBMessages> shared_db_if_open();

    // Stores a server notice {"system", "_id", "build", "content", "format",
    // "created_at", "once"} meant for this platform; false when it was not
    // stored (another platform, no id or content, already stored, failed).
    bool message_add(const QVariantMap &msg);
    // The newest notice for a build above this application's that is
    // repeatable or not yet shown: {"content", "format", "msg_id"}.
    std::optional<QVariantMap> message_get();
    std::optional<QVariantMap> message_get_for_build(qint64 app_build);
    void message_shown(const QString &msg_id);

  protected:
    wm_DBMessages() = default;
};
