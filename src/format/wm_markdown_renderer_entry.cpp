// Entry points of the renderer per kind of text view, Markdown of displayed
// text, and the text services on sheet Markdown.
#include "format/wm_markdown_renderer.h"
#include "format/wm_full_string_writer.h"

#include <QFont>

#include <algorithm>
#include <utility>

wm_AttributedString wm_MarkdownRenderer::generate_content(const QString &text, wm_Range auto_insert_range,
                                                          const QString &first_para_id,
                                                          const QString &second_para_id,
                                                          const QString &last_para_id,
                                                          const QString &prior_para_text, double level_indent)
{
    return generate_content(text, auto_insert_range, first_para_id, second_para_id, last_para_id, QString(), 0,
                            false, prior_para_text, level_indent, true, false, false, false);
}

wm_AttributedString wm_MarkdownRenderer::generate_content_keeping_ids(const QString &text, wm_Range auto_insert_range,
                                                                      const QStringList &line_ids,
                                                                      const QString &prior_para_text,
                                                                      double level_indent)
{
    m_line_ids = &line_ids;
    wm_AttributedString out = generate_content(text, auto_insert_range, QString(), QString(), QString(), QString(), 0,
                                               false, prior_para_text, level_indent, true, false, false, false);
    m_line_ids = nullptr;
    return out;
}

wm_AttributedString wm_MarkdownRenderer::generate_content_leaving_rows(const QString &text,
                                                                       const QString &prior_para_text,
                                                                       double level_indent, qsizetype first_chars,
                                                                       RowsLeft &left)
{
    left = RowsLeft();
    m_rows_left = &left;
    m_rows_left_after = std::max<qsizetype>(1, first_chars);
    wm_AttributedString out = generate_content(text, wm_Range::none(), QString(), QString(), QString(),
                                               prior_para_text, level_indent);
    m_rows_left = nullptr;
    return out;
}

wm_AttributedString wm_MarkdownRenderer::generate_chat_content(const QString &text)
{
    return generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 0, false, QString(),
                            20.0, true, true, true, false);
}

namespace {

// Rewrites every run of out that holds key with fn's value (invalid removes it).
void rewrite_attribute(wm_AttributedString &out, quint16 key, const std::function<QVariant(const QVariant &)> &fn)
{
    wm_AttributedString result;
    for (const auto &run : out.runs()) {
        wm_Attributes a = run.attrs;
        QVariant v = a.value(key);
        if (v.isValid())
            a.set(key, fn(v));
        result.append(out.string().mid(run.start, run.length), a);
    }
    out = result;
}

} // namespace

wm_AttributedString wm_MarkdownRenderer::generate_table_content(const QString &text, bool in_header,
                                                                const std::optional<wm_ParagraphStyle> &para_style,
                                                                const QString &para_id)
{
    // The paragraph's id up to its first "_".
    const QVariant id = para_id.left(para_id.indexOf(u'_')) + QStringLiteral("_table");
    return generate_table_cell(text, in_header,
                               para_style ? wm_Attributes{{WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(*para_style)},
                                                          {WM_ATTR_PARA_ID, id}}
                                          : wm_Attributes{{WM_ATTR_PARA_ID, id}});
}

wm_AttributedString wm_MarkdownRenderer::generate_table_cell(const QString &text, bool in_header,
                                                             const wm_Attributes &over)
{
    const wm_AttributedString looks = generate_table_cell_looks(text, in_header);
    wm_AttributedString out;
    out.reserve(looks.length(), looks.runs().size());
    const QStringView chars(looks.string());
    for (const auto &run : looks.runs())
        out.append(chars.mid(run.start, run.length), run.attrs.merged(over));
    return out;
}

