#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// Posted on the GUI thread after a setting changed (no object, no user info);
// observers read the new value from wm_Options.
inline const QString WM_OPTIONS_FONTNAME_NOTIFICATION = QStringLiteral("WM_OPTIONS_FONTNAME_NOTIFICATION");
inline const QString WM_OPTIONS_NORMALTEXT_NOTIFICATION = QStringLiteral("WM_OPTIONS_NORMALTEXT_NOTIFICATION");
inline const QString WM_OPTIONS_HEADING1_NOTIFICATION = QStringLiteral("WM_OPTIONS_HEADING1_NOTIFICATION");
inline const QString WM_OPTIONS_HEADING2_NOTIFICATION = QStringLiteral("WM_OPTIONS_HEADING2_NOTIFICATION");
inline const QString WM_OPTIONS_HEADING3_NOTIFICATION = QStringLiteral("WM_OPTIONS_HEADING3_NOTIFICATION");
inline const QString WM_OPTIONS_TABLE_NOTIFICATION = QStringLiteral("WM_OPTIONS_TABLE_NOTIFICATION");
inline const QString WM_OPTIONS_LINEWIDTH_NOTIFICATION = QStringLiteral("WM_OPTIONS_LINEWIDTH_NOTIFICATION");
inline const QString WM_OPTIONS_INDENT_NOTIFICATION = QStringLiteral("WM_OPTIONS_INDENT_NOTIFICATION");
inline const QString WM_OPTIONS_LINEHEIGHT_NOTIFICATION = QStringLiteral("WM_OPTIONS_LINEHEIGHT_NOTIFICATION");
inline const QString WM_OPTIONS_PARASPACING_NOTIFICATION = QStringLiteral("WM_OPTIONS_PARASPACING_NOTIFICATION");
// Also posted by set_show_fav.
inline const QString WM_OPTIONS_SHOWINTRO_NOTIFICATION = QStringLiteral("WM_OPTIONS_SHOWINTRO_NOTIFICATION");
// Also posted by set_show_tablebtn.
inline const QString WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION");
inline const QString WM_OPTIONS_FOOTER_NOTIFICATION = QStringLiteral("WM_OPTIONS_FOOTER_NOTIFICATION");
inline const QString WM_OPTIONS_READINGSPEED_NOTIFICATION = QStringLiteral("WM_OPTIONS_READINGSPEED_NOTIFICATION");
inline const QString WM_OPTIONS_EXPORT_AVATER_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_EXPORT_AVATER_NOTIFICATION");
inline const QString WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION");
inline const QString WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION");
inline const QString WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION");
inline const QString WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION =
    QStringLiteral("WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION");
inline const QString WM_OPTIONS_IMAGE_SIZE_NOTIFICATION = QStringLiteral("WM_OPTIONS_IMAGE_SIZE_NOTIFICATION");
inline const QString WM_OPTIONS_IMAGE_TYPE_NOTIFICATION = QStringLiteral("WM_OPTIONS_IMAGE_TYPE_NOTIFICATION");
// Posted every time the theme is applied (mode or slot changed, reset, system
// appearance re-applied).
inline const QString WM_THEMEMODECHANGED_NOTIFICATION = QStringLiteral("WM_THEMEMODECHANGED_NOTIFICATION");

// The menu items that show a setting, told of its change on the GUI thread
// ahead of the announcement. The shell installs them at start (wm_app_wiring).
struct wm_OptionsMenuHooks
{
    std::function<void()> typewriter_mode_changed;
    // The theme mode just applied (0 system, 1 light, 2 dark).
    std::function<void(qint64 mode)> theme_mode_changed;
};

// The settings object: one typed property per setting, read from the info
// table with its default and bounds at creation and at every reset(); every
// setter normalises, stores its info key at once and (most) post their
// WM_OPTIONS_… notification on the GUI thread. It alone decides the current
// theme: theme_mode (0 system, 1 light, 2 dark) picks theme_light or
// theme_dark, handed to wm_Colors.
//
// Any thread may call the getters and setters (the settings sync applies server
// values from a background queue); interface work they cause runs on the GUI
// thread.
class wm_Options
{
public:
    static wm_Options *shared_options();

    // Re-reads every setting from the info table and applies the theme; posts
    // no WM_OPTIONS_ notification. Call after the info table changed wholesale
    // (signed-in user changed, sign-out).
    void reset();
    void load_all_def();

    // GUI thread; installed once at start.
    static void set_menu_hooks(wm_OptionsMenuHooks hooks);

    // Fonts
    QString font_name() const;
    void set_font_name(const QString &name);
    double font_size_normal() const;
    void set_font_size_normal(double size);
    double font_size_heading1() const;
    void set_font_size_heading1(double size);
    double font_size_heading2() const;
    void set_font_size_heading2(double size);
    double font_size_heading3() const;
    void set_font_size_heading3(double size);
    double font_size_table() const;
    void set_font_size_table(double size);
    // Family for fixed-width text and for quote marks, chosen at each load.
    QString fixedwidth_fontname() const;
    QString quoteflag_fontname() const;
    // The preferred editor families installed here, in preference order
    // (never empty: the system font's family as the last resort).
    QStringList get_prefer_font_list();
    // The font file the resources hold for a preferred family, or empty.
    QString fontfile_for_fontname(const QString &family) const;

