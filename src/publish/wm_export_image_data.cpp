/*
 * Gathers what the image-export page shows and writes it as JSON. create_data_snapshot copies
 * settings, user data, fonts, outside texts and the planned folder tree into a Snapshot;
 * create_data_dict turns that into articles, reading stored sheets as it goes, and write_data_json
 * saves the result. collect_group_sheets walks the groups separately to give a flat guid list, so
 * its lock, scope and order rules have to stay in step with plan_folder and
 * collect_articles_for_group.
 */
#include "publish/wm_export_image_data.h"

#include "export/wm_export_html.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "sync/wm_user_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace {

const QString k_doc_title_default = QStringLiteral("Lumra Document");
// The cap counts every entry, so fonts added first (the default, then the known families) can
// crowd out the preferred ones.
constexpr int k_max_fonts = 5;

// Copies a group and, if asked, its descendants into plain values, so that later steps need no
// group objects. Only subgroups are tested for a lock here; the caller has to test the group it
// passes in.
wm_ExportImageData::Folder plan_folder(const QString &guid, const QString &title, qint64 sort_type,
                                       bool with_children)
{
    wm_ExportImageData::Folder folder{guid, title, sort_type, {}};
    if (!with_children)
        return folder;
    wm_Groups *tree = wm_Groups::shared_groups();
    for (const wm_GroupRecord &sub : wm_DBGroups::shared_db()->get_all_direct_sub_groups(guid)) {
        // A locked group keeps its whole subtree out.
        if (tree->group_real_locked(sub.guid))
            continue;
        folder.children << plan_folder(sub.guid, sub.title, sub.sort_type, true);
    }
    return folder;
}

// Text of an external sheet comes from the snapshot, because wm_Sheets is read only while the
// snapshot is taken. An external guid that was not captured gives an empty text.
QString content_of(const wm_ExportImageData::Snapshot &s, const QString &guid)
{
    if (wm_FolderIds::is_external(guid))
        return s.outside_contents.value(guid);
    return wm_DBSheets::shared_db()->get_content_of_sheet(guid);
}

QString joined_content(const wm_ExportImageData::Snapshot &s, const QStringList &guids)
{
    // The sheets' texts with one empty line between two, as the library joins them.
    QString text;
    for (const QString &g : guids) {
        // Nothing is put before the first text. "a" and "b" become "a", an empty line, "b", and
        // "a" with its own final newline gives the same result. An empty sheet in the middle still
        // adds a newline, so the gap there grows by one line.
        if (!text.isEmpty()) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QLatin1Char('\n');
        }
        text += content_of(s, g);
    }
    return text;
}

} // namespace

wm_ExportImageData::Snapshot wm_ExportImageData::create_data_snapshot(const QStringList &share_guids,
                                                                      const wm_GroupList &exporting_groups)
{
    Snapshot s;
    s.share_guids = share_guids;
    wm_Options *options = wm_Options::shared_options();
    s.export_to_single = options->export_multiple_to_single();
    s.include_sub_groups = options->export_group_scope() == 1;
    wm_Groups *tree = wm_Groups::shared_groups();
    // Groups nested inside another chosen group are dropped first; otherwise their sheets would
    // appear twice when subgroups are included.
    for (const wm_GroupPtr &g : tree->remove_children_groups(exporting_groups)) {
        // plan_folder does not test its own root, so a locked root has to be stopped here.
        if (!g || tree->group_real_locked(g->guid()))
            continue;
        s.root_folders << plan_folder(g->guid(), g->title(), g->sort_type(), s.include_sub_groups);
    }
    wm_UserMgr *user = wm_UserMgr::shared_mgr();
    s.username = user->name();
    s.show_avatar_when_export = options->show_avatar_when_export();
    s.lang = export_image_locale();
    const QByteArray avatar = user->get_avatar_data();
    // Without an avatar the field stays empty instead of holding a URL prefix with no data behind
    // it.
    s.user_avatar = avatar.isEmpty() ? QString()
                                     : QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(avatar.toBase64());
    s.footer_text = options->export_footer();
    s.export_fonts = prepare_export_fonts(
        options->font_name(), wm_localized(QStringLiteral("lang")), QFontDatabase::families(),
        options->get_prefer_font_list(),
        [options](const QString &family) {
            // A font file bundled in the resources wins over an installed one, but only if the
            // resource really exists; otherwise fontconfig is asked.
            const QString bundled = options->fontfile_for_fontname(family);
            if (!bundled.isEmpty()) {
                const QString path = QStringLiteral(":/fonts/") + bundled;
                if (QFileInfo::exists(path))
                    return path;
            }
            return font_file_for_family(family);
        },
        &s.font_files);
    s.theme = wm_Colors::shared_color()->get_cur_theme();
    if (s.theme.isEmpty())
        s.theme = QStringLiteral("light");
    // Only external sheets are captured. The rest are read from the store when the data object is
    // built, which keeps the snapshot small.
    for (const QString &g : share_guids) {
        if (wm_FolderIds::is_external(g))
            s.outside_contents.insert(g, wm_Sheets::shared_sheets()->get_sheets_content({g}));
    }
    return s;
}

