#include "export/wm_export_markdown.h"

#include "format/wm_front_matter.h"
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

QString wm_ExportMarkdown::escape_text(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    return out;
}

namespace {

// Whether the "&" at i would be read as the start of a character reference
// ("&amp;", "&#38;", "&#x26;"): a reader turns those into the character.
bool begins_reference(QStringView s, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < s.size() && s[j] == QLatin1Char('#'))
        ++j;
    const qsizetype from = j;
    while (j < s.size() && j - from < 32 && s[j].unicode() < 128 && s[j].isLetterOrNumber())
        ++j;
    return j > from && j < s.size() && s[j] == QLatin1Char(';');
}

} // namespace

QString wm_ExportMarkdown::link_url(const QString &url)
{
    // A backslash or a quote in an address is escaped: readers take the
    // first as an escape and end the address at the second. An "&" that
    // would read as a character reference is written as one ("&amp;"): a
    // reader resolves references before escapes there, so a backslash would
    // not keep it.
    QString out = link_destination(url);
    const bool bracketed = out.startsWith(QLatin1Char('<'));
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        const QChar c = out.at(i);
        if (c == QLatin1Char('&')) {
            if (begins_reference(out, i))
                out.insert(i + 1, QLatin1String("amp;"));
        } else if (!bracketed &&
                   (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            out.insert(i, QLatin1Char('\\'));
        }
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

QString wm_ExportMarkdown::fence_info_of_comment(QStringView comment)
{
    const QStringView text = comment.trimmed();
    if (!wm_MarkdownInline::fence_language(text).isEmpty())
        return text.toString();
    // Code spans, and the backquotes between them that no span can hold.
    QString info;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) == QLatin1Char('`')) {
            const qsizetype close = text.indexOf(QLatin1Char('`'), i + 1);
            if (close < 0)
                return QString();
            info += text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else if (text.mid(i).startsWith(QLatin1String("\\`"))) {
            info += QLatin1Char('`');
            i += 2;
        } else {
            return QString();
        }
    }
    // A fence's information is one line, and a backquote fence's holds no
    // backquote: the fence is of tildes then.
    if (info.trimmed().isEmpty() || info.contains(QLatin1Char('\n')))
        return QString();
    return info;
}

QString wm_ExportMarkdown::link_title(const QString &title)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('&') && begins_reference(title, i))
            out += QLatin1String("amp;");
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

unsigned inline_marks(const wm_ExportMarks &m)
{
    return (m.del ? wm_MarkdownInline::Del : 0u) | (m.bold || m.in_bold ? wm_MarkdownInline::Bold : 0u) |
           (m.italic || m.in_italic ? wm_MarkdownInline::Italic : 0u);
}

// Whether an address run without "://" ends as a mail address does, in a
// letter of its last domain label; one ending in a digit ("1.3") is a
// version or a number readers leave as text.
bool ends_like_mail_address(QStringView text)
{
    const QChar last = text.isEmpty() ? QChar() : text.back();
    return last.unicode() < 128 && last.isLetter();
}

