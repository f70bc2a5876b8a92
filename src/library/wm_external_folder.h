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

    // The object of a row the store loaded (a folder is made on the thread
    // that asks, never on the store's queue, which has no event loop).
    static wm_ExternalFolderPtr init_with_record(const wm_ExternalFolderRecord &record);
    static QList<wm_ExternalFolderPtr> list_with_records(const QList<wm_ExternalFolderRecord> &records);

    const QString &key() const { return m_key; }
    bool root() const { return m_root; }
    // A null QByteArray when the folder has none.
    const QByteArray &bookmark_data() const { return m_bookmark_data; }

    // False while the folder's directory is missing or cannot be listed (a
    // disk that is not mounted, a permission taken away). The tree keeps such
    // a root so the user sees it and can remove it, but shows nothing below
    // it; its stored rows stay until the directory returns.
    bool available() const { return m_available; }
    void set_available(bool available) { m_available = available; }

    // The last path component of a folder key ("/a/b/" -> "b").
    static QString title_of_key(const QString &key);
    // Access to a folder needs no grant on this platform: its bookmark is
    // its absolute path in UTF-8.
    static QByteArray bookmark_for_path(const QString &path);
    // A directory that can be entered and listed (symbolic links allowed:
    // the user may have chosen a link as a root).
    static bool directory_available(const QString &path);
    // A real directory below a root; a symbolic link does not count, so the
    // tree never follows a link out of the root or round a loop.
    static bool is_plain_directory(const QString &path);

  protected:
    QString m_key;
    bool m_root = false;
    QByteArray m_bookmark_data;
    bool m_available = true;
};