// Builds the part common to all articles. Callers add "guid" for a single sheet, or "is_merged"
// for a folder's joined text.
QJsonObject wm_ExportImageData::article(const QString &markdown, const QString &title)
{
    wm_ExportHTML writer;
    QJsonObject a;
    a.insert(QStringLiteral("type"), QStringLiteral("article"));
    a.insert(QStringLiteral("html"), writer.export_to_string(markdown, false));
    a.insert(QStringLiteral("title"), title);
    return a;
}

// Turns one planned folder into JSON, recursing through its children. Merging works per folder and
// not across the tree: a folder with 3 sheets and a child with 2 gives one article in each, not
// one article of 5 sheets.
QJsonObject wm_ExportImageData::collect_articles_for_group(const Folder &folder, bool include_sub_groups,
                                                           bool merge)
{
    QJsonObject out;
    out.insert(QStringLiteral("type"), QStringLiteral("folder"));
    out.insert(QStringLiteral("title"), folder.title);
    out.insert(QStringLiteral("guid"), folder.guid);
    auto db = wm_DBSheets::shared_db();
    QStringList guids;
    for (const wm_SheetRecord &r : db->load_sheets_of_group(folder.guid, folder.sort_type, true))
        guids << r.guid;
    QJsonArray articles;
    // An empty folder takes the other branch and gets an empty article list; merging it would
    // produce an article without text.
    if (merge && !guids.isEmpty()) {
        // The empty snapshot suffices because outside_contents is consulted only for external
        // guids, and these guids were loaded from the store.
        QJsonObject a = article(joined_content({}, guids), folder.title);
        a.insert(QStringLiteral("is_merged"), true);
        articles.append(a);
    } else {
        for (const QString &g : guids) {
            const QString md = db->get_content_of_sheet(g);
            QJsonObject a = article(md, wm_Sheet::get_title_of_sheet_content(md));
            a.insert(QStringLiteral("guid"), g);
            articles.append(a);
        }
    }
    out.insert(QStringLiteral("articles"), articles);
    QJsonArray children;
    if (include_sub_groups) {
        // The children were filtered when the snapshot was taken, so locks are not tested again
        // here.
        for (const Folder &child : folder.children)
            children.append(collect_articles_for_group(child, true, merge));
    }
    out.insert(QStringLiteral("children"), children);
    return out;
}

QJsonObject wm_ExportImageData::create_data_dict(const Snapshot &s, QString *doc_title)
{
    QJsonObject data;
    data.insert(QStringLiteral("export_multiple_to_single"), s.export_to_single);
    QString title = k_doc_title_default;
    // The title comes from share_guids even when folders are exported, so a group export with an
    // empty guid list keeps the default title.
    if (!s.share_guids.isEmpty())
        title = wm_Sheet::get_title_of_sheet_content(content_of(s, s.share_guids.first()));
    if (doc_title)
        *doc_title = title;
    QJsonArray articles;
    // Folders take precedence over the guid list. Without folders, three guids with
    // export_to_single set give one joined article under the document title; a single guid, or the
    // flag unset, gives one article per sheet, each with its guid.
    if (!s.root_folders.isEmpty()) {
        for (const Folder &f : s.root_folders)
            articles.append(collect_articles_for_group(f, s.include_sub_groups, s.export_to_single));
    } else if (s.export_to_single && s.share_guids.size() > 1) {
        articles.append(article(joined_content(s, s.share_guids), title));
    } else {
        for (const QString &g : s.share_guids) {
            const QString md = content_of(s, g);
            QJsonObject a = article(md, wm_Sheet::get_title_of_sheet_content(md));
            a.insert(QStringLiteral("guid"), g);
            articles.append(a);
        }
    }
    data.insert(QStringLiteral("articles"), articles);
    data.insert(QStringLiteral("username"), s.username);
    data.insert(QStringLiteral("show_avatar_when_export"), qint64(s.show_avatar_when_export));
    data.insert(QStringLiteral("lang"), s.lang);
    data.insert(QStringLiteral("user_avatar"), s.user_avatar);
    data.insert(QStringLiteral("footer_text"), s.footer_text);
    // create_data_snapshot already fills in a theme; this covers a Snapshot built by other means,
    // whose theme is empty by default.
    data.insert(QStringLiteral("theme"), s.theme.isEmpty() ? QStringLiteral("light") : s.theme);
    // The key is left out altogether when there are no fonts, so a reader of the JSON has to cope
    // with its absence.
    if (!s.export_fonts.isEmpty())
        data.insert(QStringLiteral("export_fonts"), s.export_fonts);
    return data;
}

