#pragma once

// Small fixtures of the menu tests: library objects made in memory and a
// classification of folder ids by naming convention.

#include "library/wm_group.h"
#include "library/wm_sheet.h"
#include "services/wm_menu_state.h"

#include <QDateTime>
#include <QStringList>

#include <ostream>

// Readable failures for the Qt texts these tests compare.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace menu_test {

inline wm_SheetPtr sheet(const QString &guid, const QString &group, bool fav = false, bool pin = false,
                         bool ready = true)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    auto s = wm_Sheet::init_with_guid(guid, group, QString(), 0, 0, 0, t, t, 0, 0, false, fav, pin);
    s->set_content_ready(ready);
    return s;
}

inline wm_GroupPtr group(const QString &guid, qint64 sort_type = 0)
{
    return wm_Group::init_with_guid(guid, guid, QString(), QString(), 0, sort_type, true, false, false, QString(),
                                    0, QString(), false);
}

// Folder ids of the fakes: "search", "all", "musing", "fav", "0" (inbox),
// "2" (guide), "-" (separator), "1" (trash); "t…" a folder in the trash;
// "ext:…" an external folder; "L…" a locked folder; "R…" an unlocked folder
// with a lock; anything else a plain folder.
inline void check_groups(const QStringList &ids, wm_GroupCheck &c)
{
    for (const QString &id : ids) {
        if (id == "search")
            c.has_search = true;
        else if (id == "all")
            c.has_all = true;
        else if (id == "musing")
            c.has_musing = true;
        else if (id == "fav")
            c.has_fav = true;
        else if (id == "0")
            c.has_inbox = true;
        else if (id == "2")
            c.has_guide = true;
        else if (id == "-")
            c.has_sep = true;
        else if (id == "1")
            c.has_trash = true;
        else if (id.startsWith("t"))
            c.has_trashed = true;
        else if (id.startsWith("ext:"))
            c.has_ext = true;
        else {
            c.has_normal = true;
            if (id.startsWith("L")) {
                c.has_locked = true;
            } else {
                c.has_unlocked = true;
                c.all_locked = false;
                if (id.startsWith("R"))
                    c.has_removeable_lock = true;
            }
        }
    }
}

inline bool is_trash_group(const QString &guid)
{
    return guid == "1" || guid.startsWith("t");
}

} // namespace menu_test