wm_AttributedString wm_MarkdownRenderer::generate_table_cell_looks(const QString &text, bool in_header)
{
    // A cell's links show as links, clickable as anywhere else; a cell held
    // only as text would show the raw flag a link is written as. Its other
    // objects stay text: no picture, footnote or AI answer is laid out
    // inside a cell.
    m_links_in_cell = true;
    const wm_AttributedString rendered =
        generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), m_cell_object_font_size,
                         false, QString(), 0.0, false, false, true, true);
    m_links_in_cell = false;
    wm_AttributedString out;
    out.reserve(rendered.length(), rendered.runs().size());
    const QStringView chars(rendered.string());
    auto &looks = m_cell_looks[in_header];
    for (const auto &run : rendered.runs()) {
        // A run's look in a cell hangs only on the renderer's dictionary
        // under the line's para id, met in cell after cell: made once
        // (profiled: remaking it per run was most of a large table's
        // rendering).
        const void *shared = run.attrs.identity_under(WM_ATTR_PARA_ID);
        const bool kept = shared != run.attrs.identity();
        auto known = kept ? looks.constFind(shared) : looks.constEnd();
        if (known == looks.constEnd()) {
            wm_Attributes look = cell_look(run.attrs, in_header);
            if (!kept) {
                out.append(chars.mid(run.start, run.length), std::move(look));
                continue;
            }
            if (looks.size() >= qsizetype(kMaxInlineStates))
                looks.clear();
            known = looks.insert(shared, {run.attrs, std::move(look)});
        }
        out.append(chars.mid(run.start, run.length), known->look);
    }
    return out;
}

wm_Attributes wm_MarkdownRenderer::cell_look(const wm_Attributes &attrs, bool in_header) const
{
    // A cell of the header shows in one font; other cells keep theirs at the
    // table's size.
    wm_Attributes look = attrs;
    look.remove(WM_ATTR_PARA_ID);
    look.remove(WM_ATTR_PARAGRAPH_STYLE);
    if (const QVariant *font = look.find(WM_ATTR_FONT)) {
        if (in_header) {
            look.set(WM_ATTR_FONT, QVariant::fromValue(font_with_family(m_font_name, m_font_size_table, true, false)));
        } else {
            QFont f = font->value<QFont>();
            f.setPixelSize(qMax(1, qRound(m_font_size_table)));
            look.set(WM_ATTR_FONT, QVariant::fromValue(f));
        }
    }
    return look;
}

wm_AttributedString wm_MarkdownRenderer::generate_content(const QString &text, const std::optional<QFont> &with_font,
                                                          const wm_ParagraphStyle &para_style,
                                                          const QString &force_image_size, bool use_chat_attr,
                                                          bool ignore_attachments, bool ignore_tables)
{
    wm_AttributedString out = generate_content(text, wm_Range::none(), QString(), QString(), QString(),
                                               force_image_size, 0, false, QString(), 0.0, false, use_chat_attr,
                                               ignore_attachments, ignore_tables);
    const QVariant style = QVariant::fromValue(para_style);
    rewrite_attribute(out, WM_ATTR_PARAGRAPH_STYLE, [&](const QVariant &) { return style; });
    if (with_font) {
        const QVariant font = QVariant::fromValue(*with_font);
        rewrite_attribute(out, WM_ATTR_FONT, [&](const QVariant &) { return font; });
    }
    return out;
}

wm_AttributedString wm_MarkdownRenderer::generate_single_para_content(const QString &text, double font_size,
                                                                      const QString &para_id)
{
    wm_AttributedString out = generate_content(text, wm_Range::none(), para_id, QString(), QString(),
                                               QStringLiteral("tag"), font_size, true, QString(), 40.0, false, false,
                                               false, false);
    out.remove_attribute(WM_ATTR_PARAGRAPH_STYLE, wm_Range(0, out.length()));
    rewrite_attribute(out, WM_ATTR_FONT, [&](const QVariant &v) {
        QFont f = v.value<QFont>();
        f.setPixelSize(qMax(1, qRound(font_size)));
        return QVariant::fromValue(f);
    });
    return out;
}

