// wm_Editor: text brought in from outside (paste, drops, converted web
// pages, AI answers) rewritten line by line into the sheet dialect so that it
// fits the paragraph at the caret, then inserted as one undo step.
#include "editor/wm_editor.h"
#include "editor/wm_pasted_footnotes.h"

#include "export/wm_import.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_sheet_lines.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <optional>

namespace {

const QString kQuotePrefix = QStringLiteral("> ");
const QString kCodePrefix = QStringLiteral("`` ");
const QString kCommentPrefix = QStringLiteral("%% ");

enum class CaretKind { none, ulist, quote, code, comment };

CaretKind caret_kind(const QString &para_id)
{
    if (para_id.endsWith(QLatin1String("unorderlist")))
        return CaretKind::ulist;
    if (para_id.endsWith(QLatin1String("quote")))
        return CaretKind::quote;
    if (para_id.endsWith(QLatin1String("codeblock")))
        return CaretKind::code;
    if (para_id.endsWith(QLatin1String("commentblock")))
        return CaretKind::comment;
    return CaretKind::none;
}

bool is_code_fence(QStringView line)
{
    return line.trimmed().startsWith(QLatin1String("```"));
}

// Looked at in place: a trimmed copy of every pasted line cost more than
// the test.
bool is_blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// Footnote definitions found in the pasted lines: labels and texts in
// parallel (the index is the working number), and the lines they took.
struct PastedFootnotes
{
    QStringList labels, texts;
    QSet<qsizetype> skipped;

    bool active() const { return !labels.isEmpty(); }

    void record(const QString &label, const QString &text)
    {
        const qsizetype at = labels.indexOf(label);
        if (at >= 0) {
            texts[at] = text; // a later definition of a label wins
        } else {
            labels.append(label);
            texts.append(text);
        }
    }

    void collect(const QList<QStringView> &lines)
    {
        bool in_fence = false;
        qsizetype i = 0;
        while (i < lines.size()) {
            const QString line = lines.at(i).toString();
            QString label, text;
            if (is_code_fence(line))
                in_fence = !in_fence;
            if (is_code_fence(line) || in_fence || !editor_parse_footnote_definition(line, &label, &text)) {
                ++i;
                continue;
            }
            skipped.insert(i++);
            while (i < lines.size()) {
                const QString next = lines.at(i).toString();
                QString rest;
                if (editor_parse_footnote_definition(next, nullptr, nullptr) || is_code_fence(next))
                    break;
                if (editor_strip_footnote_continuation(next, &rest)) {
                    text += text.isEmpty() ? rest : QLatin1Char('\n') + rest;
                } else if (is_blank(next) && i + 1 < lines.size() &&
                           editor_strip_footnote_continuation(lines.at(i + 1).toString(), nullptr)) {
                    text += QLatin1Char('\n'); // the footnote keeps its empty line
                } else {
                    break;
                }
                skipped.insert(i++);
            }
            record(label, text);
        }
    }

    // Definitions nothing refers to stay ordinary text.
    void drop_unreferenced(const QList<QStringView> &lines)
    {
        bool referred = false;
        for (qsizetype i = 0; i < lines.size() && !referred; ++i)
            referred = !skipped.contains(i) && lines.at(i).size() > 1 &&
                       editor_renumber_pasted_footnotes(lines.at(i).toString(), labels, texts, true) != lines.at(i);
        if (!referred) {
            labels.clear();
            texts.clear();
            skipped.clear();
        }
    }

    // Each text as the footnote holds it: escaped, links as flags, one empty
    // line for each run of them, none leading or trailing.
    void normalise_texts()
    {
        for (QString &text : texts) {
            QStringList out;
            bool gap = false;
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                if (is_blank(line)) {
                    gap = !out.isEmpty();
                    continue;
                }
                if (gap)
                    out.append(QString());
                gap = false;
                out.append(wm_MarkdownUtils::proc_link(wm_MarkdownRenderer::escape_text(line, true)));
            }
            text = out.join(QLatin1Char('\n'));
        }
    }
};

