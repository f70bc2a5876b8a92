#include "store/wm_string_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

bool is_removed_control(char32_t c)
{
    if (c == 0x200C || c == 0x200D || (c >= 0x09 && c <= 0x0D) || c == 0x85)
        return false;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// The white-space-and-newline set: Zs, U+0009..U+000D, U+0085, U+2028, U+2029.
bool is_space_or_newline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029 ||
           c.category() == QChar::Separator_Space;
}

// Strict UTF-8: a null QString when the bytes are not valid UTF-8.
QString utf8_or_null(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

QString trim_spaces_tabs(const QString &text)
{
    qsizetype b = 0, e = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

std::optional<QJsonDocument> parse_json(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
}

QString json_text(const QJsonDocument &doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

} // namespace

namespace {

// The removal itself; runs, when given, receives each run of removed
// characters: its place in the result, its start and end in text.
struct RemovedRun
{
    qsizetype at, begin, end;
};

QString remove_invisible(const QString &text, std::vector<RemovedRun> *runs)
{
    // Kept runs are copied whole, and a text with nothing to remove is
    // given back as it is: a pasted megabyte went through here character
    // by character, twice.
    QString out;
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype kept_from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        // Printable ASCII is never a control or format character.
        if (u >= 0x20 && u < 0x7F)
            continue;
        char32_t cp = u;
        qsizetype len = 1;
        if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(data[i], data[i + 1]);
            len = 2;
        }
        if (cp == 0xFFFC || is_removed_control(cp)) {
            if (out.isNull())
                out.reserve(n);
            out.append(data + kept_from, i - kept_from);
            if (runs) {
                if (!runs->empty() && runs->back().end == i)
                    runs->back().end = i + len;
                else
                    runs->push_back({out.size(), i, i + len});
            }
            kept_from = i + len;
        }
        i += len - 1;
    }
    if (kept_from == 0)
        return text.isNull() ? QStringLiteral("") : text;
    out.append(data + kept_from, n - kept_from);
    return out;
}

} // namespace

bool wm_StringUtils::opens_flag_shape(QStringView text, qsizetype i)
{
    if (i < 0 || i + 6 > text.size() || text[i] != u'!' || text[i + 1] != u'[' || text[i + 5] != u':')
        return false;
    for (qsizetype k = i + 2; k < i + 5; ++k)
        if (text[k] < u'a' || text[k] > u'z')
            return false;
    return true;
}

QString wm_StringUtils::remove_zero_width_char(const QString &text)
{
    std::vector<RemovedRun> runs;
    QString out = remove_invisible(text, &runs);
    // A run joins the characters either side of its place; an opening
    // spans at most five such seams.
    auto joins_flag = [&out](qsizetype at) {
        for (qsizetype p = std::max<qsizetype>(0, at - 5); p < at; ++p)
            if (opens_flag_shape(out, p))
                return true;
        return false;
    };
    std::vector<const RemovedRun *> kept;
    for (const RemovedRun &r : runs)
        if (r.at > 0 && r.at < out.size() && joins_flag(r.at))
            kept.push_back(&r);
    // Put back from the last, so the earlier places still hold.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        QString run = text.mid((*it)->begin, (*it)->end - (*it)->begin);
        run.remove(QChar(0xFFFC));
        out.insert((*it)->at, run.isEmpty() ? QString(QChar(0x200D)) : run);
    }
    return out;
}

QString wm_StringUtils::remove_zero_width_char_joining(const QString &text)
{
    return remove_invisible(text, nullptr);
}

QByteArray wm_StringUtils::utf8_exact(const QString &text)
{
    constexpr qsizetype kPiece = 64 * 1024;
    if (text.size() <= kPiece)
        return text.toUtf8();
    // Converted piece by piece as toUtf8 converts, into the bytes counted
    // (a lone half of a character, which toUtf8 writes as "?", is counted
    // as three: a byte or two of room to spare).
    QByteArray out;
    out.reserve(utf8_bytes(text));
    for_each_utf8_piece(text, kPiece, [&out](const QByteArray &piece) { out.append(piece); });
    return out;
}

void wm_StringUtils::for_each_utf8_piece(const QString &text, qsizetype piece_chars,
                                         const std::function<void(const QByteArray &)> &take)
{
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + std::max<qsizetype>(2, piece_chars));
        // A piece never ends between the two halves of a character.
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            --end;
        take(QStringView(text).sliced(at, end - at).toUtf8());
        at = end;
    }
}