// Whether an address run is one of the web's (http, https, ftp).
bool web_address(QStringView text)
{
    for (QLatin1String scheme :
         {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("ftp://")})
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether an address after this character stands in an attribute of HTML
// ('href="…', "src=…").
bool in_attribute(QChar before)
{
    return before == u'"' || before == u'\'' || before == u'=';
}

bool is_list_type(QStringView type) { return type == u"list" || type == u"orderedlist"; }

// Whether a list item's text begins with a task box and a blank and goes
// on after it: GFM reads such an item as a task. The paragraph's text is
// what follows a bullet, or a number with its ". " in front. An escaped
// bracket ("\\[ ]") is no box.
bool begins_with_task_box(QStringView item, bool numbered)
{
    qsizetype i = 0;
    if (numbered) {
        while (i < item.size() && item.at(i).isDigit())
            ++i;
        if (!item.mid(i).startsWith(u". "))
            return false;
        i += 2;
    }
    const QStringView rest = item.mid(i);
    return rest.size() > 4 && rest.at(0) == QLatin1Char('[') && QStringView(u" xX").contains(rest.at(1)) &&
           rest.at(2) == QLatin1Char(']') && rest.at(3) == QLatin1Char(' ') && !rest.mid(4).trimmed().isEmpty();
}

qsizetype longest_run(QStringView text, QChar of)
{
    qsizetype longest = 0, run = 0;
    for (QChar c : text) {
        run = c == of ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

void wm_ExportMarkdown::flush_inline()
{
    if (m_inline->is_empty())
        return;
    *m_out += m_inline->take(m_line_start);
    m_line_start = false;
}

// ---- frame ----

bool wm_ExportMarkdown::_export_start(const QString &target)
{
    m_output.clear();
    m_output.reserve(4096);
    m_footnotes_output.clear();
    m_out = &m_output;
    m_text_inline.take(false);
    m_note_inline.take(false);
    m_inline = &m_text_inline;
    m_line_start = m_text_line_start = false;
    m_target_dir = target.isEmpty() ? QString() : wm_FilePathUtils::add_path_char(QFileInfo(target).absolutePath());
    m_in_codeblock = false;
    m_in_cell = false;
    m_fence_open = false;
    m_pending_language.clear();
    m_blank_pending = m_after_blank = false;
    m_task_box = false;
    m_items.clear();
    m_footnote_index = 0;
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_footnote = false;
    return true;
}

void wm_ExportMarkdown::_export_end(const QString &target)
{
    flush_inline();
    close_fence();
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

bool wm_ExportMarkdown::fence_holds_front_matter(qsizetype from) const
{
    // The importer's own test, so that what is written here reads back as
    // the same code: every line of the code is front matter.
    const QStringView code = QStringView(m_output).mid(from);
    return !code.isEmpty() && wm_FrontMatter::length(code) == code.size();
}

void wm_ExportMarkdown::close_fence()
{
    if (!m_fence_open)
        return;
    m_fence_open = false;
    // Code that opens the file and spells front matter is written as the
    // front matter it was: tools that read the file find it where they
    // look, GFM readers read what they read of the original, and the
    // importer makes the same code of it again.
    if (m_fence_at == 0) {
        const qsizetype body = m_output.indexOf(QLatin1Char('\n')) + 1;
        if (body > 0 && fence_holds_front_matter(body)) {
            m_output.remove(0, body);
            m_output += QLatin1Char('\n');
            return;
        }
    }
    // The fence is longer than any run of backquotes in the code, which
    // would otherwise close it.
    const qsizetype n = std::max<qsizetype>(3, m_fence_longest + 1);
    m_output.insert(m_fence_at, QString(n - 3, m_fence_char));
    m_output += QString(n, m_fence_char);
    m_output += QLatin1String("\n\n");
}

void wm_ExportMarkdown::pop_lists(qint64 level)
{
    while (!m_items.empty() && m_items.back().level >= level)
        m_items.pop_back();
}

bool wm_ExportMarkdown::_should_export_para(QStringView para_text, const QString &para_type, qint64, qint64,
                                           const QString &, qint64)
{
    // The frame leaves empty lines out unasked (the export setting), yet one
    // between two quotes, two code blocks or two numbered lists is what
    // keeps them apart: every paragraph of the sheet passes here.
    m_after_blank = m_blank_pending;
    m_blank_pending = para_type == QLatin1String("normal") && trimmed_empty(para_text);
    return true;
}

void wm_ExportMarkdown::_para_start(QStringView para_text, const QString &para_type, qint64, qint64,
                                    const QString &, qint64)
{
    const bool code = para_type == QLatin1String("codeblock");
    // Code after an empty line is a block of its own (a program, then
    // what it printed).
    if (!code || m_after_blank)
        close_fence();
    // An empty line ends no list: the item after it is nested or numbered
    // by the items above it.
    if (!is_list_type(para_type) && !(para_type == QLatin1String("normal") && trimmed_empty(para_text)))
        m_items.clear();
    m_task_box = is_list_type(para_type) &&
                 begins_with_task_box(para_text, para_type == QLatin1String("orderedlist"));
    if (para_type == QLatin1String("commentblock")) {
        m_pending_language = fence_info_of_comment(para_text);
    } else if (code && !m_fence_open) {
        // Code lines are written as they stand, inside one fence.
        m_fence_open = true;
        m_fence_longest = 0;
        m_fence_at = m_output.size();
        // Information with a backquote in it stands after a fence of tildes
        // only.
        m_fence_char = m_pending_language.contains(QLatin1Char('`')) ? QLatin1Char('~') : QLatin1Char('`');
        m_output += QString(3, m_fence_char);
        m_output += m_pending_language;
        m_output += QLatin1Char('\n');
        m_pending_language.clear();
    } else if (!code) {
        m_pending_language.clear();
    }
    m_in_codeblock = code;
    m_para_empty = trimmed_empty(para_text);
    m_para_at = m_out->size();
}

void wm_ExportMarkdown::_para_end(QStringView para_text, const QString &para_type)
{
    if (para_type == QLatin1String("commentblock"))
        return;
    if (m_in_codeblock) {
        // (a link or a picture in a code line goes with its line)
        if (!m_inline->is_empty())
            *m_out += m_inline->take(false);
        *m_out += QLatin1Char('\n');
        return;
    }
    flush_inline();
    if (para_type == QLatin1String("heading")) {
        // A run of "#" after a blank at a heading's end would be read as its
        // closing sequence and dropped.
        qsizetype s = m_out->size();
        while (s > 0 && m_out->at(s - 1) == QLatin1Char('#'))
            --s;
        if (s < m_out->size() && s > 0 && m_out->at(s - 1) == QLatin1Char(' '))
            m_out->insert(s, QLatin1Char('\\'));
    }
    if (!trimmed_empty(para_text) && m_out->size() > m_para_at)
        *m_out += QLatin1String("\n\n");
    else if (!m_out->isEmpty() && !m_out->endsWith(QLatin1Char('\n')))
        *m_out += QLatin1String("\n\n"); // a prefix or blanks stand on the line: end it
    else if (_should_keep_empty_lines())
        *m_out += QLatin1Char('\n');
}

void wm_ExportMarkdown::_process_para_heading_with_level(qint64 level)
{
    // An empty heading or quote line shows nothing: readers drop it.
    if (m_para_empty)
        return;
    indent(*m_out, level, QLatin1String("#"));
    *m_out += QLatin1Char(' ');
    m_line_start = true;
}

void wm_ExportMarkdown::_process_para_quote(const QString &prior_para_type)
{
    if (m_para_empty)
        return;
    // Each quote line stays a paragraph of its own inside the one quote;
    // after an empty line a new quote begins.
    if (prior_para_type == QLatin1String("quote") && !m_after_blank && m_out->endsWith(QLatin1String("\n\n"))) {
        m_out->chop(1);
        *m_out += QLatin1String(">\n");
    }
    *m_out += QLatin1String("> ");
    m_line_start = true;
}

void wm_ExportMarkdown::join_item(qint64 level, const QString &type, const QString &prior_para_type)
{
    // Items of one list, and a list nested under an item, are written one
    // line apart; a list of the other kind after a list stays a blank line
    // away, as it stood.
    const bool nested = !m_items.empty() && level > m_items.back().level;
    if ((prior_para_type == type || (nested && is_list_type(prior_para_type))) &&
        m_out->endsWith(QLatin1String("\n\n")))
        m_out->chop(1);
}

const wm_ExportMarkdown::Item *wm_ExportMarkdown::open_item(qint64 level, bool numbered) const
{
    for (const Item &item : m_items)
        if (item.level == level)
            return (item.number >= 0) == numbered ? &item : nullptr;
    return nullptr;
}

QChar wm_ExportMarkdown::own_list_marker(qint64 level, qint64 number) const
{
    const bool numbered = number >= 0;
    const auto other = [](QChar c) {
        return c == QLatin1Char('.') ? QLatin1Char(')') : c == QLatin1Char(')') ? QLatin1Char('.')
               : c == QLatin1Char('-') ? QLatin1Char('*') : QLatin1Char('-');
    };
    if (const Item *same = open_item(level, numbered)) {
        // After an empty line: a bullet, or a number that does not go on
        // counting ("5." under "1.").
        return m_after_blank && (!numbered || number != same->number + 1) ? other(same->marker) : QChar();
    }
    // An item written at the column of a deeper one that had no parent to
    // nest under (after a paragraph of its own): the sheet shows them at
    // two levels, readers would read one list.
    qsizetype column = 0;
    for (const Item &item : m_items)
        if (item.level < level)
            column = item.column;
    for (const Item &item : m_items)
        if (item.level > level && item.at == column && (item.number >= 0) == numbered)
            return other(item.marker);
    return QChar();
}

void wm_ExportMarkdown::_process_para_list_with_level(qint64 level, const QString &prior_para_type)
{
    // Readers join two lists side by side unless their markers differ: an
    // item that begins a list of its own takes the other bullet.
    const QChar own = own_list_marker(level, -1);
    const Item *same = open_item(level, false);
    const QChar bullet = !own.isNull() ? own : same ? same->marker : QLatin1Char('-');
    if (own.isNull())
        join_item(level, QStringLiteral("list"), prior_para_type);
    pop_lists(level);
    const qsizetype column = m_items.empty() ? 0 : m_items.back().column;
    *m_out += QString(column, QLatin1Char(' '));
    *m_out += bullet;
    *m_out += QLatin1Char(' ');
    m_items.push_back({level, column + 2, -1, bullet, column});
    m_line_start = true;
}

void wm_ExportMarkdown::_process_para_ordered_list_with_level(qint64 level, qint64 number,
                                                              const QString &prior_para_type)
{
    // Readers number a list's items on from its first: an item that goes
    // on a list of its level is written with the number it shows, and one
    // that begins a list of its own with the other delimiter.
    const QChar own = own_list_marker(level, number);
    QChar delimiter = own;
    if (own.isNull()) {
        delimiter = QLatin1Char('.');
        if (const Item *same = open_item(level, true)) {
            number = same->number + 1;
            delimiter = same->marker;
        }
    }
    // A nested numbered list under its item's text must start at 1, or
    // readers take it for more of that text: it begins after a blank line.
    const bool nested = !m_items.empty() && level > m_items.back().level;
    if (own.isNull() && !(nested && number != 1))
        join_item(level, QStringLiteral("orderedlist"), prior_para_type);
    pop_lists(level);
    const qsizetype column = m_items.empty() ? 0 : m_items.back().column;
    const QString marker = QString::number(number) + delimiter + QLatin1Char(' ');
    *m_out += QString(column, QLatin1Char(' '));
    *m_out += marker;
    m_items.push_back({level, column + marker.size(), number, delimiter, column});
    m_line_start = true;
}

void wm_ExportMarkdown::_process_para_sep_with_prior_para_type(const QString &) { *m_out += QLatin1String("----"); }

void wm_ExportMarkdown::_process_para_normal_with_prior_para_type(const QString &, QStringView, QStringView,
                                                                  const QString &, bool, bool, bool)
{
    m_line_start = true;
}

void wm_ExportMarkdown::_export_para_text(QStringView text, const QString &, qint64, const wm_ExportMarks &m)
{
    if (m.comment)
        return;
    if (m_in_codeblock) {
        m_fence_longest = std::max(m_fence_longest, longest_run(text, m_fence_char));
        *m_out += text;
        return;
    }
    // A task item's box stands as it is: escaped, no reader takes it for one.
    if (std::exchange(m_task_box, false) && !m.code && !m.url && text.size() >= 4) {
        m_inline->add_atom(text.left(4).toString(), 0);
        text = text.mid(4);
        if (text.isEmpty())
            return;
    }
    // Marked text is plain: no reader of these files knows a highlight.
    const unsigned marks = inline_marks(m);
    if (m.code) {
        m_inline->add_code(text, marks, in_table_cell());
    } else if (m.url && !text.contains(QLatin1String("://")) && !ends_like_mail_address(text)) {
        // Text that only looks like a mail address ("assert@1.3", a name at
        // a version) stays text, as readers that link addresses take it.
        m_inline->add_text(text, marks);
    } else if (m.url && text.contains(QLatin1String("://")) &&
               !(web_address(text) && !in_attribute(m_inline->last_collected()))) {
        // An address of another scheme ("git://…"), or one in an attribute
        // of HTML kept as text ('href="https://…"'), is no link for readers
        // of the file it came from: it stays text, its "://" and "www."
        // escaped so that none makes a link of it.
        QString t;
        append_escaped(t, text);
        t.replace(QLatin1String("://"), QLatin1String("\\://"));
        t.replace(QLatin1String("www."), QLatin1String("www\\."), Qt::CaseInsensitive);
        m_inline->add_atom(t, marks);
    } else if (m.url) {
        // An address takes no "]" it did not open: in "[https://x.org]" the
        // bracket closes the text around the address and stays out of the link.
        qsizetype end = text.size();
        while (end > 1 && text[end - 1] == QLatin1Char(']') &&
               text.left(end).count(QLatin1Char('[')) < text.left(end).count(QLatin1Char(']')))
            --end;
        const QString t = text.left(end).toString();
        QString link = QStringLiteral("[");
        append_escaped(link, t);
        link += QLatin1String("](");
        QString url = link_url(mailto_url(t));
        if (in_table_cell())
            url.replace(QLatin1Char('|'), QLatin1String("\\|"));
        link += url;
        link += QLatin1Char(')');
        m_inline->add_atom(link, marks);
        m_inline->add_text(text.mid(end), marks);
    } else {
        m_inline->add_text(text, marks);
    }
}

void wm_ExportMarkdown::add_atom(const QString &markdown)
{
    // An object carries the marks of the runs that reach over it; one from
    // a sheet that ended them at it still takes them from both sides.
    m_inline->add_atom(markdown, inline_marks(object_marks()), true);
}

void wm_ExportMarkdown::_export_link(const QString &text, const QString &url, const QString &title)
{
    QString out = QStringLiteral("[");
    append_escaped(out, text);
    out += QLatin1String("](");
    // A link without a destination is written as one: "[Name]()".
    QString dest = link_url(url);
    if (!title.isEmpty()) {
        if (dest.isEmpty())
            dest = QStringLiteral("<>");
        dest += QLatin1Char(' ');
        dest += link_title(title);
    }
    if (in_table_cell())
        dest.replace(QLatin1Char('|'), QLatin1String("\\|"));
    out += dest;
    out += QLatin1Char(')');
    add_atom(out);
}

void wm_ExportMarkdown::_export_image(const QString &key, const QString &original_name, bool, bool, bool,
                                      const QString &, qint64, const QString &)
{
    add_atom(image_markdown(key, original_name));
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

void wm_ExportMarkdown::_force_end_para_at_table_end()
{
    *m_out += QLatin1String("\n\n");
    // the text after the table begins a paragraph
    m_line_start = true;
}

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
    flush_inline();
    m_in_cell = true;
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

void wm_ExportMarkdown::_process_table_cell_para(bool, bool) { m_line_start = false; }

void wm_ExportMarkdown::_process_end_table_cell_para(bool, bool last_para)
{
    flush_inline();
    if (!last_para)
        *m_out += cell_para_separator();
}

// ---- footnotes ----

void wm_ExportMarkdown::_process_footnote()
{
    ++m_footnote_index;
    add_atom(QStringLiteral("[^%1]").arg(m_footnote_index));
    m_footnotes_output += QStringLiteral("[^%1]: ").arg(m_footnote_index);
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_footnote = true;
    m_out = &m_footnotes_output;
    m_inline = &m_note_inline;
    m_text_line_start = m_line_start;
    m_line_start = true;
}

void wm_ExportMarkdown::_process_footnote_para() { m_in_footnote_para_started = false; }

void wm_ExportMarkdown::__begin_footnote_content()
{
    if (m_in_footnote_para_started)
        return;
    if (m_footnote_para_index > 0) {
        flush_inline();
        m_footnotes_output += QLatin1String("\n\n    ");
        m_line_start = true;
    }
    ++m_footnote_para_index;
    m_in_footnote_para_started = true;
}

void wm_ExportMarkdown::_process_end_footnote()
{
    flush_inline();
    m_footnotes_output += QLatin1String("\n\n");
    m_in_footnote = false;
    m_out = &m_output;
    m_inline = &m_text_inline;
    m_line_start = m_text_line_start;
}

void wm_ExportMarkdown::_export_footnote_image(const QString &key, const QString &original_name, bool, bool, bool,
                                               const QString &)
{
    __begin_footnote_content();
    add_atom(image_markdown(key, original_name));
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

void wm_ExportMarkdownCopy::_export_end(const QString &)
{
    // everything but the file
    wm_ExportMarkdown::_export_end(QString());
}

bool wm_ExportMarkdownCopy::_should_export_para(QStringView para_text, const QString &para_type, qint64 para_level,
                                               qint64 para_number, const QString &prior_para_type,
                                               qint64 prior_para_level)
{
    const bool base = wm_ExportMarkdown::_should_export_para(para_text, para_type, para_level, para_number,
                                                             prior_para_type, prior_para_level);
    return base && !(m_ignore_images && para_holds_only_images());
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
