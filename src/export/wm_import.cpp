#include "export/wm_import.h"
#include "export/wm_web_image_fetch.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "library/wm_attachments.h"
#include "platform/wm_dispatch.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"
#include "store/wm_string_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <uchardet.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>

wm_Import::wm_Import() = default;
wm_Import::~wm_Import() = default;

void wm_Import::init_with_fileurl(const QString &file, const QString &to_external_folder)
{
    m_file_url = file;
    m_src_text.clear();
    m_to_external_folder = to_external_folder;
    m_contents.clear();
}

void wm_Import::init_with_text(const QString &text)
{
    m_file_url.clear();
    m_src_text = text;
    m_to_external_folder.clear();
    m_contents.clear();
}

void wm_Import::import(const Done &done)
{
    QString text = m_src_text;
    if (text.isEmpty() && !m_file_url.isEmpty() && QFileInfo(m_file_url).isFile()) {
        QFile f(m_file_url);
        if (f.open(QIODevice::ReadOnly))
            text = decode_text(f.readAll());
    }
    if (text.startsWith(QChar(0xFEFF))) // a byte-order mark is no text of the sheet
        text.remove(0, 1);
    // Invisible characters go before any rule reads the text: one between
    // "!" and "[lnk:" hid a flag opening from every check here, and the
    // cleaning of the sheet on its next download joined it into a live one.
    text = wm_StringUtils::remove_zero_width_char_joining(text);
    bool ok = !text.isEmpty() && _do_import(text);
    // A text of nothing but blanks and control characters makes no sheet
    // worth the name: the import is refused, never a success that made no
    // sheet or an empty one.
    if (ok && std::all_of(m_contents.cbegin(), m_contents.cend(),
                          [](const QString &content) { return content.trimmed().isEmpty(); })) {
        ok = false;
        m_contents.clear();
    }
    if (done)
        done(ok, false, m_contents);
}

namespace {

// The bytes converted from charset to UTF-8 by iconv; false when a byte
// sequence is not of that charset.
bool iconv_to_utf8(const QByteArray &bytes, const QByteArray &charset, QByteArray *out)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return false;
    out->resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t in_left = size_t(bytes.size());
    char *dst = out->data();
    size_t out_left = size_t(out->size());
    bool ok = true;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &out_left) == size_t(-1)) {
            if (errno != E2BIG) {
                ok = false;
                break;
            }
            const qsizetype used = dst - out->data();
            out->resize(out->size() * 2);
            dst = out->data() + used;
            out_left = size_t(out->size() - used);
        }
    }
    if (ok && iconv(cd, nullptr, nullptr, &dst, &out_left) == size_t(-1))
        ok = false;
    out->resize(dst - out->data());
    iconv_close(cd);
    return ok;
}

} // namespace

QString wm_Import::decode_text(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    // A byte-order mark says it all; plain UTF-8 (ASCII included) is the
    // common case and is taken when every byte sequence is valid.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        return decoder.hasError() ? QString() : decoded;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    // Anything else is a legacy encoding when the detector names one and
    // the whole file converts from it; a file of binary data does not.
    if (bytes.contains('\0'))
        return QString();
    QByteArray charset;
    if (uchardet_t detector = uchardet_new()) {
        if (uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())) == 0) {
            uchardet_data_end(detector);
            charset = uchardet_get_charset(detector);
        }
        uchardet_delete(detector);
    }
    // UTF-8 with a stray bad byte (a truncated copy) keeps its text, the
    // byte shown as a replacement character.
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    QByteArray converted;
    if (charset.isEmpty() || charset.compare("ASCII", Qt::CaseInsensitive) == 0 ||
        !iconv_to_utf8(bytes, charset, &converted))
        return QString();
    return QString::fromUtf8(converted);
}

void wm_Import::prefill_escapes(const QStringList &texts, bool skip_markdown)
{
    QHash<QString, QString> &memo = m_escaped[skip_markdown ? 1 : 0];
    QStringList wanted;
    for (const QString &t : texts)
        if (!t.isEmpty() && !memo.contains(t))
            wanted << t;
    if (wanted.isEmpty())
        return;
    const QStringList done = render_escapes(wanted, skip_markdown);
    if (done.size() != wanted.size())
        return; // no event loop left to render in
    for (qsizetype i = 0; i < wanted.size(); ++i)
        memo.insert(wanted.at(i), done.at(i));
}

QStringList wm_Import::render_escapes(const QStringList &texts, bool skip_markdown)
{
    QStringList done;
    // One trip to the GUI thread for all of them: the renderer lives there.
    wm_Dispatch::main_sync([&] {
        done.reserve(texts.size());
        for (const QString &t : texts)
            done << wm_MarkdownRenderer::escape_text(t, skip_markdown);
    });
    return done;
}

QString wm_Import::escape(const QString &text, bool skip_markdown)
{
    if (text.isEmpty())
        return text;
    QHash<QString, QString> &memo = m_escaped[skip_markdown ? 1 : 0];
    auto it = memo.constFind(text);
    if (it != memo.constEnd())
        return *it;
    prefill_escapes({text}, skip_markdown);
    return memo.value(text, text);
}

