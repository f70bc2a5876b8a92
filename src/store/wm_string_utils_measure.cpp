#include "platform/wm_attributed_string.h"
#include "store/wm_string_utils.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kColumnHeight = 10000.0;

struct LineMetrics
{
    double width;
    double ascent;
    double descent;
    double leading;
};

QFont font_at(const wm_AttributedString &text, qsizetype pos)
{
    if (text.is_empty())
        return QFont();
    const QVariant v = text.attribute(WM_ATTR_FONT, std::min(pos, text.length() - 1));
    return v.canConvert<QFont>() ? v.value<QFont>() : QFont();
}

bool is_paragraph_break(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

// Characters the calling thread handed to a QTextLayout to measure them.
thread_local quint64 t_chars_laid_out = 0;

// The end of the paragraph starting at start: its break, or the text's end.
qsizetype paragraph_end(const QString &s, qsizetype start)
{
    qsizetype end = start;
    while (end < s.size() && !is_paragraph_break(s.at(end)))
        ++end;
    return end;
}

// Where the paragraph after the break at end starts ("\r\n" is one break).
qsizetype after_break(const QString &s, qsizetype end)
{
    if (end + 1 < s.size() && s.at(end) == QLatin1Char('\r') && s.at(end + 1) == QLatin1Char('\n'))
        ++end;
    return end + 1;
}

// Lays out the paragraph [para_start, end) of text from its character from
// on (the start of one of its lines: the lines before it are as they
// were), in a column of the given width, calling line(start, metrics) for
// each line it makes until line answers false.
template <typename Line>
void lay_out_paragraph(double width, const wm_AttributedString &text, qsizetype para_start, qsizetype from,
                       qsizetype end, Line &&line)
{
    const QString &s = text.string();
    const QString para = s.mid(from, end - from);
    t_chars_laid_out += quint64(para.size());
    // The font of the paragraph's start stands for runs without one, from
    // whichever line it is laid out.
    QTextLayout layout(para, font_at(text, para_start));
    QList<QTextLayout::FormatRange> formats;
    text.for_each_attribute(WM_ATTR_FONT, {from, end - from}, [&](const QVariant &v, wm_Range r) {
        if (!v.canConvert<QFont>())
            return;
        QTextLayout::FormatRange fr;
        fr.start = int(r.location - from);
        fr.length = int(r.length);
        fr.format.setFont(v.value<QFont>());
        formats.append(fr);
    });
    layout.setFormats(formats);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(width);
        if (!line(from + l.textStart(), LineMetrics{l.naturalTextWidth(), l.ascent(), l.descent(), l.leading()}))
            break;
    }
    layout.endLayout();
}

double height_of(const LineMetrics &l)
{
    return l.ascent + l.descent + l.leading;
}

// Lays the text out paragraph by paragraph in a column of the given width
// and answers the lines whose bottom lies inside the column's height. A
// break at the very end opens no further line.
std::vector<LineMetrics> lay_out(double width, const wm_AttributedString &text)
{
    std::vector<LineMetrics> lines;
    const QString &s = text.string();
    double y = 0;
    qsizetype start = 0;
    while (start < s.size()) {
        const qsizetype end = paragraph_end(s, start);
        lay_out_paragraph(width, text, start, start, end, [&](qsizetype, const LineMetrics &l) {
            if (y + height_of(l) > kColumnHeight)
                return false;
            lines.push_back(l);
            y += height_of(l);
            return true;
        });
        if (y >= kColumnHeight)
            break;
        start = after_break(s, end);
    }
    return lines;
}

// Profiled: opening a large mind map spent most of its time shaping every
// node's text with a QTextLayout, though most texts are long plain
// sentences made of the same few words. Such a paragraph is broken into
// lines from cached word widths instead. The answer must be the one the
// layout gives, so only texts whose break opportunities are exactly the
// spaces qualify (letters, digits and punctuation that never opens a break),
// every font has the same line metrics, and any line end that falls within
// a small margin of the column's edge sends the text back to the layout.
struct WordWidth
{
    double width = 0;
    double overhang = 0; // how far the last glyph reaches past its advance
};

// What any thread measured of a font, for the whole process: a thread
// that starts later (the pool ends its threads after a while idle, and a
// map's texts are measured on them) reuses it and loads no font engine for
// words already known.
struct SharedFontWords
{
    double ascent = 0, descent = 0, leading = 0, space = 0;
    std::mutex lock;
    QHash<QString, WordWidth> words;
};

// A thread's view of one font: its own copy of the words it used, in front
// of the shared ones, and metrics made only when a word is new to all.
struct FontWords
{
    QFont font;
    std::shared_ptr<SharedFontWords> shared;
    std::optional<QFontMetricsF> metrics;
    QHash<QString, WordWidth> words;
    double ascent = 0, descent = 0, leading = 0, space = 0;
};

