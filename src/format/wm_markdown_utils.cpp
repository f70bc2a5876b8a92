#include "format/wm_markdown_utils.h"

#include "store/wm_string_utils.h"

#include <QFontDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const QString kFootnoteMagic = QStringLiteral("2AD01ED2B82547688AA9FCE5C3AD1472:");

bool is_blank_or_tab(QChar c) { return c == u' ' || c == u'\t'; }

// Blanks, tabs and the other space separators; not newlines.
bool is_inline_space(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

bool is_newline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

QStringView trim_newlines(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && is_newline(s[b]))
        ++b;
    while (e > b && is_newline(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

qsizetype leading_blanks(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && is_blank_or_tab(line[i]))
        ++i;
    return i;
}

bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// Integer value of a run of ASCII digits, saturating instead of wrapping.
qint64 digits_value(QStringView digits)
{
    qint64 v = 0;
    for (QChar c : digits) {
        int d = c.unicode() - u'0';
        if (v > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::numeric_limits<qint64>::max();
        v = v * 10 + d;
    }
    return v;
}

// The digits of an ordered item after indentation `indent`, or an empty view.
QStringView ordered_digits(QStringView line, qsizetype indent)
{
    // The digits are read first: looking for ". " before them searched the
    // whole of every long line (a pasted table's flag) that was no item.
    QStringView rest = line.mid(indent);
    qsizetype n = 0;
    while (n < rest.size() && is_ascii_digit(rest[n]))
        ++n;
    if (n == 0 || !rest.mid(n).startsWith(u". "))
        return {};
    return rest.left(n);
}

bool starts_with_unorder_marker(QStringView s)
{
    if (s.size() < 2 || s[1] != u' ')
        return false;
    QChar c = s[0];
    return c == u'-' || c == u'+' || c == u'*' || c == QChar(0x2022);
}

QString cleaned_item_text(QStringView s)
{
    return wm_StringUtils::remove_zero_width_char(trim_newlines(s).toString());
}

} // namespace

wm_ParaGuidSource::wm_ParaGuidSource()
{
    do
        QRandomGenerator::system()->fillRange(m_state);
    while (!(m_state[0] | m_state[1] | m_state[2] | m_state[3])); // the one state that only yields zeros
}

Q_ALWAYS_INLINE quint64 wm_ParaGuidSource::draw()
{
    const auto rotl = [](quint64 x, int k) { return (x << k) | (x >> (64 - k)); };
    const quint64 result = rotl(m_state[1] * 5, 7) * 9;
    const quint64 t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = rotl(m_state[3], 45);
    return result;
}

QString wm_ParaGuidSource::next()
{
    QString id(kLength, Qt::Uninitialized);
    next_into(reinterpret_cast<char16_t *>(id.data()));
    return id;
}

void wm_ParaGuidSource::next_into(char16_t *out)
{
    quint64 hi = draw(), lo = draw();
    hi = (hi & ~quint64(0xF000)) | 0x4000;                   // version 4
    lo = (lo & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60); // RFC 4122 variant
#if defined(__SSE2__)
    // All 32 digits at once: the sixteen bytes most significant first, split
    // into nibbles in digit order, made digits and widened, then stored in
    // 8-4-4-4-12 form. (A table read and a store per byte were most of an
    // id: a large parse draws one per line.)
    const __m128i bytes = _mm_set_epi64x(qint64(qToBigEndian(lo)), qint64(qToBigEndian(hi)));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
    const __m128i low_nibbles = _mm_and_si128(bytes, low4);
    auto digits = [](__m128i n) {
        // '0' + n, and seven more past '9' for 'A' to 'F'.
        const __m128i past_nine = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), past_nine);
    };
    const __m128i first = digits(_mm_unpacklo_epi8(high_nibbles, low_nibbles)); // digits 0 to 15
    const __m128i second = digits(_mm_unpackhi_epi8(high_nibbles, low_nibbles)); // digits 16 to 31
    const __m128i zero = _mm_setzero_si128();
    const __m128i d0 = _mm_unpacklo_epi8(first, zero), d1 = _mm_unpackhi_epi8(first, zero);
    const __m128i d2 = _mm_unpacklo_epi8(second, zero), d3 = _mm_unpackhi_epi8(second, zero);
    auto at = [out](int i) { return reinterpret_cast<__m128i *>(out + i); };
    _mm_storeu_si128(at(0), d0);                       // digits 0 to 7
    _mm_storel_epi64(at(9), d1);                       // 8 to 11
    _mm_storel_epi64(at(14), _mm_srli_si128(d1, 8));   // 12 to 15
    _mm_storel_epi64(at(19), d2);                      // 16 to 19
    _mm_storel_epi64(at(24), _mm_srli_si128(d2, 8));   // 20 to 23
    _mm_storeu_si128(at(28), d3);                      // 24 to 31
#else
    // Both hex digits of every byte value, so that a byte is one table read
    // and one 4-byte store.
    static constexpr auto kHexPairs = [] {
        std::array<std::array<char16_t, 2>, 256> pairs{};
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b)
            pairs[b] = {digits[b >> 4], digits[b & 0xF]};
        return pairs;
    }();
    // Offsets of the two digits of each byte in 8-4-4-4-12 form, most
    // significant byte first.
    static constexpr quint8 kAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        std::memcpy(out + kAt[i], kHexPairs[(hi >> (56 - 8 * i)) & 0xFF].data(), 2 * sizeof(char16_t));
        std::memcpy(out + kAt[8 + i], kHexPairs[(lo >> (56 - 8 * i)) & 0xFF].data(), 2 * sizeof(char16_t));
    }
