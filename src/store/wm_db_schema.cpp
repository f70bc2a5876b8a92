// The library's twelve tables, their indexes, the migrations of older files and
// the repairs run at every opening.
#include "store/wm_db_core.h"
#include "store/wm_db_info.h"

namespace {

struct TableDef
{
    const char *name;
    const char *columns;
};

const TableDef kInfo{"info", "id INTEGER PRIMARY KEY ASC, key, value, UNIQUE (key)"};
const TableDef kGroups{
    "groups",
    "id INTEGER PRIMARY KEY ASC, parent_folder, original_parent, title, can_delete BOOLEAN, "
    "sort_type INTEGER default 0, rank INTEGER default 0, original_rank INTEGER default 0, create_time INTEGER, "
    "update_time INTEGER, expanded BOOLEAN, selected BOOLEAN, guid, icon, need_sync INTEGER, usn INTEGER, "
    "cur_sheet, locked BOOLEAN default 0, UNIQUE (guid)"};
const TableDef kSheets{
    "sheets",
    "id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, create_time INTEGER, update_time INTEGER, "
    "rank INTEGER default 0, original_rank INTEGER default 0, guid, version INTEGER, version_content INTEGER, "
    "pos INTEGER, fav BOOLEAN, scroll_pos INTEGER, tags, notes, keywords, need_sync INTEGER, "
    "need_sync_content INTEGER, summary TEXT, get_api_ver INTEGER default 1, used_ai INTEGER default 0, "
    "pin BOOLEAN default 0, UNIQUE (guid)"};
const TableDef kMessages{"messages",
                         "id INTEGER PRIMARY KEY ASC, msg_id, timestamp INTEGER, build INTEGER, content, format, "
                         "once BOOLEAN, shown BOOLEAN, UNIQUE (msg_id)"};
const TableDef kPublishing{"publishing_accounts",
                           "id INTEGER PRIMARY KEY ASC, account_type, url, title, username, password, categories, "
                           "selected_categories, rank INTEGER default 0, comment_open BOOLEAN, tags, uid, "
                           "home_url, UNIQUE (uid)"};
// The posts that sheets became on a site (sheets: their guids joined by ","),
// local only; see wm_PublishedPost.
const TableDef kPublished{"published_posts", "id INTEGER PRIMARY KEY ASC, sheets, account_uid, post_id, link, "
                                             "time INTEGER, draft BOOLEAN, uploads, modified, "
                                             "pending_time INTEGER default 0, pending_title, "
                                             "UNIQUE (sheets, account_uid)"};
const TableDef kAttachments{"attachments", "id INTEGER PRIMARY KEY ASC, key, original_filename, need_sync INTEGER, "
                                           "err_count INTEGER default 0, UNIQUE(key)"};
const TableDef kAi{"ai", "id INTEGER PRIMARY KEY ASC, key, msg, type, need_sync INTEGER, "
                         "err_count INTEGER default 0, timestamp INTEGER, UNIQUE(key)"};
const TableDef kExternal{"external_folders",
                         "id INTEGER PRIMARY KEY ASC, folder_key, sort_type INTEGER default 0, rank INTEGER default 0, "
                         "sel_file, expanded, selected BOOLEAN, bookmark, UNIQUE(folder_key)"};
const TableDef kChat{"chat_sheet",
                     "id INTEGER PRIMARY KEY ASC, sheet_guid, msg, need_sync INTEGER, ai_key, UNIQUE(sheet_guid)"};
// Counts of each sheet's text (characters, words) at its modification time,
// kept for the group overview; local only, rebuilt when missing.
const TableDef kSheetCounts{"sheet_counts",
                            "guid TEXT PRIMARY KEY, update_time INTEGER, chars INTEGER, words INTEGER"};
const TableDef kHistory{"sheets_history", "id INTEGER PRIMARY KEY ASC, guid, sheet_guid, content TEXT, "
                                          "word_count INTEGER, update_time INTEGER, need_sync INTEGER, UNIQUE (guid)"};

QString create_table(const TableDef &t)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(QLatin1String(t.name), QLatin1String(t.columns));
}

