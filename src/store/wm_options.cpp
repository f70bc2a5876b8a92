/*
 * Keeps the user's settings in fields guarded by m_lock and stores each as text through wm_DBInfo.
 * load_all_def() reads the stored texts at construction and on reset(), turning missing or odd
 * ones into defaults or bounds; getters then answer from the fields alone. A setter changes its
 * field under the lock, then, with the lock released, saves the text and in many cases posts a
 * notification. Theme setters end in update_theme(), which picks the key for the mode, gives it to
 * wm_Colors and announces the change.
 */
#include "store/wm_options.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_info.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <utility>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The settings read ahead, in one trip to the store's thread, for a reading
// of all of them on this thread (ReadAhead below); null otherwise. A save
// meanwhile on this thread is kept in it too.
thread_local QHash<QString, QString> *t_read_ahead = nullptr;

// A key in the batch is answered from memory, even with an empty value; without a batch, or for a
// key it lacks, the store is asked.
QString load(const QString &key)
{
    if (t_read_ahead)
        if (const auto it = t_read_ahead->constFind(key); it != t_read_ahead->cend())
            return *it;
    return wm_DBInfo::shared_db()->load_info(key);
}

// While it lives, load() answers the keys from one reading of them all: a
// start read its forty settings one trip to the store's thread at a time,
// each a wait of the GUI thread before the first frame. A key not listed is
// still read on its own.
class ReadAhead
{
public:
    // m_values is declared before m_outer and so is filled before t_read_ahead points at it: the
    // batch read itself must not look into a half-built hash. The previous pointer is kept for the
    // destructor.
    explicit ReadAhead(const QStringList &keys)
        : m_values(wm_DBInfo::shared_db()->load_infos(keys)), m_outer(std::exchange(t_read_ahead, &m_values))
    {
    }
    // Puts back the enclosing batch or null; objects must therefore die in reverse order on the
    // thread that made them, as local variables do.
    ~ReadAhead() { t_read_ahead = m_outer; }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

private:
    QHash<QString, QString> m_values;
    QHash<QString, QString> *m_outer;
};

// Every setting load_all_def() and the theme's choice read.
const QStringList kAllSettings = {
    QStringLiteral("custom_footer"),
    QStringLiteral("def_lineheight"),
    QStringLiteral("def_fontsize"),
    QStringLiteral("def_fontsize_heading1"),
    QStringLiteral("def_fontsize_heading2"),
    QStringLiteral("def_fontsize_heading3"),
    QStringLiteral("def_fontsize_table"),
    QStringLiteral("def_fontname2"),
    QStringLiteral("def_fontname"),
    QStringLiteral("def_linewidth"),
    QStringLiteral("def_paraspacing"),
    QStringLiteral("def_autoindent"),
    QStringLiteral("reading_speed"),
    QStringLiteral("show_intro"),
    QStringLiteral("show_fav"),
    QStringLiteral("show_mindmapbtn"),
    QStringLiteral("show_tablebtn"),
    QStringLiteral("show_insight"),
    QStringLiteral("show_card_buttons"),
    QStringLiteral("complete_quotes"),
    QStringLiteral("show_avatar_when_export"),
    QStringLiteral("export_ignore_empty_lines"),
    QStringLiteral("spelling_check"),
    QStringLiteral("grammar_check"),
    QStringLiteral("spelling_correct"),
    QStringLiteral("spelling_language"),
    QStringLiteral("show_image_size"),
    QStringLiteral("add_image_type"),
    QStringLiteral("launch_folder"),
    QStringLiteral("export_multiple_to_single"),
    QStringLiteral("export_group_scope"),
    QStringLiteral("export_group_target"),
    QStringLiteral("typewriter_mode"),
    QStringLiteral("theme"),
    QStringLiteral("light_theme"),
    QStringLiteral("dark_theme"),
};

// The value comes first and the key second, both QString, so swapped arguments compile. The batch
// is updated only for a key it holds, or a later load() would return the text from before the
// save; other keys are read from the store anyway.
void save(const QString &value, const QString &key)
{
    wm_DBInfo::shared_db()->save_info(value, key);
    if (t_read_ahead && t_read_ahead->contains(key))
        t_read_ahead->insert(key, value.isNull() ? QString("") : value);
}

