#include "export/wm_import.h"
#include "export/wm_web_image_fetch.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "library/wm_attachments.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_dispatch.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"
#include "store/wm_string_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <uchardet.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    m_refusal = Refusal::None;
    QString text = m_src_text;
    if (text.isEmpty() && !m_file_url.isEmpty())
        text = read_file();
    if (text.startsWith(QChar(0xFEFF))) // a byte-order mark is no text of the sheet
        text.remove(0, 1);
    // Invisible characters go before any rule reads the text: one between
    // "!" and "[lnk:" hid a flag opening from every check here, and the
    // cleaning of the sheet on its next download joined it into a live one.
    text = wm_StringUtils::remove_zero_width_char_joining(text);
    // Blanks alone make nothing below, and are refused without converting
    // them: a file of millions of line breaks was split into as many lines,
    // hundreds of megabytes, only to be refused.
    const bool has_text = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
    // Nor is a text of more lines than a sheet may hold converted: its
    // sheet could not be shown within the memory the app may take. A pipe
    // table's row is one line of the file and a paragraph per cell in the
    // sheet: a file of wide tables passed by its lines and made millions.
    const bool too_many_lines = has_text && wm_SheetLines::of_source(text, kMaxLines) > kMaxLines;
    if (too_many_lines)
        m_refusal = Refusal::TooManyLines;
    bool ok = has_text && !too_many_lines && _do_import(text);
    // A text of nothing but blanks and control characters makes no sheet
    // worth the name: the import is refused, never a success that made no
    // sheet or an empty one.
    if (ok && std::all_of(m_contents.cbegin(), m_contents.cend(),
                          [](const QString &content) { return content.trimmed().isEmpty(); })) {
        ok = false;
        m_contents.clear();
    }
    // The first reading left each web picture as the link to its address
    // and learnt which it shows; with any of them fetched, it reads again.
    if (ok && !m_wanted_pictures.isEmpty() && fetch_pictures()) {
        m_contents.clear();
        ok = _do_import(text);
    }
    // A file within the bound may still make a sheet past it (every mark of
    // a line of "*", "_" and backquotes kept as text is escaped: a 15 MB file
    // made 60 MB): a sheet the server would refuse, and that the editor
    // could not lay out in any memory a desktop has. It is refused as one
    // too large to import.
    if (ok && std::any_of(m_contents.cbegin(), m_contents.cend(), [](const QString &content) {
            return wm_StringUtils::utf8_bytes(content) > kMaxFileBytes;
        })) {
        ok = false;
        m_contents.clear();
        m_refusal = Refusal::TooLarge;
    }
    // A long line kept as several paragraphs may take the sheet past the
    // lines it may hold, and so may a table's cells.
    if (ok && std::any_of(m_contents.cbegin(), m_contents.cend(), [](const QString &content) {
            return wm_SheetLines::of_sheet(content, kMaxLines) > kMaxLines;
        })) {
        ok = false;
        m_contents.clear();
        m_refusal = Refusal::TooManyLines;
    }
    if (!ok && m_refusal == Refusal::None)
        m_refusal = wm_app_quitting() ? Refusal::Stopped : Refusal::Unreadable;
    if (done)
        done(ok, false, m_contents);
}

QString wm_Import::read_file()
{
    const QFileInfo info(m_file_url);
    if (!info.isFile()) {
        m_refusal = Refusal::Unreadable;
        return QString();
    }
    // Refused before a byte is read: a file of hundreds of megabytes took
    // minutes and gigabytes to make a sheet the server then refused.
    if (info.size() > kMaxFileBytes) {
        m_refusal = Refusal::TooLarge;
        return QString();
    }
    QFile f(m_file_url);
    if (!f.open(QIODevice::ReadOnly)) {
        m_refusal = Refusal::Unreadable;
        return QString();
    }
    // Nor is one read further that holds more than it told (a file still
    // growing, one of /proc that tells no size). Most are read in one piece.
    QByteArray bytes;
    const qint64 piece = std::max<qint64>(info.size() + 1, 64 * 1024);
    for (QByteArray read; !(read = f.read(std::min(piece, kMaxFileBytes + 1 - bytes.size()))).isEmpty();) {
        bytes += read;
        if (bytes.size() > kMaxFileBytes) {
            m_refusal = Refusal::TooLarge;
            return QString();
        }
    }
    return decode_text(bytes, &m_refusal);
}