// ---- Markdown of displayed text ---------------------------------------------

QString wm_MarkdownRenderer::full_string(const wm_AttributedString &text)
{
    return full_string(text, wm_Range(0, text.length()));
}

QString wm_MarkdownRenderer::full_string(const wm_AttributedString &text, wm_Range range)
{
    wm_FullStringWriter writer(range.length);
    text.for_each_run(range, [&](wm_Range r, const wm_Attributes &a) {
        writer.append(QStringView(text.string()).mid(r.location, r.length), a);
    });
    return writer.take();
}

void wm_FullStringWriter::append(QStringView chars, const wm_Attributes &a)
{
    append(chars, a.value(WM_ATTR_ATTACHMENT), a.value(wm_MarkdownRenderer::keys().text_table));
}

void wm_FullStringWriter::append(QStringView chars, const QVariant &att, const QVariant &table)
{
    // A table's cells, links in them included, are written once, as its
    // flag: a cell's link is written in the table's text.
    if (table.isValid()) {
        if (table != m_last_table)
            m_out += QStringLiteral("![tbl:") + wm_MarkdownRenderer::table_text_of(table) + QStringLiteral("]\n");
        m_last_table = table;
        return;
    }
    if (m_last_table.isValid())
        m_last_table = QVariant();
    if (att.isValid()) {
        if (auto obj = att.value<wm_TextAttachmentPtr>()) {
            // Equal neighbours share one run: one flag per character.
            const QString flag = obj->get_text();
            for (qsizetype i = 0; i < chars.size(); ++i)
                m_out += flag;
            return;
        }
    }
    m_out += chars;
}

// ---- escaping -----------------------------------------------------------------

namespace {

// Whether text holds "++" or "::", the only markup escaped when Markdown is
// left alone. One pass for both (profiled: two substring searches per line
// and per piece were a sixteenth of pasting a megabyte of Markdown).
bool has_escaped_pair(QStringView text)
{
    const char16_t *c = text.utf16();
    for (qsizetype i = 1, n = text.size(); i < n; ++i)
        if ((c[i] == u':' || c[i] == u'+') && c[i - 1] == c[i])
            return true;
    return false;
}

// A long line is read in pieces of about this many characters, each ended
// after a blank that no run, code span or address takes in (the reading of
// what follows starts afresh there): read whole, its every mark made a
// record, and a line of two megabytes of marks took over a hundred
// megabytes more for the reading.
constexpr qsizetype kEscapePiece = 64 * 1024;
// A piece with no such blank (a run left open, a line without blanks)
// grows up to this length; past it the rest is read as the display reads
// it, bound and all: read whole, every mark of it takes a record.
constexpr qsizetype kLongestEscapePiece = 4 * 1024 * 1024;

// Appends the escaped text of shown's first end characters to out.
void append_escaped(const wm_AttributedString &shown, qsizetype end, bool skip_markdown, QString &out)
{
    // Neighbouring pieces of text are escaped together: a run such as "~~~"
    // the rendering cut in two would otherwise be escaped as two runs.
    qsizetype text_from = -1, text_to = -1;
    const auto flush_text = [&] {
        if (text_from < 0)
            return;
        const QStringView piece = QStringView(shown.string()).mid(text_from, text_to - text_from);
        // Leaving Markdown alone, text without "++" or "::" has nothing to
        // escape: it goes in as it is, uncopied.
        if (skip_markdown && !has_escaped_pair(piece))
            out += piece;
        else
            out += wm_MarkdownRenderer::__do_escape_text(piece.toString(), skip_markdown);
        text_from = -1;
    };
    shown.for_each_attribute(WM_ATTR_TYPE, wm_Range(0, end), [&](const QVariant &type, wm_Range r) {
        const QString t = type.toString();
        if (t == QLatin1String("url") || t == QLatin1String("code") || t == QLatin1String("codeflag")) {
            flush_text();
            const QStringView run = QStringView(shown.string()).mid(r.location, r.length);
            if (t == QLatin1String("url") &&
                wm_MarkdownUtils::url_ends_at_pair(shown.string(), r.location + r.length)) {
                // An address that ends at a pair ("http://x.y/::"): the
                // pair's escape would stand inside the address (which reads
                // a backslash as a character) and grow it by a backslash at
                // every round. The address goes as text instead.
                out += wm_MarkdownUtils::address_as_text(
                    wm_MarkdownRenderer::__do_escape_text(run.toString(), skip_markdown));
                return;
            }
            out += run;
            return;
        }
        if (text_from < 0)
            text_from = r.location;
        text_to = r.location + r.length;
    });
    flush_text();
}

// Where the reading of the rest of shown's line may start afresh: after its
// last blank inside no run or code span (an address ends at a blank), or
// 0 when there is none. What follows such a blank is read there as the
// whole line reads it, and nothing read before it reaches past it.
qsizetype fresh_start(const wm_AttributedString &shown)
{
    const QString &chars = shown.string();
    for (qsizetype i = chars.size() - 1; i > 0; --i)
        if (chars.at(i) == u' ' && !shown.attributes_at(i).contains(WM_ATTR_FLAG))
            return i + 1;
    return 0;
}

} // namespace

