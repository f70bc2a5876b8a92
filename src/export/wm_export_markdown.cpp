#include "export/wm_export_markdown.h"

#include "library/wm_attachments.h"
#include "platform/wm_user_files.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void indent(QString &out, qint64 level, QLatin1String unit)
{
    for (qint64 i = 0; i < level; ++i)
        out += unit;
}

bool trimmed_empty(QStringView text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

// ---- helpers ----

void wm_ExportMarkdown::append_escaped(QString &out, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        // Brackets too: a "[" or "]" beside a link would otherwise be read
        // as part of it, or make a link of text that only looks like one.
        case '\\': case '<': case '>': case '_': case '*': case '`': case '|': case '~': case '[': case ']':
            out.append(text.mid(from, i - from));
            out += QLatin1Char('\\');
            from = i;
            break;
        default:
            break;
        }
    }
    out.append(text.mid(from));
}

QString wm_ExportMarkdown::escape_text(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    return out;
}

QString wm_ExportMarkdown::link_url(const QString &url)
{
    // A backslash or a quote in an address is escaped: readers take the
    // first as an escape and end the address at the second.
    QString out = link_destination(url);
    if (out.startsWith(QLatin1Char('<')))
        return out;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        const QChar c = out.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('\''))
            out.insert(i, QLatin1Char('\\'));
    }
    return out;
}

QString wm_ExportMarkdown::link_destination(const QString &url)
{
    bool bracket = false;
    for (QChar c : url) {
        if (c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('<') ||
            c == QLatin1Char('>')) {
            bracket = true;
            break;
        }
    }
    if (!bracket)
        return url;
    QString out = QStringLiteral("<");
    for (QChar c : url) {
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // A line break cannot stand in a destination at all.
        out += (c == QLatin1Char('\n') || c == QLatin1Char('\r')) ? QChar(u' ') : c;
    }
    out += QLatin1Char('>');
    return out;
}