namespace {

// The bytes converted from charset to UTF-8 by iconv; false when a byte
// sequence is not of that charset.
bool iconv_to_utf8(const QByteArray &bytes, const QByteArray &charset, QByteArray *out)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return false;
    // Room for the common case (a legacy character takes at most three
    // bytes of UTF-8, most take one or two), grown when that is short.
    out->resize(bytes.size() * 2 + 16);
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

// The bytes decoded in an encoding, or nullopt where they are not of it.
std::optional<QString> decoded_strictly(const QByteArray &bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// UTF-16 without a byte-order mark: the NULs its ASCII characters bring all
// stand on one side of the byte pairs (the second byte of each in
// little-endian order), and often, for blanks, digits and punctuation
// alone make one character in eight in any script. A text in a single-byte
// encoding with a stray NUL is none.
std::optional<QStringConverter::Encoding> unmarked_utf16(const QByteArray &bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    qsizetype first = 0, second = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        first += bytes.at(i) == '\0';
        second += bytes.at(i + 1) == '\0';
    }
    if ((first == 0) == (second == 0) || std::max(first, second) * 8 < bytes.size() / 2)
        return std::nullopt;
    return second > 0 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
}

// C0 and C1 control characters and DEL.
bool is_control(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

// What decoded bytes must be to make a sheet: no NUL (ten megabytes of
// them were "valid UTF-8"), control characters (other than line breaks and
// tabs) no more than a fifth of the characters (a binary file read in a
// single-byte encoding has about a quarter; text, even coloured terminal
// output, far fewer), and characters no encoding could read (replacement
// characters, lone surrogates) no more than one in a hundred, a few allowed
// in any text (random bytes came in as a sheet of 451,371 of them).
bool is_text(QStringView text)
{
    qsizetype counted = 0, controls = 0, unread = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0)
            return false;
        if (u == '\n' || u == '\r' || u == '\t')
            continue;
        ++counted;
        if (is_control(u)) {
            ++controls;
        } else if (u == 0xFFFD) {
            ++unread;
        } else if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
                ++i;
            else
                ++unread;
        }
    }
    return controls * 5 <= counted && (unread <= 4 || unread * 100 <= counted);
}

