// The whole store: the shared instance, and what spans the families.
#include "store/wm_db.h"

#include <QMutex>

namespace {

// Guards g_shared; it is not recursive, so nothing run by open() inside shared_db() may ask for
// the shared store again on the same thread.
QMutex g_shared_lock;
std::shared_ptr<wm_DB> g_shared;

} // namespace

wm_DB::~wm_DB() = default;

std::shared_ptr<wm_DB> wm_DB::shared_db()
{
    // Held through open(), so threads that arrive during the first opening wait and get the same
    // store instead of opening a second one; shared_db_if_open() waits here too.
    QMutexLocker locker(&g_shared_lock);
    if (g_shared)
        return g_shared;
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<wm_DB> db(new wm_DB());
    if (!db->open())
        return db; // closed store, not remembered: the next call tries again
    g_shared = db;
    return g_shared;
}

std::shared_ptr<wm_DB> wm_DB::shared_db_if_open()
{
    QMutexLocker locker(&g_shared_lock);
    return g_shared;
}

std::shared_ptr<wm_DB> wm_DB::recreate_db()
{
    std::shared_ptr<wm_DB> db(new wm_DB());
    // Opened outside the lock, so other threads keep getting the previous store until the swap
    // below.
    bool ok = db->open();
    // Declared outside the locked block: if this is the last reference, the previous store is
    // destroyed after the lock is released.
    std::shared_ptr<wm_DB> old;
    {
        QMutexLocker locker(&g_shared_lock);
        old = std::move(g_shared);
        // A failed opening empties the shared slot, so the next shared_db() tries again, while
        // this caller still gets the closed store.
        g_shared = ok ? db : nullptr;
    }
    return db;
}

void wm_DB::clear()
{
    clear_info();
    // A table name cannot be bound as an SQL parameter, so it is put into the text; the names are
    // fixed literals.
    for (const char *table : {"groups", "sheets", "sheets_history", "sheet_counts"})
        execute_sql(QStringLiteral("DELETE from %1").arg(QLatin1String(table)));
    clear_publishing_accounts();
    clear_attachment();
    clear_ai();
    clear_external_folders();
    clear_chat();
    // Comes last, so that the space freed by all the deletes above can be reclaimed.
    vacuum();
}

// ---------------------------------------------------------------- each family's view of the shared store

std::shared_ptr<wm_DBCore> wm_DBCore::shared_db()
{
    // Converts only while wm_DB holds a single wm_DBCore, so a new family must share that base and
    // not bring its own copy.
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBCore> wm_DBCore::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBInfo> wm_DBInfo::shared_db()
{
    // The family pointer shares ownership of the whole wm_DB, so holding any one view keeps the
    // connection and the other families alive.
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBInfo> wm_DBInfo::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBGroups> wm_DBGroups::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBGroups> wm_DBGroups::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBSheets> wm_DBSheets::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBSheets> wm_DBSheets::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBSync> wm_DBSync::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBSync> wm_DBSync::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBMessages> wm_DBMessages::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBMessages> wm_DBMessages::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBPublishingAccounts> wm_DBPublishingAccounts::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBPublishingAccounts> wm_DBPublishingAccounts::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBAttachments> wm_DBAttachments::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBAttachments> wm_DBAttachments::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBAIRequests> wm_DBAIRequests::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBAIRequests> wm_DBAIRequests::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBExternalFolders> wm_DBExternalFolders::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBExternalFolders> wm_DBExternalFolders::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBChats> wm_DBChats::shared_db()
{
    return wm_DB::shared_db();
}

std::shared_ptr<wm_DBChats> wm_DBChats::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}

std::shared_ptr<wm_DBHistory> wm_DBHistory::shared_db()
{
    return wm_DB::shared_db();
}

// As with the other families, null until an opening has succeeded, and null again after a failed
// recreate_db().
std::shared_ptr<wm_DBHistory> wm_DBHistory::shared_db_if_open()
{
    return wm_DB::shared_db_if_open();
}
