#include "export/wm_import_txt.h"

#include "export/wm_import_markdown.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QFileInfo>
#include <QUrl>

#include <gumbo.h>

#include <optional>

namespace {

bool blank_line(const QString &s) { return import_markdown_trim(s).isEmpty(); }

QString trim_quotes(QString s)
{
    while (s.startsWith(QLatin1Char('"')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('"')))
        s.chop(1);
    return s;
}

QString attribute(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

bool is_size_tag(const QString &s)
{
    return s == QLatin1String("small") || s == QLatin1String("medium") || s == QLatin1String("medium+") ||
           s == QLatin1String("large");
}

// Runs fn over the body element of an HTML text parsed as a document.
template <typename F> void with_body(const QString &html, F &&fn)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    if (!output)
        return;
    const GumboNode *root = output->root;
    if (root && root->type == GUMBO_NODE_ELEMENT) {
        const GumboVector &children = root->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
                fn(child);
                break;
            }
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

} // namespace

// ---- notes ----

bool wm_ImportTXT::parse_txt_footnote_definition(const QString &line, qint64 *number, QString *text)
{
    *number = -1;
    *text = QStringLiteral("");
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    qsizetype i = 1;
    while (i < line.size() && line.at(i).isDigit() && line.at(i).unicode() < 128)
        ++i;
    if (i == 1 || i >= line.size() || line.at(i) != QLatin1Char(']'))
        return false;
    const qsizetype close = i;
    if (close + 1 < line.size() && line.at(close + 1) != QLatin1Char(' ') && line.at(close + 1) != QLatin1Char('\t'))
        return false;
    bool ok = false;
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

bool wm_ImportTXT::line_contains_txt_footnote_ref(const QString &line, const QString &number)
{
    for (qsizetype i = line.indexOf(QLatin1Char('[')); i >= 0; i = line.indexOf(QLatin1Char('['), i + 1)) {
        qsizetype end = 0;
        if (reference_at(line, i, &end) == number)
            return true;
    }
    return false;
}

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
    return escape(text, false);
}

void wm_ImportTXT::append_txt_footnote_text(qsizetype index, const QString &line_text)
{
    if (index < 0 || index >= m_footnote_texts.size())
        return;
    QString &t = m_footnote_texts[index];
    if (!t.isEmpty())
        t += QLatin1Char('\n');
    t += line_text;
}

QString wm_ImportTXT::make_txt_footnote_flag(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

bool wm_ImportTXT::try_collect_txt_footnote_block(const QStringList &lines, qsizetype start, bool dry_run)
{
    qint64 expected = 1;
    bool found = false;
    for (qsizetype i = start; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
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
        if ((k == 0 || blank_line(lines.at(k - 1))) && parse_txt_footnote_definition(lines.at(k), &number, &text) &&
            try_collect_txt_footnote_block(lines, k, true) && has_txt_footnote_ref_before(lines, k))
            start = k;
    }
    if (start < 0)
        return;
    if (start > 0)
        m_footnote_skip_lines.insert(start - 1);
    try_collect_txt_footnote_block(lines, start, false);
}

QString wm_ImportTXT::replace_txt_footnote_refs(const QString &text, bool skip_markdown)
{
    if (m_footnote_ids.isEmpty() || text.isEmpty())
        return escape(text, skip_markdown);
    QString out, pending;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = 0;
        const QString number = text.at(i) == QLatin1Char('[') ? reference_at(text, i, &end) : QString();
        const qsizetype at = number.isEmpty() ? -1 : find_txt_footnote_index(number);
        if (at >= 0) {
            out += escape(pending, skip_markdown);
            pending.clear();
            out += make_txt_footnote_flag(m_footnote_texts.at(at));
            i = end;
            continue;
        }
        pending += text.at(i);
        ++i;
    }
    out += escape(pending, skip_markdown);
    return out;
}

// ---- HTML ----

QString wm_ImportTXT::_process_html_text(const QString &html)
{
    const bool saved = m_in_a;
    m_in_a = false;
    QString result;
    with_body(QStringLiteral("<body>%1</body>").arg(html), [&](const GumboNode *body) { _process_html_node(body, result); });
    m_in_a = saved;
    return result;
}

void wm_ImportTXT::_process_html_node(const GumboNode *node, QString &result)
{
    if (!node || node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement &e = node->v.element;
    const bool is_a = e.tag == GUMBO_TAG_A;
    if (is_a) {
        m_in_a = true;
        m_a_href = trim_quotes(attribute(e, "href"));
        m_a_title = trim_quotes(attribute(e, "title"));
    } else if (e.tag == GUMBO_TAG_IMG) {
        const QString src = trim_quotes(attribute(e, "src"));
        const QString showing = attribute(e, "showingsize");
        const QString setting = wm_Options::shared_options()->show_image_size();
        QString field;
        if (src.startsWith(QLatin1String("file:///"))) {
            const QString path = QUrl(src).toLocalFile();
            if (!path.isEmpty() && QFileInfo(path).isFile())
                field = store_image_file(path, is_size_tag(showing) ? showing : setting);
        } else if (src.startsWith(QLatin1String("https://")) || src.startsWith(QLatin1String("http://"))) {
            field = store_remote_image(src, setting);
        }
        if (!field.isEmpty())
            result += QStringLiteral("![img:") + field + QLatin1Char(']');
    }
    for (unsigned i = 0; i < e.children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(e.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT) {
            _process_html_node(child, result);
        } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
            QString text = QString::fromUtf8(child->v.text.text);
            text.remove(QLatin1Char('\n'));
            text.remove(QLatin1Char('\t'));
            text.remove(QLatin1Char('\r'));
            text = wm_StringUtils::remove_zero_width_char(text);
            if (text.isEmpty())
                continue;
            result += m_in_a ? link_flag(text, m_a_href, m_a_title) : text;
        }
    }
    if (is_a)
        m_in_a = false;
}

// ---- conversion ----

bool wm_ImportTXT::_do_import(const QString &text)
{
    const QStringList lines = import_split_lines(text);
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_skip_lines.clear();
    QString out;
    if (!lines.isEmpty() && lines.first() == outline_marker_line()) {
        import_outline(lines, out);
    } else {
        QStringList to_escape = lines;
        for (const QString &line : lines) {
            QStringList cells;
            if (wm_MarkdownUtils::is_table_row(line, &cells))
                prefill_escapes(cells, true);
        }
        prefill_escapes(to_escape, false);
        collect_txt_footnotes(lines);
        import_lines(lines, out);
    }
    if (!out.isEmpty())
        m_contents << out;
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_skip_lines.clear();
    return true;
}

void wm_ImportTXT::import_lines(const QStringList &lines, QString &out)
{
    wm_ImportTable table;
    const auto convert = [this](const QString &cell) { return replace_txt_footnote_refs(cell, true); };
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (m_footnote_skip_lines.contains(i))
            continue;
        const QString &line = lines.at(i);
        if (table.feed(line, i + 1 < n ? lines.at(i + 1) : QString(), convert, out) == wm_ImportTable::Line::Taken)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += replace_txt_footnote_refs(line, false);
    }
    table.close(out);
}