// The lines holding other than ASCII, up to kDetectionBytes: all the
// detector needs to tell one encoding from another, read in bounded time
// however large the file (it once read all of 200 MB). Whole lines, so
// that no character of a two-byte encoding is cut where pieces join.
QByteArray detection_sample(const QByteArray &bytes)
{
    constexpr qsizetype kDetectionBytes = 64 * 1024;
    QByteArray sample;
    const char *data = bytes.constData();
    const qsizetype n = bytes.size();
    for (qsizetype at = 0; at < n && sample.size() < kDetectionBytes;) {
        const char *nl = static_cast<const char *>(memchr(data + at, '\n', size_t(n - at)));
        const qsizetype end = nl ? nl - data + 1 : n;
        if (std::any_of(data + at, data + end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            sample.append(data + at, std::min(end - at, kDetectionBytes - sample.size()));
        at = end;
    }
    return sample;
}

} // namespace

QString wm_Import::decode_text(const QByteArray &bytes, Refusal *why)
{
    if (why)
        *why = Refusal::None;
    if (bytes.isEmpty()) {
        if (why)
            *why = Refusal::Unreadable;
        return QString();
    }
    // Whatever the encoding, what comes out must be text.
    const auto text_or_none = [why](const std::optional<QString> &decoded) {
        if (decoded && is_text(*decoded))
            return *decoded;
        if (why)
            *why = Refusal::NotText;
        return QString();
    };
    // A byte-order mark says it all. "FF FE 00 00" is also UTF-16's mark
    // before a NUL: UTF-32 only when it reads as text in it, most of it
    // below U+10000 as any text is (UTF-16 read in UTF-32, when it reads at
    // all, is characters of the planes above).
    if (auto mark = QStringConverter::encodingForData(bytes)) {
        if (*mark == QStringConverter::Utf32LE && bytes.startsWith(QByteArray("\xFF\xFE", 2))) {
            const std::optional<QString> utf32 = decoded_strictly(bytes, QStringConverter::Utf32LE);
            if (utf32 && is_text(*utf32)) {
                // (Each character above takes two of the string's: at most
                // half the characters are above when they take a third of it.)
                const auto above = std::count_if(utf32->cbegin(), utf32->cend(),
                                                 [](QChar c) { return c.isHighSurrogate(); });
                if (above * 3 <= utf32->size())
                    return *utf32;
            }
            mark = QStringConverter::Utf16LE;
        }
        return text_or_none(decoded_strictly(bytes, *mark));
    }
    // NULs are no text, but for UTF-16 without a mark: Cyrillic read as
    // UTF-8 with them became control characters.
    if (bytes.contains('\0')) {
        const std::optional<QStringConverter::Encoding> utf16 = unmarked_utf16(bytes);
        std::optional<QString> guessed = utf16 ? decoded_strictly(bytes, *utf16) : std::nullopt;
        // Only a guess: it must read as clean text, without a single control
        // character (binary data read so has them).
        if (guessed && std::any_of(guessed->cbegin(), guessed->cend(), [](QChar c) {
                return is_control(c.unicode()) && c != u'\n' && c != u'\r' && c != u'\t' && c != u'\f';
            }))
            guessed.reset();
        return text_or_none(guessed);
    }
    // Plain UTF-8 (ASCII included) is the common case and is taken when
    // every byte sequence is valid.
    if (const std::optional<QString> utf8 = decoded_strictly(bytes, QStringConverter::Utf8))
        return text_or_none(utf8);
    // Anything else is a legacy encoding when the detector names one and
    // the whole file converts from it; a file of binary data does not.
    const QByteArray sample = detection_sample(bytes);
    QByteArray charset;
    if (uchardet_t detector = uchardet_new()) {
        if (uchardet_handle_data(detector, sample.constData(), size_t(sample.size())) == 0) {
            uchardet_data_end(detector);
            charset = uchardet_get_charset(detector);
        }
        uchardet_delete(detector);
    }
    // UTF-8 with a stray bad byte (a truncated copy) keeps its text, the
    // byte shown as a replacement character.
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return text_or_none(QString::fromUtf8(bytes));
    QByteArray converted;
    if (charset.isEmpty() || charset.compare("ASCII", Qt::CaseInsensitive) == 0 ||
        !iconv_to_utf8(bytes, charset, &converted))
        return text_or_none(std::nullopt);
    return text_or_none(QString::fromUtf8(converted));
}

bool wm_Import::may_escape(QStringView text, bool skip_markdown) const
{
    // The renderer's escaping writes a backslash before "\", "_", "*", "`"
    // and "~" and before pairs of "+" and ":" (leaving Markdown alone, only
    // before the pairs), and the rest as the text holds it: the rendering
    // it reads the runs from keeps every character, flags included.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c == u':' || c == u'+') && i > 0 && text[i - 1] == c)
            return true;
        if (!skip_markdown && (c == u'\\' || c == u'_' || c == u'*' || c == u'`' || c == u'~'))
            return true;
    }
    return false;
}

void wm_Import::prefill_escapes(const QStringList &texts, bool skip_markdown)
{
    QHash<QString, QString> &memo = m_escaped[skip_markdown ? 1 : 0];
    QStringList wanted;
    for (const QString &t : texts)
        if (!t.isEmpty() && may_escape(t, skip_markdown) && !memo.contains(t))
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
    // The renderer lives on the GUI thread: the texts go there in trips of
    // a bounded size, and the window answers between them (a large text
    // file's lines, escaped in one trip, held it for seconds).
    constexpr qsizetype kTripChars = 64 * 1024;
    QStringList done;
    done.reserve(texts.size());
    for (qsizetype from = 0; from < texts.size();) {
        qsizetype to = from, chars = 0;
        while (to < texts.size() && (to == from || chars < kTripChars))
            chars += texts.at(to++).size();
        bool ran = false;
        wm_Dispatch::main_sync([&] {
            for (qsizetype i = from; i < to; ++i)
                done << wm_MarkdownRenderer::escape_text(texts.at(i), skip_markdown);
            ran = true;
        });
        if (!ran)
            break; // no event loop left to render in
        from = to;
    }
    return done;
}

