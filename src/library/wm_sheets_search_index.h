#pragma once

#include "library/wm_sheet.h"

#include <QHash>
#include <QStringList>

#include <mutex>
#include <vector>

class wm_DBSheets;

// The sheets of the last "all" or "search" list kept in memory so that a
// search answers without scanning the store: the store's search reads and
// decrypts every sheet's text, which is far too slow for a keystroke in a
// large library. The index is the list a load of every sheet produced. It
// stays valid while the store
// reports no structural change to its sheets since it was built and the
// folders left out (trash, locked) are the same; rows updated one by one
// since (a content save, a mark, a move) are read again, each on its own. It
// matches as the store's search does: a substring, ASCII letters in either
// case.
//
// Used on the sheets list's queue only (clear() from any thread).
class wm_SheetsSearchIndex
{
public:
    // The list for "all" (empty keyword) or a search: the kept list brought
    // up to date (or filtered by keyword), loaded whole and kept first when
    // it is missing or cannot follow the store's changes.
  wm_SheetList list(wm_DBSheets &db, bool show_guide, const QStringList &locked_groups,
                    const QString &keyword);

  // Keeps a list of every sheet, loaded at generation with these folders
  // left out.
  void take(const wm_SheetList &list, const wm_DBSheets *db, quint64 generation, bool show_guide,
            const QStringList &locked_groups, const QStringList &excluded_folders);
  // Brings the kept list up to date with the store; false when it must be
  // loaded again (none kept, a structural change, another store or other
  // folders left out).
  bool refresh(wm_DBSheets &db, bool show_guide, const QStringList &locked_groups);
  // The kept sheets whose text contains keyword, in list order.
  wm_SheetList filter(const QString &keyword);
  void clear();

  bool valid() const { return m_valid; }
  qsizetype size() const { return qsizetype(m_entries.size()); }
  // The matching form of a text: ASCII letters lower-cased, the rest as is.
  static QString folded(const QString &text);
  // Whether text holds needle (already folded), ASCII letters in either case.
  static bool contains_folded(QStringView text, QStringView needle);

private:
    struct Entry
    {
        wm_SheetPtr sheet;
    };
    void sort_by_modification();
    // Reads one updated row again: replaced, added or dropped.
    void reread(wm_DBSheets &db, const QString &guid);

    mutable std::mutex m_lock; // only clear() comes from elsewhere
    std::vector<Entry> m_entries;
    const wm_DBSheets *m_db = nullptr;
    quint64 m_generation = 0;
    bool m_show_guide = false;
    QStringList m_locked;
    QStringList m_excluded; // the folders left out when it was loaded
    bool m_valid = false;
};