// The rewriting of one insertion; no state outlives it.
struct LineWriter
{
    const QList<QStringView> &lines; // views into the pasted text
    const PastedFootnotes &footnotes;
    bool remove_extra_empty_line = false;
    bool check_escape = false;
    CaretKind kind = CaretKind::none;
    qint64 caret_level = 0;

    QString out;
    std::optional<wm_Table> table;
    qint64 prev_indent = -1, prev_level = -1, unit = -1;
    // Text in the sheet dialect (read Markdown, a page converted, Lumra's
    // own copy) nests its items by tabs, a numbered item's as a bullet's:
    // the tabs of its first item are level 0, the caret's item's level is
    // added once its first item merged into it.
    qint64 tab_base = -1, tab_offset = 0;
    bool prev_empty = false;
    bool first = true;

    // The tabs a dialect line's item is indented by, or -1 when its
    // indentation is no run of tabs.
    qint64 dialect_tabs(QStringView line, qint64 indent) const
    {
        if (check_escape)
            return -1;
        for (qint64 i = 0; i < indent; ++i)
            if (line.at(i) != u'\t')
                return -1;
        return indent;
    }
    qint64 tab_level(qint64 tabs)
    {
        if (tab_base < 0)
            tab_base = tabs;
        return std::max<qint64>(0, tabs - tab_base) + tab_offset;
    }

    QString escaped(const QString &text) const
    {
        return check_escape ? wm_MarkdownRenderer::escape_text(text, true) : text;
    }

    QString cell_text(const QString &cell) const
    {
        const QString text = wm_MarkdownRenderer::escape_text(cell, true);
        return footnotes.active()
                   ? editor_renumber_pasted_footnotes(text, footnotes.labels, footnotes.texts, false)
                   : text;
    }

    // Links as flags, footnote references as placeholders (not in code).
    QString converted(const QString &text) const
    {
        const QString linked = wm_MarkdownUtils::proc_link(text);
        if (!footnotes.active() || kind == CaretKind::code)
            return linked;
        return editor_renumber_pasted_footnotes(linked, footnotes.labels, footnotes.texts, true);
    }

    void set_row(qint64 row, const QStringList &cells)
    {
        for (qint64 c = 0; c < table->col_count(); ++c)
            table->set_cell(row, c, c < cells.size() ? cell_text(cells.at(c)) : QString());
    }

    void close_table()
    {
        if (!out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
            out += QLatin1Char('\n');
        out += QStringLiteral("![tbl:") + table->get_table_text() + QStringLiteral("]\n");
        table.reset();
        kind = CaretKind::none;
    }

    void write_all() { write_lines(0, lines.size()); }

    // Lines [from, to) in turn; the last line closes an open table.
    void write_lines(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i)
            if (!footnotes.skipped.contains(i))
                write(i);
        if (to >= lines.size() && table)
            close_table();
    }

