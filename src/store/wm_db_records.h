#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Plain values of the rows the store's loaders read: one struct per table the
// library builds its objects from (wm_Sheet::init_with_record,
// wm_Group::init_with_record, wm_ExternalFolder::init_with_record). The store
// turns the column texts into typed values here, so the column order stays
// inside the store; it never makes the library's objects itself.

// A live row of the sheets table.
struct wm_SheetRecord
{
    QString guid;
    QString group;
    QString original_group;
    qint64 rank = 0;
    qint64 original_rank = 0;
    qint64 pos = 0;
    // The creation time when the row was never modified.
    QDateTime update_time;
    QDateTime create_time;
    double scroll_pos = 0;
    // The content version: the editor and the sync compare it with the
    // server's content version, never the metadata one.
    qint64 version = 0;
    bool used_ai = false;
    bool fav = false;
    bool pin = false;
    // False while newer content waits on the server.
    bool content_ready = false;
    // The text, or only its head when content_cut: a list of a folder shows
    // a title and the first lines of each sheet, and a sheet of megabytes
    // read whole for them held its whole text in every list made.
    QString content;
    bool content_cut = false;
};

// A live row of the groups table (a folder of the library).
struct wm_GroupRecord
{
    QString guid;
    QString title;
    QString parent_guid;
    QString original_parent;
    qint64 rank = 0;
    qint64 sort_type = 0;
    bool can_delete = false;
    bool expanded = false;
    bool selected = false;
    QString icon;
    qint64 original_rank = 0;
    QString cur_sheet;
    bool locked = false;
};

// A row of the external folders table: a folder on disk, a root the user
// added or a folder below one.
struct wm_ExternalFolderRecord
{
    // The folder's path ending with "/".
    QString key;
    QString cur_sheet;
    qint64 sort_type = 0;
    qint64 rank = 0;
    bool expanded = false;
    bool selected = false;
    bool root = false;
    // The root's bookmark (a sub-folder carries its root's); null when none.
    QByteArray bookmark;
};