bool wm_ExportImageData::write_data_json(const QJsonObject &data, const QString &path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(data).toJson(QJsonDocument::Indented);
    // QSaveFile replaces the target only on commit. A short write skips the commit, so the
    // previous file stays intact and the caller gets false.
    return f.write(bytes) == bytes.size() && f.commit();
}

QStringList wm_ExportImageData::collect_group_sheets(const wm_GroupList &groups, qint64 scope)
{
    wm_Groups *tree = wm_Groups::shared_groups();
    auto db = wm_DBSheets::shared_db();
    // visited stops a group from being walked twice, which also ends any cycle in the tree; seen
    // keeps a sheet at its first position if it turns up again in another group.
    QSet<QString> visited, seen;
    QStringList ordered;
    // A std::function, because the lambda has to call itself. A group's own sheets come before
    // those of its subgroups, loaded with the same arguments as in collect_articles_for_group so
    // that both orders agree.
    std::function<void(const QString &, qint64)> take = [&](const QString &guid, qint64 sort_type) {
        // Roots and subgroups both pass through this test, so returning here cuts off everything
        // below a locked group.
        if (visited.contains(guid) || tree->group_real_locked(guid))
            return;
        visited.insert(guid);
        for (const wm_SheetRecord &r : db->load_sheets_of_group(guid, sort_type, true)) {
            if (!seen.contains(r.guid)) {
                seen.insert(r.guid);
                ordered << r.guid;
            }
        }
        if (scope != 1)
            return;
        for (const wm_GroupRecord &sub : wm_DBGroups::shared_db()->get_all_direct_sub_groups(guid))
            take(sub.guid, sub.sort_type);
    };
    for (const wm_GroupPtr &g : tree->remove_children_groups(groups)) {
        if (g)
            take(g->guid(), g->sort_type());
    }
    return ordered;
}

QString wm_ExportImageData::locale_of(const QString &lang)
{
    const QString l = lang.toLower().trimmed();
    for (const char *code : {"zh", "ja", "de", "es"}) {
        const QString c = QString::fromLatin1(code);
        // The hyphen keeps longer words from matching: "zh-Hans" gives "zh", while "den" and
        // "zh_CN" fall through to "en".
        if (l == c || l.startsWith(c + QLatin1Char('-')))
            return c;
    }
    return QStringLiteral("en");
}

QString wm_ExportImageData::export_image_locale()
{
    return locale_of(wm_localized(QStringLiteral("lang")));
}

QString wm_ExportImageData::localized_display_name_for_preferred_font_name(const QString &name, const QString &lang)
{
    // Only plain "zh", in either case, is translated; "zh-Hans" keeps the original name.
    if (lang.toLower() != QLatin1String("zh"))
        return name;
    static const QHash<QString, QString> names = {
        {QStringLiteral("LXGW WenKai"), QStringLiteral("霞鹜文楷")},
        {QStringLiteral("PingFang SC"), QStringLiteral("苹方")},
        {QStringLiteral("HanziPen SC"), QStringLiteral("手写体")},
        {QStringLiteral("San Francisco Display"), QStringLiteral("旧金山")},
        {QStringLiteral("SF UI Display"), QStringLiteral("旧金山")},
        {QStringLiteral("SF UI Text"), QStringLiteral("旧金山")},
        {QStringLiteral("Source Code Pro"), QStringLiteral("代码等宽体")},
    };
    // A family that is not in the table comes back unchanged.
    return names.value(name, name);
}