QString wm_MarkdownRenderer::escape_text(const QString &text, bool skip_markdown)
{
    // Leaving Markdown alone only "++" and "::" are escaped: a line without
    // them comes back as it is, without rendering it (a pasted megabyte
    // rendered every line once more here).
    if (skip_markdown && !text.isEmpty() && !has_escaped_pair(text))
        return text;
    // Every mark is read, the display's bound lifted: past it the addresses
    // and code spans of a long line were escaped as text, stored otherwise
    // than the same ones before the bound.
    wm_MarkdownRenderer *r = shared_renderer();
    const bool was_reading_every_mark = std::exchange(r->m_reads_every_mark, true);
    // One line (no code line, whose marks are text) is read in pieces.
    const bool in_pieces = text.size() > kEscapePiece && !text.contains(u'\n') &&
                           !text.startsWith(QLatin1String("`` "));
    QString out;
    out.reserve(text.size() + 16);
    qsizetype from = 0;
    qsizetype length = in_pieces ? kEscapePiece : text.size();
    while (true) {
        const QStringView rest = QStringView(text).mid(from);
        if (from > 0 && skip_markdown && !has_escaped_pair(rest)) {
            out += rest;
            break;
        }
        length = std::min(length, rest.size());
        const bool last = length == rest.size();
        // After the first piece the line's marker (a heading's, an item's)
        // is behind: the pieces are read as the text after it.
        const wm_AttributedString shown =
            r->generate_content(from == 0 && last ? text : rest.left(length).toString(), wm_Range::none(), QString(),
                                QString(), QString(), QString(), 0, false, QString(), 20.0, from == 0, true, true,
                                true);
        const qsizetype cut = last || shown.length() != length ? 0 : fresh_start(shown);
        if (last || cut > 0) {
            append_escaped(shown, last ? shown.length() : cut, skip_markdown, out);
            if (last)
                break;
            from += cut;
            length = kEscapePiece;
        } else if (length < kLongestEscapePiece) {
            length *= 2;
        } else {
            r->m_reads_every_mark = false;
            length = rest.size();
        }
    }
    r->m_reads_every_mark = was_reading_every_mark;
    return out;
}