#endif
    out[8] = out[13] = out[18] = out[23] = u'-';
}

QString wm_MarkdownUtils::string_by_trimming_leading_characters_inset(QStringView chars, qint64 max_count,
                                                                      const QString &src, qint64 *trimmed_count)
{
    qsizetype i = 0;
    while (i < src.size() && chars.contains(src[i]) && (max_count <= 0 || i < max_count))
        ++i;
    if (src.isEmpty() || i == src.size())
        return QString();
    if (trimmed_count)
        *trimmed_count = i;
    return src.mid(i);
}

bool wm_MarkdownUtils::is_integer_text(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!is_ascii_digit(c))
            return false;
    return true;
}

qint64 wm_MarkdownUtils::underscores_inside_word(QStringView line, qint64 at)
{
    const auto letter = [](QChar c) { return c.isLetterOrNumber() || c.isMark(); };
    qint64 b = at, e = at;
    while (b > 0 && line[b - 1] == u'_')
        --b;
    while (e < line.size() && line[e] == u'_')
        ++e;
    return b > 0 && e < line.size() && letter(line[b - 1]) && letter(line[e]) ? e : at;
}

bool wm_MarkdownUtils::url_ends_at_pair(QStringView text, qsizetype end)
{
    if (end < 0 || end + 1 >= text.size() || text[end] != text[end + 1])
        return false;
    const QChar c = text[end];
    return c == u'_' || c == u'*' || c == u'+' || c == u'~' || c == u':';
}

QString wm_MarkdownUtils::address_as_text(QString escaped)
{
    const qsizetype at = escaped.indexOf(QLatin1String("://"));
    if (at >= 0)
        escaped.insert(at, u'\\');
    return escaped;
}

bool wm_MarkdownUtils::is_separaor(QStringView line)
{
    if (line.size() < 2)
        return false;
    QChar ch;
    if (line.startsWith(u"---"))
        ch = u'-';
    else if (line.startsWith(u"***"))
        ch = u'*';
    else if (line.startsWith(u"___"))
        ch = u'_';
    else
        return false;
    for (QChar c : line)
        if (c != ch && !is_inline_space(c))
            return false;
    return true;
}

qint64 wm_MarkdownUtils::is_unorder_list(QStringView line)
{
    qsizetype k = leading_blanks(line);
    return starts_with_unorder_marker(line.mid(k)) ? k : -1;
}

qint64 wm_MarkdownUtils::is_ordered_list(QStringView line)
{
    QStringView d = ordered_digits(line, leading_blanks(line));
    return d.isEmpty() ? -1 : digits_value(d);
}

QString wm_MarkdownUtils::ordered_list_text(const QString &line)
{
    qsizetype k = leading_blanks(line);
    QStringView d = ordered_digits(line, k);
    if (d.isEmpty())
        return cleaned_item_text(line);
    return cleaned_item_text(QStringView(line).mid(k + d.size() + 2));
}