// The leading decimal integer of a stored text (blanks and a sign allowed);
// 0 when there is none.
qint64 read_int(const QString &text)
{
    // Text after the digits is ignored: " 12pt" gives 12, "1.6" gives 1, and "pt12" gives 0. Many
    // callers take 0 as not set.
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 v = m.captured(1).toLongLong(&ok);
    if (ok)
        return v;
    // Too many digits for 64 bits: the sign decides which bound it clamps to.
    return m.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                      : std::numeric_limits<qint64>::max();
}

// The same texts that load_all_def() compares with; any other text leaves a flag at its default.
QString flag_text(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString int_text(qint64 v)
{
    return QString::number(v);
}

// A font size: 0 (absent, empty, not a number) gives the default, else 14..30.
double read_font_size(const QString &key, double def)
{
    // "12" becomes 14, "18.5" becomes 18 and "40" becomes 30; "0" gives def, which is not clamped.
    const qint64 v = read_int(load(key));
    if (v == 0)
        return def;
    return double(std::clamp<qint64>(v, 14, 30));
}

// Used for values stored in tenths: a line height of 1.25 gives 12.5, stored as 13 and read back
// as 1.3.
qint64 round_half_away(double v)
{
    return qint64(std::round(v));
}

QString system_font_family()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(18);
    return QFontInfo(f).family();
}

// The order of wanted is the order of preference, and the system family stands in when none is
// installed.
QString first_installed(const QSet<QString> &families, std::initializer_list<const char *> wanted)
{
    for (const char *name : wanted) {
        const QString family = QString::fromUtf8(name);
        if (families.contains(family))
            return family;
    }
    return system_font_family();
}

QSet<QString> installed_families()
{
    const QStringList list = QFontDatabase::families();
    return QSet<QString>(list.begin(), list.end());
}

// The localised default footer; empty when the strings have none.
QString default_footer()
{
    // wm_localized() answering the key itself is taken as having no text for it.
    const QString key = QStringLiteral("lumra_footer");
    const QString text = wm_localized(key);
    return text == key ? QString() : text;
}

// Menu items and the palette belong to the GUI thread; settings may change on
// a sync queue.
void on_main(std::function<void()> work)
{
    // On the GUI thread the work is done on return; from another thread it is only queued, so it
    // must not hold references to the caller's locals.
    if (wm_Dispatch::is_main_thread())
        work();
    else
        wm_Dispatch::main_async(std::move(work));
}

// Read on the GUI thread only (the work of on_main).
wm_OptionsMenuHooks g_menu_hooks;

} // namespace

// The hooks are read without a lock on the GUI thread, so they have to be set there too.
void wm_Options::set_menu_hooks(wm_OptionsMenuHooks hooks)
{
    g_menu_hooks = std::move(hooks);
}

// Created on first use and not deleted, so it stays usable while other statics are destroyed at
// exit.
wm_Options *wm_Options::shared_options()
{
    static wm_Options *options = new wm_Options();
    return options;
}

wm_Options::wm_Options()
{
    // Runs inside the initialisation of the static in shared_options(): nothing reached
    // synchronously from here may call shared_options(), as it would enter that initialisation
    // again.
    load_all_def();
}

void wm_Options::reset()
{
    // Rereads the store and the installed fonts. Changes to single settings are not announced by
    // name; what follows is the theme notification that update_theme() posts at the end.
    load_all_def();
}