    void write(qsizetype i)
    {
        const QStringView line = lines.at(i);
        const QStringView next = i + 1 < lines.size() ? lines.at(i + 1) : QStringView();
        if (table) {
            QStringList cells;
            if (wm_MarkdownUtils::is_table_header_separator(line.toString()))
                return;
            // The rows past the table bounds stay lines of text.
            if (wm_MarkdownUtils::is_table_row(line.toString(), &cells) &&
                wm_Table::fits(table->row_count() + 1, table->col_count())) {
                table->add_row();
                set_row(table->row_count() - 1, cells);
                // So does a row that would make the table's text unreadable.
                if (table->readable())
                    return;
                table->set_size(table->row_count() - 1, table->col_count());
            }
            close_table();
        } else {
            // A blank line between two numbered items goes, so that they
            // stay one list; the separator before the next item stays.
            if (kind != CaretKind::quote && kind != CaretKind::code && kind != CaretKind::comment && i > 0 &&
                i + 1 < lines.size() && is_blank(line) && wm_MarkdownUtils::is_ordered_list(lines.at(i - 1)) >= 0 &&
                wm_MarkdownUtils::is_ordered_list(next) >= 0) {
                prev_empty = false;
                prev_indent = prev_level = -1;
                return;
            }
            if (!first)
                out += QLatin1Char('\n');
            qint64 cols = 0;
            QStringList headers;
            // (A table's header holds a pipe: other lines are not copied
            // for the test.)
            if (i + 1 < lines.size() && wm_MarkdownUtils::contains_unescaped_pipe(line) &&
                wm_MarkdownUtils::is_table_header(line.toString(), next.toString(), &cols, &headers) &&
                wm_Table::fits(1, cols)) {
                table.emplace();
                table->set_has_row_header(true);
                table->set_size(1, cols);
                set_row(0, headers);
                if (!table->readable()) {
                    table.reset();
                    write_line(line);
                    first = false;
                    return;
                }
                first = false;
                // An empty line after the table is the first of its run: it
                // stays, though one came before the table.
                prev_empty = false;
                return;
            }
        }
        write_line(line);
        first = false;
    }

    // A line in a quote, code or comment block: the first loses the block's
    // prefix (the paragraph has it), later ones get it.
    void write_block_line(QStringView line, const QString &prefix, bool escape)
    {
        const QStringView body = line.startsWith(prefix) ? line.mid(prefix.size()) : line;
        // A table never is a line of a block: it goes in on a line of its
        // own, as it was copied (with a block's prefix it was a table glued
        // to the prefix, which the stored table's cells did not hold).
        if (body.startsWith(QLatin1String("![tbl:"))) {
            out += body;
            return;
        }
        const QString text = converted(escape ? escaped(body.toString()) : body.toString());
        out += first ? text : prefix + text;
    }

    void write_line(QStringView line)
    {
        switch (kind) {
        case CaretKind::quote:
            write_block_line(line, kQuotePrefix, true);
            break;
        case CaretKind::code:
            write_block_line(line, kCodePrefix, false);
            break;
        case CaretKind::comment:
            write_block_line(line, kCommentPrefix, true);
            break;
        default:
            if (write_list_item(line))
                return;
            if (write_numbered_item(line))
                return;
            write_ordinary(line);
            break;
        }
        prev_indent = prev_level = -1;
    }

    // A numbered item of dialect text indented by tabs, at its level among
    // the items around it (a bullet under it nests under it).
    bool write_numbered_item(QStringView line)
    {
        qint64 n = 0;
        while (n < line.size() && line.at(n) == u'\t')
            ++n;
        if (check_escape || wm_MarkdownUtils::is_ordered_list(line) < 0 || dialect_tabs(line, n) < 0)
            return false;
        out.resize(out.size() + tab_level(n), u'\t');
        write_ordinary(line.mid(n));
        return true;
    }

    bool write_list_item(QStringView line)
    {
        // Read in place: most lines are no item, and a copy of each cost
        // more than the test.
        qint64 n = 0;
        while (n < line.size() && (line.at(n) == u'\t' || line.at(n) == u' '))
            ++n;
        const QStringView rest = line.mid(n);
        if (rest.isEmpty())
            return false;
        // A marker ("-", "+", "*" or a bullet) and a space.
        const char16_t marker = rest.front().unicode();
        if (rest.size() < 2 || rest.at(1) != u' ' ||
            (marker != u'-' && marker != u'+' && marker != u'*' && marker != u'\u2022'))
            return false;
        qint64 level = prev_level;
        const qint64 tabs = dialect_tabs(line, n);
        if (tabs >= 0) {
            level = tab_level(tabs);
        } else if (n > prev_indent) {
            level = prev_level + 1;
            if (unit < 0 && prev_level >= 0)
                unit = n - prev_indent;
        } else if (n < prev_indent) {
            level = prev_level - (unit < 1 ? 2 : std::max<qint64>(1, (prev_indent - n) / unit));
        }
        const QString body = converted(escaped(rest.mid(2).toString()));
        out.resize(out.size() + std::max<qint64>(level, 0), u'\t');
        out += QLatin1String("- ");
        out += body;
        // The first line merges into the caret's item: what follows nests
        // relative to that item.
        prev_level = first && kind == CaretKind::ulist ? caret_level : level;
        if (first && kind == CaretKind::ulist && tabs >= 0)
            tab_offset = caret_level;
        prev_indent = n;
        return true;
    }