QString wm_Import::escape(const QString &text, bool skip_markdown)
{
    if (text.isEmpty() || !may_escape(text, skip_markdown))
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

std::optional<wm_Import::Stored> wm_Import::store_file(const QString &path)
{
    Stored stored;
    stored.key = wm_Attachments::shared_attachments()->add_image(path, nullptr, false, &stored.w, &stored.h,
                                                                 &stored.name);
    if (stored.key.isEmpty())
        return std::nullopt;
    return stored;
}

QString wm_Import::store_local_image(const QString &path, const QString &size)
{
    if (m_file_url.isEmpty() || path.isEmpty())
        return QString(); // a text in memory has no folder to find it in
    const QDir folder = QFileInfo(m_file_url).absoluteDir();
    const QString root = folder.canonicalPath();
    // The real path, links followed: "../", an absolute path or a link in
    // the folder to a file elsewhere all end outside it. (A received file
    // named "/home/…/photo.jpg" and the picture went into the library.)
    const QString real = QFileInfo(folder.filePath(path)).canonicalFilePath();
    const QString inside = root.endsWith(u'/') ? root : root + u'/';
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(inside) || !QFileInfo(real).isFile())
        return QString();
    auto it = m_local_pictures.constFind(real);
    if (it == m_local_pictures.constEnd())
        it = m_local_pictures.insert(real, store_file(real));
    const std::optional<Stored> &stored = *it;
    return stored ? image_flag_field(stored->key, stored->name, stored->w, stored->h, size) : QString();
}

QString wm_Import::store_remote_image(const QString &url, const QString &size)
{
    if (!m_pictures_fetched) {
        // The first reading: learnt, fetched with the others afterwards.
        if (!m_web_pictures.contains(url)) {
            m_web_pictures.insert(url, std::nullopt);
            m_wanted_pictures << url;
        }
        return QString();
    }
    const std::optional<Stored> stored = m_web_pictures.value(url);
    return stored ? image_flag_field(stored->key, stored->name, stored->w, stored->h, size) : QString();
}

bool wm_Import::fetch_pictures()
{
    m_pictures_fetched = true;
    QList<QUrl> urls;
    urls.reserve(m_wanted_pictures.size());
    for (const QString &url : std::as_const(m_wanted_pictures))
        urls << QUrl(url);
    // Side by side, and all of them within one wait: offline, a README's
    // badges each waited their own five seconds, one after another.
    // Nothing above what the store takes is read. This thread is a worker
    // with no event loop of its own: fetch_now() waits in a local one.
    wm_WebImageFetch::Limits limits;
    limits.max_bytes = wm_Attachments::max_file_size();
    limits.total_ms = kPictureWaitMs;
    // All of them asked at once where they can be: with the wait bounded as
    // a whole, pictures of a server that never answers took the places of
    // those after them, which were then never asked. (The network still
    // sends a few at a time to any one server.)
    limits.parallel = wm_WebImageFetch::kMaxCount;
    wm_WebImageFetch fetch(limits);
    const QStringList files = fetch.fetch_now(urls);
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    bool any = false;
    for (qsizetype i = 0; i < files.size() && i < m_wanted_pictures.size(); ++i) {
        const QString &fetched = files.at(i);
        if (fetched.isEmpty())
            continue;
        // Stored under the name its address gives it, with the type its
        // bytes tell.
        const QString &url = m_wanted_pictures.at(i);
        const QString name = wm_FilePathUtils::get_valid_filename(QFileInfo(QUrl(url).path()).completeBaseName(),
                                                                  QFileInfo(fetched).completeBaseName());
        const QString placed = temp.isEmpty() ? QString()
                                              : wm_FilePathUtils::get_unique_filename(
                                                    temp + name + QLatin1Char('.') + QFileInfo(fetched).suffix());
        if (!placed.isEmpty() && QFile::rename(fetched, placed)) {
            const std::optional<Stored> stored = store_file(placed);
            m_web_pictures.insert(url, stored);
            any = any || stored.has_value();
            QFile::remove(placed);
        }
        QFile::remove(fetched);
    }
    return any;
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
