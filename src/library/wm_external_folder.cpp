#include "library/wm_external_folder.h"

#include "library/wm_library_object.h"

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

QString wm_ExternalFolder::title_of_key(const QString &key)
{
    QString path = key;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path.size() == 1)
        return path;
    return path.mid(slash + 1);
}
