#pragma once

#include "library/wm_group.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the image-export page renders, as the file "data.json" in its web
// root. Building it has two halves: a snapshot of settings, the user and the
// chosen groups, taken on the GUI thread (every read of a shared model object
// happens there: the group tree is walked here, locked groups dropped with
// their whole subtree), and the data object built from that snapshot on any
// thread (the sheets' Markdown is read from the store and turned into HTML by
// the HTML writer).
//
// Group exports: the sheets of a locked group and of every group below it
// are never collected, neither for the page nor for the guid list the screen
// keeps (collect_group_sheets), so the page and the file list agree.
class wm_ExportImageData
{
public:
    // One group of a group export, as the page shows it: a folder.
    struct Folder
    {
        QString guid;
        QString title;
        qint64 sort_type = 0;
        QList<Folder> children;
    };

    struct Snapshot
    {
        QStringList share_guids;
        QList<Folder> root_folders; // empty for a sheet export
        bool export_to_single = false;
        bool include_sub_groups = false;
        QString username;
        qint64 show_avatar_when_export = 0;
        QString lang;
        QString user_avatar; // a data URL, or ""
        QString footer_text;
        QJsonArray export_fonts;
        QHash<QString, QString> font_files; // key → file, served under "export-fonts/"
        QString theme;
        // Texts of sheets that live outside the store (external folders).
        QHash<QString, QString> outside_contents;
    };

    // GUI thread.
    static Snapshot create_data_snapshot(const QStringList &share_guids, const wm_GroupList &exporting_groups);
    // Any thread. doc_title receives the title of the first sheet, or
    // "Lumra Document" without sheets.
    static QJsonObject create_data_dict(const Snapshot &snapshot, QString *doc_title);
    // Writes the object as pretty-printed UTF-8 JSON, atomically.
    static bool write_data_json(const QJsonObject &data, const QString &path);

    // The sheets of groups in export order (GUI thread): the roots among the
    // groups (none inside another), each unlocked root's sheets and, with
    // scope 1, those of its unlocked descendants, depth first; each sheet
    // once. A locked group is skipped together with everything below it.
    static QStringList collect_group_sheets(const wm_GroupList &groups, qint64 scope);

    // "zh", "ja", "de", "es" or "en", from the localised "lang".
    static QString export_image_locale();
    static QString locale_of(const QString &lang);

    // The fonts the page offers: the editor font as "Default", a few known
    // families when installed, then the preferred editor families; at most
    // five, each family once. Each entry names a file the page may load
    // ("export-fonts/export_font_<n>.<ext>") when one was found; key_to_file
    // receives those files.
    static QJsonArray prepare_export_fonts(const QString &default_font_name, const QString &lang,
                                           const QStringList &installed_families,
                                           const QStringList &preferred_families,
                                           const std::function<QString(const QString &)> &file_for_font,
                                           QHash<QString, QString> *key_to_file);
    // The installed file of a family (fontconfig), "" when none matches it.
    static QString font_file_for_family(const QString &family);
    static QString localized_display_name_for_preferred_font_name(const QString &name, const QString &lang);

private:
    static QJsonObject article(const QString &markdown, const QString &title);
    static QJsonObject collect_articles_for_group(const Folder &folder, bool include_sub_groups, bool merge);
};