QString wm_ExportMarkdown::link_title(const QString &title)
{
    QString out = QStringLiteral("\"");
    for (QChar c : title) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

void wm_ExportMarkdown::join(const QString &prior_para_type, QLatin1String type)
{
    if (prior_para_type == type && m_out->endsWith(QLatin1String("\n\n")))
        m_out->chop(1);
}

// ---- frame ----

bool wm_ExportMarkdown::_export_start(const QString &target)
{
    m_output.clear();
    m_output.reserve(4096);
    m_footnotes_output.clear();
    m_out = &m_output;
    m_target_dir = target.isEmpty() ? QString() : wm_FilePathUtils::add_path_char(QFileInfo(target).absolutePath());
    m_in_codeblock = false;
    m_footnote_index = 0;
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_footnote = false;
    return true;
}

void wm_ExportMarkdown::_export_end(const QString &target)
{
    __append_footnotes();
    if (!target.isEmpty())
        save_file(target, m_output.toUtf8());
}

void wm_ExportMarkdown::__append_footnotes()
{
    if (m_footnotes_output.isEmpty())
        return;
    if (!m_output.isEmpty() && !m_output.endsWith(QLatin1String("\n\n")))
        m_output += QLatin1String("\n\n");
    m_output += m_footnotes_output;
    m_footnotes_output.clear();
}

void wm_ExportMarkdown::_para_start(QStringView, const QString &para_type, qint64, qint64, const QString &, qint64)
{
    // Code lines are written as they stand.
    m_in_codeblock = para_type == QLatin1String("codeblock");
}

void wm_ExportMarkdown::_para_end(QStringView para_text, const QString &para_type)
{
    if (para_type == QLatin1String("commentblock"))
        return;
    if (!trimmed_empty(para_text))
        *m_out += QLatin1String("\n\n");
    else if (!m_out->isEmpty() && !m_out->endsWith(QLatin1Char('\n')))
        *m_out += QLatin1String("\n\n"); // a prefix or blanks stand on the line: end it
    else if (_should_keep_empty_lines())
        *m_out += QLatin1Char('\n');
}

void wm_ExportMarkdown::_process_para_heading_with_level(qint64 level)
{
    indent(*m_out, level, QLatin1String("#"));
    *m_out += QLatin1Char(' ');
}

void wm_ExportMarkdown::_process_para_quote(const QString &prior_para_type)
{
    join(prior_para_type, QLatin1String("quote"));
    *m_out += QLatin1String("> ");
}

void wm_ExportMarkdown::_process_para_codeblock(const QString &prior_para_type)
{
    join(prior_para_type, QLatin1String("codeblock"));
    *m_out += QLatin1String("    ");
}

void wm_ExportMarkdown::_process_para_list_with_level(qint64 level, const QString &prior_para_type)
{
    join(prior_para_type, QLatin1String("list"));
    indent(*m_out, level, QLatin1String("    "));
    *m_out += QLatin1String("- ");
}

void wm_ExportMarkdown::_process_para_ordered_list_with_level(qint64 level, qint64 number,
                                                              const QString &prior_para_type)
{
    join(prior_para_type, QLatin1String("orderedlist"));
    indent(*m_out, level, QLatin1String("    "));
    *m_out += QString::number(number);
    *m_out += QLatin1String(". ");
}

void wm_ExportMarkdown::_process_para_sep_with_prior_para_type(const QString &) { *m_out += QLatin1String("----"); }

void wm_ExportMarkdown::_process_para_normal_with_prior_para_type(const QString &, QStringView para_text,
                                                                  QStringView, const QString &, bool, bool, bool)
{
    if (para_text.startsWith(QLatin1Char('#')) || para_text.startsWith(QLatin1String("\\#")))
        *m_out += QLatin1Char('\\');
}

void wm_ExportMarkdown::_export_para_text(QStringView text, const QString &, qint64, const wm_ExportMarks &m)
{
    if (m.comment)
        return;
    QString &out = *m_out;
    if (m.del)
        out += QLatin1String("~~");
    // Marked text keeps its mark as the highlight most Markdown readers know.
    const bool mark = m.marked && !m.code && !m_in_codeblock;
    if (mark)
        out += QLatin1String("==");
    if (m.code) {
        out += QLatin1Char('`');
    } else {
        if (m.bold)
            out += QLatin1String("**");
        if (m.italic)
            out += QLatin1Char('*');
    }
    if (m.code || m_in_codeblock) {
        append_code(text);
    } else if (m.url) {
        // An address takes no "]" it did not open: in "[https://x.org]" the
        // bracket closes the text around the address and stays out of the link.
        qsizetype end = text.size();
        while (end > 1 && text[end - 1] == QLatin1Char(']') &&
               text.left(end).count(QLatin1Char('[')) < text.left(end).count(QLatin1Char(']')))
            --end;
        const QString t = text.left(end).toString();
        const QString target =
            t.contains(QLatin1Char('@')) && !t.contains(QLatin1String("://")) ? QStringLiteral("mailto:") + t : t;
        out += QLatin1Char('[');
        append_escaped(out, t);
        out += QLatin1String("](");
        out += link_url(target);
        out += QLatin1Char(')');
        append_escaped(out, text.mid(end));
    } else {
        append_escaped(out, text);
    }
    if (m.code) {
        out += QLatin1Char('`');
    } else {
        if (m.italic)
            out += QLatin1Char('*');
        if (m.bold)
            out += QLatin1String("**");
    }
    if (mark)
        out += QLatin1String("==");
    if (m.del)
        out += QLatin1String("~~");
}

void wm_ExportMarkdown::_export_link(const QString &text, const QString &url, const QString &title)
{
    QString &out = *m_out;
    out += QLatin1Char('[');
    append_escaped(out, text);
    out += QLatin1String("](");
    out += url.isEmpty() ? QStringLiteral("#") : link_url(url);
    if (!title.isEmpty()) {
        out += QLatin1Char(' ');
        out += link_title(title);
    }
    out += QLatin1Char(')');
}

void wm_ExportMarkdown::_export_image(const QString &key, const QString &original_name, bool, bool, bool,
                                      const QString &, qint64, const QString &)
{
    *m_out += image_markdown(key, original_name);
}

QString wm_ExportMarkdown::image_markdown(const QString &key, const QString &original_name)
{
    const QString file = wm_Attachments::shared_attachments()->get_attachment_file(key, true);
    if (file.isEmpty() || m_target_dir.isEmpty())
        return QString();
    // Every showing of a picture is copied under the name it is shown with,
    // so a picture shown under two names gives two files, and a name taken
    // already (by this export or another file) is numbered.
    QString base = QFileInfo(original_name).fileName();
    if (base.isEmpty())
        base = wm_GUID::create_guid();
    base.replace(QLatin1Char(' '), QLatin1Char('_'));
    QString dest = m_target_dir + wm_FilePathUtils::get_valid_filename(base);
    if (QFileInfo::exists(dest)) {
        const QFileInfo info(dest);
        const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
        const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        for (qint64 n = 1;; ++n) {
            dest = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
            if (!QFileInfo::exists(dest))
                break;
        }
    }
    // The picture is the user's, as the Markdown beside it: the umask's
    // mode, not the library's private one.
    if (!wm_UserFiles::copy(file, dest)) {
        set_failed(); // the file exists but could not be copied: the export is not whole
    } else {
        QFile f(dest);
        const QDateTime now = QDateTime::currentDateTime();
        if (f.open(QIODevice::ReadWrite)) {
            f.setFileTime(now, QFileDevice::FileModificationTime);
            f.setFileTime(now, QFileDevice::FileBirthTime);
        }
    }
    const QString name = QFileInfo(dest).fileName();
    return QStringLiteral("![](%1)").arg(link_destination(name));
}

void wm_ExportMarkdown::_force_end_para_at_table_end() { *m_out += QLatin1String("\n\n"); }

// ---- pipe tables ----

void wm_PipeTable::row_start(QString &out, qint64 row, qint64 col_count, bool has_row_header)
{
    if (row != 0 || has_row_header)
        return;
    indent(out, col_count, QLatin1String("| "));
    out += QLatin1String("|\n");
    indent(out, col_count, QLatin1String("| --- "));
    out += QLatin1String("|\n");
}

void wm_PipeTable::row_end(QString &out, qint64 row, qint64 row_count, qint64 col_count, bool has_row_header)
{
    if (row == 0 && has_row_header) {
        out += QLatin1Char('\n');
        indent(out, col_count, QLatin1String("| --- "));
        out += QLatin1String("|\n");
        if (row_count == 1)
            out.chop(1);
        return;
    }
    if (row + 1 < row_count)
        out += QLatin1Char('\n');
}

void wm_ExportMarkdown::_process_table(qint64, qint64, bool, bool)
{
    // A pipe table is a block of its own: one after text of its paragraph
    // starts after a blank line.
    if (!m_out->isEmpty() && !m_out->endsWith(QLatin1Char('\n')))
        *m_out += QLatin1String("\n\n");
}

void wm_ExportMarkdown::_process_table_row(qint64 row, qint64, qint64 col_count, bool has_row_header, bool)
{
    wm_PipeTable::row_start(*m_out, row, col_count, has_row_header);
}

void wm_ExportMarkdown::_process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                               bool)
{
    wm_PipeTable::row_end(*m_out, row, row_count, col_count, has_row_header);
}

