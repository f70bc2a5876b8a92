/*
 * Turns plain text into sheets appended to m_contents, taking one of two routes by the first line.
 * Ordinary text has its overlong lines cut, then its closing block of numbered notes gathered, and
 * is then written line by line with tables, references and escapes handled on the way. Gathering
 * must come first, because the writing step reads the note texts and the set of lines to leave
 * out. That set holds indexes into the cut list, so both steps must get the same list. An outline
 * skips all this and tracks only bullet depth, handing lines with links or pictures to the HTML
 * walker.
 */
#include "export/wm_import_txt.h"

#include "format/wm_html_to_markdown.h"
#include "export/wm_import_markdown.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

bool blank_line(const QString &s) { return import_markdown_trim(s).isEmpty(); }

// The match is exact and case-sensitive. Any other word, or none, makes image_field fall back to
// the size set in the options.
bool is_size_tag(const QString &s)
{
    return s == QLatin1String("small") || s == QLatin1String("medium") || s == QLatin1String("medium+") ||
           s == QLatin1String("large");
}

} // namespace

// ---- notes ----

bool wm_ImportTXT::parse_txt_footnote_definition(const QString &line, qint64 *number, QString *text)
{
    *number = -1;
    *text = QStringLiteral("");
    // The outputs already hold -1 and an empty text, so each failing return below leaves them in
    // that state.
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    qsizetype i = 1;
    // isDigit also accepts digits of other scripts, hence the extra bound that keeps this to
    // ASCII.
    while (i < line.size() && line.at(i).isDigit() && line.at(i).unicode() < 128)
        ++i;
    if (i == 1 || i >= line.size() || line.at(i) != QLatin1Char(']'))
        return false;
    const qsizetype close = i;
    // "[1]" alone is a note with empty text and "[1] text" is a note, but "[1](x)" and "[1]: x"
    // are not.
    if (close + 1 < line.size() && line.at(close + 1) != QLatin1Char(' ') && line.at(close + 1) != QLatin1Char('\t'))
        return false;
    bool ok = false;
    // The conversion fails on a number too large for 64 bits, and zero is refused as well. "[01]
    // text" passes and yields 1.
    const qint64 n = line.mid(1, close - 1).toLongLong(&ok);
    if (!ok || n < 1)
        return false;
    *number = n;
    *text = wm_StringUtils::trim_left(line.mid(close + 1));
    return true;
}

bool wm_ImportTXT::parse_txt_footnote_continuation(const QString &line, QString *text)
{
    return parse_continuation(line, text);
}

// i must be a valid index into line, and end is written only on success. The digits come back as
// written, so "[01]" gives "01", which does not find the note stored under "1".
QString wm_ImportTXT::reference_at(const QString &line, qsizetype i, qsizetype *end)
{
    if (line.at(i) != QLatin1Char('[') || (i > 0 && line.at(i - 1) == QLatin1Char('\\')))
        return QString();
    qsizetype k = i + 1;
    while (k < line.size() && line.at(k).isDigit() && line.at(k).unicode() < 128)
        ++k;
    if (k == i + 1 || k >= line.size() || line.at(k) != QLatin1Char(']'))
        return QString();
    *end = k + 1;
    return line.mid(i + 1, k - i - 1);
}

// number must not be empty: reference_at returns a null string where there is no reference, and Qt
// compares that equal to an empty one.
bool wm_ImportTXT::line_contains_txt_footnote_ref(const QString &line, const QString &number)
{
    for (qsizetype i = line.indexOf(QLatin1Char('[')); i >= 0; i = line.indexOf(QLatin1Char('['), i + 1)) {
        qsizetype end = 0;
        if (reference_at(line, i, &end) == number)
            return true;
    }
    return false;
}

// Looking for "1" is enough because a block has to begin with note 1. If only "[2]" is referred to
// above the block, the block stays ordinary text.
bool wm_ImportTXT::has_txt_footnote_ref_before(const QStringList &lines, qsizetype block_start)
{
    for (qsizetype i = 0; i < block_start && i < lines.size(); ++i)
        if (line_contains_txt_footnote_ref(lines.at(i), QStringLiteral("1")))
            return true;
    return false;
}

QString wm_ImportTXT::process_txt_footnote_line(const QString &text)
{
    if (text.contains(QLatin1String("<a")) || text.contains(QLatin1String("<img")))
        return _process_html_text(text);
    return literal(text, false);
}

// skip_markdown is true for table cells and false for paragraph lines and note texts.
QString wm_ImportTXT::literal(const QString &text, bool skip_markdown)
{
    return wm_MarkdownUtils::cleaned_defused_flags(escape(text, skip_markdown));
}

