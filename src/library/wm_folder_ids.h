#pragma once

#include <QString>

// The folder ids that are not GUIDs: the stored fixed folders, the virtual
// entries of the groups tree, and the prefix of external folders and their
// sheets ("ext:" followed by a path).
namespace wm_FolderIds {

inline const QString inbox = QStringLiteral("0");
inline const QString trash = QStringLiteral("1");
inline const QString guide = QStringLiteral("2");
inline const QString all = QStringLiteral("all");
inline const QString fav = QStringLiteral("fav");
inline const QString search = QStringLiteral("search");
inline const QString musing = QStringLiteral("musing");
inline const QString separator = QStringLiteral("-");
inline const QString ext_prefix = QStringLiteral("ext:");

inline bool is_external(const QString &id)
{
    return id.startsWith(ext_prefix);
}

} // namespace wm_FolderIds