QString wm_StringUtils::trim_right(const QString &text, QChar ch, qint64 max_trimcount)
{
    qsizetype e = text.size();
    qint64 removed = 0;
    while (e > 0 && text.at(e - 1) == ch && (max_trimcount == 0 || removed < max_trimcount)) {
        --e;
        ++removed;
    }
    return text.left(e);
}

QString wm_StringUtils::trim_left(const QString &text, QChar ch, qint64 max_trimcount)
{
    qsizetype b = 0;
    while (b < text.size() && text.at(b) == ch && (max_trimcount == 0 || b < max_trimcount))
        ++b;
    return text.mid(b);
}

namespace {

// Where the trailing blanks of text begin, and where its leading ones end.
qsizetype blank_end(QStringView text)
{
    qsizetype e = text.size();
    while (e > 0 && is_space_or_newline(text.at(e - 1)))
        --e;
    return e;
}

qsizetype blank_start(QStringView text)
{
    qsizetype b = 0;
    while (b < text.size() && is_space_or_newline(text.at(b)))
        ++b;
    return b;
}

} // namespace

QString wm_StringUtils::trim_right(const QString &text)
{
    const qsizetype e = blank_end(text);
    return e == 0 ? QStringLiteral("") : text.left(e);
}

QString wm_StringUtils::trim_left(const QString &text)
{
    const qsizetype b = blank_start(text);
    return b == text.size() ? QStringLiteral("") : text.mid(b);
}

QStringView wm_StringUtils::trimmed(QStringView text)
{
    const QStringView head = text.first(blank_end(text));
    return head.sliced(blank_start(head));
}

QString wm_StringUtils::cut_utf16(const QString &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype n = max;
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

QString wm_StringUtils::cut_over_128(const QString &text)
{
    return text.size() > 128 ? cut_utf16(text, 127) : text;
}

bool wm_StringUtils::is_same_string(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

bool wm_StringUtils::is_valid_password(const QString &text)
{
    if (text.isNull())
        return false;
    const QString t = trim_spaces_tabs(text);
    if (t.size() < 8)
        return false;
    bool upper = false, lower = false, digit = false;
    for (QChar c : t) {
        switch (c.category()) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Titlecase:
            upper = true;
            break;
        case QChar::Letter_Lowercase:
            lower = true;
            break;
        case QChar::Number_DecimalDigit:
            digit = true;
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return false;
        }
    }
    return upper && lower && digit;
}

bool wm_StringUtils::is_valid_simple_password(const QString &text)
{
    if (text.isNull())
        return false;
    const QString t = trim_spaces_tabs(text);
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!ok)
            return false;
    }
    return true;
}

qsizetype wm_StringUtils::utf8_bytes(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

QString wm_StringUtils::numberic_gmkb(quint64 bytes, qint64 prec)
{
    constexpr quint64 kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes < kb)
        return QString::asprintf("%llu B", static_cast<unsigned long long>(bytes));
    double value;
    QString unit;
    if (bytes < mb) {
        value = double(bytes) / double(kb);
        unit = QStringLiteral("KB");
    } else if (bytes < gb) {
        value = double(bytes) / double(mb);
        unit = QStringLiteral("MB");
    } else {
        value = double(bytes) / double(gb);
        unit = QStringLiteral("GB");
    }
    return QString::asprintf("%.*f ", int(std::clamp<qint64>(prec, 0, 20)), value) + unit;
}

QString wm_StringUtils::base64_encode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString wm_StringUtils::base64_decode(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into "?", which the strict
    // decoder refuses as well.
    if (!decoded)
        return QStringLiteral("");
    const QString out = utf8_or_null(*decoded);
    return out.isNull() ? QStringLiteral("") : out;
}

QString wm_StringUtils::json_str_from_dict(const QVariantMap &dict)
{
    return json_text(QJsonDocument::fromVariant(dict));
}

QString wm_StringUtils::json_str_from_array(const QVariantList &array)
{
    return json_text(QJsonDocument::fromVariant(array));
}

std::optional<QVariantMap> wm_StringUtils::dict_from_json_str(const QString &text)
{
    const auto doc = parse_json(text);
    if (!doc || !doc->isObject())
        return std::nullopt;
    return doc->object().toVariantMap();
}

std::optional<QVariantList> wm_StringUtils::array_from_json_str(const QString &text)
{
    const auto doc = parse_json(text);
    if (!doc || !doc->isArray())
        return std::nullopt;
    return doc->array().toVariantList();
}

