// Fonts, paragraph styles, attribute dictionaries and metrics of the renderer.
#include "format/wm_markdown_renderer.h"

#include "format/wm_code_font.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QMutex>

#include <cfloat>
#include <cmath>

namespace {

// Families whose first-line indent is measured in CJK characters.
const char *const kCjkIndentFamilies[] = {"LXGW WenKai", "Helvetica Neue", "San Francisco Display", "SF UI Display",
                                         "SF UI Text",  "PingFang SC",    "HanziPen SC",           "SF Pro",
                                         "Lora",        "Synonym",        "Open Sans",             "Nunito",
                                         "Merriweather", "Oxygen"};

// Ascent, descent and leading together, the height one line takes before the line-height option is
// applied. load_def() derives the full line heights and the half spacings from it, for the body
// font as well as the headings.
double natural_height(const QFont &f)
{
    QFontMetricsF fm(f);
    return fm.ascent() + fm.descent() + fm.leading();
}

// These overloads wrap a value as a QVariant so that the dictionaries below can be written as
// short initialiser lists. The string overload reads its text as Latin-1, so type names and marks
// passed to it must stay within that set.
QVariant v(const QFont &f) { return QVariant::fromValue(f); }
QVariant v(const QColor &c) { return QVariant::fromValue(c); }
QVariant v(const wm_ParagraphStyle &s) { return QVariant::fromValue(s); }
QVariant v(const char *s) { return QVariant(QString::fromLatin1(s)); }

} // namespace

// The font is registered once, on the first call, and the family name is kept for the rest of the
// run. QFontDatabase needs the GUI application to exist by then. If the resource fails to load,
// the id is negative and the fixed name is returned, so the caller still gets a non-empty family.
QString wm_MarkdownRenderer::hidden_font_family()
{
    static QString family = [] {
        int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/lumra-hidden.ttf"));
        QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return fams.isEmpty() ? QStringLiteral("Lumra Hidden") : fams.first();
    }();
    return family;
}

// Measures the text laid out as one line in a rectangle wide enough never to limit it. An empty
// string gives 0 without building font metrics, which is what an indent or width of zero
// characters comes to.
double wm_MarkdownRenderer::text_width(const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return 0;
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, FLT_MAX, 40.0), Qt::TextSingleLine, text).width();
}

// Made on first use and never deleted, so its destructor does not run at exit, when the
// application's fonts may already be gone.
wm_MarkdownRenderer *wm_MarkdownRenderer::shared_renderer()
{
    static wm_MarkdownRenderer *r = new wm_MarkdownRenderer();
    return r;
}

// The default factory must exist before m_factory is pointed at it. load_def() then fills the
// fonts, styles and dictionaries, so a new renderer is ready for use without a further call.
wm_MarkdownRenderer::wm_MarkdownRenderer() : m_default_factory(new wm_TextAttachmentFactory())
{
    m_factory = m_default_factory.get();
    load_def();
}

wm_MarkdownRenderer::~wm_MarkdownRenderer() = default;

// Null brings back the renderer's own factory. The renderer does not take ownership of a factory
// passed in, so the caller must keep it alive until another one is set.
void wm_MarkdownRenderer::set_attachment_factory(wm_TextAttachmentFactory *factory)
{
    m_factory = factory ? factory : m_default_factory.get();
}

// The attribute keys are looked up once and shared by all renderers. The values are matched to the
// fields of Keys by position, so a new key must be added at the same place in both.
const wm_MarkdownRenderer::Keys &wm_MarkdownRenderer::keys()
{
    static const Keys k{wm_attr_key(QStringLiteral("image")),      wm_attr_key(QStringLiteral("key")),
                        wm_attr_key(QStringLiteral("original_name")), wm_attr_key(QStringLiteral("w")),
                        wm_attr_key(QStringLiteral("h")),          wm_attr_key(QStringLiteral("size")),
                        wm_attr_key(QStringLiteral("link")),       wm_attr_key(QStringLiteral("text")),
                        wm_attr_key(QStringLiteral("url")),        wm_attr_key(QStringLiteral("title")),
                        wm_attr_key(QStringLiteral("footnote")),   wm_attr_key(QStringLiteral("table")),
                        wm_attr_key(QStringLiteral("ai")),         wm_attr_key(QStringLiteral("ai_confirm")),
                        wm_attr_key(QStringLiteral("guid")),       wm_attr_key(QStringLiteral("context")),
                        wm_attr_key(QStringLiteral("text_table")), wm_attr_key(QStringLiteral("text_table_block")),
                        wm_attr_key(QStringLiteral("escape_run"))};
    return k;
}

