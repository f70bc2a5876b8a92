#pragma once

// The whole store in one object. Code that uses one family of tables includes
// that family's header (store/wm_db_sheets.h, …) and reaches it through its
// own shared_db(); this header is for what spans the families.

#include "store/wm_db_ai_requests.h"
#include "store/wm_db_attachments.h"
#include "store/wm_db_chats.h"
#include "store/wm_db_core.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_history.h"
#include "store/wm_db_info.h"
#include "store/wm_db_messages.h"
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"

#include <memory>

// The local store: the connection (wm_DBCore) with every family of tables.
class wm_DB final : public wm_DBInfo,
                    public wm_DBGroups,
                    public wm_DBSheets,
                    public wm_DBSync,
                    public wm_DBMessages,
                    public wm_DBPublishingAccounts,
                    public wm_DBAttachments,
                    public wm_DBAIRequests,
                    public wm_DBExternalFolders,
                    public wm_DBChats,
                    public wm_DBHistory
{
public:
  ~wm_DB() override;

  // The process-wide store, opened on first use. Never null: when the file
  // cannot be opened or keyed, a closed store (every operation a no-op that
  // answers empty) is returned and the next call tries to open again.
  static std::shared_ptr<wm_DB> shared_db();
  // The shared store when it is already open, else null; never opens it
  // (opening derives the key, which is slow).
  static std::shared_ptr<wm_DB> shared_db_if_open();
  // Opens a new store on the library file and makes it the shared one; the
  // previous one closes when its last holder lets it go.
  static std::shared_ptr<wm_DB> recreate_db();

  // Empties the library's tables; the info keys that belong to the
  // installation (see clear_info) and the server's notices stay.
  void clear();

private:
  wm_DB() = default;
};