void wm_ImportTXT::append_txt_footnote_text(qsizetype index, const QString &line_text)
{
    // An empty list gives the caller's size() - 1 as -1, which is ignored here.
    if (index < 0 || index >= m_footnote_texts.size())
        return;
    QString &t = m_footnote_texts[index];
    // A note that began as a bare "[1]" takes its first continuation without a leading line break.
    if (!t.isEmpty())
        t += QLatin1Char('\n');
    t += line_text;
}

QString wm_ImportTXT::make_txt_footnote_flag(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

// Reads a block whose notes must count 1, 2, 3 without a gap: "[1]" followed by "[3]" rejects it
// all. A dry run changes no member, so candidates can be tested freely. The real run takes the
// same branches on the same lines, so after a successful dry run it cannot fail halfway and leave
// part of a block collected.
bool wm_ImportTXT::try_collect_txt_footnote_block(const QStringList &lines, qsizetype start, bool dry_run)
{
    qint64 expected = 1;
    bool found = false;
    for (qsizetype i = start; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Blank lines do not end the block. Those between notes, and those after the last one, are
        // left out of the sheet with it.
        if (blank_line(line)) {
            if (!dry_run)
                m_footnote_skip_lines.insert(i);
            continue;
        }
        qint64 number = -1;
        QString text;
        if (parse_txt_footnote_definition(line, &number, &text)) {
            if (number != expected)
                return false;
            ++expected;
            found = true;
            if (!dry_run) {
                m_footnote_skip_lines.insert(i);
                m_footnote_ids << QString::number(number);
                m_footnote_texts << process_txt_footnote_line(text);
            }
            continue;
        }
        if (!found)
            return false;
        QString cont;
        if (parse_txt_footnote_continuation(line, &cont)) {
            if (!dry_run) {
                m_footnote_skip_lines.insert(i);
                append_txt_footnote_text(m_footnote_texts.size() - 1, process_txt_footnote_line(cont));
            }
            continue;
        }
        // An ordinary line after at least one note ends the block. It and what follows stay in the
        // text.
        return true;
    }
    return found;
}

void wm_ImportTXT::collect_txt_footnotes(const QStringList &lines)
{
    qsizetype start = -1;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        qint64 number = -1;
        QString text;
        // The k == 0 test keeps lines.at(k - 1) in range. A block on the first line still never
        // qualifies, since no reference can stand before it. The loop runs on after a match, so
        // the last qualifying block wins and earlier ones stay text.
        if ((k == 0 || blank_line(lines.at(k - 1))) && parse_txt_footnote_definition(lines.at(k), &number, &text) &&
            try_collect_txt_footnote_block(lines, k, true) && has_txt_footnote_ref_before(lines, k))
            start = k;
    }
    if (start < 0)
        return;
    // The blank line that set the block apart goes too, so the sheet does not end in an empty
    // paragraph because of it.
    if (start > 0)
        m_footnote_skip_lines.insert(start - 1);
    try_collect_txt_footnote_block(lines, start, false);
}

QString wm_ImportTXT::replace_txt_footnote_refs(const QString &text, bool skip_markdown)
{
    if (m_footnote_ids.isEmpty() || text.isEmpty())
        return literal(text, skip_markdown);
    // Plain characters gather in pending and are escaped as one run, while finished flags go
    // straight to out and are not escaped. "see [1]." becomes the escaped "see ", the flag of note
    // 1, then the escaped ".".
    QString out, pending;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = 0;
        const QString number = text.at(i) == QLatin1Char('[') ? reference_at(text, i, &end) : QString();
        // "[7]" without a note 7 stays text. A note referred to twice puts its full text into both
        // flags.
        const qsizetype at = number.isEmpty() ? -1 : find_txt_footnote_index(number);
        if (at >= 0) {
            out += literal(pending, skip_markdown);
            pending.clear();
            out += make_txt_footnote_flag(m_footnote_texts.at(at));
            i = end;
            continue;
        }
        pending += text.at(i);
        ++i;
    }
    out += literal(pending, skip_markdown);
    return out;
}

// ---- HTML ----

// The links and pictures of an HTML fragment in an imported text: a link's
// text becomes a link object, a picture is stored and flagged, the rest is
// kept as plain text. The fragment is outside input, so it is walked the way
// pasted pages are (nesting bounded, scripts and the like skipped).
class wm_ImportTXT::HtmlWalker : public wm_HtmlVisitor
{
public:
    // Both references are only borrowed: the importer and the result string must outlive the walk.
    HtmlWalker(wm_ImportTXT &importer, QString &result) : m_importer(importer), m_result(result) {}