// Reads the options and rebuilds what depends on them, so it can be run again after they change.
// The order matters: fonts come first, then the metrics measured from them, then the paragraph
// styles, and last the dictionaries, which hold copies of both.
void wm_MarkdownRenderer::load_def()
{
    wm_Options *opt = wm_Options::shared_options();

    // Cached list styles are copies of m_para_style with indents worked out for the old font.
    // Neither font nor spacing is part of their keys, so entries left here would be returned with
    // stale values.
    m_list_para_styles.clear();
    m_order_list_para_styles.clear();

    m_para_style = wm_ParagraphStyle();
    m_para_style.word_wrap = true;

    const QString family = opt->font_name();
    m_font_name = family;
    m_font_size_table = opt->font_size_table();
    // A link in a cell is drawn at the table's size, which is pixels where
    // an object's size is points.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Pixels to points at the screen's resolution: 16 px at 96 dpi gives 16 * 72 / 96 = 12 pt.
    // With no screen, or one that reports no resolution, 96 is assumed, which also avoids a
    // division by zero.
    m_cell_object_font_size = m_font_size_table * 72.0 / (dpi > 0 ? dpi : 96.0);
    const double normal_size = opt->font_size_normal();
    m_normal_font = font_with_family(family, normal_size, false, false);
    // Without a bold face the normal font stands in, and bold runs then differ by their colour
    // alone. Italics without a face are given a slant in build_dictionaries() instead.
    m_bold_font = family_has_face(family, true, false) ? font_with_family(family, normal_size, true, false)
                                                       : m_normal_font;
    m_italic_face_found = family_has_face(family, false, true);
    m_italic_font = m_italic_face_found ? font_with_family(family, normal_size, false, true) : m_normal_font;
    // Hidden syntax: our zero-advance font, never merged with fallbacks (a
    // fallback face would give the characters width again), at the smallest
    // size so it never raises a line.
    m_hidden_font = QFont(hidden_font_family());
    m_hidden_font.setPixelSize(1);
    m_hidden_font.setStyleStrategy(QFont::NoFontMerging);
    const double heading_sizes[4] = {opt->font_size_heading1(), opt->font_size_heading2(),
                                     opt->font_size_heading3(), normal_size};
    for (int i = 0; i < 4; ++i)
        m_heading_font[i] = font_with_family(family, heading_sizes[i], true, false);
    m_fixedwidth_font = font_with_family(wm_code_font_family(), normal_size - 2, false, false);

    // Copied before the paragraph spacing and the first-line indent are set, so code blocks get
    // neither. Moving this line further down would bring them in.
    m_codeblock_style = m_para_style;

    const double line_height = opt->line_height();
    // With a line height of 1.5 and a natural height of 20, the full height is 30 and the half
    // spacing 5, the extra room shared equally between the top and bottom of the line.
    double nh = natural_height(m_normal_font);
    m_normal_line_full_height = line_height * nh;
    m_half_line_spacing = (m_normal_line_full_height - nh) * 0.5;

    const double spacing = opt->para_spacing();
    // The option is a multiple of the full line height: 0.5 with a line of 30 gives 15. Values
    // under 0.05 count as no spacing.
    m_para_style.paragraph_spacing_before = spacing < 0.05 ? 0 : spacing * m_normal_line_full_height;
    // Taken after the spacing but before the indent, for headings and plain lines that must start
    // at the margin. From here on the two styles differ.
    m_normal_para_style_without_indent = m_para_style;

    const qint64 n = opt->firstline_indent();
    if (n > 0) {
        // The option counts half-width units. For the listed families two units make one CJK
        // character, and an odd one left over is a digit wide: 5 is two characters and one zero.
        // Other families use n zeros. The family name must match exactly, including case.
        bool cjk = false;
        for (const char *f : kCjkIndentFamilies)
            if (family == QLatin1String(f))
                cjk = true;
        double indent = cjk ? text_width(QString(int(n / 2), QChar(0x6211)), m_normal_font) +
                                  text_width(QString(int(n % 2), u'0'), m_normal_font)
                            : text_width(QString(int(n), u'0'), m_normal_font);
        m_para_style.first_line_head_indent = indent;
    }

    // Headings also give up twice the font's leading: a natural height of 30 with a leading of 1,
    // at line height 1.5, gives a full height of 45 and a half spacing of 7.5 - 2 = 5.5. The
    // body's half spacing has no such deduction.
    for (int i = 0; i < 4; ++i) {
        const QFont &f = m_heading_font[i];
        double h = natural_height(f);
        m_heading_line_full_height[i] = line_height * h;
        m_half_heading_line_spacing[i] =
            (m_heading_line_full_height[i] - h) * 0.5 - 2 * QFontMetricsF(f).leading();
    }

    // Has to follow the indent and spacing above, as the dictionaries store the paragraph styles
    // by value and would not see a later change.
    build_dictionaries();

    // The line width option is a number of characters, turned into a width by measuring that many
    // zeros in the body font.
    m_editor_width = text_width(QString(int(opt->line_width()), u'0'), m_normal_font);
    m_ordered_flag_single_char_width = QFontMetricsF(m_fixedwidth_font)
                                           .boundingRect(QRectF(0, 0, 40.0, 40.0), Qt::TextSingleLine,
                                                         QStringLiteral("0"))
                                           .width();
}