QString wm_MarkdownUtils::unorder_list_text(const QString &line)
{
    qsizetype k = leading_blanks(line);
    if (!starts_with_unorder_marker(QStringView(line).mid(k)))
        return cleaned_item_text(line);
    return cleaned_item_text(QStringView(line).mid(k + 2));
}

QString wm_MarkdownUtils::heading_text(const QString &line)
{
    for (int n = 6; n >= 1; --n) {
        QString prefix = QString(n, u'#') + u' ';
        if (line.startsWith(prefix))
            return line.mid(n + 1);
    }
    return line;
}

bool wm_MarkdownUtils::contains_unescaped_pipe(QStringView text)
{
    // Searched for, not walked: most lines hold no pipe (a pasted page's
    // lines went through here one character at a time).
    for (qsizetype i = text.indexOf(u'|'); i >= 0; i = text.indexOf(u'|', i + 1))
        if (i == 0 || text[i - 1] != u'\\')
            return true;
    return false;
}

bool wm_MarkdownUtils::is_table_header_separator(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\|?\\s*(:?-{3,}:?)\\s*(\\|\\s*:?-{3,}:?\\s*)*\\|?\\s*$"));
    if (line.isNull())
        return false;
    return re.match(line).hasMatch();
}

QStringList wm_MarkdownUtils::split_markdown_row(const QString &line)
{
    if (line.isNull())
        return {};
    const QChar placeholder(0x001F);
    QString s = line;
    s.replace(QStringLiteral("\\|"), QString(placeholder));
    s = s.trimmed();
    if (s.startsWith(u'|'))
        s.remove(0, 1);
    if (s.endsWith(u'|'))
        s.chop(1);
    QStringList cells;
    const QStringList parts = s.split(u'|');
    cells.reserve(parts.size());
    for (QString p : parts) {
        p = p.trimmed();
        p.replace(placeholder, u'|');
        p.replace(QStringLiteral("<br>"), QStringLiteral("\n"), Qt::CaseInsensitive);
        p.replace(QStringLiteral("<br/>"), QStringLiteral("\n"), Qt::CaseInsensitive);
        cells.append(p);
    }
    return cells;
}

bool wm_MarkdownUtils::is_table_header(const QString &line, const QString &next_line_text, qint64 *col_count,
                                       QStringList *header_texts)
{
    if (col_count)
        *col_count = 0;
    if (!contains_unescaped_pipe(line) || !is_table_header_separator(next_line_text))
        return false;
    QStringList cells = split_markdown_row(line);
    if (cells.isEmpty())
        return false;
    if (col_count)
        *col_count = cells.size();
    if (header_texts)
        *header_texts = cells;
    return true;
}

bool wm_MarkdownUtils::is_table_row(const QString &line, QStringList *col_texts)
{
    if (line.trimmed().isEmpty() || !contains_unescaped_pipe(line))
        return false;
    QStringList cells = split_markdown_row(line);
    if (cells.isEmpty())
        return false;
    if (col_texts)
        *col_texts = cells;
    return true;
}

QString wm_MarkdownUtils::footnote_magic() { return kFootnoteMagic; }

QString wm_MarkdownUtils::encode_footnote_text(const QString &text) { return wm_StringUtils::base64_encode(kFootnoteMagic + text); }

QString wm_MarkdownUtils::footnote_flag_with_text(const QString &text)
{
    return QStringLiteral("![fnt:") + encode_footnote_text(text) + u']';
}

QString wm_MarkdownUtils::decode_footnote_text(const QString &body, bool *found_magic)
{
    if (found_magic)
        *found_magic = false;
    QString text = body.isNull() ? QStringLiteral("") : body;
    if (!text.isEmpty()) {
        // A body may have been encoded more than once; peel layers until the
        // tag shows, stopping when a layer does not decode or changes nothing.
        while (!text.startsWith(kFootnoteMagic)) {
            QString next = wm_StringUtils::base64_decode(text);
            if (next.isEmpty() || next == text)
                break;
            text = next;
        }
    }
    if (text.startsWith(kFootnoteMagic)) {
        if (found_magic)
            *found_magic = true;
        return text.mid(kFootnoteMagic.size());
    }
    return text;
}