// Builds the list once and serves the cached one until load_all_def() clears it, so a font
// installed meanwhile shows up after a reset().
QStringList wm_Options::get_prefer_font_list()
{
    // load_all_def() calls this with m_lock already held, which works because the mutex is
    // recursive.
    Lock guard(m_lock);
    if (!m_prefer_fonts.isEmpty())
        return m_prefer_fonts;
    const QSet<QString> families = installed_families();
    QStringList list;
    // Family to font file, filled only for the families that have a file named here; for the rest
    // fontfile_for_fontname() answers a null text.
    QHash<QString, QString> files;
    const QString wenkai = QStringLiteral("LXGW WenKai");
    if (families.contains(wenkai)) {
        list << wenkai;
        files.insert(wenkai, QStringLiteral("LXGWWenKai-Regular.ttf"));
    }
    // Both family names map to the same file, and at most one of them is listed, the first taking
    // precedence.
    const QString huiwen = QString::fromUtf8("汇文明朝体");
    const QString huiwen_latin = QStringLiteral("Huiwen-mincho");
    const QString huiwen_file = QString::fromUtf8("汇文明朝体.otf");
    if (families.contains(huiwen)) {
        list << huiwen;
        files.insert(huiwen, huiwen_file);
    } else if (families.contains(huiwen_latin)) {
        list << huiwen_latin;
        files.insert(huiwen_latin, huiwen_file);
    }
    for (const char *name : {"PingFang SC", "HanziPen SC"}) {
        if (families.contains(QString::fromUtf8(name)))
            list << QString::fromUtf8(name);
    }
    for (const char *name : {"San Francisco Display", "SF UI Display", "SF UI Text"}) {
        if (families.contains(QString::fromUtf8(name))) {
            list << QString::fromUtf8(name);
            break;
        }
    }
    if (families.contains(QStringLiteral("Source Code Pro")))
        list << QStringLiteral("Source Code Pro");
    // Keeps the list from being empty, so there is a first entry to fall back on, and the
    // emptiness test above does not repeat the scan.
    if (list.isEmpty())
        list << system_font_family();
    m_prefer_fonts = list;
    m_prefer_fonts_files = files;
    return m_prefer_fonts;
}

QString wm_Options::fontfile_for_fontname(const QString &family) const
{
    Lock guard(m_lock);
    return m_prefer_fonts_files.value(family);
}