// Rewrites the dictionaries in place from the current fonts, styles and colours. Scanner records
// point at these members instead of copying them, so this must not run while a line's records are
// still in use.
void wm_MarkdownRenderer::build_dictionaries()
{
    clear_inline_states();
    m_list_lines.clear();
    // This pointer refers to an entry of the map just cleared, so it must be reset with it, or
    // list_line() would read a freed entry.
    m_last_list_line = nullptr;
    wm_Colors *c = wm_Colors::shared_color();
    auto dict = [](const char *type, const QFont &font, const QColor &color) {
        return wm_Attributes{{WM_ATTR_TYPE, v(type)}, {WM_ATTR_FONT, v(font)}, {WM_ATTR_FOREGROUND, v(color)}};
    };
    m_flag_color = c->editor_flag();

    m_def_attr = dict("normal", m_normal_font, c->editor_text());
    m_def_attr.set(WM_ATTR_PARAGRAPH_STYLE, v(m_para_style));
    m_bold_attr = dict("bold", m_bold_font, c->editor_bold_text());
    m_chat_bold_attr = dict("bold", m_bold_font, c->chat_msg_bold_text());
    // Without an italic face the italic runs keep the upright face and carry
    // an obliqueness; the layout draws them with a sheared painter.
    QVariant oblique = m_italic_face_found ? QVariant(0) : QVariant(0.12);
    m_italic_attr = dict("italic", m_italic_font, c->editor_italic_text());
    m_italic_attr.set(WM_ATTR_OBLIQUENESS, oblique);
    m_chat_italic_attr = dict("italic", m_italic_font, c->chat_msg_italic_text());
    m_chat_italic_attr.set(WM_ATTR_OBLIQUENESS, oblique);
    m_bold_flag_attr = dict("boldflag", m_normal_font, c->editor_bold_flag());
    m_italic_flag_attr = dict("italicflag", m_italic_font, c->editor_italic_flag());
    m_url_attr = dict("url", m_normal_font, c->editor_url_text());
    m_not_determined_attr = dict("nd", m_normal_font, c->editor_flag());
    m_not_determined_attr.set(WM_ATTR_ND, v("1"));
    for (int i = 0; i < 6; ++i) {
        // Six heading levels share four fonts: indexes 3, 4 and 5 all take the last one, which is
        // bold at the body size.
        const QFont &f = m_heading_font[i < 4 ? i : 3];
        m_heading_attr[i] = dict("heading", f, c->editor_headings());
        m_chat_heading_attr[i] = dict("heading", f, c->chat_msg_headings());
    }
    m_escape_flag_attr = dict("escapeflag", m_normal_font, c->editor_flag());
    // Unlike its neighbours this one has no type, font or foreground: it holds a single key whose
    // value is the flag colour.
    m_escape_run_attr = wm_Attributes{{keys().escape_run, v(c->editor_flag())}};
    m_quotes_attr = dict("quotes", m_normal_font, c->editor_quotes_text());
    m_codeblock_attr = dict("codeblock", m_fixedwidth_font, c->editor_codeblock_text());
    m_code_attr = dict("code", m_fixedwidth_font, c->editor_code_text());
    m_code_attr.set(WM_ATTR_FLAG, v("`"));
    m_code_flag_attr = dict("codeflag", m_fixedwidth_font, c->editor_code_flag());
    m_commentblock_attr = dict("commentblock", m_normal_font, c->editor_commentblock_text());
    m_comment_attr = dict("comment", m_normal_font, c->editor_comment_text());
    m_comment_attr.set(WM_ATTR_FLAG, v("++"));
    m_comment_flag_attr = dict("commentflag", m_normal_font, c->editor_comment_flag());
    m_delete_attr = dict("delete", m_normal_font, c->editor_delete_text());
    m_delete_attr.set(WM_ATTR_STRIKETHROUGH, 1);
    m_delete_attr.set(WM_ATTR_STRIKETHROUGH_COLOR, v(c->editor_delete_text()));
    m_delete_attr.set(WM_ATTR_FLAG, v("~~"));
    m_delete_flag_attr = dict("deleteflag", m_normal_font, c->editor_delete_flag());
    m_marked_attr = dict("marked", m_normal_font, c->editor_marked_text());
    m_marked_attr.set(WM_ATTR_FLAG, v("::"));
    m_marked_flag_attr = dict("markedflag", m_normal_font, c->editor_marked_flag());

    // Each emphasis gets two copies that differ only in the mark they record, so a run still tells
    // which one it was written with. Index 0 is the asterisk form and 1 the underscore form, in
    // both arrays alike.
    const char *pairs[2] = {"**", "__"};
    const char *singles[2] = {"*", "_"};
    for (int i = 0; i < 2; ++i) {
        m_bold_text[i] = m_bold_attr;
        m_bold_text[i].set(WM_ATTR_FLAG, v(pairs[i]));
        m_chat_bold_text[i] = m_chat_bold_attr;
        m_chat_bold_text[i].set(WM_ATTR_FLAG, v(pairs[i]));
        m_italic_text[i] = m_italic_attr;
        m_italic_text[i].set(WM_ATTR_FLAG, v(singles[i]));
        m_chat_italic_text[i] = m_chat_italic_attr;
        m_chat_italic_text[i].set(WM_ATTR_FLAG, v(singles[i]));
    }

    m_hidden_base = wm_Attributes{{WM_ATTR_DISPLAY, v("hidden")}, {WM_ATTR_FONT, v(m_hidden_font)}};
    // Matched to the prefix kinds by position, so a new kind needs its string at the same index.
    // The ordered list flag is absent because it is drawn: it gets a visible dictionary of its own
    // below.
    const char *prefix_types[PrefixKinds] = {"headingflag", "quoteflag", "codeblockflag", "commentblockflag",
                                             "unorderlistflag"};
    for (int i = 0; i < PrefixKinds; ++i) {
        m_hidden_prefix[i] = m_hidden_base;
        m_hidden_prefix[i].set(WM_ATTR_TYPE, v(prefix_types[i]));
    }
    m_list_text_attr = wm_Attributes{{WM_ATTR_FONT, v(m_normal_font)}, {WM_ATTR_FOREGROUND, v(c->editor_text())}};
    m_ordered_flag_attr = dict("orderedlistflag", m_fixedwidth_font, c->editor_headings());
    // The index is the heading level less one, so entry 0 carries level 1.
    for (int i = 0; i < 6; ++i)
        m_heading_line[i] = wm_Attributes{{WM_ATTR_LEVEL, i + 1}, {WM_ATTR_PARAGRAPH_STYLE, v(m_normal_para_style_without_indent)}};
    m_plain_line = wm_Attributes{{WM_ATTR_PARAGRAPH_STYLE, v(m_normal_para_style_without_indent)}};
    m_codeblock_line = wm_Attributes{{WM_ATTR_PARAGRAPH_STYLE, v(m_codeblock_style)}};
    m_object_para_style = v(m_para_style);
    // Starts from the default dictionary, keeping its font and paragraph style, and therefore has
    // to come after m_def_attr is complete.
    m_sep_attr = m_def_attr;
    m_sep_attr.set(WM_ATTR_TYPE, v("sep_flag"));
    m_sep_attr.set(WM_ATTR_FOREGROUND, v(c->editor_flag()));
}