QString wm_MarkdownRenderer::__do_escape_text(const QString &text, bool skip_markdown)
{
    // One pass writes what replacing each in turn wrote (the backslash
    // doubled first, then a backslash before each mark character and
    // tilde, and before each pair "++" and "::"), except in runs of three or
    // more (below): a pasted page escapes word by word, and seven passes
    // took over twice as long (profiled).
    const qsizetype n = text.size();
    const auto escapes = [skip_markdown](QChar c) {
        return c == u'+' || c == u':' ||
               (!skip_markdown && (c == u'\\' || c == u'_' || c == u'*' || c == u'`' || c == u'~'));
    };
    if (std::none_of(text.cbegin(), text.cend(), escapes))
        return text;
    QString out;
    out.reserve(n + 8);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!skip_markdown && (c == u'\\' || c == u'_' || c == u'*' || c == u'`' || c == u'~')) {
            // Every tilde, not only pairs: a tilde of text next to a strike
            // mark written after it ("a~" then "~~b~~") pairs with the mark.
            out += u'\\';
            out += c;
        } else if (c == u'+' || c == u':') {
            qsizetype run = 1;
            while (i + run < n && text.at(i + run) == c)
                ++run;
            if (run == 1) {
                out += c;
            } else if (run == 2) {
                out += u'\\';
                out += c;
                out += c;
            } else {
                // A backslash makes only the next character text, so a run
                // of three escaped pair by pair ("\~~~") still opens a mark
                // with its last two: in a longer run every character stands
                // escaped.
                for (qsizetype k = 0; k < run; ++k) {
                    out += u'\\';
                    out += c;
                }
            }
            i += run - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- image keys -----------------------------------------------------------------

QString wm_MarkdownRenderer::replace_image_keys(const QString &text, const QString &old_key, const QString &new_key)
{
    if (text.isEmpty() || old_key.isEmpty())
        return text.isNull() ? QStringLiteral("") : text;
    return __replace_image_keys_in_text(text, old_key, new_key.isNull() ? QStringLiteral("") : new_key, true);
}

QString wm_MarkdownRenderer::__replace_image_keys_in_text(const QString &text, const QString &old_key,
                                                          const QString &new_key, bool replace_footnotes)
{
    if (text.size() < 6)
        return text;
    QString out;
    qsizetype mark = 0, pos = 0;
    qsizetype close = -2; // cached index of the next "]" (-1: none left)
    bool changed = false;
    while (text.size() - pos >= 6) {
        const QStringView six = QStringView(text).mid(pos, 6);
        const bool image = six == u"![img:";
        const bool footnote = !image && replace_footnotes && six == u"![fnt:";
        if (!image && !footnote) {
            ++pos;
            continue;
        }
        if (close != -1 && close < pos + 6)
            close = text.indexOf(u']', pos + 6);
        if (close < 0) {
            ++pos;
            continue;
        }
        const QString field = text.mid(pos + 6, close - pos - 6);
        const QString rewritten = image ? __replace_image_key_in_image_flag(field, old_key, new_key)
                                        : __replace_image_keys_in_footnote_flag(field, old_key, new_key);
        if (rewritten != field) {
            out += QStringView(text).mid(mark, pos - mark);
            out += six;
            out += rewritten;
            out += u']';
            mark = close + 1;
            changed = true;
        }
        pos = close + 1;
    }
    if (!changed)
        return text;
    out += QStringView(text).mid(mark);
    return out;
}

QString wm_MarkdownRenderer::__replace_image_key_in_image_flag(const QString &field, const QString &old_key,
                                                               const QString &new_key)
{
    const qsizetype q = field.indexOf(u'?');
    const QStringView key = q < 0 ? QStringView(field) : QStringView(field).left(q);
    if (key != old_key)
        return field;
    return q < 0 ? new_key : new_key + field.mid(q);
}

QString wm_MarkdownRenderer::__replace_image_keys_in_footnote_flag(const QString &field, const QString &old_key,
                                                                   const QString &new_key)
{
    bool found = false;
    const QString inner = decode_footnote_text(field, &found);
    if (!found)
        return field;
    const QString replaced = __replace_image_keys_in_text(inner, old_key, new_key, false);
    return replaced == inner ? field : encode_footnote_text(replaced);
}