    void write_ordinary(QStringView line)
    {
        // Most lines of a converted web page go in as they are: they are
        // not copied on their way.
        QString rewritten;
        QStringView text = line;
        // An empty line has nothing to escape or link: asked to escape one,
        // the renderer rendered it (a pasted million of them, a second and a
        // half of the window's thread).
        if (!line.isEmpty() && (check_escape || footnotes.active() || wm_MarkdownUtils::may_hold_link(line))) {
            rewritten = converted(escaped(line.toString()));
            text = rewritten;
        }
        if (remove_extra_empty_line && text.isEmpty() && prev_empty) {
            if (out.endsWith(QLatin1Char('\n')))
                out.chop(1);
        } else {
            out += text;
        }
        prev_empty = text.isEmpty();
    }
};

// A text rewritten in steps (more than this many characters), about this
// many characters of its lines a step, and at most this many lines: rewritten
// at once, a 15 MB text held the window a tenth of a second, and a step of
// 64 K short lines most of a second.
constexpr qsizetype kConvertedInStepsFrom = 256 * 1024;
constexpr qsizetype kConvertedChars = 64 * 1024;
constexpr qsizetype kConvertedLines = 4000;

} // namespace

// The pasted text, its lines (views into it: a string for each line cost
// more than the rewriting of most of them), their footnotes and the writer
// that rewrites them, held together while the lines are rewritten.
struct wm_Editor::PastedLines
{
    PastedLines(QString pasted, bool ended_with_break)
        : text(std::move(pasted)), lines(QStringView(text).split(u'\n')), ended_with_break(ended_with_break)
    {
    }
    PastedLines(const PastedLines &) = delete;
    PastedLines &operator=(const PastedLines &) = delete;
    const QString text;
    const QList<QStringView> lines;
    const bool ended_with_break;
    PastedFootnotes footnotes;
    LineWriter writer{lines, footnotes};
    qsizetype written = 0; // the lines rewritten so far
};

namespace {

bool starts_with_any(QStringView text, std::initializer_list<const char *> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char *p) { return text.startsWith(QLatin1String(p)); });
}

// The length of the marker of the empty list item whose end the selection
// is (a bullet or a number after its indentation, and the blank), else 0.
// Asked only where a blank stands before the selection: it reads no more of
// a sheet still being stored than the caret's paragraph.
qsizetype empty_list_item_marker(const wm_Editor &editor, wm_Range sel)
{
    const wm_TextStorage *s = editor.storage();
    const wm_Range para = s->paragraph_range(sel.location);
    const QString text = s->substring(para);
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == u'\n')
        --end;
    const qsizetype n = sel.location - para.location;
    if (n <= 0 || sel.end() != para.location + end)
        return 0;
    const QString id = editor.get_current_para_id(sel.location);
    if (!id.endsWith(QLatin1String("unorderlist")) && !id.endsWith(QLatin1String("orderedlist")))
        return 0;
    static const QRegularExpression marker(QStringLiteral("^[\\t ]*(?:[-*+\u2022]|[0-9]+\\.) $"));
    return marker.match(QStringView(text).left(n)).hasMatch() ? n : 0;
}

} // namespace