// Styles are cached by level, position and indent, the last written with six decimals, so indents
// that agree to that precision share an entry. The cache holds until load_def() empties it.
wm_ParagraphStyle wm_MarkdownRenderer::get_list_para_style(qint64 level, bool top_item, double level_indent)
{
    QString key = QStringLiteral("%1_%2_%3").arg(level).arg(top_item ? u'1' : u'0').arg(level_indent, 0, 'f', 6);
    auto it = m_list_para_styles.constFind(key);
    if (it != m_list_para_styles.constEnd())
        return it.value();
    wm_ParagraphStyle s = m_para_style;
    s.word_wrap = true;
    // Both indents are overwritten, so the body's first-line indent does not reach list items and
    // wrapped lines align with the first. Level 2 with an indent of 20 gives 2 * 20 + 21 = 61.
    s.first_line_head_indent = s.head_indent = double(level) * level_indent + 21.0;
    // Only a top item is set apart by the paragraph spacing; the others follow the line above
    // without a gap.
    s.paragraph_spacing_before = top_item ? m_para_style.paragraph_spacing_before : 0;
    m_list_para_styles.insert(key, s);
    return s;
}

wm_ParagraphStyle wm_MarkdownRenderer::get_ordered_list_para_style(qint64 level, QStringView number_str,
                                                                    bool top_item, double level_indent)
{
    // Just the length of the number counts, not its digits, so 12 and 47 share one style.
    const qint64 d = number_str.size();
    QString key = QStringLiteral("%1_%2_%3_%4")
                      .arg(level)
                      .arg(d)
                      .arg(top_item ? u'1' : u'0')
                      .arg(level_indent, 0, 'f', 6);
    auto it = m_order_list_para_styles.constFind(key);
    if (it != m_order_list_para_styles.constEnd())
        return it.value();
    const double w = m_ordered_flag_single_char_width;
    wm_ParagraphStyle s = m_para_style;
    s.word_wrap = true;
    // The number and ". " end at 4 w whatever the digit count; the layout
    // clamps a negative first-line indent (three digits or more) at 0.
    s.first_line_head_indent = double(level) * level_indent + w - double(d - 1) * w;
    // At level 0 with w = 8, one digit starts at 8 and its text at 8 + 3 * 8 = 32. Two digits
    // start at 0 and three at -8, and the text stays at 32 in both cases, so items line up as the
    // numbers grow longer.
    s.head_indent = s.first_line_head_indent + double(d + 2) * w;
    s.paragraph_spacing_before = top_item ? m_para_style.paragraph_spacing_before : 0;
    m_order_list_para_styles.insert(key, s);
    return s;
}

