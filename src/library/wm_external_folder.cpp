/*
 * Builds the folder tree's objects from a path key plus saved view state, and tests directories on
 * disk. Single records and lists both end in init_with_key, so guid and title are derived the same
 * way for each. The disk checks are static and take a bare path: they leave an object's available
 * flag alone, so a caller records the result through set_available.
 */
#include "library/wm_external_folder.h"

#include "library/wm_library_object.h"

#include <QFileInfo>

// The title comes from the parameter, since m_key is not yet set while the base is being built.
wm_ExternalFolder::wm_ExternalFolder(const QString &key, const QString &cur_sheet, qint64 sort_type,
                                     qint64 rank, bool expanded, bool selected, bool root,
                                     const QByteArray &bookmark_data)
    : wm_Group(QStringLiteral("ext:") + key, title_of_key(key), QString(), QString(), rank, sort_type, false,
               expanded, selected, QStringLiteral("group_ext"), rank, cur_sheet, false),
      m_key(key), m_root(root), m_bookmark_data(bookmark_data)
{
}

wm_ExternalFolder::~wm_ExternalFolder() = default;

wm_ExternalFolderPtr wm_ExternalFolder::init_with_key(const QString &key, const QString &cur_sheet,
                                                      qint64 sort_type, qint64 rank, bool expanded,
                                                      bool selected, bool root,
                                                      const QByteArray &bookmark_data)
{
    return wm_library_object::make_shared<wm_ExternalFolder>(key, cur_sheet, sort_type, rank, expanded,
                                                             selected, root, bookmark_data);
}

wm_ExternalFolderPtr wm_ExternalFolder::init_with_record(const wm_ExternalFolderRecord &r)
{
    return init_with_key(r.key, r.cur_sheet, r.sort_type, r.rank, r.expanded, r.selected, r.root, r.bookmark);
}

QList<wm_ExternalFolderPtr>
wm_ExternalFolder::list_with_records(const QList<wm_ExternalFolderRecord> &records)
{
    QList<wm_ExternalFolderPtr> list;
    list.reserve(records.size());
    // Keeps the records' order and does not merge duplicate keys.
    for (const auto &r : records)
        list.append(init_with_record(r));
    return list;
}

QString wm_ExternalFolder::title_of_key(const QString &key)
{
    QString path = key;
    // Stopping at one character keeps the root: "///" becomes "/", while "/a/b//" becomes "/a/b".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Without the size test "/" would get an empty title; a key with no slash, or an empty one,
    // comes back as it is.
    if (slash < 0 || path.size() == 1)
        return path;
    return path.mid(slash + 1);
}

QByteArray wm_ExternalFolder::bookmark_for_path(const QString &path) { return path.toUtf8(); }

bool wm_ExternalFolder::directory_available(const QString &path)
{
    const QFileInfo info(path);
    // Listing a directory needs read permission, entering it execute permission.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

bool wm_ExternalFolder::is_plain_directory(const QString &path)
{
    QString p = path;
    // QFileInfo looks at the link itself only without the trailing "/".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // isDir() follows links, so a link to a directory passes it and only isSymLink() rejects it.
    const QFileInfo info(p);
    return info.isDir() && !info.isSymLink();
}