QString wm_StringUtils::compressed_base64_json_str_from_dict(const QVariantMap &dict)
{
    const QString json = json_str_from_dict(dict);
    return json.isNull() ? QString() : gzip_content(json);
}

QString wm_StringUtils::compressed_base64_json_str_from_array(const QVariantList &array)
{
    const QString json = json_str_from_array(array);
    return json.isNull() ? QString() : gzip_content(json);
}

std::optional<QVariantMap> wm_StringUtils::dict_from_compressed_base64_json_str(const QString &text)
{
    const QString json = gunzip_content(text);
    if (json.isEmpty())
        return std::nullopt;
    return dict_from_json_str(json);
}

std::optional<QVariantList> wm_StringUtils::array_from_compressed_base64_json_str(const QString &text)
{
    const QString json = gunzip_content(text);
    if (json.isEmpty())
        return std::nullopt;
    return array_from_json_str(json);
}

QString wm_StringUtils::gzip_content(const QString &text, int level)
{
    return wm_Gzip(level).content(text);
}

struct wm_Gzip::State
{
    z_stream zs = {};
    bool used = false;
    ~State() { deflateEnd(&zs); }
};

wm_Gzip::wm_Gzip(int level) : m_level(level) {}

wm_Gzip::~wm_Gzip() = default;

QString wm_Gzip::content(const QString &text)
{
    if (!m_state) {
        auto state = std::make_unique<State>();
        if (deflateInit2(&state->zs, m_level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return QString();
        m_state = std::move(state);
    } else if (m_state->used && deflateReset(&m_state->zs) != Z_OK) {
        m_state.reset(); // set up afresh next time
        return QString();
    }
    z_stream &zs = m_state->zs;
    m_state->used = true;
    // The text goes in as UTF-8 a piece at a time and the output grows as
    // it comes: toUtf8 of the whole reserved three bytes a character, and
    // an output sized for the worst case as much again, 64 MB held at once
    // for a sheet of 16 MB that packs into a few.
    constexpr qsizetype kRoom = 64 * 1024;
    QByteArray out;
    qsizetype used = 0;
    int rc = Z_OK;
    const auto pump = [&](const QByteArray &in, int flush) {
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        zs.avail_in = uInt(in.size());
        do {
            if (out.size() - used < kRoom)
                out.resize(std::max(out.size() + out.size() / 2, used + kRoom));
            zs.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            zs.avail_out = uInt(out.size() - used);
            rc = deflate(&zs, flush);
            used = out.size() - qsizetype(zs.avail_out);
        } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0 || flush == Z_FINISH));
    };
    wm_StringUtils::for_each_utf8_piece(text, kRoom, [&](const QByteArray &piece) {
        if (rc == Z_OK || rc == Z_BUF_ERROR)
            pump(piece, Z_NO_FLUSH);
    });
    if (rc == Z_OK || rc == Z_BUF_ERROR)
        pump(QByteArray(), Z_FINISH);
    if (rc != Z_STREAM_END)
        return QString();
    out.truncate(used);
    const QByteArray b64 = out.toBase64();
    out = QByteArray(); // gone before the text is made
    return QString::fromLatin1(b64);
}

namespace {

// The bytes of a whole gzip stream in Base64 (blanks read as "+"); nullopt
// for anything else, and for a stream that inflates past max_bytes. A cut or
// damaged stream gives nothing: half a sheet must not pass for the whole one.
std::optional<QByteArray> inflate_gzip_base64(const QString &text, qsizetype max_bytes)
{
    QString b64 = text;
    b64.replace(QLatin1Char(' '), QLatin1Char('+'));
    const QByteArray in = QByteArray::fromBase64(b64.toLatin1());
    if (in.size() < 2 || quint8(in[0]) != 0x1F || quint8(in[1]) != 0x8B)
        return std::nullopt;
    z_stream zs = {};
    if (inflateInit2(&zs, 47) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    // The stream's last four bytes give its inflated size (modulo 4 GiB):
    // the output is made that large at once, within the bound, and inflated
    // into in place. Grown piece by piece, a large table's 16 MB of JSON
    // was copied again at every growth (the heap keeps blocks that large),
    // nearly half of the wait before a sheet holding it first showed. A
    // wrong size costs only growing later.
    const auto byte = [&in](qsizetype from_end) { return qsizetype(quint8(in[in.size() - from_end])); };
    const qsizetype told = in.size() < 18 ? 0 : byte(4) | byte(3) << 8 | byte(2) << 16 | byte(1) << 24;
    constexpr qsizetype kStep = 16384;
    QByteArray out;
    out.resize(std::clamp<qsizetype>(told, 0, max_bytes) + kStep);
    qsizetype used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() - used < kStep)
            out.resize(std::min<qsizetype>(out.size() * 2, max_bytes + kStep + 1));
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        zs.avail_out = uInt(out.size() - used);
        rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - qsizetype(zs.avail_out);
        if (used > max_bytes)
            rc = Z_MEM_ERROR;
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            rc = Z_BUF_ERROR; // input ended before the stream did
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.truncate(used);
    return out;
}

} // namespace

