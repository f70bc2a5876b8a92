#pragma once

#include "library/wm_group.h"

#include <QByteArray>

class wm_ExternalFolder;
using wm_ExternalFolderPtr = std::shared_ptr<wm_ExternalFolder>;

// A folder on disk shown in the folder tree. Its guid is "ext:" + key, where
// the key is the folder's path ending with "/"; it has no parent, cannot be
// deleted or locked, and its original rank is its rank.
class wm_ExternalFolder : public wm_Group
{
    Q_OBJECT

  public:
    wm_ExternalFolder(const QString &key, const QString &cur_sheet, qint64 sort_type, qint64 rank,
                      bool expanded, bool selected, bool root, const QByteArray &bookmark_data);
    ~wm_ExternalFolder() override;

    static wm_ExternalFolderPtr init_with_key(const QString &key, const QString &cur_sheet, qint64 sort_type,
                                              qint64 rank, bool expanded, bool selected, bool root,
                                              const QByteArray &bookmark_data);

    const QString &key() const { return m_key; }
    bool root() const { return m_root; }
    // A null QByteArray when the folder has none.
    const QByteArray &bookmark_data() const { return m_bookmark_data; }

    // The last path component of a folder key ("/a/b/" -> "b").
    static QString title_of_key(const QString &key);

  protected:
    QString m_key;
    bool m_root = false;
    QByteArray m_bookmark_data;
};