// Fills the fields in memory only: a default or clamped value is not written back, so the stored
// text stays until a setter replaces it.
void wm_Options::load_all_def()
{
    // Declared outside the locked block for two reasons: the batch is fetched before m_lock is
    // taken, and it is still alive for the theme keys read by reset_theme_mode() at the end.
    const ReadAhead ahead(kAllSettings);
    {
        Lock guard(m_lock);
        // Emptied first, because get_prefer_font_list() returns a filled list without looking at
        // the installed fonts again.
        m_prefer_fonts.clear();
        m_prefer_fonts_files.clear();
        const QStringList prefer = get_prefer_font_list();

        // Three cases: no text gives the localised default, a single tab gives no footer, and
        // anything else is the footer itself.
        const QString footer = load(QStringLiteral("custom_footer"));
        if (footer.isEmpty())
            m_export_footer = default_footer();
        else if (footer == QLatin1String("\t"))
            m_export_footer.clear();
        else
            m_export_footer = footer;

        const QSet<QString> families = installed_families();
        m_fixedwidth_fontname = first_installed(families, {"Source Code Pro", "Menlo", "Lucida Console"});
        m_quoteflag_fontname = first_installed(
            families, {"Source Code Pro", "PingFang SC", "Monaco", "Consolas", "Lucida Console", "Menlo"});

        // Stored in tenths: "18" gives 1.8, "5" gives 0.5 raised to 1.2, and "99" gives 9.9
        // lowered to 4.0. Absent or 0 gives 1.6.
        const qint64 lh = read_int(load(QStringLiteral("def_lineheight")));
        m_line_height = lh == 0 ? 1.6 : std::clamp(double(lh) / 10.0, 1.2, 4.0);
        m_font_size_normal = read_font_size(QStringLiteral("def_fontsize"), 20);
        m_font_size_heading1 = read_font_size(QStringLiteral("def_fontsize_heading1"), 22);
        m_font_size_heading2 = read_font_size(QStringLiteral("def_fontsize_heading2"), 21);
        m_font_size_heading3 = read_font_size(QStringLiteral("def_fontsize_heading3"), 20);
        m_font_size_table = read_font_size(QStringLiteral("def_fontsize_table"), 20);

        // set_font_name() writes def_fontname2 alone, so def_fontname counts only while the former
        // is empty.
        QString font = load(QStringLiteral("def_fontname2"));
        if (font.isEmpty())
            font = load(QStringLiteral("def_fontname"));
        // A family that is not installed is replaced by the first preferred one in memory; the
        // stored name survives and is used again once a load finds the font installed.
        if (font.isEmpty() || !families.contains(font))
            font = prefer.isEmpty() ? font : prefer.constFirst();
        m_font_name = font;

        // Absent or 0 gives 64; "10" is raised to 20 and "500" lowered to 200.
        const qint64 lw = read_int(load(QStringLiteral("def_linewidth")));
        m_line_width = lw == 0 ? 64 : std::clamp<qint64>(lw, 20, 200);
        // Here and for the indent 0 is a real value, so missing text means none. "7" gives 0.7 and
        // "25" is lowered to 2.0.
        m_para_spacing = std::clamp(double(read_int(load(QStringLiteral("def_paraspacing")))) / 10.0, 0.0, 2.0);
        m_firstline_indent = std::clamp<qint64>(read_int(load(QStringLiteral("def_autoindent"))), 0, 15);
        const qint64 rs = read_int(load(QStringLiteral("reading_speed")));
        m_reading_speed = rs == 0 ? 284 : std::clamp<qint64>(rs, 10, 2000);

        // Two defaults for flags: on_unless_zero is on when nothing is stored, off_unless_one is
        // off. A new flag must use the one that matches its intended default.
        auto on_unless_zero = [](const char *key) { return load(QString::fromLatin1(key)) != QLatin1String("0"); };
        auto off_unless_one = [](const char *key) { return load(QString::fromLatin1(key)) == QLatin1String("1"); };
        m_show_introduction = on_unless_zero("show_intro");
        m_show_fav = on_unless_zero("show_fav");
        m_show_mindmapbtn = on_unless_zero("show_mindmapbtn");
        m_show_tablebtn = on_unless_zero("show_tablebtn");
        m_show_insight = on_unless_zero("show_insight");
        m_show_card_buttons = on_unless_zero("show_card_buttons");
        m_complete_quotes = on_unless_zero("complete_quotes");
        // Only 0 and 2 are kept, as in set_show_avatar_when_export(); a stored 1 reads as 0.
        const qint64 avatar = read_int(load(QStringLiteral("show_avatar_when_export")));
        m_show_avatar_when_export = avatar == 2 ? 2 : 0;
        m_export_ignore_empty_lines = on_unless_zero("export_ignore_empty_lines");
        m_spelling_check = off_unless_one("spelling_check");
        m_grammar_check = off_unless_one("grammar_check");
        m_spelling_correct = off_unless_one("spelling_correct");
        m_spelling_language = load(QStringLiteral("spelling_language"));
        const QString size = load(QStringLiteral("show_image_size"));
        m_show_image_size = (size == QLatin1String("large") || size == QLatin1String("medium") ||
                             size == QLatin1String("medium+"))
                                ? size
                                : QStringLiteral("small");
        // Missing text reads as 0 and stays 0; -1 stays too, and any other number becomes 1.
        const qint64 image_type = read_int(load(QStringLiteral("add_image_type")));
        m_add_image_type = (image_type == -1 || image_type == 0) ? image_type : 1;
        const QString folder = load(QStringLiteral("launch_folder"));
        m_startup_folder = folder == QLatin1String("muse_folder") ? folder : QStringLiteral("other_folder");
        m_export_multiple_to_single = on_unless_zero("export_multiple_to_single");
        m_export_group_scope = read_int(load(QStringLiteral("export_group_scope"))) == 1 ? 1 : 0;
        m_export_group_target = load(QStringLiteral("export_group_target"));
        m_typewriter_mode = off_unless_one("typewriter_mode");
    }
    // After the locked block, so that update_theme() reaches wm_Colors and the menu hooks without
    // m_lock held here.
    reset_theme_mode();
}

void wm_Options::post(const QString &name)
{
    wm_NotificationCenter::shared_center()->post_async(name);
}

// ---- fonts ----

QString wm_Options::font_name() const
{
    Lock guard(m_lock);
    return m_font_name;
}

// An empty name picks the first preferred family. The name is not checked against the installed
// fonts, and an unchanged one is saved and announced again.
void wm_Options::set_font_name(const QString &name)
{
    QString value = name;
    if (value.isEmpty()) {
        const QStringList prefer = get_prefer_font_list();
        if (!prefer.isEmpty())
            value = prefer.constFirst();
    }
    {
        // The lock covers the field only: saving waits for the store, and readers on other threads
        // should not wait with it.
        Lock guard(m_lock);
        m_font_name = value;
    }
    save(value, QStringLiteral("def_fontname2"));
    post(WM_OPTIONS_FONTNAME_NOTIFICATION);
}

QString wm_Options::fixedwidth_fontname() const
{
    Lock guard(m_lock);
    return m_fixedwidth_fontname;
}

QString wm_Options::quoteflag_fontname() const
{
    Lock guard(m_lock);
    return m_quoteflag_fontname;
}