// Puts the state table back to one entry, the empty dictionary at index 0, and drops the memo and
// caches built on the old entries. They must go together, since a cached result may refer to a
// state that no longer exists.
void wm_MarkdownRenderer::clear_inline_states()
{
    m_inline_states.assign(1, wm_Attributes());
    m_state_names_para_id = false;
    m_inline_memo.clear();
    for (auto &looks : m_cell_looks)
        looks.clear();
    m_state_index.clear();
    // The empty state is entered in the index again, so that a lookup by its hash finds entry 0
    // instead of adding a duplicate.
    m_state_index.insert(m_inline_states[0].content_hash(), 0);
    // The memo kept the record dictionaries alive; without it their
    // identities may pass to new ones.
    std::fill(std::begin(m_step_cache), std::end(m_step_cache), StepCacheEntry{});
}

// Tries the entry used last, then the map, and builds the line's attributes only when both miss.
// The reference points into the map, so it lasts until the map is cleared, here at its size limit
// or in build_dictionaries().
const wm_MarkdownRenderer::ListLine &wm_MarkdownRenderer::list_line(const ListLineKey &key)
{
    if (m_last_list_line && m_last_list_line->first == key)
        return m_last_list_line->second;
    auto it = m_list_lines.find(key);
    if (it != m_list_lines.end()) {
        m_last_list_line = &*it;
        return it->second;
    }
    // Dropped only between lines of the outermost render: a line in
    // assembly refers to its entry while its objects are made, and an
    // object may render text of its own. (The state memo keeps what it
    // still refers to.)
    if (m_list_lines.size() >= size_t(kMaxListLines) && m_scratch_depth <= 1)
        m_list_lines.clear();
    // The map may just have been emptied, which would leave this pointer dangling. It is set again
    // once the new entry is in place.
    m_last_list_line = nullptr;
    ListLine l;
    if (key.ordered) {
        // Indented by level as bullets are: a numbered item nested under
        // another item was drawn at the top level, beside its parent.
        const QString digits(int(key.digits), u'0');
        // A string of zeros will do, as the style depends on the digit count alone. The number
        // itself goes into the line's attributes below.
        const wm_ParagraphStyle s = get_ordered_list_para_style(key.level, digits, key.top, key.level_indent);
        l.head_indent = s.head_indent;
        l.whole = wm_Attributes{{WM_ATTR_LEVEL, key.level}, {WM_ATTR_NUM, key.num}, {WM_ATTR_PARAGRAPH_STYLE, v(s)}};
        // The hidden dictionary with this line's paragraph style added, so hidden characters carry
        // the same indents as the rest of the line. Bullets leave this field as constructed.
        l.hidden_indent = m_hidden_base;
        l.hidden_indent.set(WM_ATTR_PARAGRAPH_STYLE, v(s));
    } else {
        const wm_ParagraphStyle s = get_list_para_style(key.level, key.top, key.level_indent);
        l.head_indent = s.head_indent;
        l.whole = wm_Attributes{{WM_ATTR_LEVEL, key.level}, {WM_ATTR_PARAGRAPH_STYLE, v(s)}};
    }
    m_last_list_line = &*m_list_lines.emplace(key, std::move(l)).first;
    return m_last_list_line->second;
}