bool wm_Editor::refuse_too_large_text(const QString &text, qint64 bytes)
{
    if (!too_large_text(text, bytes))
        return false;
    // The notice names the bound the text passes: the lines, else the size.
    const bool lines = too_many_lines(text);
    if (auto *d = action_delegate())
        d->editor_show_notification(
            wm_localized(lines ? QStringLiteral("paste_too_many_lines") : QStringLiteral("paste_too_large"))
                .replace(QStringLiteral("%@"), lines ? QLocale().toString(wm_Import::kMaxLines)
                                                     : wm_StringUtils::numberic_gmkb(wm_Import::kMaxFileBytes, 0)));
    return true;
}

bool wm_Editor::too_many_lines(const QString &text) const
{
    // Each paragraph takes some hundreds of bytes however short, and each
    // cell of a table is one: a sheet past the paragraphs an import may
    // bring could not be shown within the memory the app may take. A pasted
    // table of wide rows, one line each, made a paragraph per cell (the
    // pasted text's pipe tables become tables, as Markdown or as text).
    constexpr qsizetype kBound = wm_Import::kMaxLines;
    qsizetype lines = wm_SheetLines::of_source(text, kBound) - 1;
    if (lines > kBound)
        return true;
    // The sheet's own count goes no further than the bound, unless the
    // selection's, taken away from it, must be set against a whole count.
    const wm_Range sel = selected_range();
    lines += wm_SheetLines::of_sheet(m_sheet->content(), sel.length > 0 ? wm_SheetLines::kNoBound : kBound - lines);
    if (lines > kBound && sel.length > 0)
        lines -= wm_SheetLines::of_sheet(storage()->full_string(sel)) - 1;
    return lines > kBound;
}

bool wm_Editor::too_large_text(const QString &text, qint64 bytes) const
{
    // A short text adds no more than typing does: reading the sheet's whole
    // Markdown to weigh each paste would cost every paste into a large sheet.
    // A table's flag is the exception: a kilobyte of it may hold 100,000
    // cells, each a paragraph.
    constexpr qsizetype kWeighedFrom = 32 * 1024;
    if (!m_sheet || (text.size() < kWeighedFrom && !text.contains(QLatin1String("![tbl:"))))
        return false;
    if (too_many_lines(text))
        return true;
    // The server keeps no larger sheet, so neither does the library: a sheet
    // past it would stay on this computer only, and its every save, layout
    // and sync would carry the whole of it.
    constexpr qint64 kBound = wm_Import::kMaxFileBytes;
    if (bytes < 0)
        bytes = wm_StringUtils::utf8_bytes(text);
    if (bytes <= kBound) {
        const wm_Range sel = selected_range();
        bytes += wm_StringUtils::utf8_bytes(m_sheet->content());
        if (bytes > kBound && sel.length > 0)
            bytes -= wm_StringUtils::utf8_bytes(storage()->full_string(sel));
    }
    return bytes > kBound;
}

namespace {
std::atomic<qint64> g_chars_read_on_window_thread{0};
} // namespace

qint64 wm_Editor::pasted_chars_read_on_window_thread()
{
    return g_chars_read_on_window_thread.load();
}

std::shared_ptr<wm_Editor::PastedLines> wm_Editor::read_pasted_lines(const QString &source, bool check_escape)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_chars_read_on_window_thread += source.size();
    QString text = wm_StringUtils::remove_zero_width_char(source);
    // Most text brings no carriage return: one look for it costs less than
    // searching for the pair.
    if (text.contains(QLatin1Char('\r')))
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const bool ended_with_break = text.endsWith(QLatin1Char('\n'));
    if (ended_with_break)
        text.chop(1);
    auto c = std::make_shared<PastedLines>(std::move(text), ended_with_break);
    PastedFootnotes &footnotes = c->footnotes;
    if (check_escape && c->text.contains(QLatin1String("[^")) && c->text.contains(QLatin1String("]:"))) {
        footnotes.collect(c->lines);
        footnotes.drop_unreferenced(c->lines);
        footnotes.normalise_texts();
    }
    // The rewritten text is about as long as the given one: grown line by
    // line it was copied again at every doubling.
    c->writer.out.reserve(c->text.size() + 64);
    return c;
}