// A clamped number setter that does nothing when the clamped value is the
// current one; stores text(value) under key and announces name.
#define WM_OPTIONS_NUMBER_SETTER(setter, type, field, lo, hi, key, text, note)                                   \
    void wm_Options::setter(type v)                                                                              \
    {                                                                                                            \
        const type value = std::clamp<type>(v, lo, hi);                                                          \
        {                                                                                                        \
            Lock guard(m_lock);                                                                                  \
            if (field == value)                                                                                  \
                return;                                                                                          \
            field = value;                                                                                       \
        }                                                                                                        \
        save(text, QStringLiteral(key));                                                                         \
        post(note);                                                                                              \
    }

// Returns a copy made under the lock, so a text stays whole for the caller while a setter replaces
// the field.
#define WM_OPTIONS_GETTER(getter, type, field)                                                                   \
    type wm_Options::getter() const                                                                              \
    {                                                                                                            \
        Lock guard(m_lock);                                                                                      \
        return field;                                                                                            \
    }

// Sizes keep their fraction in the field and are stored cut to an integer.
WM_OPTIONS_GETTER(font_size_normal, double, m_font_size_normal)
WM_OPTIONS_NUMBER_SETTER(set_font_size_normal, double, m_font_size_normal, 14.0, 30.0, "def_fontsize",
                         int_text(qint64(value)), WM_OPTIONS_NORMALTEXT_NOTIFICATION)
WM_OPTIONS_GETTER(font_size_heading1, double, m_font_size_heading1)
WM_OPTIONS_NUMBER_SETTER(set_font_size_heading1, double, m_font_size_heading1, 14.0, 30.0, "def_fontsize_heading1",
                         int_text(qint64(value)), WM_OPTIONS_HEADING1_NOTIFICATION)
WM_OPTIONS_GETTER(font_size_heading2, double, m_font_size_heading2)
WM_OPTIONS_NUMBER_SETTER(set_font_size_heading2, double, m_font_size_heading2, 14.0, 30.0, "def_fontsize_heading2",
                         int_text(qint64(value)), WM_OPTIONS_HEADING2_NOTIFICATION)
WM_OPTIONS_GETTER(font_size_heading3, double, m_font_size_heading3)
WM_OPTIONS_NUMBER_SETTER(set_font_size_heading3, double, m_font_size_heading3, 14.0, 30.0, "def_fontsize_heading3",
                         int_text(qint64(value)), WM_OPTIONS_HEADING3_NOTIFICATION)
WM_OPTIONS_GETTER(font_size_table, double, m_font_size_table)
WM_OPTIONS_NUMBER_SETTER(set_font_size_table, double, m_font_size_table, 14.0, 30.0, "def_fontsize_table",
                         int_text(qint64(value)), WM_OPTIONS_TABLE_NOTIFICATION)

// ---- layout ----

WM_OPTIONS_GETTER(line_width, qint64, m_line_width)
WM_OPTIONS_NUMBER_SETTER(set_line_width, qint64, m_line_width, 20, 200, "def_linewidth", int_text(value),
                         WM_OPTIONS_LINEWIDTH_NOTIFICATION)
WM_OPTIONS_GETTER(firstline_indent, qint64, m_firstline_indent)
WM_OPTIONS_NUMBER_SETTER(set_firstline_indent, qint64, m_firstline_indent, 0, 15, "def_autoindent", int_text(value),
                         WM_OPTIONS_INDENT_NOTIFICATION)
// Stored in tenths, rounded half away from zero.
WM_OPTIONS_GETTER(line_height, double, m_line_height)
WM_OPTIONS_NUMBER_SETTER(set_line_height, double, m_line_height, 1.2, 4.0, "def_lineheight",
                         int_text(round_half_away(value * 10.0)), WM_OPTIONS_LINEHEIGHT_NOTIFICATION)
WM_OPTIONS_GETTER(reading_speed, qint64, m_reading_speed)
WM_OPTIONS_NUMBER_SETTER(set_reading_speed, qint64, m_reading_speed, 10, 2000, "reading_speed", int_text(value),
                         WM_OPTIONS_READINGSPEED_NOTIFICATION)

WM_OPTIONS_GETTER(para_spacing, double, m_para_spacing)