// Fills the list in order of priority: default font, known families, preferred families. All of
// them go through add, which enforces the cap and rejects duplicates.
QJsonArray wm_ExportImageData::prepare_export_fonts(const QString &default_font_name, const QString &lang,
                                                    const QStringList &installed_families,
                                                    const QStringList &preferred_families,
                                                    const std::function<QString(const QString &)> &file_for_font,
                                                    QHash<QString, QString> *key_to_file)
{
    QJsonArray entries;
    QSet<QString> used;
    QHash<QString, QString> files;
    auto add = [&](const QString &display, const QString &font) {
        if (display.isEmpty() || font.isEmpty() || entries.size() >= k_max_fonts)
            return;
        // Families are compared without case, so "simsun" after "SimSun" is refused. The first
        // entry wins and keeps its display name.
        const QString key = font.toLower();
        if (used.contains(key))
            return;
        QJsonObject e;
        e.insert(QStringLiteral("name"), display);
        e.insert(QStringLiteral("font_name"), font);
        const QString file = file_for_font ? file_for_font(font) : QString();
        if (!file.isEmpty()) {
            QString ext = QFileInfo(file).suffix().toLower();
            if (ext.isEmpty())
                ext = QStringLiteral("ttf");
            // The number is the entry's position in the list, so keys are unique but may have
            // gaps: if entry 0 has no file and entry 1 is an otf, the only key is
            // "export_font_1.otf".
            const QString file_key = QStringLiteral("export_font_%1.%2").arg(entries.size()).arg(ext);
            files.insert(file_key, file);
            e.insert(QStringLiteral("font_url"), QStringLiteral("export-fonts/") + file_key);
        }
        entries.append(e);
        used.insert(key);
    };
    if (!default_font_name.isEmpty())
        add(lang == QLatin1String("zh") ? QStringLiteral("默认") : QStringLiteral("Default"), default_font_name);
    const QSet<QString> installed(installed_families.begin(), installed_families.end());
    const QList<QPair<QString, QStringList>> candidates = {
        {QStringLiteral("霞鹜文楷"), {QStringLiteral("LXGW WenKai")}},
        {QStringLiteral("汇文明朝"),
         {QStringLiteral("Huiwen-mincho"), QStringLiteral("Huiwen Mincho"), QStringLiteral("汇文明朝体")}},
        {QStringLiteral("宋体"), {QStringLiteral("Songti SC"), QStringLiteral("STSong"), QStringLiteral("SimSun")}},
        {QStringLiteral("苹方"), {QStringLiteral("PingFang SC")}},
        {QStringLiteral("微软雅黑"), {QStringLiteral("Microsoft YaHei")}},
    };
    for (const auto &c : candidates) {
        if (entries.size() >= k_max_fonts)
            break;
        // The names are alternatives for one typeface, tried in order, and the first installed one
        // ends the search. If that one is already listed, as when it is the default font, add
        // refuses it and the next alternative is not tried.
        for (const QString &family : c.second) {
            if (installed.contains(family)) {
                add(c.first, family);
                break;
            }
        }
    }
    // Preferred families are not checked against the installed ones. One without a file is still
    // listed, only without "font_url".
    for (const QString &family : preferred_families) {
        if (entries.size() >= k_max_fonts)
            break;
        add(localized_display_name_for_preferred_font_name(family, lang), family);
    }
    if (key_to_file)
        *key_to_file = files;
    return entries;
}

QString wm_ExportImageData::font_file_for_family(const QString &family)
{
    if (family.isEmpty())
        return {};
    FcPattern *pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // Both substitutions have to run before FcFontMatch, which expects a pattern with the
    // configuration rules and defaults applied.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    QString file;
    if (match) {
        // fontconfig always answers some font: only one of the asked family counts.
        FcChar8 *matched_family = nullptr;
        FcChar8 *path = nullptr;
        bool same = false;
        // A font can carry several family names, for example in different languages, so each one
        // is compared with the requested name.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &matched_family) == FcResultMatch; ++i) {
            if (QString::fromUtf8(reinterpret_cast<const char *>(matched_family)).compare(family, Qt::CaseInsensitive) == 0)
                same = true;
        }
        // The path belongs to the match pattern, so it has to be copied into the QString before
        // that pattern is destroyed.
        if (same && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = QString::fromUtf8(reinterpret_cast<const char *>(path));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}