void wm_Editor::__insert_text(const QString &source, bool select, bool remove_extra_empty_line, bool check_escape)
{
    if (!m_sheet || refuse_too_large_text(source))
        return;
    insert_read_lines(read_pasted_lines(source, check_escape), select, remove_extra_empty_line, check_escape);
}

void wm_Editor::insert_read_lines(const std::shared_ptr<PastedLines> &c, bool select, bool remove_extra_empty_line,
                                  bool check_escape)
{
    if (!m_sheet)
        return;
    wm_TextStorage *s = storage();
    s->settle_for_input();
    const wm_Range sel = selected_range();
    LineWriter &writer = c->writer;
    writer.remove_extra_empty_line = remove_extra_empty_line;
    writer.check_escape = check_escape;
    writer.kind = caret_kind(get_current_para_id(sel.location));
    if (writer.kind == CaretKind::ulist)
        writer.caret_level = get_current_para_level(sel.location);
    const bool ended_with_break = c->ended_with_break;
    // A long text is rewritten some lines at a time from the event loop (the
    // editor waiting meanwhile), then written as a short one is.
    if (c->text.size() <= kConvertedInStepsFrom) {
        writer.write_all();
        insert_pasted_lines(*c, sel, select, ended_with_break);
        return;
    }
    QPointer<wm_Editor> self(this);
    convert_in_steps(
        [c] {
            qsizetype to = c->written, chars = 0;
            while (to < c->lines.size() && chars < kConvertedChars && to - c->written < kConvertedLines)
                chars += c->lines.at(to++).size() + 1;
            c->writer.write_lines(c->written, to);
            c->written = to;
            return to >= c->lines.size();
        },
        [self, c, sel, select, ended_with_break] {
            if (self)
                self->insert_pasted_lines(*c, sel, select, ended_with_break);
        });
}