    // Layout: characters, line-height multiple, paragraph spacing (0..2 in
    // tenths), first-line indent in characters.
    qint64 line_width() const;
    void set_line_width(qint64 chars);
    double line_height() const;
    void set_line_height(double multiple);
    double para_spacing() const;
    void set_para_spacing(double spacing);
    qint64 firstline_indent() const;
    void set_firstline_indent(qint64 chars);

    // Display flags
    bool show_introduction() const;
    void set_show_introduction(bool on);
    bool show_fav() const;
    void set_show_fav(bool on);
    bool show_mindmapbtn() const;
    void set_show_mindmapbtn(bool on);
    bool show_tablebtn() const;
    void set_show_tablebtn(bool on);
    bool show_insight() const;
    void set_show_insight(bool on);
    bool show_card_buttons() const;
    void set_show_card_buttons(bool on);
    bool complete_quotes() const;
    void set_complete_quotes(bool on);
    bool spelling_check() const;
    void set_spelling_check(bool on);
    bool grammar_check() const;
    void set_grammar_check(bool on);
    bool spelling_correct() const;
    void set_spelling_correct(bool on);
    // The spelling dictionary chosen in the Spelling and Grammar panel
    // ("en_GB"); empty: the system's language decides.
    QString spelling_language() const;
    void set_spelling_language(const QString &name);
    bool typewriter_mode() const;
    void set_typewriter_mode(bool on);

    // Export
    // Footer of exports; empty means no footer.
    QString export_footer() const;
    void set_export_footer(const QString &footer);
    bool export_ignore_empty_lines() const;
    void set_export_ignore_empty_lines(bool on);
    bool export_multiple_to_single() const;
    void set_export_multiple_to_single(bool on);
    // 0 show the avatar in image exports, 2 hide it.
    qint64 show_avatar_when_export() const;
    void set_show_avatar_when_export(qint64 value);
    // 0 the chosen folders only, 1 with their subfolders.
    qint64 export_group_scope() const;
    void set_export_group_scope(qint64 scope);
    QString export_group_target() const;
    void set_export_group_target(const QString &path);

    // Reading, images, start-up
    // Words per minute.
    qint64 reading_speed() const;
    void set_reading_speed(qint64 wpm);
    // "small", "medium", "medium+" or "large".
    QString show_image_size() const;
    void set_show_image_size(const QString &size);
    // 1 compress, -1 keep the original, 0 ask.
    qint64 add_image_type() const;
    void set_add_image_type(qint64 type);
    // "muse_folder" or "other_folder".
    QString startup_folder() const;
    void set_startup_folder(const QString &folder);

    // Theme: mode 0 follows the system, 1 light, 2 dark; the two slots are
    // theme keys of wm_Colors.
    qint64 theme_mode() const;
    void set_theme_mode(qint64 mode);
    QString theme_light() const;
    void set_theme_light(const QString &key);
    QString theme_dark() const;
    void set_theme_dark(const QString &key);
    // Re-reads the mode and both slots from the info table and applies the
    // theme (after the desktop's appearance changed while the mode is 0).
    void reset_theme_mode();
    // Whether the desktop's appearance is dark.
    static bool is_system_dark_mode();

private:
    wm_Options();
    void update_theme();
    void set_theme_slot(QString wm_Options::*field, const QString &key, const QString &info_key);
    void post(const QString &name);

    mutable std::recursive_mutex m_lock;

    QStringList m_prefer_fonts;
    QHash<QString, QString> m_prefer_fonts_files;
    bool m_show_introduction = true;
    bool m_show_fav = true;
    bool m_show_mindmapbtn = true;
    bool m_show_tablebtn = true;
    bool m_show_insight = true;
    bool m_show_card_buttons = true;
    bool m_complete_quotes = true;
    bool m_spelling_check = false;
    bool m_grammar_check = false;
    bool m_spelling_correct = false;
    bool m_export_ignore_empty_lines = true;
    bool m_export_multiple_to_single = true;
    bool m_typewriter_mode = false;
    QString m_font_name;
    double m_font_size_normal = 20;
    double m_font_size_heading1 = 22;
    double m_font_size_heading2 = 21;
    double m_font_size_heading3 = 20;
    double m_font_size_table = 20;
    qint64 m_line_width = 64;
    double m_line_height = 1.6;
    QString m_fixedwidth_fontname;
    QString m_export_footer;
    QString m_quoteflag_fontname;
    qint64 m_reading_speed = 284;
    qint64 m_show_avatar_when_export = 0;
    qint64 m_firstline_indent = 0;
    QString m_show_image_size = QStringLiteral("small");
    qint64 m_add_image_type = 0;
    qint64 m_theme_mode = 0;
    QString m_theme_dark = QStringLiteral("dark");
    QString m_theme_light = QStringLiteral("light");
    double m_para_spacing = 0;
    QString m_startup_folder = QStringLiteral("other_folder");
    qint64 m_export_group_scope = 0;
    QString m_export_group_target;
    QString m_spelling_language;
};