void wm_Options::set_para_spacing(double spacing)
{
    // Anything below half a step is no spacing at all.
    const double value = spacing < 0.05 ? 0.0 : std::min(spacing, 2.0);
    {
        // The limited value is what gets compared: with 2.0 set, a call with 5.0 changes, saves
        // and posts nothing.
        Lock guard(m_lock);
        if (m_para_spacing == value)
            return;
        m_para_spacing = value;
    }
    // The field keeps the exact value and the store its tenths: 0.25 is saved as 3 and reads back
    // as 0.3 after the next load.
    save(int_text(round_half_away(value * 10.0)), QStringLiteral("def_paraspacing"));
    post(WM_OPTIONS_PARASPACING_NOTIFICATION);
}

// ---- flags ----

// A flag setter; changed_only skips an unchanged value, note may be empty.
#define WM_OPTIONS_FLAG(getter, setter, field, key, changed_only, note)                                         \
    WM_OPTIONS_GETTER(getter, bool, field)                                                                       \
    void wm_Options::setter(bool on)                                                                             \
    {                                                                                                            \
        {                                                                                                        \
            Lock guard(m_lock);                                                                                  \
            if ((changed_only) && field == on)                                                                   \
                return;                                                                                          \
            field = on;                                                                                          \
        }                                                                                                        \
        save(flag_text(on), QStringLiteral(key));                                                                \
        const QString name = note;                                                                               \
        if (!name.isEmpty())                                                                                     \
            post(name);                                                                                          \
    }

// Flags with changed_only true have a notification and do nothing for an unchanged value. Those
// with false pass an empty name: they save at every call and post nothing.
WM_OPTIONS_FLAG(show_introduction, set_show_introduction, m_show_introduction, "show_intro", true,
                WM_OPTIONS_SHOWINTRO_NOTIFICATION)
// The favourites entry shares the guide group's announcement: both change the
// library's fixed rows.
WM_OPTIONS_FLAG(show_fav, set_show_fav, m_show_fav, "show_fav", true, WM_OPTIONS_SHOWINTRO_NOTIFICATION)
WM_OPTIONS_FLAG(show_mindmapbtn, set_show_mindmapbtn, m_show_mindmapbtn, "show_mindmapbtn", true,
                WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION)
// The table button shares the mind-map button's announcement: both are editor
// overlay buttons.
WM_OPTIONS_FLAG(show_tablebtn, set_show_tablebtn, m_show_tablebtn, "show_tablebtn", true,
                WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION)
WM_OPTIONS_FLAG(show_insight, set_show_insight, m_show_insight, "show_insight", false, QString())
WM_OPTIONS_FLAG(show_card_buttons, set_show_card_buttons, m_show_card_buttons, "show_card_buttons", false, QString())
WM_OPTIONS_FLAG(complete_quotes, set_complete_quotes, m_complete_quotes, "complete_quotes", false, QString())
WM_OPTIONS_FLAG(spelling_check, set_spelling_check, m_spelling_check, "spelling_check", false, QString())
WM_OPTIONS_FLAG(spelling_correct, set_spelling_correct, m_spelling_correct, "spelling_correct", false, QString())
WM_OPTIONS_FLAG(grammar_check, set_grammar_check, m_grammar_check, "grammar_check", false, QString())

WM_OPTIONS_GETTER(spelling_language, QString, m_spelling_language)

void wm_Options::set_spelling_language(const QString &name)
{
    {
        Lock guard(m_lock);
        if (m_spelling_language == name)
            return;
        m_spelling_language = name;
    }
    // Checked against the installed dictionaries where it is used: a name
    // no dictionary has means the system's language.
    save(name, QStringLiteral("spelling_language"));
}
WM_OPTIONS_FLAG(export_ignore_empty_lines, set_export_ignore_empty_lines, m_export_ignore_empty_lines,
                "export_ignore_empty_lines", true, WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION)
WM_OPTIONS_FLAG(export_multiple_to_single, set_export_multiple_to_single, m_export_multiple_to_single,
                "export_multiple_to_single", true, WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION)

WM_OPTIONS_GETTER(typewriter_mode, bool, m_typewriter_mode)

void wm_Options::set_typewriter_mode(bool on)
{
    {
        // Not made with WM_OPTIONS_FLAG, which has no place for the menu hook between the save and
        // the announcement.
        Lock guard(m_lock);
        if (m_typewriter_mode == on)
            return;
        m_typewriter_mode = on;
    }
    save(flag_text(on), QStringLiteral("typewriter_mode"));
    on_main([] {
        // Looked up when the work runs, not when it is queued; a hook left unset is skipped.
        if (g_menu_hooks.typewriter_mode_changed)
            g_menu_hooks.typewriter_mode_changed();
    });
    post(WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION);
}