QString create_index(const char *index, const char *table, const char *columns)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(QLatin1String(index), QLatin1String(table), QLatin1String(columns));
}

} // namespace

void wm_DBCore::create_schema()
{
    auto column_names = [this](const char *table) {
        QStringList names;
        for (const auto &row : query_sql(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
            names.append(row.value(1));
        return names;
    };

    // A write-ahead log: a commit writes the log once instead of a rollback
    // journal and the file, and readers never wait for a writer. Commits
    // still reach the disk before they return (synchronous stays FULL).
    execute_sql(QStringLiteral("PRAGMA journal_mode=WAL"));
    // One commit for the whole schema: each statement on its own was a
    // commit, and each commit waits for the disk (some forty of them made a
    // new library, before its first window).
    execute_sql(QStringLiteral("BEGIN"));
    execute_sql(create_table(kInfo));

    execute_sql(create_table(kGroups));
    execute_sql(create_index("idx_folders_parent_folder", "groups", "parent_folder"));
    execute_sql(create_index("idx_folders_parent_folder_rank", "groups", "parent_folder, rank"));
    if (column_names("groups").size() == 17)
        execute_sql(QStringLiteral("ALTER TABLE groups ADD COLUMN locked BOOLEAN default 0"));

    execute_sql(create_table(kSheets));
    execute_sql(create_index("idx_sheets_date", "sheets", "update_time"));
    execute_sql(create_index("idx_sheets_folder_rank_date", "sheets", "folder, rank, update_time"));
    execute_sql(create_index("idx_sheets_folder_rank_create_time", "sheets", "folder, rank, create_time"));
    execute_sql(create_index("idx_sheets_sync", "sheets", "need_sync"));
    execute_sql(create_index("idx_sheets_sync_content", "sheets", "need_sync_content"));
    // The sync cycles' lists are answered from these indexes alone: a row
    // holds the sheet's whole text, which a table scan would read and
    // decipher for every sheet.
    execute_sql(create_index("idx_sheets_sync_versions", "sheets", "need_sync, guid, version, version_content"));
    execute_sql(create_index("idx_sheets_version", "sheets", "version"));
    execute_sql(create_index("idx_sheets_content_folder_date", "sheets", "need_sync_content, folder, update_time, guid"));
    execute_sql(create_index("idx_sheets_content_date", "sheets", "need_sync_content, update_time, guid"));
    if (column_names("sheets").size() == 20)
        execute_sql(QStringLiteral("ALTER TABLE sheets ADD COLUMN get_api_ver INTEGER default 1"));
    if (column_names("sheets").size() == 21)
        execute_sql(QStringLiteral("ALTER TABLE sheets ADD COLUMN used_ai INTEGER default 0"));
    if (column_names("sheets").size() == 22)
        execute_sql(QStringLiteral("ALTER TABLE sheets ADD COLUMN pin BOOLEAN default 0"));

    // The overview lists a folder's sheets from this index alone: a row of
    // the table holds the whole text before these columns.
    execute_sql(create_index("idx_sheets_folder_live", "sheets", "folder, need_sync, guid, update_time"));
    // A folder's list in its usual order (pinned first, then by rank,
    // newest first) is this index walked in order: sorted instead, its
    // rows, whole texts included, went through a sort that spilled to
    // temporary files (10,000 sheets, 24 MB, at every start). need_sync
    // rides along so that deleted rows are passed over without reading them.
    execute_sql(create_index("idx_sheets_folder_pin_rank_date", "sheets",
                             "folder, pin DESC, rank, update_time DESC, need_sync"));
    // The same for a folder listed by modification or by creation time: a
    // library opened in such a folder sorted all its rows as above. (By
    // title the order is the text itself, which an index would copy whole:
    // that one is still sorted.)
    execute_sql(create_index("idx_sheets_folder_pin_date", "sheets",
                             "folder, pin DESC, update_time DESC, create_time DESC, need_sync"));
    execute_sql(create_index("idx_sheets_folder_pin_created", "sheets",
                             "folder, pin DESC, create_time DESC, need_sync"));
    execute_sql(create_table(kSheetCounts));
    // A count is of one text: the store itself forgets it when the text is
    // written or the sheet deleted, whichever code wrote it.
    execute_sql(QStringLiteral("CREATE TRIGGER IF NOT EXISTS sheet_counts_text AFTER UPDATE OF content ON sheets "
                               "BEGIN DELETE FROM sheet_counts WHERE guid = old.guid; END"));
    execute_sql(QStringLiteral("CREATE TRIGGER IF NOT EXISTS sheet_counts_gone AFTER DELETE ON sheets "
                               "BEGIN DELETE FROM sheet_counts WHERE guid = old.guid; END"));

    execute_sql(create_table(kMessages));
    execute_sql(create_index("idx_messages_time", "messages", "timestamp, build"));
    if (column_names("messages").size() == 6) {
        execute_sql(QStringLiteral("ALTER TABLE messages ADD COLUMN once BOOLEAN default 1"));
        execute_sql(QStringLiteral("ALTER TABLE messages ADD COLUMN shown BOOLEAN default 0"));
    }

    execute_sql(create_table(kPublishing));
    execute_sql(create_index("idx_publishing_accounts_type", "publishing_accounts", "account_type"));
    if (!column_names("publishing_accounts").contains(QStringLiteral("home_url")))
        execute_sql(QStringLiteral("ALTER TABLE publishing_accounts ADD COLUMN home_url"));
    execute_sql(create_table(kPublished));
    if (!column_names("published_posts").contains(QStringLiteral("modified"))) {
        execute_sql(QStringLiteral("ALTER TABLE published_posts ADD COLUMN modified"));
        execute_sql(QStringLiteral("ALTER TABLE published_posts ADD COLUMN pending_time INTEGER default 0"));
        execute_sql(QStringLiteral("ALTER TABLE published_posts ADD COLUMN pending_title"));
    }

    execute_sql(create_table(kAttachments));
    execute_sql(create_index("idx_attachments_sync", "attachments", "need_sync"));
    // A download cut off by the end of the last run is to be downloaded again.
    execute_sql(QStringLiteral("UPDATE attachments SET need_sync = 1 WHERE need_sync = 3"));

    execute_sql(create_table(kAi));
    execute_sql(create_index("idx_ai_requests_sync", "ai", "need_sync"));
    execute_sql(create_index("idx_ai_requests_ts", "ai", "timestamp"));

    execute_sql(create_table(kExternal));
    execute_sql(create_index("idx_external_folders_key", "external_folders", "folder_key"));
    {
        QStringList cols = column_names("external_folders");
        if (!cols.isEmpty() && !cols.contains(QStringLiteral("bookmark")))
            execute_sql(QStringLiteral("ALTER TABLE external_folders ADD COLUMN bookmark"));
    }

    execute_sql(create_table(kChat));
    execute_sql(create_index("idx_chat_sheet_need_sync", "chat_sheet", "need_sync"));
    execute_sql(create_index("idx_chat_sheet_ai_key", "chat_sheet", "ai_key"));

    execute_sql(create_table(kHistory));
    execute_sql(create_index("idx_sheets_history_sheet_guid", "sheets_history", "sheet_guid"));
    execute_sql(create_index("idx_sheets_history_update_time", "sheets_history", "update_time"));

    // New sheets whose upload was cut off go back to "new".
    execute_sql(QStringLiteral("UPDATE sheets set need_sync = 2 where need_sync = 3"));
    // Attachments that failed for good are forgotten.
    execute_sql(QStringLiteral("DELETE FROM attachments WHERE need_sync = -3"));
    execute_sql(QStringLiteral("COMMIT"));
    // The first use of the lock password after each start refreshes it from the server.
    family<wm_DBInfo>().save_info(QStringLiteral("1"), QStringLiteral("forget_folder_password"));
}