void wm_MarkdownUtils::clean_and_defuse_flags(QString *t, qsizetype from, QStringView bracket)
{
    from = std::clamp<qsizetype>(from, 0, t->size());
    const QString tail = t->mid(from);
    const QString cleaned = wm_StringUtils::remove_zero_width_char_joining(tail);
    if (cleaned.size() != tail.size())
        t->replace(from, tail.size(), cleaned);
    defuse_flags(t, from, bracket);
}

void wm_MarkdownUtils::defuse_flags(QString *t, qsizetype from, QStringView bracket)
{
    // A flag the new text completes may have begun up to four characters
    // before it ("![" + "lnk:"); most text has no "[" at all.
    const QStringView in(*t);
    // From the first flag on, the text is written afresh: each flag changed
    // in place moved the rest of the text, and a pasted line of 200,000
    // flag openings took seconds.
    QString out;
    qsizetype copied = -1; // in[0, copied) is written to out
    for (qsizetype i = in.indexOf(u'[', std::max<qsizetype>(1, from - 4)); i >= 1; i = in.indexOf(u'[', i + 1)) {
        if (flag_kind_at(in, i - 1) < 0)
            continue;
        if (copied < 0) {
            out.reserve(in.size() + 64);
            copied = 0;
        }
        out += in.mid(copied, i - copied);
        if (bracket.isEmpty()) {
            // "!![lnk:" would still hold one: every "!" before it goes.
            while (!out.isEmpty() && out.back() == u'!')
                out.chop(1);
            out += u'[';
        } else {
            out += bracket;
        }
        copied = i + 1;
    }
    if (copied < 0)
        return;
    out += in.mid(copied);
    *t = std::move(out);
}

bool wm_MarkdownUtils::may_hold_link(QStringView text)
{
    // Looked for by its bracket (profiled: a search for the two characters
    // took longer to set up than the short line it searched).
    for (qsizetype i = text.indexOf(u']'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u']', i + 1))
        if (text.at(i + 1) == u'(')
            return true;
    return false;
}

QString wm_MarkdownUtils::proc_link(const QString &text)
{
    // Most lines hold no link: they skip the expression (compiled once).
    if (!may_hold_link(text))
        return text;
    static const QRegularExpression re(
        QStringLiteral("(?<!\\!)\\[([^\\]]+)\\]\\(([^\\s\\)]+)(?:\\s+\"([^\"]*)\")?\\)"));
    if (!re.isValid())
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = re.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty())
        return text;
    QString out = text;
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const auto &m = matches[i];
        if (m.lastCapturedIndex() < 2 || m.capturedStart(1) < 0 || m.capturedStart(2) < 0)
            continue;
        QString title = m.capturedLength(3) > 0 ? m.captured(3) : QString();
        QString flag = QStringLiteral("![lnk:%1?%2?%3]")
                           .arg(wm_StringUtils::base64_encode(m.captured(1)), wm_StringUtils::base64_encode(m.captured(2)), wm_StringUtils::base64_encode(title));
        out.replace(m.capturedStart(0), m.capturedLength(0), flag);
    }
    return out;
}

QFont wm_MarkdownUtils::create_italic_font_with_fontname(const QString &family, double size)
{
    QString key = family + u'_' + QString::number(size, 'f', 6);
    auto it = m_italic_font_size.constFind(key);
    if (it != m_italic_font_size.constEnd())
        return it.value();
    QFont f = font_with_family(family, size, false, true);
    if (!family_has_face(family, false, true))
        f.setStyle(QFont::StyleOblique); // the engine shears the upright face
    m_italic_font_size.insert(key, f);
    return f;
}

QFont wm_MarkdownUtils::font_with_family(const QString &family, double size, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    return f;
}

bool wm_MarkdownUtils::family_has_face(const QString &family, bool bold, bool italic)
{
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString &st : styles) {
        bool it = QFontDatabase::italic(family, st);
        bool bd = QFontDatabase::weight(family, st) >= QFont::DemiBold;
        if (it == italic && bd == bold)
            return true;
    }
    return false;
}