QString wm_StringUtils::gunzip_content(const QString &text, qsizetype max_bytes)
{
    const std::optional<QByteArray> bytes = inflate_gzip_base64(text, max_bytes);
    return bytes ? utf8_or_null(*bytes) : QStringLiteral("");
}

std::optional<QByteArray> wm_StringUtils::gunzip_bytes(const QString &text, qsizetype max_bytes)
{
    return inflate_gzip_base64(text, max_bytes);
}

std::optional<QString> wm_StringUtils::gunzip_content_checked(const QString &text)
{
    const std::optional<QByteArray> bytes = inflate_gzip_base64(text, kMaxInflatedBytes);
    if (!bytes)
        return std::nullopt;
    const QString decoded = utf8_or_null(*bytes);
    if (decoded.isNull())
        return std::nullopt;
    return decoded;
}

QString wm_StringUtils::url_encode(const QString &text)
{
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/?"));
    out.replace(QLatin1Char('&'), QStringLiteral("%26"));
    out.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return out;
}

qint64 wm_StringUtils::get_levenshtein_distance(QStringView s, QStringView t, qint64 threshold)
{
    const qint64 k = std::max<qint64>(threshold, 0);
    const qsizetype n = s.size(), m = t.size();
    if (n == 0)
        return m;
    if (m == 0)
        return n;
    if (std::abs(qint64(n) - qint64(m)) > k)
        return k + 1;
    if (s == t)
        return 0;
    qsizetype p = 0;
    while (p < n && p < m && s.at(p) == t.at(p))
        ++p;
    qsizetype q = 0;
    while (q < n - p && q < m - p && s.at(n - 1 - q) == t.at(m - 1 - q))
        ++q;
    const QStringView rs = s.mid(p, n - p - q);
    const QStringView rt = t.mid(p, m - p - q);
    if (rs.isEmpty())
        return rt.size();
    if (rt.isEmpty())
        return rs.size();
    if (std::abs(qint64(rs.size()) - qint64(rt.size())) > k)
        return k + 1;
    return banded_levenshtein_distance(rs, rt, k);
}

qint64 wm_StringUtils::banded_levenshtein_distance(QStringView s, QStringView t, qint64 k)
{
    const qint64 n = s.size(), m = t.size();
    const size_t w = size_t(2 * k + 1);
    std::vector<qint64> prev, cur;
    try {
        prev.assign(w, k + 1);
        cur.assign(w, k + 1);
    } catch (const std::bad_alloc &) {
        return k + 1;
    }
    // Cell D(i, j) lives at index j - i + k of its row.
    for (qint64 idx = 0; idx < qint64(w); ++idx)
        prev[size_t(idx)] = std::abs(idx - k);
    for (qint64 i = 1; i <= n; ++i) {
        std::fill(cur.begin(), cur.end(), k + 1);
        qint64 row_min = k + 1;
        if (i <= k) {
            cur[size_t(k - i)] = i;
            row_min = i;
        }
        const qint64 lo = std::max<qint64>(1, i - k), hi = std::min<qint64>(m, i + k);
        if (lo > hi)
            return k + 1;
        const QChar sc = s.at(i - 1);
        for (qint64 j = lo; j <= hi; ++j) {
            const qint64 up = (j == i + k) ? k + 1 : prev[size_t(j - i + 1 + k)] + 1;
            const qint64 left = (j == i - k) ? k + 1 : cur[size_t(j - 1 - i + k)] + 1;
            const qint64 diag = prev[size_t(j - i + k)] + (sc == t.at(j - 1) ? 0 : 1);
            const qint64 cell = std::min({up, left, diag});
            cur[size_t(j - i + k)] = cell;
            row_min = std::min(row_min, cell);
        }
        if (row_min > k)
            return k + 1;
        std::swap(prev, cur);
    }
    return prev[size_t(m - n + k)];
}
