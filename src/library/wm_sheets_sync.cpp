// The server's sheet lists, upload answers and single downloads, merged into
// the store and brought into the shown list.

#include "library/wm_sheets.h"

#include "library/wm_library_sync_hooks.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"

namespace {

bool signed_in()
{
    return wm_LibrarySyncHooks::is_signed_in();
}

// Runs work on the GUI thread: at once when already there.
void on_main(std::function<void()> work)
{
    if (wm_Dispatch::is_main_thread())
        work();
    else
        wm_Dispatch::main_async(std::move(work));
}

void post_synced(wm_Sheets *sender, const wm_SheetPtr &sheet)
{
    wm_NotificationCenter::shared_center()->post(
        WM_SINGLESHEET_SYNCED_NOTIFICATION, sender,
        {{QStringLiteral("guid"), sheet->guid()}, {QStringLiteral("object"), QVariant::fromValue(sheet)}});
}

} // namespace

void wm_Sheets::load_after_merge(bool animate)
{
    on_main([this, animate] {
        refresh_groups_mirror();
        const std::optional<QString> keyword = m_cur_search_keyword;
        const wm_SheetList before = m_sheet_list;
        m_set_sheet_thread->async([=, this] { load_sheets(animate, before, QString(), QString(), false, keyword); });
    });
}

void wm_Sheets::set_sheets(const QVariantList &sheets, const QVariantList &deleted)
{
    if (!signed_in())
        return;
    if (!wm_DBSync::shared_db()->sync_sheets(sheets, deleted))
        return;
    wm_LibrarySyncHooks::ask_sync_single_sheet();
    on_main([this] {
        wm_NotificationCenter::shared_center()->post(WM_START_LOADING_SHEETS);
        load_after_merge(true);
    });
}

void wm_Sheets::merge_then_load(std::function<bool()> merge, bool animate, bool ask_content_sync)
{
    on_main([=, this] {
        refresh_groups_mirror();
        const std::optional<QString> keyword = m_cur_search_keyword;
        const wm_SheetList before = m_sheet_list;
        m_set_sheet_thread->async([=, this] {
            if (!merge())
                return;
            if (ask_content_sync)
                wm_LibrarySyncHooks::ask_sync_single_sheet();
            load_sheets(animate, before, QString(), QString(), false, keyword);
        });
    });
}

void wm_Sheets::set_sheets_for_fullcheck(const QVariantList &sheets, const QVariantList &deleted)
{
    if (!signed_in())
        return;
    merge_then_load(
        [sheets, deleted] { return wm_DBSync::shared_db()->sync_sheets_for_fullcheck(sheets, deleted); },
        true, true);
}

void wm_Sheets::set_sheets_version(const QVariantList &items)
{
    if (!signed_in())
        return;
    m_set_sheet_thread->async([items] { wm_DBSync::shared_db()->update_version_for_updated_sheets(items); });
}

void wm_Sheets::reset_sheets(const QStringList &guids)
{
    if (!signed_in())
        return;
    merge_then_load([guids] { return wm_DBSheets::shared_db()->reset_sheets(guids); }, false, false);
}

void wm_Sheets::set_sheet(const QVariantMap &sheet)
{
    set_sheets({sheet});
}

void wm_Sheets::set_sheets(const QList<QVariantMap> &sheets)
{
    set_downloaded_sheets(sheets, {});
}

void wm_Sheets::set_downloaded_sheets(const QList<QVariantMap> &sheets, std::function<void()> stored)
{
    if (!signed_in()) {
        if (stored)
            stored();
        return;
    }
    // With nothing to store, stored still waits for what was handed in
    // before it: a download batch ends once its earlier slices are stored,
    // or its next pass would fetch their sheets again.
    if (sheets.isEmpty() && !stored)
        return;
    QStringList guids;
    guids.reserve(sheets.size());
    for (const QVariantMap &sheet : sheets)
        guids.append(sheet.value(QStringLiteral("local_id")).toString());
    on_main([=, this] {
        // An edit still waiting for its delayed save goes to the store first:
        // the merge then sees text the server has not got and keeps it as a
        // conflict copy, instead of storing the server's text under an object
        // whose next save would silently write the edit over it.
        for (const QString &guid : guids)
            if (const wm_SheetPtr shown = m_sheet_nodes.value(guid); shown && shown->modified())
                shown->save_for_close();
        {
            std::lock_guard<std::mutex> guard(m_downloads_lock);
            m_downloads_waiting += sheets;
            if (stored)
                m_downloads_stored.append(stored);
            if (m_downloads_merge_queued)
                return;
            m_downloads_merge_queued = true;
        }
        m_set_sheet_thread->async([this] { merge_downloads(); });
    });
}

