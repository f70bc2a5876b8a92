// The sheets family of the store, reading side: the lists the library shows,
// counts, single-sheet lookups and raw content reads.
#include "store/wm_db_sheets.h"

#include "store/wm_db_groups.h"

#include <functional>

namespace {

// Binds a list of values as "?, ?, …" so that no guid from the server or the
// user is ever read as SQL.
QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// The keyword as a LIKE pattern matching it literally anywhere: the pattern
// characters and the escape character itself are escaped with "\".
QString contains_pattern(const QString &keyword)
{
    QString escaped;
    escaped.reserve(keyword.size() + 2);
    escaped += QLatin1Char('%');
    for (QChar c : keyword) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

// Runs query (on the store's queue) with a page cache of SQLite's default
// size, for a read that walks most of the library once (a folder's list,
// every sheet): its pages are recycled as it goes instead of filling the
// large cache the library keeps for long sheets' saves, which fills again
// only as it is used. Profiled at the start on 10,000 sheets (30 MB):
// filling the large cache allocated and faulted in a fresh page for each of
// the 30,000 pages read once, and doubled the time of the list's read.
wm_Rows scan(wm_DBCore &store, const std::function<wm_Rows()> &query)
{
    wm_Rows rows;
    if (!store.is_open())
        return rows;
    store.db_thread().sync([&] {
        sqlite3 *db = store.db();
        const QString kept =
            wm_DBCore::first_value(wm_DBCore::query_sql(QStringLiteral("PRAGMA cache_size"), {}, db));
        wm_DBCore::execute_sql(QStringLiteral("PRAGMA cache_size = -2000"), db);
        rows = query();
        if (store.is_open() && !kept.isEmpty())
            wm_DBCore::execute_sql(QStringLiteral("PRAGMA cache_size = %1").arg(wm_DBCore::int_value(kept)), db);
    });
    return rows;
}

// The times of a row in UTC: a local time is worked out from the system's
// time zone (a look at its file, then a conversion) when it is made, and
// again each time two are compared. Profiled at the start on 10,000 sheets:
// the list's 20,000 local times took 50 to 80 ms. The list compares
// instants; what shows a time converts it to local time there.
QDateTime date_of_ms(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

const QString &wm_DBSheets::sheet_columns()
{
    static const QString columns = QStringLiteral(
        "guid, folder, original_folder, rank, original_rank, version, pos, create_time, update_time, "
        "need_sync_content, content, scroll_pos, version_content, used_ai, fav, pin");
    return columns;
}

wm_SheetRecord wm_DBSheets::sheet_from_row(const QStringList &r)
{
    const qint64 create_ms = wm_DBCore::int_value(r.value(7));
    qint64 update_ms = wm_DBCore::int_value(r.value(8));
    if (update_ms == 0)
        update_ms = create_ms;
    wm_SheetRecord sheet;
    sheet.guid = r.value(0);
    sheet.group = r.value(1);
    sheet.original_group = r.value(2);
    sheet.rank = wm_DBCore::int_value(r.value(3));
    sheet.original_rank = wm_DBCore::int_value(r.value(4));
    sheet.pos = wm_DBCore::int_value(r.value(6));
    sheet.update_time = date_of_ms(update_ms);
    sheet.create_time = date_of_ms(create_ms);
    sheet.scroll_pos = r.value(11).toDouble();
    // A loaded sheet carries its content version.
    sheet.version = wm_DBCore::int_value(r.value(12));
    sheet.used_ai = wm_DBCore::flag_value(r.value(13));
    sheet.fav = wm_DBCore::flag_value(r.value(14));
    sheet.pin = wm_DBCore::flag_value(r.value(15));
    sheet.content_ready = wm_DBCore::int_value(r.value(9)) != 2;
    sheet.content = r.value(10);
    return sheet;
}

const QString &wm_DBSheets::listed_sheet_columns()
{
    static const QString columns = [] {
        QString c = sheet_columns();
        c.replace(QStringLiteral("need_sync_content, content,"),
                  QStringLiteral("need_sync_content, substr(content, 1, %1),").arg(kListHeadChars + 1));
        return c;
    }();
    return columns;
}

wm_SheetRecord wm_DBSheets::listed_sheet_from_row(const QStringList &r)
{
    wm_SheetRecord sheet = sheet_from_row(r);
    // substr counts characters, the string UTF-16 units: a head longer
    // than the bound in units may still be whole.
    if (sheet.content.size() > kListHeadChars) {
        const QStringView head(sheet.content);
        qsizetype chars = 0;
        for (qsizetype i = 0; i < head.size(); ++i)
            chars += !head[i].isLowSurrogate();
        sheet.content_cut = chars > kListHeadChars;
    }
    return sheet;
}

QList<wm_SheetRecord> wm_DBSheets::sheets_from_rows(const wm_Rows &rows)
{
    QList<wm_SheetRecord> list;
    list.reserve(rows.size());
    for (const auto &r : rows)
        list.append(listed_sheet_from_row(r));
    return list;
}

const QSet<QString> &wm_DBSheets::guide_sheet_guids()
{
    // A function-local static: built once, also when first asked on two threads.
    static const QSet<QString> guids{QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88"),
                                     QStringLiteral("17007251-7dbe-4cc2-a60d-74e31b561cb8"),
                                     QStringLiteral("23a6b745-466d-4cf4-9999-db69dc2e0b72"),
                                     QStringLiteral("90904f5e-0dcf-4b8e-a0d1-e7d6212fb3bf"),
                                     QStringLiteral("91904f5e-0dcf-4b8e-a0d1-e7d6212fb3bf")};
    return guids;
}

void wm_DBSheets::clear_sheets()
{
    execute_sql(QStringLiteral("DELETE from sheets"));
    execute_sql(QStringLiteral("DELETE from sheets_history"));
}

bool wm_DBSheets::has_trashed_sheets()
{
    return !query_sql(QStringLiteral("SELECT guid FROM sheets where folder = ? and need_sync >= 0 limit 1"),
                      {QStringLiteral("1")})
                .isEmpty();
}

bool wm_DBSheets::has_unsynced_need_content()
{
    return !query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync_content = 2 limit 1"))
                .isEmpty();
}

wm_Rows wm_DBSheets::get_all_local_sheet_version_rows()
{
    return query_sql(QStringLiteral("SELECT guid, version, version_content FROM sheets where need_sync >= 0"));
}

QVariantList wm_DBSheets::get_all_local_sheets_and_version()
{
    QVariantList list;
    const auto rows = get_all_local_sheet_version_rows();
    list.reserve(rows.size());
    for (const auto &r : rows) {
        list.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                                {QStringLiteral("usn"), wm_DBCore::int_value(r.value(1))},
                                {QStringLiteral("content_usn"), wm_DBCore::int_value(r.value(2))}});
    }
    return list;
}

QList<wm_SheetRecord> wm_DBSheets::load_sheets_of_group(const QString &group, qint64 sort_type, bool sort_pin)
{
    QString order;
    switch (sort_type) {
    case 1:
        order = QStringLiteral("content, create_time desc");
        break;
    case 2:
        order = QStringLiteral("update_time desc, create_time desc");
        break;
    case 3:
        order = QStringLiteral("create_time desc");
        break;
    default:
        order = QStringLiteral("rank, update_time desc");
        break;
    }
    if (sort_pin)
        order = QStringLiteral("pin desc, ") + order;
    // "+need_sync" keeps the filter off the choice of index: offered as a
    // range, it made the planner take idx_sheets_folder_live and sort, where
    // idx_sheets_folder_pin_rank_date gives the usual order as it stands
    // (the filter is still read from that index).
    const QString sql = QStringLiteral("SELECT %1 FROM sheets where folder = ? and +need_sync >= 0 order by %2")
                            .arg(listed_sheet_columns(), order);
    return sheets_from_rows(scan(*this, [&] { return query_on_queue(sql, {group}); }));
}

qint64 wm_DBSheets::get_sheets_count_of_group(const QString &group)
{
    const auto rows =
        query_sql(QStringLiteral("SELECT count(*) FROM sheets where folder = ? and need_sync >= 0"), {group});
    return rows.isEmpty() ? 0 : wm_DBCore::int_value(rows.first().value(0));
}

QStringList wm_DBSheets::excluded_folders(const QStringList &locked_groups)
{
    // The trash, the locked folders and everything below them stay out.
    QStringList excluded{QStringLiteral("1")};
    auto &groups = family<wm_DBGroups>();
    groups.get_all_children_groups(QStringLiteral("1"), excluded);
    for (const auto &guid : locked_groups) {
        excluded.append(guid);
        groups.get_all_children_groups(guid, excluded);
    }
    return excluded;
}

QList<wm_SheetRecord> wm_DBSheets::load_all_sheets(bool include_guide_sheets,
                                                   const QStringList &locked_groups, const QString &keyword,
                                                   bool fav_only, bool sort_pin)
{
    const QStringList excluded = excluded_folders(locked_groups);
    QVariantList bind;
    bind.reserve(excluded.size() + 6);
    for (const auto &guid : excluded)
        bind.append(guid);
    QString where = QStringLiteral("folder not in (%1)").arg(placeholders(excluded.size()));
    if (!include_guide_sheets) {
        where += QStringLiteral(" and guid not in (%1)").arg(placeholders(guide_sheet_guids().size()));
        for (const auto &guid : guide_sheet_guids())
            bind.append(guid);
    }
    if (fav_only)
        where += QStringLiteral(" and (fav = 1)");
    if (!keyword.isEmpty()) {
        // LIKE folds ASCII letters only, as the search always did.
        where += QStringLiteral(" and (content like ? ESCAPE '\\')");
        bind.append(contains_pattern(keyword));
    }
    const QString order = sort_pin ? QStringLiteral("pin desc, update_time desc, create_time desc")
                                   : QStringLiteral("update_time desc, create_time desc");
    const QString sql = QStringLiteral("SELECT %1 FROM sheets where need_sync >= 0 and %2 order by %3")
                            .arg(listed_sheet_columns(), where, order);
    return sheets_from_rows(scan(*this, [&] { return query_on_queue(sql, bind); }));
}

QStringList wm_DBSheets::load_all_contents(bool include_history)
{
    QStringList contents;
    const auto read = [&](const QString &sql) {
        for (const auto &r : scan(*this, [&] { return query_on_queue(sql, {}); }))
            contents.append(r.value(0));
    };
    read(QStringLiteral("SELECT content FROM sheets"));
    if (include_history)
        read(QStringLiteral("SELECT content FROM sheets_history"));
    return contents;
}

std::optional<wm_SheetRecord> wm_DBSheets::get_single_sheet(const QString &guid, bool head_only)
{
    const auto rows = query_sql(QStringLiteral("SELECT %1 FROM sheets where guid = ? and need_sync >= 0")
                                    .arg(head_only ? listed_sheet_columns() : sheet_columns()),
                                {guid});
    if (rows.isEmpty())
        return std::nullopt;
    return head_only ? listed_sheet_from_row(rows.first()) : sheet_from_row(rows.first());
}

std::optional<qint64> wm_DBSheets::get_sheet_rank(const QString &guid)
{
    const auto rows =
        query_sql(QStringLiteral("SELECT rank FROM sheets where guid = ? and need_sync >= 0"), {guid});
    if (rows.isEmpty())
        return std::nullopt;
    return wm_DBCore::int_value(rows.first().value(0));
}

qint64 wm_DBSheets::sheet_exists(const QString &guid)
{
    const auto rows = query_sql(
        QStringLiteral("SELECT version_content FROM sheets where guid = ? and need_sync >= 0"), {guid});
    return rows.isEmpty() ? -1 : wm_DBCore::int_value(rows.first().value(0));
}

QString wm_DBSheets::get_content_of_sheet(const QString &guid)
{
    // Also from the store's own queue: a sheet listed with its head reads
    // its text where it is first asked for.
    const QString sql = QStringLiteral("SELECT content from sheets where guid = ?");
    const auto rows = db_thread().is_current() ? query_on_queue(sql, {guid}) : query_sql(sql, {guid});
    return rows.isEmpty() ? QString("") : rows.first().value(0);
}

QString wm_DBSheets::get_content_of_sheets(const QStringList &guids)
{
    QString text("");
    for (const auto &guid : guids) {
        const auto rows = query_sql(QStringLiteral("SELECT content from sheets where guid = ?"), {guid});
        if (rows.isEmpty())
            continue;
        if (!text.isEmpty()) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QLatin1Char('\n');
        }
        text += rows.first().value(0);
    }
    return text;
}

std::optional<QStringList> wm_DBSheets::pro_query_guide_sheets_guids()
{
    const auto rows = query_sql(QStringLiteral("SELECT guid from sheets where guid LIKE 'introduction%'"));
    if (rows.isEmpty())
        return std::nullopt;
    QStringList guids;
    for (const auto &r : rows)
        guids.append(r.value(0));
    return guids;
}