void wm_Editor::insert_pasted_lines(PastedLines &c, wm_Range sel, bool select, bool ended_with_break)
{
    wm_TextStorage *s = storage();
    const QList<QStringView> &lines = c.lines;
    const PastedFootnotes &footnotes = c.footnotes;
    const LineWriter &writer = c.writer;
    const bool caret_in_ulist = writer.kind == CaretKind::ulist;
    QString out = std::move(c.writer.out);

    // The first item merges into the item at the caret.
    if (caret_in_ulist && selection_in_single_para()) {
        const qint64 indent = wm_MarkdownUtils::is_unorder_list(out);
        if (indent >= 0)
            out.remove(0, indent + 2);
    }
    // A block pasted into the middle of a paragraph starts its own.
    const bool in_block = writer.kind == CaretKind::quote || writer.kind == CaretKind::code ||
                          writer.kind == CaretKind::comment;
    const bool block_first =
        out.startsWith(QLatin1String("![tbl:")) ||
        (!in_block && starts_with_any(out, {"# ", "## ", "### ", "#### ", "##### ", "###### ", "> ", "`` ", "%% ", "- "}));
    // Into an empty list item a block goes in the item's place: put on a
    // line of its own it left the item standing empty above it.
    const qsizetype empty_marker =
        sel.location > 0 && char_at(sel.location - 1) == u' ' ? empty_list_item_marker(*this, sel) : 0;
    if (empty_marker > 0 && (block_first || wm_MarkdownUtils::is_ordered_list(out) >= 0))
        sel = wm_Range(sel.location - empty_marker, sel.length + empty_marker);
    else if (sel.location > 0 && char_at(sel.location - 1) != u'\n' && block_first)
        out.prepend(QLatin1Char('\n'));
    // A table is a block on lines of its own, as Insert Table puts it: one
    // that ends the pasted text is rendered with the line break after it
    // (the table's last row and the break are one rendering; rendered apart
    // they showed a line fewer than the sheet read back), and given one when
    // text follows on the caret's line.
    const bool table_last = out.mid(out.lastIndexOf(QLatin1Char('\n')) + 1).startsWith(QLatin1String("![tbl:"));
    const bool text_follows = sel.end() < s->length() && char_at(sel.end()) != u'\n';
    // A selection that ends with a line break (a whole table selected ends
    // with its last row's) loses it to the paste: without a break of its
    // own the table would take the next paragraph's as its last row's.
    const bool replaces_break = sel.length > 0 && char_at(sel.end() - 1) == u'\n';
    // Nor has a table pasted at the very end a next line: its last row needs
    // the break, or what is typed after it lands in its last cell.
    const bool at_text_end = sel.end() >= s->length();
    // Pasted before the caret line's own break, a table takes that break
    // as its last row's: left to the line, the break kept no mark of the
    // table, and a table of one cell was then read as a cell left over and
    // became its text.
    const bool takes_line_break = table_last && !ended_with_break && !replaces_break && !at_text_end &&
                                  char_at(sel.end()) == u'\n';
    if (takes_line_break)
        sel = wm_Range(sel.location, sel.length + 1);
    const bool break_after_table =
        table_last && (ended_with_break || text_follows || replaces_break || at_text_end || takes_line_break);
    if (break_after_table)
        out.append(QLatin1Char('\n'));
    for (qsizetype n = 0; n < footnotes.texts.size(); ++n)
        out.replace(editor_pasted_footnote_placeholder(n), editor_footnote_flag_at_index(footnotes.texts, n));

    const CommandStep step(this);
    if (lines.size() > 1) {
        if (sel.location < s->length()) {
            const wm_Range para = current_para_range(sel.location);
            const QString id = get_current_para_id(sel.location);
            if (m_folded_bullets.contains(id))
                unfold_para(id, para, false);
        }
        s->prepare_for_generate_new_para_id();
    }
    // The replaced line break is put back when the text brings none.
    const bool closing_break =
        !break_after_table && (ended_with_break || (sel.length == 1 && char_at(sel.location) == u'\n'));
    // Text that brings its own break into the middle of a list item, quote,
    // code or comment line splits it there, as Return does: the rest stays
    // a line of its kind (an item at its own level), where a bare break made
    // it a plain paragraph. A replaced break joined two paragraphs and is
    // only put back; text that ends a line of its own (a table) already
    // left the rest on its own line.
    QString rest_prefix;
    if (ended_with_break && !break_after_table && !out.endsWith(QLatin1Char('\n')) && selection_in_single_para() &&
        sel.end() < s->length() &&
        char_at(sel.end()) != u'\n' && (sel.length == 0 || char_at(sel.end() - 1) != u'\n')) {
        // (A folded item keeps its hidden items together: its rest is not
        // split off as a new item that would take them.)
        if (caret_in_ulist && !m_folded_bullets.contains(get_current_para_id(sel.location)))
            rest_prefix = QString(int(std::max<qint64>(writer.caret_level, 0)), u'\t') + QStringLiteral("- ");
        else if (writer.kind == CaretKind::quote)
            rest_prefix = kQuotePrefix;
        else if (writer.kind == CaretKind::code)
            rest_prefix = kCodePrefix;
        else if (writer.kind == CaretKind::comment)
            rest_prefix = kCommentPrefix;
    }
    // A long text goes in in slices, and the rest of the step follows its
    // last.
    write_inserted_text(sel, out, [this, sel, closing_break, rest_prefix, select](qsizetype after, qsizetype length,
                                                                                  const PastedLists &lists) {
        wm_TextStorage *s = storage();
        set_selected_range(text_view_will_change_selection({after, 0}, {after, 0}));
        // The closing break belongs to the same undo step as the text.
        if (closing_break && !rest_prefix.isEmpty()) {
            // No closing markup is added to the pasted text on the way.
            const bool was_auto_inserting = m_auto_inserting;
            m_auto_inserting = true;
            split_para(s->paragraph_range(after), QLatin1Char('\n') + rest_prefix, QStringLiteral("UNDO_INSERTTEXT"),
                       1);
            m_auto_inserting = was_auto_inserting;
        } else if (closing_break) {
            s->prepare_for_generate_new_para_id();
            if (change_text(wm_Range(after, 0), QStringLiteral("\n")))
                place_caret(after + 1);
        }
        set_undo_action_name(QStringLiteral("UNDO_INSERTTEXT"));
        if (select) {
            const wm_Range inserted(sel.location, length);
            set_selected_range(text_view_will_change_selection(inserted, inserted));
        }
        // Inserted text is not typed: no closing markup is added to it. The
        // lists it renumbers belong to its step (the command's step ends
        // after them): a step of their own came back only by a second Redo.
        const bool was_auto_inserting = m_auto_inserting;
        m_auto_inserting = true;
        update_and_check(wm_Range(sel.location, length), &lists);
        m_auto_inserting = was_auto_inserting;
    });
}