void wm_ExportMarkdown::_process_table_cell(qint64, qint64, qint64 col, qint64, bool, bool)
{
    wm_PipeTable::cell_start(*m_out, col);
}

void wm_ExportMarkdown::_process_end_table_cell(qint64, qint64, qint64 col, qint64 col_count, bool, bool)
{
    wm_PipeTable::cell_end(*m_out, col, col_count);
}

void wm_ExportMarkdown::_process_end_table_cell_para(bool, bool last_para)
{
    if (!last_para)
        *m_out += cell_para_separator();
}

// ---- footnotes ----

void wm_ExportMarkdown::_process_footnote()
{
    ++m_footnote_index;
    *m_out += QStringLiteral("[^%1]").arg(m_footnote_index);
    m_footnotes_output += QStringLiteral("[^%1]: ").arg(m_footnote_index);
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_footnote = true;
    m_out = &m_footnotes_output;
}

void wm_ExportMarkdown::_process_footnote_para() { m_in_footnote_para_started = false; }

void wm_ExportMarkdown::__begin_footnote_content()
{
    if (m_in_footnote_para_started)
        return;
    if (m_footnote_para_index > 0)
        m_footnotes_output += QLatin1String("\n\n    ");
    ++m_footnote_para_index;
    m_in_footnote_para_started = true;
}

void wm_ExportMarkdown::_process_end_footnote()
{
    m_footnotes_output += QLatin1String("\n\n");
    m_in_footnote = false;
    m_out = &m_output;
}

void wm_ExportMarkdown::_export_footnote_image(const QString &key, const QString &original_name, bool, bool, bool,
                                               const QString &)
{
    __begin_footnote_content();
    *m_out += image_markdown(key, original_name);
}

void wm_ExportMarkdown::_export_footnote_link(const QString &text, const QString &url, const QString &title)
{
    __begin_footnote_content();
    _export_link(text, url, title);
}

void wm_ExportMarkdown::_export_footnote_para_text(QStringView text, const wm_ExportMarks &marks, bool, bool)
{
    if (marks.comment || text.isEmpty())
        return;
    __begin_footnote_content();
    _export_para_text(text, QString(), -1, marks);
}

// ---- the copy ----

QString wm_ExportMarkdownCopy::export_to_copy(const QString &markdown, bool ignore_images)
{
    m_ignore_images = ignore_images;
    export_content(markdown, QString(), false);
    m_ignore_images = false;
    return m_output;
}

bool wm_ExportMarkdownCopy::_export_start(const QString &target)
{
    wm_ExportMarkdown::_export_start(target);
    m_target_dir.clear();
    return true;
}

void wm_ExportMarkdownCopy::_export_end(const QString &) { __append_footnotes(); }

bool wm_ExportMarkdownCopy::_should_export_para(QStringView, const QString &, qint64, qint64, const QString &, qint64)
{
    return !(m_ignore_images && para_holds_only_images());
}

QString wm_ExportMarkdownCopy::image_markdown(const QString &key, const QString &)
{
    if (m_ignore_images)
        return QString();
    const QString file = wm_Attachments::shared_attachments()->get_attachment_file(key, true);
    if (file.isEmpty())
        return QString();
    const QString resolved = QFileInfo(file).canonicalFilePath();
    return QStringLiteral("![](%1)").arg(link_destination(resolved.isEmpty() ? file : resolved));
}

void wm_ExportMarkdownCopy::_export_footnote_image(const QString &key, const QString &original_name, bool first,
                                                   bool last, bool prior_image, const QString &showing_size)
{
    if (m_ignore_images)
        return;
    wm_ExportMarkdown::_export_footnote_image(key, original_name, first, last, prior_image, showing_size);
}