    bool open(const QString &tag, const GumboInternalNode *node) override
    {
        if (tag == QLatin1String("a")) {
            m_in_a = true;
            m_href = wm_HtmlToMarkdown::attribute(node, "href");
            m_title = wm_HtmlToMarkdown::attribute(node, "title");
        } else if (tag == QLatin1String("img")) {
            const QString field = m_importer.image_field(wm_HtmlToMarkdown::attribute(node, "src"),
                                                         wm_HtmlToMarkdown::attribute(node, "showingsize"));
            if (!field.isEmpty())
                m_result += QStringLiteral("![img:") + field + QLatin1Char(']');
        }
        return true;
    }

    void text(const QString &raw, const QString &) override
    {
        QString text = raw;
        // A character reference such as "&#10;" can put a line break into a single line's text.
        // Removing it keeps the fragment on one line of the sheet.
        text.remove(QLatin1Char('\n'));
        text.remove(QLatin1Char('\t'));
        text.remove(QLatin1Char('\r'));
        text = wm_StringUtils::remove_zero_width_char(text);
        // Text made up only of removed characters must not become a link with nothing to show.
        if (text.isEmpty())
            return;
        // Links only to the addresses a pasted page may link to; text
        // spelling one of our flags stays text.
        m_result += m_in_a && wm_HtmlToMarkdown::is_safe_link(m_href)
                        ? m_importer.link_flag(text, m_href, m_title)
                        : wm_MarkdownUtils::cleaned_defused_flags(text);
    }

    void close(const QString &tag) override
    {
        if (tag == QLatin1String("a"))
            m_in_a = false;
    }

private:
    wm_ImportTXT &m_importer;
    QString &m_result;
    bool m_in_a = false;
    QString m_href;
    QString m_title;
};

// The size asked for by the fragment counts only for local files; a downloaded picture takes the
// size from the options.
QString wm_ImportTXT::image_field(const QString &src, const QString &showing)
{
    const QString setting = wm_Options::shared_options()->show_image_size();
    if (src.startsWith(QLatin1String("file:///"))) {
        // Only from the file's own folder or below, as a Markdown file's.
        return store_local_image(QUrl(src).toLocalFile(), is_size_tag(showing) ? showing : setting);
    } else if (src.startsWith(QLatin1String("https://")) || src.startsWith(QLatin1String("http://"))) {
        return store_remote_image(src, setting);
    }
    return QString();
}

QString wm_ImportTXT::_process_html_text(const QString &html)
{
    QString result;
    HtmlWalker walker(*this, result);
    wm_HtmlToMarkdown::walk_body(html, walker);
    return result;
}

// ---- conversion ----

QStringList wm_ImportTXT::bounded_lines(const QStringList &lines)
{
    // A row among rows may be a table's: it stays whole. A lone line with a
    // pipe in it is no table.
    const auto row = [&lines](qsizetype i) {
        // Callers ask about i - 1 and i + 1, so an index off either end has to answer false.
        return i >= 0 && i < lines.size() && wm_MarkdownUtils::is_table_row(lines.at(i), nullptr);
    };
    // Most files have no line that long: their list is kept as it is (a
    // copy of a million lines' list was 24 MB).
    if (std::none_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.size() > kLongestParagraph; }))
        return lines;
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.size() <= kLongestParagraph || (row(i) && (row(i - 1) || row(i + 1)))) {
            out << line;
            continue;
        }
        m_lines_split = true;
        out << paragraph_pieces(line);
    }
    return out;
}

// The pieces joined together give the line back unchanged, spaces included. An empty line yields
// one empty piece.
QStringList wm_ImportTXT::paragraph_pieces(const QString &line)
{
    QStringList out;
    qsizetype at = 0;
    while (line.size() - at > kLongestParagraph) {
        qsizetype cut = at + kLongestParagraph;
        qsizetype after_space = cut;
        // The search stops at the half, so a cut at a space leaves a piece of more than 131072
        // characters. With the last space at offset 200000, the piece is 200001 long and keeps
        // that space at its end. Reaching the half means no space was found, and the cut stays at
        // the full 262144.
        while (after_space > at + kLongestParagraph / 2 && !line.at(after_space - 1).isSpace())
            --after_space;
        if (after_space > at + kLongestParagraph / 2)
            cut = after_space;
        else if (line.at(cut - 1).isHighSurrogate())
            --cut; // a character stays whole
        out << line.mid(at, cut - at);
        at = cut;
    }
    out << line.mid(at);
    return out;
}