std::shared_ptr<SharedFontWords> shared_font_words(const QFont &font, const QString &key)
{
    static std::mutex lock;
    static std::unordered_map<QString, std::shared_ptr<SharedFontWords>> fonts;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = fonts.find(key);
        if (it != fonts.end())
            return it->second;
    }
    // Measured outside the lock: loading an engine is slow, and two
    // threads measuring the same font get the same answer.
    auto made = std::make_shared<SharedFontWords>();
    const QFontMetricsF m(font);
    made->ascent = m.ascent();
    made->descent = m.descent();
    made->leading = m.leading();
    made->space = m.horizontalAdvance(QLatin1Char(' '));
    std::lock_guard<std::mutex> g(lock);
    if (fonts.size() > 256) // a long session's zoom steps: start over
        fonts.clear();
    return fonts.try_emplace(key, std::move(made)).first->second;
}

bool is_plain_word_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u',' || u == u';' || u == u':' || u == u'!' || u == u'?';
}

// Per thread: maps are measured on the pool's threads too.
struct FontCache
{
    std::unordered_map<QString, std::unique_ptr<FontWords>> fonts;
    QFont last_font;
    FontWords *last = nullptr;
};

FontCache &font_cache()
{
    thread_local FontCache cache;
    return cache;
}

// Between texts only: a text's runs hold their fonts' entries.
void trim_font_cache()
{
    FontCache &c = font_cache();
    if (c.fonts.size() > 64) { // a long session's zoom steps: start over
        c.fonts.clear();
        c.last = nullptr;
    }
}

FontWords &font_words(const QFont &font)
{
    FontCache &c = font_cache();
    // Most runs repeat the font before them; comparing is cheaper than
    // building the font's key.
    if (c.last && font == c.last_font)
        return *c.last;
    const QString key = font.key();
    std::unique_ptr<FontWords> &slot = c.fonts[key];
    if (!slot) {
        slot = std::make_unique<FontWords>();
        slot->font = font;
        slot->shared = shared_font_words(font, key);
        slot->ascent = slot->shared->ascent;
        slot->descent = slot->shared->descent;
        slot->leading = slot->shared->leading;
        slot->space = slot->shared->space;
    }
    c.last_font = font;
    c.last = slot.get();
    return *slot;
}

WordWidth word_width(FontWords &fw, const QString &s, qsizetype from, qsizetype to)
{
    // Looked up without copying the characters; only a new word is kept.
    const QString view = QString::fromRawData(s.constData() + from, to - from);
    auto it = fw.words.constFind(view);
    if (it != fw.words.constEnd())
        return *it;
    const QString word(s.constData() + from, to - from);
    if (fw.words.size() > 20000)
        fw.words.clear();
    SharedFontWords &shared = *fw.shared;
    {
        std::lock_guard<std::mutex> g(shared.lock);
        auto known = shared.words.constFind(word);
        if (known != shared.words.constEnd()) {
            fw.words.insert(word, *known);
            return *known;
        }
    }
    if (!fw.metrics)
        fw.metrics.emplace(fw.font);
    WordWidth w;
    w.width = fw.metrics->horizontalAdvance(word);
    w.overhang = std::max(0.0, -fw.metrics->rightBearing(word.back()));
    fw.words.insert(word, w);
    std::lock_guard<std::mutex> g(shared.lock);
    if (shared.words.size() > 20000)
        shared.words.clear();
    shared.words.insert(word, w);
    return w;
}

bool lines_from_words(double width, const wm_AttributedString &text, std::vector<LineMetrics> *out)
{
    const QString &s = text.string();
    if (s.isEmpty() || s.front() == QLatin1Char(' '))
        return false;
    for (QChar c : s)
        if (c != QLatin1Char(' ') && !is_plain_word_char(c))
            return false;
    // The fonts by run; one set of line metrics for all.
    struct Run
    {
        qsizetype end;
        FontWords *fw;
    };
    std::vector<Run> runs;
    trim_font_cache();
    bool all_fonts = true;
    text.for_each_attribute(WM_ATTR_FONT, {0, text.length()}, [&](const QVariant &v, wm_Range r) {
        if (!v.canConvert<QFont>()) {
            all_fonts = false;
            return;
        }
        if (r.location != (runs.empty() ? 0 : runs.back().end)) {
            all_fonts = false;
            return;
        }
        runs.push_back({r.location + r.length, &font_words(v.value<QFont>())});
    });
    if (!all_fonts || runs.empty() || runs.back().end != s.size())
        return false;
    const FontWords &f0 = *runs.front().fw;
    const LineMetrics metrics{width, f0.ascent, f0.descent, f0.leading};
    for (const Run &r : runs)
        if (r.fw->ascent != metrics.ascent || r.fw->descent != metrics.descent || r.fw->leading != metrics.leading)
            return false;

    // Kerning across a space and the rounding of advances stay well inside
    // this margin.
    constexpr double kMargin = 1.0;
    size_t run = 0;
    qsizetype pos = 0;
    qint64 lines = 1;
    double line_width = 0, spaces = 0;
    bool line_empty = true;
    while (pos < s.size()) {
        // A word: its pieces in each font run it crosses.
        double w = 0, overhang = 0;
        while (pos < s.size() && s.at(pos) != QLatin1Char(' ')) {
            while (runs[run].end <= pos)
                ++run;
            qsizetype end = pos;
            while (end < s.size() && end < runs[run].end && s.at(end) != QLatin1Char(' '))
                ++end;
            const WordWidth piece = word_width(*runs[run].fw, s, pos, end);
            w += piece.width;
            overhang = piece.overhang;
            pos = end;
        }
        if (w + overhang > width - kMargin)
            return false; // a word wider than the column breaks anywhere
        if (line_empty) {
            line_width = w;
            line_empty = false;
        } else {
            const double with_word = line_width + spaces + w;
            if (with_word > width + kMargin) {
                ++lines;
                line_width = w;
            } else if (with_word + overhang < width - kMargin) {
                line_width = with_word;
            } else {
                return false;
            }
        }
        spaces = 0;
        while (pos < s.size() && s.at(pos) == QLatin1Char(' ')) {
            while (runs[run].end <= pos)
                ++run;
            spaces += runs[run].fw->space;
            ++pos;
        }
    }
    // One line's natural width must be exact: the layout measures it.
    if (lines < 2)
        return false;
    const double h = metrics.ascent + metrics.descent + metrics.leading;
    for (qint64 i = 0; i < lines && double(i + 1) * h <= kColumnHeight; ++i)
        out->push_back(metrics);
    return true;
}