void wm_Sheets::merge_downloads()
{
    // Whatever arrived while the store was busy goes in one transaction:
    // profiled, a commit a slice (each waiting for the disk) was the largest
    // part of the store's time in a first sync.
    QList<QVariantMap> sheets;
    QList<std::function<void()>> stored;
    {
        std::lock_guard<std::mutex> guard(m_downloads_lock);
        sheets.swap(m_downloads_waiting);
        stored.swap(m_downloads_stored);
        m_downloads_merge_queued = false;
    }
    const QList<wm_DBSync::MergedSheet> rows =
        sheets.isEmpty() ? QList<wm_DBSync::MergedSheet>() : wm_DBSync::shared_db()->merge_downloaded_sheets(sheets);
    QList<Merged> merged;
    merged.reserve(rows.size());
    for (const wm_DBSync::MergedSheet &m : rows)
        merged.append({m.guid, wm_Sheet::init_with_record(m.before), wm_Sheet::init_with_record(m.after)});
    if (!merged.isEmpty())
        wm_Dispatch::main_async([this, merged] { sheets_merged(merged); });
    for (const auto &block : stored)
        block();
}

void wm_Sheets::sheet_merged(const QString &guid, const wm_SheetPtr &before, const wm_SheetPtr &after)
{
    sheets_merged({{guid, before, after}});
}

void wm_Sheets::sheets_merged(const QList<Merged> &merged)
{
    bool load = false;
    bool resort = false;
    QStringList reload; // moved within the list
    // The shown list's rows by guid, made once for the whole batch.
    QHash<QString, qsizetype> rows;
    for (const auto &[guid, before, after] : merged) {
        const wm_SheetPtr shown = m_sheet_nodes.value(guid);
        if (shown && keep_edit_as_conflict(guid, shown, before, after)) {
            // The copy stands beside the sheet: the list shows it.
            load = true;
            continue;
        }
        if (!before || !after)
            continue;
        if (before->content_ready() && !after->content_ready()) {
            // The merge kept text the server had not got as a copy beside the
            // sheet, which waits for the server's text again: show the copy.
            load = true;
            continue;
        }
        if (before->group() != after->group()) {
            // Moved away: the shown list stays, but an object still shown (as in
            // "all") must not keep editing the text the server replaced.
            if (shown && take_stored_content(shown))
                post_synced(this, shown);
            continue;
        }
        if (before->rank() != after->rank()) {
            reload.append(guid);
            continue;
        }
        if (!shown)
            continue;
        if (rows.isEmpty())
            for (qsizetype i = 0; i < m_sheet_list.size(); ++i)
                rows.insert(m_sheet_list.at(i)->guid(), i);
        swap_sheet_in_place(shown, after, rows.value(guid, -1));
        resort = true;
    }
    if (!reload.isEmpty()) {
        reload_sheets(true, QString(), QString(), false, [this, reload] {
            // The reload's objects keep the open text of their predecessors,
            // which the downloads have just replaced.
            for (const QString &guid : reload)
                if (const wm_SheetPtr s = m_sheet_nodes.value(guid); s && take_stored_content(s))
                    post_synced(this, s);
        });
    }
    if (load)
        load_after_merge(true);
    // One sort for the whole batch: a sort of the shown list for each sheet
    // grew with the library times the download.
    if (resort && reload.isEmpty() && !load && need_resort())
        resort_sheets_with_select(QString(), false);
}

bool wm_Sheets::keep_edit_as_conflict(const QString &guid, const wm_SheetPtr &shown, const wm_SheetPtr &before,
                                      const wm_SheetPtr &after)
{
    // Typed after the flush in set_sheet, while the merge replaced the text.
    if (!shown->modified() || !shown->content_ready() || !before || !after || !after->content_ready())
        return false;
    if (before->content() == after->content() || shown->content() == after->content())
        return false;
    const QString copy = wm_DBSync::shared_db()->process_conflict_for(guid, shown->content());
    if (copy.isEmpty())
        return false;
    // The sheet waits for the server's text again.
    wm_LibrarySyncHooks::ask_sync_single_sheet();
    return true;
}

bool wm_Sheets::take_stored_content(const wm_SheetPtr &shown)
{
    if (shown->modified() || !shown->content_ready())
        return false;
    const wm_SheetPtr stored =
        wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(shown->guid()));
    if (!stored || !stored->content_ready() || stored->content() == shown->content())
        return false;
    shown->set_content(stored->content());
    shown->set_update_time(stored->update_time());
    shown->set_version(stored->version());
    if (shown->text_storage())
        shown->generate_content();
    return true;
}

void wm_Sheets::swap_sheet_in_place(const wm_SheetPtr &old, const wm_SheetPtr &fresh, qsizetype index)
{
    const bool had_edit = old->modified();
    const QString stored = fresh->content();
    const QDateTime stored_time = fresh->update_time();
    fresh->copy_editing_content_from(*old);
    // The taking over keeps the open text, which is right for an edit still
    // to be saved; an unchanged sheet shows the server's text instead.
    if (!had_edit && fresh->content_ready() && fresh->content() != stored) {
        fresh->set_content(stored);
        fresh->set_update_time(stored_time);
        if (fresh->text_storage())
            fresh->generate_content();
    }
    if (index >= 0 && index < m_sheet_list.size())
        m_sheet_list[index] = fresh;
    m_sheet_nodes.insert(fresh->guid(), fresh);
    post_synced(this, fresh);
}

void wm_Sheets::sheet_version_updated(const QString &guid, qint64 version)
{
    on_main([=, this] {
        if (const wm_SheetPtr s = m_sheet_nodes.value(guid))
            s->set_version(version);
    });
}