void wm_ImportTXT::import_outline(const QStringList &lines, QString &out)
{
    qint64 level = -1;
    for (const QString &line : lines) {
        if (line.startsWith(outline_marker_line())) {
            level = -1;
            continue;
        }
        if (line == QLatin1String("---")) {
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
        if (line.isEmpty())
            continue;
        const bool broke = !out.isEmpty();
        if (broke)
            out += QLatin1Char('\n');
        qint64 count = 0;
        const QString rest = wm_MarkdownUtils::string_by_trimming_leading_characters_inset(u"\t ", 0, line, &count);
        count = line.size() - rest.size();
        if (count > level + 1)
            count = level + 1;
        const bool item = rest.startsWith(QLatin1Char('-'));
        const QString prefix = item ? QString(count, QLatin1Char('\t')) : QString();
        bool level_reset = false;
        if (rest.contains(QLatin1String("<a")) || rest.contains(QLatin1String("<img"))) {
            if (rest.startsWith(QLatin1String("<img"))) {
                if (broke)
                    out.chop(1); // the image joins the line before
            } else if (rest.startsWith(QLatin1String("<a"))) {
                level_reset = true;
            }
            QString converted;
            const bool saved = m_in_a;
            m_in_a = false;
            with_body(rest, [&](const GumboNode *body) { _process_html_node(body, converted); });
            m_in_a = saved;
            out += prefix + converted;
        } else {
            out += prefix + rest;
        }
        level = item && !level_reset ? count : -1;
    }
}
