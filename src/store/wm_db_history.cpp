// The history list of a sheet, with the rule that decides when a save keeps
// the replaced content as a version.
#include "store/wm_db_history.h"
#include "store/wm_sheet_history.h"
#include "store/wm_string_utils.h"

#include <QDateTime>

// Reading can also write: a version without a stored count gets one here, so later calls need not
// count that text again.
QList<wm_SheetHistoryPtr> wm_DBHistory::get_sheet_history(const QString &sheet_guid, bool add_current)
{
    QList<wm_SheetHistoryPtr> list;
    const auto rows =
        query_sql(QStringLiteral("SELECT guid, content, word_count, update_time FROM sheets_history "
                                 "where sheet_guid = ? order by update_time desc"),
                  {sheet_guid});
    if (rows.isEmpty())
        return list;
    const auto count = hooks().word_count;
    for (const auto &row : rows) {
        qint64 words = int_value(row.value(2));
        // A stored count of zero reads as "0", which is not empty, so a blank version is not
        // counted again on each call.
        if (row.value(2).isEmpty()) {
            // Kept without a count (see save_sheet_content): counted once, now.
            words = count ? count(row.value(1)) : 0;
            // Without a counting hook the version shows 0 words, but its row stays uncounted so
            // that a later call with a hook can fill it in.
            if (count)
                query_sql(QStringLiteral("UPDATE sheets_history SET word_count = ? WHERE guid = ?"),
                          {words, row.value(0)});
        }
        list.append(wm_SheetHistory::init_with_guid(
            row.value(0), sheet_guid, row.value(1), words,
            QDateTime::fromMSecsSinceEpoch(int_value(row.value(3)), Qt::UTC), true));
    }
    if (add_current) {
        const auto sheet = query_sql(
            QStringLiteral("SELECT guid, content, update_time FROM sheets where guid = ?"), {sheet_guid});
        if (!sheet.isEmpty()) {
            // The sheet's own count is worked out on each call and not written back.
            const qint64 words = count ? count(sheet.first().value(1)) : 0;
            list.prepend(wm_SheetHistory::init_with_guid(
                sheet.first().value(0), sheet_guid, sheet.first().value(1), words,
                QDateTime::fromMSecsSinceEpoch(int_value(sheet.first().value(2)), Qt::UTC), false));
        }
    }
    return list;
}

// The tests run in order and the first that decides ends the call: large edits are kept whatever
// the time gap, smaller ones depend on it.
bool wm_DBHistory::should_save_history(QStringView prev_content, QStringView cur_content,
                                       QStringView history_content, qint64 seconds_gap)
{
    if (prev_content == history_content)
        return false; // already the newest version
    // A cheap length test before the costlier edit distance: going from 200 to 231 characters
    // keeps a version, 230 goes on to the next test.
    if (std::abs(cur_content.size() - prev_content.size()) > 30)
        return true;
    if (wm_StringUtils::get_levenshtein_distance(prev_content, cur_content, 50) > 50)
        return true;
    // A negative gap, as after the clock was set back, also ends here.
    if (seconds_gap < 30)
        return false;
    if (wm_StringUtils::get_levenshtein_distance(prev_content, history_content, 10) < 10)
        return false;
    // The further the newest version lies back, the smaller the change that
    // is worth a version of its own.
    const qint64 distance = wm_StringUtils::get_levenshtein_distance(history_content, cur_content, 100);
    // At a gap of 4000 seconds the limit is 50, so a distance of 60 keeps a version; at 700
    // seconds it is 90 and the same change does not.
    qint64 must_exceed = 100;
    if (seconds_gap > 10800)
        must_exceed = 30;
    else if (seconds_gap > 3600)
        must_exceed = 50;
    else if (seconds_gap > 1800)
        must_exceed = 70;
    else if (seconds_gap > 600)
        must_exceed = 90;
    return distance > must_exceed;
}