QString wm_Import::image_flag_field(const QString &key, const QString &original_name, qint64 w, qint64 h,
                                    const QString &size)
{
    return QStringLiteral("%1?%2?%3x%4?%5").arg(key, original_name).arg(w).arg(h).arg(size);
}

QString wm_Import::store_image_file(const QString &path, const QString &size)
{
    qint64 w = 0, h = 0;
    QString name;
    const QString key = wm_Attachments::shared_attachments()->add_image(path, nullptr, false, &w, &h, &name);
    if (key.isEmpty())
        return QString();
    return image_flag_field(key, name, w, h, size);
}

QString wm_Import::store_remote_image(const QString &url, const QString &size)
{
    // The import's pictures share one count and byte budget. A fetcher of
    // this thread for each: the import runs on a worker thread that has no
    // event loop of its own, fetch_now() waits in a local one.
    wm_WebImageFetch::Limits limits;
    limits.max_bytes = wm_Attachments::max_file_size(); // nothing above what the store takes is read
    limits.max_count -= m_fetched_count;
    limits.max_total_bytes -= m_fetched_bytes;
    wm_WebImageFetch fetch(limits);
    const QString fetched = fetch.fetch_now(QUrl(url));
    m_fetched_count += fetch.started();
    m_fetched_bytes += fetch.taken();
    if (fetched.isEmpty())
        return QString();
    QString field;
    const QString name = wm_FilePathUtils::get_valid_filename(QFileInfo(QUrl(url).path()).completeBaseName(),
                                                              QFileInfo(fetched).completeBaseName());
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    if (temp.isEmpty()) {
        QFile::remove(fetched);
        return QString();
    }
    const QString typed = temp + name + QLatin1Char('.') + QFileInfo(fetched).suffix();
    const QString placed = wm_FilePathUtils::get_unique_filename(typed);
    if (QFile::rename(fetched, placed)) {
        field = store_image_file(placed, size);
        QFile::remove(placed);
    }
    QFile::remove(fetched);
    return field;
}

QString wm_Import::link_flag(const QString &text, const QString &url, const QString &title)
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

bool wm_Import::parse_continuation(const QString &line, QString *text)
{
    const qsizetype skip = line.startsWith(QLatin1String("    ")) ? 4 : line.startsWith(QLatin1Char('\t')) ? 1 : 0;
    if (skip == 0)
        return false;
    if (text)
        *text = line.mid(skip);
    return true;
}

QString wm_Import::trim_blanks_tabs(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s.at(b) == QLatin1Char(' ') || s.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (s.at(e - 1) == QLatin1Char(' ') || s.at(e - 1) == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}

// ---- pipe tables ----

wm_ImportTable::Line wm_ImportTable::feed(const QString &line, const QString &next_line, const Convert &convert,
                                          QString &out, bool may_open)
{
    if (m_table) {
        QStringList cells;
        if (wm_MarkdownUtils::is_table_header_separator(line))
            return Line::Taken;
        if (wm_MarkdownUtils::is_table_row(line, &cells)) {
            // The rows past the table bounds stay lines of text.
            if (!wm_Table::fits(m_table->row_count() + 1, m_table->col_count())) {
                close(out);
                return Line::Closed;
            }
            const qint64 row = m_header_pending ? 0 : m_table->row_count();
            if (!m_header_pending)
                m_table->add_row();
            for (qint64 c = 0; c < m_table->col_count(); ++c)
                m_table->set_cell(row, c, convert(cells.value(c)));
            // Nor does a row that would make the table's text unreadable.
            if (!m_table->readable()) {
                if (m_header_pending)
                    m_table.reset();
                else
                    m_table->set_size(row, m_table->col_count());
                close(out);
                return Line::Closed;
            }
            m_header_pending = false;
            return Line::Taken;
        }
        close(out);
        return Line::Closed;
    }
    qint64 cols = 0;
    QStringList headers;
    if (!may_open || !wm_MarkdownUtils::is_table_header(wm_Import::trim_blanks_tabs(line), next_line, &cols, &headers) ||
        !wm_Table::fits(1, cols))
        return Line::Free;
    m_table.emplace(QString());
    m_header_pending =
        m_empty_header_is_none &&
        std::all_of(headers.cbegin(), headers.cend(), [](const QString &cell) { return cell.isEmpty(); });
    m_table->set_has_row_header(!m_header_pending);
    m_table->set_size(1, cols);
    for (qint64 c = 0; c < cols; ++c)
        m_table->set_cell(0, c, convert(headers.value(c)));
    if (!m_table->readable()) {
        m_table.reset();
        m_header_pending = false;
        return Line::Free;
    }
    return Line::Taken;
}

void wm_ImportTable::close(QString &out)
{
    if (!m_table)
        return;
    if (!out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
        out += QLatin1Char('\n');
    out += QStringLiteral("![tbl:") + m_table->get_table_text() + QStringLiteral("]\n");
    m_table.reset();
    m_header_pending = false;
}