// ---- export ----

WM_OPTIONS_GETTER(export_footer, QString, m_export_footer)

void wm_Options::set_export_footer(const QString &footer)
{
    {
        // No comparison here: the same footer is saved and announced again. An empty footer reads
        // as empty at once, and the tab saved below makes the next load give the same.
        Lock guard(m_lock);
        m_export_footer = footer;
    }
    // A single tab marks "no footer": an empty value means the default one.
    save(footer.isEmpty() ? QStringLiteral("\t") : footer, QStringLiteral("custom_footer"));
    post(WM_OPTIONS_FOOTER_NOTIFICATION);
}

WM_OPTIONS_GETTER(show_avatar_when_export, qint64, m_show_avatar_when_export)

void wm_Options::set_show_avatar_when_export(qint64 value)
{
    // Any other value is ignored: nothing changes, is saved or is posted.
    if (value != 0 && value != 2)
        return;
    {
        Lock guard(m_lock);
        if (m_show_avatar_when_export == value)
            return;
        m_show_avatar_when_export = value;
    }
    save(int_text(value), QStringLiteral("show_avatar_when_export"));
    post(WM_OPTIONS_EXPORT_AVATER_NOTIFICATION);
}

// Callers should pass 0 or 1: the setter stores the number as it is, while load_all_def() reads
// anything but 1 as 0.
WM_OPTIONS_GETTER(export_group_scope, qint64, m_export_group_scope)

void wm_Options::set_export_group_scope(qint64 scope)
{
    {
        Lock guard(m_lock);
        if (m_export_group_scope == scope)
            return;
        m_export_group_scope = scope;
    }
    save(int_text(scope), QStringLiteral("export_group_scope"));
}

// Neither this nor the scope is announced, so code that shows them has to read them again. The
// path is kept as given, without a look at the disk.
WM_OPTIONS_GETTER(export_group_target, QString, m_export_group_target)

void wm_Options::set_export_group_target(const QString &path)
{
    {
        Lock guard(m_lock);
        if (m_export_group_target == path)
            return;
        m_export_group_target = path;
    }
    save(path, QStringLiteral("export_group_target"));
}

// ---- reading, images, start-up ----

// Enumerated text setters compare the given value before normalising it, so a
// different value that normalises to the current one is still stored and
// announced.
#define WM_OPTIONS_CHOICE_SETTER(setter, field, key, fallback, allowed, note)                                    \
    void wm_Options::setter(const QString &given)                                                                \
    {                                                                                                            \
        const QString v = given.isEmpty() ? QStringLiteral(fallback) : given;                                    \
        QString value;                                                                                           \
        {                                                                                                        \
            Lock guard(m_lock);                                                                                  \
            if (field == v)                                                                                      \
                return;                                                                                          \
            value = QStringList(allowed).contains(v) ? v : QStringLiteral(fallback);                             \
            field = value;                                                                                       \
        }                                                                                                        \
        save(value, QStringLiteral(key));                                                                        \
        post(note);                                                                                              \
    }

// With "other_folder" set, an empty text becomes "other_folder" and returns early, while "x"
// differs, falls back to "other_folder" and is saved and announced again.
WM_OPTIONS_GETTER(startup_folder, QString, m_startup_folder)
WM_OPTIONS_CHOICE_SETTER(set_startup_folder, m_startup_folder, "launch_folder", "other_folder",
                         (QStringList{QStringLiteral("muse_folder"), QStringLiteral("other_folder")}),
                         WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION)
WM_OPTIONS_GETTER(show_image_size, QString, m_show_image_size)
WM_OPTIONS_CHOICE_SETTER(set_show_image_size, m_show_image_size, "show_image_size", "small",
                         (QStringList{QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("medium+"),
                                      QStringLiteral("large")}),
                         WM_OPTIONS_IMAGE_SIZE_NOTIFICATION)

WM_OPTIONS_GETTER(add_image_type, qint64, m_add_image_type)