bool wm_ImportTXT::_do_import(const QString &text)
{
    // Each piece of a long line is read as a line of its own (its markup
    // escaped as at a line's start), so each reads literally in its paragraph.
    m_lines_split = false;
    QStringList lines = import_split_lines(text);
    // Cutting changes line indexes, so it has to precede the collecting of notes. An outline keeps
    // its long lines whole.
    if (lines.isEmpty() || lines.first() != outline_marker_line())
        lines = bounded_lines(lines);
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_skip_lines.clear();
    QString out;
    if (!lines.isEmpty() && lines.first() == outline_marker_line()) {
        import_outline(lines, out);
    } else {
        // Read through a const view: a loop over a list that is shared with
        // another detaches a full copy of it, 24 bytes a line.
        for (const QString &line : std::as_const(lines)) {
            QStringList cells;
            if (wm_MarkdownUtils::is_table_row(line, &cells))
                prefill_escapes(cells, true);
        }
        prefill_escapes(lines, false);
        collect_txt_footnotes(lines);
        import_lines(lines, out);
    }
    // This also stores an outline's last sheet, since import_outline stores one only on meeting
    // "---". Text that yields nothing adds no sheet, and the import still returns true.
    if (!out.isEmpty())
        m_contents << out;
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_skip_lines.clear();
    return true;
}

void wm_ImportTXT::import_lines(const QStringList &lines, QString &out)
{
    // Room for the lines as they are, made once: grown line by line the
    // sheet of a 15 MB file was moved again at each growth, and the last
    // growth held it twice.
    qsizetype chars = lines.size();
    // The count starts at one character per line, for the line breaks. Escapes and flags can
    // exceed the reserve, in which case the string simply grows.
    for (const QString &line : lines)
        chars += line.size();
    out.reserve(out.size() + chars);
    wm_ImportTable table;
    const auto convert = [this](const QString &cell) { return replace_txt_footnote_refs(cell, true); };
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (m_footnote_skip_lines.contains(i))
            continue;
        const QString &line = lines.at(i);
        const auto fed = table.feed(line, i + 1 < n ? lines.at(i + 1) : QString(), convert, out);
        if (fed == wm_ImportTable::Line::Taken)
            continue;
        // A table just closed ended its own line.
        if (!out.isEmpty() && fed != wm_ImportTable::Line::Closed)
            out += QLatin1Char('\n');
        out += replace_txt_footnote_refs(line, false);
    }
    // A table that runs to the last line has no later line to close it.
    table.close(out);
}

void wm_ImportTXT::import_outline(const QStringList &lines, QString &out)
{
    // Depth of the bullet just above, or -1 when the line above was not a bullet, so that the next
    // bullet starts at depth 0.
    qint64 level = -1;
    for (const QString &line : lines) {
        if (line.startsWith(outline_marker_line())) {
            level = -1;
            continue;
        }
        if (line == QLatin1String("---")) {
            // Two "---" in a row, or one at the start, make no empty sheet.
            if (!out.isEmpty()) {
                m_contents << out;
                out.clear();
            }
            level = -1;
            continue;
        }
        if (line.startsWith(QLatin1Char('@'))) {
            level = -1;
            continue;
        }
        if (line.startsWith(QLatin1Char('#'))) {
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += line;
            level = -1;
            continue;
        }
        // An empty line leaves level alone, so bullets on both sides of it still nest.
        if (line.isEmpty())
            continue;
        const bool broke = !out.isEmpty();
        if (broke)
            out += QLatin1Char('\n');
        qint64 count = 0;
        const QString rest = wm_MarkdownUtils::string_by_trimming_leading_characters_inset(u"\t ", 0, line, &count);
        // Tabs and spaces count one each. A bullet may go only one step deeper than the one above.
        // "- a", two tabs and "- b", "text", one tab and "- c" get depths 0, 1, none and 0.
        count = line.size() - rest.size();
        if (count > level + 1)
            count = level + 1;
        const bool item = rest.startsWith(QLatin1Char('-'));
        // Only bullets keep an indent; other lines lose theirs. The dash itself is still in rest
        // and is written with it.
        const QString prefix = item ? QString(count, QLatin1Char('\t')) : QString();
        bool level_reset = false;
        if (rest.contains(QLatin1String("<a")) || rest.contains(QLatin1String("<img"))) {
            if (rest.startsWith(QLatin1String("<img"))) {
                if (broke)
                    out.chop(1); // the image joins the line before
            } else if (rest.startsWith(QLatin1String("<a"))) {
                level_reset = true;
            }
            out += prefix + _process_html_text(rest);
        } else {
            out += prefix + wm_MarkdownUtils::cleaned_defused_flags(rest);
        }
        level = item && !level_reset ? count : -1;
    }
}