std::vector<LineMetrics> measured_lines(double width, const wm_AttributedString &text)
{
    std::vector<LineMetrics> lines;
    if (lines_from_words(width, text, &lines))
        return lines;
    return lay_out(width, text);
}

QSizeF size_of_lines(const std::vector<LineMetrics> &lines, double width, qint64 *line_count,
                     bool add_linespacing)
{
    if (line_count)
        *line_count = lines.empty() ? 1 : qint64(lines.size());
    if (lines.empty())
        return QSizeF(0, 0);
    double height = 0, widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineMetrics &l = lines[i];
        const double h = l.ascent + l.descent + l.leading;
        height += h;
        if (add_linespacing && i + 1 < lines.size() && l.leading <= 0)
            height += h * 0.0182;
        widest = std::max(widest, l.width);
    }
    return QSizeF(lines.size() == 1 ? widest : width, height);
}

} // namespace

double wm_StringUtils::first_line_height_for_width(double width, const wm_AttributedString &text)
{
    const std::vector<LineMetrics> lines = lay_out(width, text);
    if (lines.empty())
        return 0;
    return lines.front().ascent + lines.front().descent + lines.front().leading;
}

QSizeF wm_StringUtils::size_for_width(double width, const wm_AttributedString &text, qint64 *line_count,
                                      bool add_linespacing)
{
    return size_of_lines(measured_lines(width, text), width, line_count, add_linespacing);
}

QSizeF wm_StringUtils::laid_out_size_for_width(double width, const wm_AttributedString &text,
                                               qint64 *line_count, bool add_linespacing)
{
    return size_of_lines(lay_out(width, text), width, line_count, add_linespacing);
}

quint64 wm_StringUtils::characters_laid_out()
{
    return t_chars_laid_out;
}

wm_StringUtils::GrowingHeight::GrowingHeight(double width) : m_width(width) {}

void wm_StringUtils::GrowingHeight::reset()
{
    *this = GrowingHeight(m_width);
}

double wm_StringUtils::GrowingHeight::height(const wm_AttributedString &text)
{
    const QString &s = text.string();
    if (s.size() < m_measured)
        reset();
    m_measured = s.size();
    // Near the column's foot lines are dropped by rules of the whole
    // layout: a text that tall is measured whole from then on.
    if (m_whole)
        return size_for_width(m_width, text, nullptr, false).height();
    // The lines of ended paragraphs, and all but the last line of the open
    // one, are final: only the text's end changed, and lines are filled from
    // their start. The last line may take more of what came after it.
    qsizetype para_start = m_para_start;
    qsizetype from = m_open_from;
    for (;;) {
        if (para_start >= s.size()) {
            // A break at the very end opens no further line.
            m_para_start = m_open_from = para_start;
            m_open = 0;
            return m_final;
        }
        const qsizetype end = paragraph_end(s, from);
        // A break that is the text's last character may be a "\r" whose
        // "\n" is still to come: the paragraph stays open until then.
        const bool ended = end < s.size() && !(end + 1 == s.size() && s.at(end) == QLatin1Char('\r'));
        double y = m_final;
        double last = -1;
        qsizetype last_start = from;
        lay_out_paragraph(m_width, text, para_start, from, end, [&](qsizetype start, const LineMetrics &l) {
            if (last >= 0)
                y += last;
            if (y + height_of(l) > kColumnHeight) {
                m_whole = true;
                return false;
            }
            last = height_of(l);
            last_start = start;
            return true;
        });
        if (m_whole)
            return size_for_width(m_width, text, nullptr, false).height();
        if (!ended) {
            m_final = y;
            m_para_start = para_start;
            m_open_from = last_start;
            m_open = std::max(0.0, last);
            return m_final + m_open;
        }
        m_final = y + std::max(0.0, last);
        para_start = after_break(s, end);
        from = para_start;
    }
}