void wm_Options::set_add_image_type(qint64 type)
{
    qint64 value;
    {
        Lock guard(m_lock);
        // The given number is compared, before normalising: with 1 set, a call with 5 passes this
        // test, becomes 1 and is saved and announced again.
        if (m_add_image_type == type)
            return;
        value = (type == -1 || type == 0) ? type : 1;
        m_add_image_type = value;
    }
    save(int_text(value), QStringLiteral("add_image_type"));
    post(WM_OPTIONS_IMAGE_TYPE_NOTIFICATION);
}

// ---- theme ----

WM_OPTIONS_GETTER(theme_mode, qint64, m_theme_mode)
WM_OPTIONS_GETTER(theme_light, QString, m_theme_light)
WM_OPTIONS_GETTER(theme_dark, QString, m_theme_dark)

void wm_Options::set_theme_mode(qint64 mode)
{
    qint64 value;
    {
        Lock guard(m_lock);
        if (m_theme_mode == mode)
            return;
        // 1 is light, 2 is dark and anything else becomes 0, following the system.
        value = (mode == 1 || mode == 2) ? mode : 0;
        m_theme_mode = value;
    }
    // Stored as a word; reset_theme_mode() turns it back into the number, so both places must know
    // the same words.
    save(value == 1 ? QStringLiteral("light") : value == 2 ? QStringLiteral("dark") : QStringLiteral("system"),
         QStringLiteral("theme"));
    update_theme();
}

// The member pointer lets the light and dark slots share one path; field and info_key have to name
// the same slot.
void wm_Options::set_theme_slot(QString wm_Options::*field, const QString &key, const QString &info_key)
{
    // An unknown key leaves the slot as it was, so a slot keeps holding a key that wm_Colors
    // accepts.
    if (!wm_Colors::shared_color()->is_valid_theme(key))
        return;
    {
        Lock guard(m_lock);
        this->*field = key;
    }
    save(key, info_key);
    // Runs even when the changed slot is not in use; the key in force then stays the same but is
    // set and announced once more.
    update_theme();
}

void wm_Options::set_theme_light(const QString &key)
{
    set_theme_slot(&wm_Options::m_theme_light, key, QStringLiteral("light_theme"));
}

void wm_Options::set_theme_dark(const QString &key)
{
    set_theme_slot(&wm_Options::m_theme_dark, key, QStringLiteral("dark_theme"));
}

void wm_Options::reset_theme_mode()
{
    // In load_all_def() these three reads are answered by its batch. They come before the lock, as
    // do the validity checks.
    const QString mode = load(QStringLiteral("theme"));
    QString light = load(QStringLiteral("light_theme"));
    QString dark = load(QStringLiteral("dark_theme"));
    wm_Colors *colors = wm_Colors::shared_color();
    // Replaced in memory only; the stored key stays and counts again if a later load finds it
    // valid.
    if (!colors->is_valid_theme(light))
        light = QStringLiteral("light");
    if (!colors->is_valid_theme(dark))
        dark = QStringLiteral("dark");
    {
        Lock guard(m_lock);
        // Anything but the two words, an empty text included, means following the system.
        m_theme_mode = mode == QLatin1String("light") ? 1 : mode == QLatin1String("dark") ? 2 : 0;
        m_theme_light = light;
        m_theme_dark = dark;
    }
    update_theme();
}

bool wm_Options::is_system_dark_mode()
{
    return wm_SystemAppearance::shared()->is_dark();
}

void wm_Options::update_theme()
{
    qint64 mode;
    QString key;
    {
        // Mode and key are read under one lock, so they belong together even when another thread
        // is changing the theme. Mode 0 with a dark system gives m_theme_dark; the system is asked
        // only in that mode.
        Lock guard(m_lock);
        mode = m_theme_mode;
        if (mode == 2)
            key = m_theme_dark;
        else if (mode == 1)
            key = m_theme_light;
        else
            key = is_system_dark_mode() ? m_theme_dark : m_theme_light;
    }
    // The registry changes its key at once and carries its own interface work
    // to the GUI thread; the menu item goes there too, ahead of the
    // announcement.
    wm_Colors::shared_color()->set_cur_theme(key);
    // Carries the mode by value, as the work may run after this function has returned. The hook
    // gets the chosen mode, 0 for the system, not the light or dark outcome.
    on_main([mode] {
        if (g_menu_hooks.theme_mode_changed)
            g_menu_hooks.theme_mode_changed(mode);
    });
    // Posted without comparing old and new key, so listeners must cope with an announcement that
    // changes nothing.
    post(WM_THEMEMODECHANGED_NOTIFICATION);
}
