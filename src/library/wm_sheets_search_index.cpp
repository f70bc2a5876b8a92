#include "library/wm_sheets_search_index.h"

#include "library/wm_sheets.h"
#include "store/wm_db_sheets.h"

#include <algorithm>

QString wm_SheetsSearchIndex::folded(const QString &text)
{
    QString out(text.size(), Qt::Uninitialized);
    const char16_t *from = reinterpret_cast<const char16_t *>(text.utf16());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t u = from[i];
        to[i] = char16_t(u - u'A') < 26 ? char16_t(u + 32) : u;
    }
    return out;
}

wm_SheetList wm_SheetsSearchIndex::list(wm_DBSheets &db, bool show_guide, const QStringList &locked_groups,
                                        const QString &keyword)
{
    // "all" follows the store as a search does: a one-sheet change reads
    // that sheet, not every sheet again.
    if (refresh(db, show_guide, locked_groups))
        return filter(keyword);
    // The generation and the folders left out as they were before the load:
    // changes during it count as changes after it.
    const quint64 generation = db.write_generation();
    const QStringList excluded = db.excluded_folders(locked_groups);
    const wm_SheetList all =
        wm_Sheet::list_with_records(db.load_all_sheets(show_guide, locked_groups, QString(), false, false));
    take(all, &db, generation, show_guide, locked_groups, excluded);
    return keyword.isEmpty() ? all : filter(keyword);
}

void wm_SheetsSearchIndex::take(const wm_SheetList &list, const wm_DBSheets *db, quint64 generation,
                                bool show_guide, const QStringList &locked_groups,
                                const QStringList &excluded_folders)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
    m_entries.reserve(size_t(list.size()));
    for (const wm_SheetPtr &s : list)
        m_entries.push_back(Entry{s});
    m_db = db;
    m_generation = generation;
    m_show_guide = show_guide;
    m_locked = locked_groups;
    m_excluded = excluded_folders;
    m_valid = true;
}

void wm_SheetsSearchIndex::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
    m_valid = false;
    m_db = nullptr;
}

void wm_SheetsSearchIndex::sort_by_modification()
{
    // The store lists by modification time, then creation time, newest first.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        if (a.sheet->update_time() != b.sheet->update_time())
            return a.sheet->update_time() > b.sheet->update_time();
        return a.sheet->create_time() > b.sheet->create_time();
    });
}

void wm_SheetsSearchIndex::reread(wm_DBSheets &db, const QString &guid)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &e) { return e.sheet->guid() == guid; });
    const wm_SheetPtr fresh = wm_Sheet::init_with_record(db.get_single_sheet(guid, true));
    const bool listed = fresh && !m_excluded.contains(fresh->group()) &&
                        (m_show_guide || !wm_Sheets::is_guide_sheet(guid));
    if (!listed) {
        if (it != m_entries.end())
            m_entries.erase(it);
    } else if (it != m_entries.end()) {
        it->sheet = fresh;
    } else {
        m_entries.push_back(Entry{fresh});
    }
}

bool wm_SheetsSearchIndex::refresh(wm_DBSheets &db, bool show_guide, const QStringList &locked_groups)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_valid || m_db != &db || show_guide != m_show_guide || locked_groups != m_locked)
        return false;
    // Folders may have moved into or out of the trash (or a locked folder).
    if (db.excluded_folders(locked_groups) != m_excluded)
        return false;
    const quint64 now = db.write_generation();
    if (now == m_generation)
        return true;
    const wm_DBCore::Changes changes = db.changes_since(m_generation);
    // Past a few hundred rows one read of every sheet costs less than
    // reading each changed row on its own.
    if (changes.structural || changes.row_guids.size() > 200)
        return false;
    for (const QString &guid : changes.row_guids)
        reread(db, guid);
    sort_by_modification();
    m_generation = now;
    return true;
}

bool wm_SheetsSearchIndex::contains_folded(QStringView text, QStringView needle)
{
    // No folded copy of the text is made: allocating one for every sheet
    // costs far more (fresh pages) than folding the few characters compared.
    // The candidates are found by the library's vectorised character search,
    // once for each case of the first character.
    const qsizetype m = needle.size(), n = text.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *k = reinterpret_cast<const char16_t *>(needle.utf16());
    const QChar first(k[0]);
    const QChar first_upper(char16_t(k[0] - u'a') < 26 ? char16_t(k[0] - 32) : k[0]);
    const qsizetype last = n - m;
    qsizetype next_lower = text.indexOf(first, 0);
    qsizetype next_upper = first_upper == first ? -1 : text.indexOf(first_upper, 0);
    for (;;) {
        qsizetype i;
        if (next_lower < 0 && next_upper < 0)
            return false;
        if (next_upper < 0 || (next_lower >= 0 && next_lower < next_upper)) {
            i = next_lower;
            next_lower = text.indexOf(first, i + 1);
        } else {
            i = next_upper;
            next_upper = text.indexOf(first_upper, i + 1);
        }
        if (i > last)
            return false;
        qsizetype j = 1;
        for (; j < m; ++j) {
            const char16_t u = t[i + j];
            if ((char16_t(u - u'A') < 26 ? char16_t(u + 32) : u) != k[j])
                break;
        }
        if (j == m)
            return true;
    }
}

wm_SheetList wm_SheetsSearchIndex::filter(const QString &keyword)
{
    std::lock_guard<std::mutex> lock(m_lock);
    wm_SheetList out;
    if (keyword.isEmpty()) {
        out.reserve(qsizetype(m_entries.size()));
        for (const Entry &e : m_entries)
            out.append(e.sheet);
        return out;
    }
    const QString needle = folded(keyword);
    for (const Entry &e : m_entries) {
        if (contains_folded(e.sheet->content(), needle))
            out.append(e.sheet);
    }
    return out;
}