bool wm_Editor::editor_text_looks_like_markdown(const QString &source)
{
    // Read in place, line by line, and only until the answer is known: a
    // 15 MB paste was copied, cut into a list of a third of a million
    // strings and read to its end, twice, before any of it went in.
    const QStringView text(source);
    // A line and where the next one starts (-1: none); CR LF and a lone CR
    // end a line as LF does.
    const auto line_at = [&text](qsizetype from, qsizetype *next) {
        qsizetype end = from;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end >= text.size())
            *next = -1;
        else
            *next = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? end + 2 : end + 1;
        return text.sliced(from, end - from);
    };
    qsizetype next = 0;
    QStringView raw = line_at(0, &next);
    if (next < 0)
        return false; // a single line
    qint64 counted = 0, double_blanks = 0;
    bool in_fence = false, prev_empty = false;
    for (;;) {
        const QStringView line = raw.trimmed();
        qsizetype after = -1;
        const QStringView following = next >= 0 ? line_at(next, &after) : QStringView();
        const bool empty = line.isEmpty();
        if (empty && prev_empty)
            ++double_blanks;
        prev_empty = empty;
        if (!empty && line.startsWith(QLatin1String("```"))) {
            ++counted;
            in_fence = !in_fence;
        } else if (!empty && !in_fence) {
            const bool block = starts_with_any(line, {"# ", "## ", "### ", "#### ", "##### ", "###### ", "> ", "`` ",
                                                      "%% "}) ||
                               wm_MarkdownUtils::is_unorder_list(line) >= 0 ||
                               wm_MarkdownUtils::is_ordered_list(line) >= 0 || wm_MarkdownUtils::is_separaor(line);
            const bool definition = line.startsWith(QLatin1String("[^")) && line.contains(QLatin1String("]:"));
            const bool inline_object =
                (line.contains(QLatin1String("[")) && line.contains(QLatin1String("](")) ) ||
                (line.contains(QLatin1String("[^")) && line.contains(QLatin1Char(']')));
            // (A header holds a pipe: the others are not copied to be asked.)
            const bool table_header = next >= 0 && line.contains(u'|') &&
                                      wm_MarkdownUtils::is_table_header(line.toString(), following.trimmed().toString(),
                                                                        nullptr, nullptr);
            if (block || definition || inline_object || table_header)
                ++counted;
        }
        if (counted >= 2)
            return true;
        if (next < 0)
            break;
        raw = following;
        next = after;
    }
    return counted == 1 && double_blanks >= 1;
}
