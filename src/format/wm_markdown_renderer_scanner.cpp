#include "format/wm_markdown_renderer_scanner.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_url_run.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <QVarLengthArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool is_letter(QChar c)
{
    ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool is_url_end(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '(': case ')': case '<': case '>': case '{': case '}': case 0xFF08: case 0xFF09:
        return true;
    default:
        return false;
    }
}

bool is_email_domain(QChar c) { return c == u'-' || c == u'.'; }

bool is_ascii_punctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// A set of ASCII characters, tested with one load: the scanner's skips
// look at every character of a line.
struct AsciiSet
{
    bool has[128] = {};
    constexpr explicit AsciiSet(const char *chars)
    {
        for (; *chars; ++chars)
            has[static_cast<unsigned char>(*chars)] = true;
    }
    constexpr bool operator()(QChar c) const { return c.unicode() < 128 && has[c.unicode()]; }
};

// Characters at which a step outside URL, e-mail and code runs can do
// anything but move on by one: tokens, escapes, "@", the ":" of "://" and
// "::", and the "!" of a flag (only that one where inline markup is off).
constexpr AsciiSet kStepChars("!`:@\\*_+~"), kFlagStart("!");
// Characters that can end a URL run, or do anything else inside one: its
// end characters (with U+FF08, U+FF09), pair tokens, a code span's "`" and
// a flag's "!".
constexpr AsciiSet kUrlStepChars("`!*+~:_ ()<>{}");
bool is_url_step_char(QChar c) { return kUrlStepChars(c) || c.unicode() == 0xFF08 || c.unicode() == 0xFF09; }
// What an address run goes on over: letters, digits, "-" and ".".
constexpr AsciiSet kAddressChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.");
constexpr AsciiSet kCodeStepChars("`!");
using wm_url_run::is_email_local;

// The first position at or after from (before end) of a character for
// which stop holds, or end. Plain text between tokens runs to dozens of
// characters: eight are tested at once by hit8, the vector form of stop
// (lanes that may hold such a character, each then checked by stop).
template <typename Stop, typename Hit8>
qint64 skip_to(const char16_t *s, qint64 from, qint64 end, Stop &&stop, Hit8 &&hit8)
{
    qint64 i = from;
#ifdef __SSE2__
    for (; i + 8 <= end; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        for (unsigned m = unsigned(_mm_movemask_epi8(hit8(v))); m; m &= m - 1, m &= m - 1) {
            const qint64 at = i + qCountTrailingZeroBits(m) / 2;
            if (stop(QChar(s[at])))
                return at;
        }
    }
#else
    Q_UNUSED(hit8);
#endif
    while (i < end && !stop(QChar(s[i])))
        ++i;
    return i;
}

#ifdef __SSE2__
__m128i eq(__m128i v, char16_t c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(short(c))); }
// Lanes holding a or b, which differ in the one bit a ^ b.
__m128i eq2(__m128i v, char16_t a, char16_t b)
{
    return _mm_cmpeq_epi16(_mm_andnot_si128(_mm_set1_epi16(short(a ^ b)), v), _mm_set1_epi16(short(a & b)));
}
#endif

// Vector forms of kStepChars, kFlagStart and kCodeStepChars: exactly their characters.
#ifdef __SSE2__
const auto kStepHit8 = [](__m128i v) {
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(eq2(v, u'*', u'+'), eq2(v, u'@', u'`')),
                                     _mm_or_si128(eq(v, u'!'), eq(v, u':'))),
                        _mm_or_si128(_mm_or_si128(eq(v, u'\\'), eq(v, u'_')), eq(v, u'~')));
};
const auto kFlagHit8 = [](__m128i v) { return eq(v, u'!'); };
// is_url_step_char(), with '"', "#", "$", "%", "&" and "'" as well.
const auto kUrlHit8 = [](__m128i v) {
    const __m128i low = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(v, _mm_set1_epi16(0x2C)));
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(low, eq(v, u':')), _mm_or_si128(eq2(v, u'<', u'>'), eq(v, u'_'))),
                        _mm_or_si128(_mm_or_si128(eq(v, u'`'), eq(v, u'{')),
                                     _mm_or_si128(_mm_or_si128(eq(v, u'}'), eq(v, u'~')), eq2(v, 0xFF08, 0xFF09))));
};
const auto kCodeHit8 = [](__m128i v) { return _mm_or_si128(eq(v, u'!'), eq(v, u'`')); };
#else
const auto kStepHit8 = [](int) { return 0; };
const auto kFlagHit8 = kStepHit8, kCodeHit8 = kStepHit8, kUrlHit8 = kStepHit8;
#endif

// Whether key has the form the program gives attachment keys (32 lower-case
// hex digits, ".", an extension of 1 to 10 lower-case letters or digits):
// wm_Attachments::is_valid_key() without a string and a pattern match per
// image flag.
bool is_attachment_key(QStringView key)
{
    const qsizetype n = key.size();
    if (n < 34 || n > 43 || key[32] != u'.')
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (i == 32)
            continue;
        const char16_t c = key[i].unicode();
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= (i < 32 ? u'f' : u'z'));
        if (!ok)
            return false;
    }
    return true;
}

// The first index of c in s, or -1: for the short fields of flags and
// addresses, where a plain loop costs less than the library's search.
qsizetype index_of(QStringView s, char16_t c)
{
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight at a time: a link flag's fields (Base64 of its text and
    // address) run to dozens of characters before their "?".
    const __m128i want = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, want))))
            return i + qCountTrailingZeroBits(m) / 2;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == c)
            return i;
    return -1;
}

// The doubled characters that make a pair token ("**", "++", "~~", "::" and,
// where it counts, "__").
bool is_pair_char(QChar c, bool with_underscores)
{
    return c == u'*' || c == u'+' || c == u'~' || c == u':' || (with_underscores && c == u'_');
}

// The platform's integer reading: optional blanks and sign, then leading digits.
qint64 integer_value(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        neg = s[i++] == u'-';
    qint64 v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        v = v * 10 + (s[i].unicode() - u'0');
    }
    return neg ? -v : v;
}

// Canonical Base64 (the standard alphabet in whole groups of four, "=" only
// as the last one or two characters, no bits left over) is what every
// writer of flags makes. Such text reads the same with any decoder, so it
// skips the library's general one (most of the cost of a link flag).
// The number of bytes in decodes to if it has that form (-1 when its
// length or padding cannot be).
qsizetype canonical_base64_size(QStringView in)
{
    const qsizetype n = in.size();
    if (n == 0 || n % 4 != 0)
        return -1;
    const char16_t *c = in.utf16();
    const int pad = c[n - 1] != u'=' ? 0 : c[n - 2] != u'=' ? 1 : 2;
    return (n - pad) * 3 / 4;
}

// Decodes canonical Base64 into o (room for canonical_base64_size(in)
// units, each one byte), as bytes or straight as the characters of Latin-1
// text; the or of all bytes (below 0x80: ASCII), or -1 when in is not
// canonical.
template <typename Unit> int decode_canonical_base64(QStringView in, Unit *o)
{
    static constexpr auto kValue = [] {
        std::array<qint8, 128> v{};
        for (auto &x : v)
            x = -1;
        for (int i = 0; i < 26; ++i) {
            v[size_t('A' + i)] = qint8(i);
            v[size_t('a' + i)] = qint8(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            v[size_t('0' + i)] = qint8(52 + i);
        v[size_t('+')] = 62;
        v[size_t('/')] = 63;
        return v;
    }();
    const qsizetype n = in.size();
    const char16_t *c = in.utf16();
    const int pad = c[n - 1] != u'=' ? 0 : c[n - 2] != u'=' ? 1 : 2;
    const qsizetype digits = n - pad;
    const auto value = [](char16_t ch) { return ch < 128 ? int(kValue[ch]) : -1; };
    quint32 any = 0;
    qsizetype i = 0;
    // Whole groups of four digits: three bytes each.
    for (; i + 4 <= digits; i += 4) {
        const int a = value(c[i]), b = value(c[i + 1]), d = value(c[i + 2]), e = value(c[i + 3]);
        if ((a | b | d | e) < 0)
            return -1;
        const quint32 acc = quint32(a) << 18 | quint32(b) << 12 | quint32(d) << 6 | quint32(e);
        any |= acc;
        o[0] = Unit(quint8(acc >> 16));
        o[1] = Unit(quint8(acc >> 8));
        o[2] = Unit(quint8(acc));
        o += 3;
    }
    if (pad != 0) {
        const int a = value(c[i]), b = value(c[i + 1]), d = pad == 1 ? value(c[i + 2]) : 0;
        if ((a | b | d) < 0)
            return -1;
        const quint32 acc = quint32(a) << 18 | quint32(b) << 12 | quint32(d) << 6;
        // The bits past the last whole byte must be 0.
        if (pad == 1 ? (acc & 0xFF) != 0 : (acc & 0xFFFF) != 0)
            return -1;
        any |= acc;
        o[0] = Unit(quint8(acc >> 16));
        if (pad == 1)
            o[1] = Unit(quint8(acc >> 8));
    }
    // Every byte's top bit, gathered from the three places it stood in.
    return int(((any >> 16) | (any >> 8) | any) & 0xFF);
}

// The text of a link flag field, Base64 of UTF-8 text, decoded as the
// library's reader does it (strictly, characters outside Latin-1 refused)
// but without copies of the field first; false when it is not such text.
bool decode_link_field(QStringView field, QString &text)
{
    if (field.isEmpty()) {
        text = QStringLiteral("");
        return true;
    }
    // A field of ASCII text (links, their titles and words: nearly all) is
    // decoded straight into its string: no bytes first, no conversion.
    const qsizetype size = canonical_base64_size(field);
    if (size > 0) {
        QString ascii(size, Qt::Uninitialized);
        const int any = decode_canonical_base64(field, reinterpret_cast<char16_t *>(ascii.data()));
        if (any >= 0 && any < 0x80) {
            text = std::move(ascii);
            return true;
        }
    }
    QVarLengthArray<char, 256> bytes;
    if (size > 0)
        bytes.resize(size);
    if (size <= 0 || decode_canonical_base64(field, bytes.data()) < 0) {
        bytes.clear(); // what the canonical reading left
        QVarLengthArray<char, 256> latin(field.size());
        for (qsizetype i = 0; i < field.size(); ++i) {
            const char16_t c = field[i].unicode();
            if (c > 0xFF)
                return false;
            latin[i] = char(c);
        }
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(latin.data(), latin.size()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        bytes.append(decoded.decoded.constData(), decoded.decoded.size());
    }
    if (bytes.isEmpty())
        return false;
    unsigned char any = 0;
    for (char b : bytes)
        any |= static_cast<unsigned char>(b);
    if (any < 0x80) { // UTF-8 of ASCII is the ASCII itself
        text = QString::fromLatin1(bytes.data(), bytes.size());
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(QByteArrayView(bytes.data(), bytes.size()));
    return !utf8.hasError() && !text.isEmpty(); // a lone byte-order mark decodes to nothing
}

const QString kBoldStar = QStringLiteral("**"), kBoldUnder = QStringLiteral("__"), kComment = QStringLiteral("++"),
              kDelete = QStringLiteral("~~"), kMarked = QStringLiteral("::"), kItalicStar = QStringLiteral("*"),
              kItalicUnder = QStringLiteral("_");

} // namespace

wm_MarkdownRendererScanner::wm_MarkdownRendererScanner(const wm_MarkdownRenderer &r, QStringView line,
                                                       const QString &para_id, qint64 para_level,
                                                       bool use_chat_attr, bool ignore_attachments,
                                                       bool ignore_links, bool ignore_tables, bool inline_on,
                                                       std::vector<wm_InlineRec> &render_list,
                                                       std::vector<wm_ObjectRec> &objects,
                                                       wm_Stack<wm_InFlagRec> &stack, wm_DecodedFields &link_fields,
                                                       wm_DecodedFields &picture_fields)
    : m_r(r), m_line(line), m_len(line.size()), m_para_id(para_id), m_para_level(para_level),
      m_use_chat(use_chat_attr), m_ignore_attachments(ignore_attachments), m_ignore_links(ignore_links),
      m_ignore_tables(ignore_tables),
      m_inline_on(inline_on), m_list(render_list), m_objects(objects), m_stack(stack),
      m_link_fields(link_fields), m_picture_fields(picture_fields)
{
    m_stack.clear();
    m_recs = m_list.data();
    note_objects();
}

void wm_MarkdownRendererScanner::note_objects()
{
    m_list_room = m_objects.size() < m_most_marks ? m_most_marks - m_objects.size() : 0;
    if (m_n >= m_list_room)
        m_marks_full = true;
    update_add_limit();
}

void wm_MarkdownRendererScanner::add_at_limit(const wm_Attributes &a, qint64 loc, qint64 len)
{
    if (m_n >= m_list.size()) {
        // Doubled, so a long line's records cost amortised constant time.
        m_list.resize(std::max<size_t>(64, 2 * m_list.size()));
        m_recs = m_list.data();
    }
    m_recs[m_n++] = wm_InlineRec{&a, {loc, len}};
    if (m_n >= m_list_room)
        m_marks_full = true;
    update_add_limit();
}

qint64 wm_MarkdownRendererScanner::find_url_start_pos(QStringView line, qint64 p)
{
    for (qint64 i = p; i >= 0; --i)
        if (i >= line.size() || !is_letter(line[i]))
            return i + 1;
    return 0;
}

qint64 wm_MarkdownRendererScanner::find_email_start_pos(QStringView line, qint64 p)
{
    qint64 start = -1;
    for (qint64 i = std::min<qint64>(p, line.size() - 1); i >= 0; --i) {
        if (is_letter(line[i]))
            start = i;
        else if (!is_email_local(line[i]))
            break;
    }
    return start;
}

QString wm_MarkdownRendererScanner::trimmed_email_domain(QStringView domain)
{
    return trimmed_domain(domain).toString();
}

QStringView wm_MarkdownRendererScanner::trimmed_domain(QStringView domain)
{
    qsizetype e = domain.size();
    while (e > 0 && is_email_domain(domain[e - 1]))
        --e;
    return domain.left(e);
}

qint64 wm_MarkdownRendererScanner::next_close(qint64 from)
{
    if (m_close_cache == -1)
        return -1;
    if (m_close_cache < from) {
        // (The flag's own fields lie between: a short search, for which
        // the library's general one cost more in its set-up than its look.)
        const qsizetype at = index_of(m_line.mid(from), u']');
        m_close_cache = at < 0 ? -1 : from + at;
    }
    return m_close_cache;
}

void wm_MarkdownRendererScanner::run(qint64 start)
{
    qint64 S = start;
    while (S < m_len) {
        if (Q_UNLIKELY(m_marks_full) && m_n + m_objects.size() >= m_most_marks) {
            // The line ends here for the scan: what is open closes at S and
            // the rest is not read (see max_marks).
            m_len = S;
            break;
        }
        // Characters at which the step below would only move on by one are
        // skipped at once: in plain text all but the step characters; in a
        // code span all but its closing "`" and a flag's "!"; in a URL all
        // but what can end it; in an address its letters and "-", ".".
        const char16_t *chars = m_line.utf16();
        if (m_in_code) {
            S = skip_to(chars, S, m_len, kCodeStepChars, kCodeHit8);
        } else if (m_in_url) {
            S = skip_to(chars, S, m_len, is_url_step_char, kUrlHit8);
        } else if (m_in_email) {
            while (S < m_len && kAddressChars(m_line[S]))
                ++S;
        } else if (m_inline_on) {
            S = skip_to(chars, S, m_len, kStepChars, kStepHit8);
        } else {
            S = skip_to(chars, S, m_len, kFlagStart, kFlagHit8);
        }
        if (S >= m_len)
            break;
        const qint64 w = S;
        m_new_url = m_in_url;
        m_new_email = m_in_email;
        m_new_code = m_in_code;

        bool reader = false, recognised = false;
        if (chars[S] == u'!' && S + 5 < m_len && chars[S + 1] == u'[' && chars[S + 5] == u':') {
            // The three letters of the kind, compared as one number.
            const auto ch = [&](int i) { return quint64(chars[S + i]); };
            const quint64 p = ch(2) << 32 | ch(3) << 16 | ch(4);
            constexpr auto tag = [](char16_t a, char16_t b, char16_t c) {
                return quint64(a) << 32 | quint64(b) << 16 | quint64(c);
            };
            std::optional<Flag> kind;
            if (!m_ignore_attachments && p == tag(u'i', u'm', u'g'))
                kind = Flag::Image;
            else if (!m_ignore_links && p == tag(u'l', u'n', u'k'))
                kind = Flag::Link;
            else if (!m_ignore_attachments && p == tag(u'f', u'n', u't'))
                kind = Flag::Footnote;
            else if (!m_ignore_tables && p == tag(u't', u'b', u'l'))
                kind = Flag::Table;
            else if (!m_ignore_attachments && p == tag(u'a', u'i', u't'))
                kind = Flag::AI;
            else if (!m_ignore_attachments && p == tag(u'a', u'i', u'c'))
                kind = Flag::AIConfirm;
            if (kind) {
                reader = true;
                S += read_flag(*kind, S, &recognised);
                if (recognised)
                    close_all_runs(S);
            }
        }
        if (!reader) {
            if (m_inline_on)
                S = w + token_step(w);
            else
                S = w + 1;
        }

        // Run-state transitions, at most one per step (most steps make none).
        if (m_in_url == m_new_url && m_in_email == m_new_email && m_in_code == m_new_code)
            continue;
        if (!m_in_url && m_new_url) {
            m_url_start = find_url_start_pos(m_line, w - 1);
        } else if (m_in_url && !m_new_url) {
            if (m_url_start >= 0)
                add(m_r.m_url_attr, m_url_start, wm_url_run::end_of(m_line, m_url_start, w) - m_url_start);
            m_url_start = -1;
        } else if (!m_in_email && m_new_email) {
            m_email_start = find_email_start_pos(m_line, w - 1);
            if (m_email_start == -1)
                m_new_email = false;
            else
                m_at_pos = w;
        } else if (m_in_email && !m_new_email) {
            if (m_email_start >= 0 && m_at_pos > 0)
                email_rule(w, m_line.mid(m_at_pos + 1, w - m_at_pos - 1), true, m_line.mid(w, 1));
        } else if (!m_in_code && m_new_code) {
            m_code_start = w;
        } else if (m_in_code && !m_new_code) {
            if (m_code_start >= 0) {
                add(m_r.m_code_flag_attr, m_code_start, 1);
                add(m_r.m_code_attr, m_code_start + 1, w - m_code_start - 1);
                add(m_r.m_code_flag_attr, w, 1);
            }
            m_code_start = -1;
        }
        m_in_url = m_new_url;
        m_in_email = m_new_email;
        m_in_code = m_new_code;
    }

    // End of the line.
    if (m_in_url && m_url_start >= 0) {
        add(m_r.m_url_attr, m_url_start, wm_url_run::end_of(m_line, m_url_start, m_len) - m_url_start);
    } else if (m_in_email && m_email_start >= 0 && m_at_pos > 0) {
        m_new_email = m_in_email;
        email_rule(m_len, m_line.mid(m_at_pos + 1, m_len - m_at_pos - 1), false, {});
    } else if (m_in_code && m_code_start >= 0) {
        add(m_r.m_code_flag_attr, m_code_start, 1);
        add(m_r.m_code_attr, m_code_start + 1, m_len - m_code_start - 1);
    }
    close_all_runs(m_len);
}

void wm_MarkdownRendererScanner::close_all_runs(qint64 end)
{
    while (auto run = m_stack.pop()) {
        qint64 tl = run->flag->size();
        add(*run->inner_attr, run->start_pos + tl, end - run->start_pos - tl);
    }
}

// (Inline in the scan, its one caller: a call per step cost more than the
// step's own reading of most characters.)
Q_ALWAYS_INLINE qint64 wm_MarkdownRendererScanner::token_step(qint64 w)
{
    // Profiled: comparing views against literals dominated the scan; the
    // lookahead is compared character by character instead (b and c are 0
    // where the line ends).
    const QChar ch = m_line[w];
    const QChar b = w + 1 < m_len ? m_line[w + 1] : QChar(0);
    const QChar c = w + 2 < m_len ? m_line[w + 2] : QChar(0);
    if (m_in_code) {
        if (ch == u'`')
            m_new_code = false;
        return 1;
    }
    if (ch == u'`') {
        m_new_code = true;
        return 1;
    }
    if (m_in_url) {
        if (is_url_end(ch)) {
            m_new_url = false;
            return 1;
        }
        if (b == ch && is_pair_char(ch, true)) {
            m_new_url = false;
            return close_or_open(w, ch, b);
        }
        return 1;
    }
    if (ch == u':' && b == u'/' && c == u'/') {
        m_new_url = true;
        return 3;
    }
    if (m_in_email) {
        if (ch == u'*' || (b == ch && is_pair_char(ch, false))) {
            m_new_email = false;
            return 0;
        }
        if (is_letter(ch) || is_email_domain(ch))
            return 1;
        m_new_email = false;
        return close_or_open(w, ch, b);
    }
    if (ch == u'@') {
        m_new_email = true;
        return 1;
    }
    return close_or_open(w, ch, b);
}

qint64 wm_MarkdownRendererScanner::escape_run_at(qint64 w) const
{
    // Inside an open run the escapes take its look (a bold or italic face),
    // where a backslash of its own would not.
    if (!m_escape_allow || m_escape_runs == 0 || m_stack.count() > 0)
        return 0;
    // Escaped ASCII punctuation only: one character after each backslash,
    // so the backslashes stand at every other place from the run's start.
    // A backslash before "![" is ordinary text and ends the run.
    const char16_t *c = m_line.utf16();
    qint64 j = w;
    while (j + 1 < m_len && c[j] == u'\\' && is_ascii_punctuation(c[j + 1]) &&
           !(c[j + 1] == u'!' && j + 2 < m_len && c[j + 2] == u'['))
        j += 2;
    if ((j - w) / 2 < wm_MarkdownRenderer::kMinEscapeRun)
        return 0;
    if (m_escape_runs < 0)
        m_escape_runs = m_escape_allow(m_escape_context) ? 1 : 0;
    return m_escape_runs ? j - w : 0;
}

// (Inline in the step too: its saving and restoring of registers was a
// third of its cost, most tokens doing little else.)
Q_ALWAYS_INLINE qint64 wm_MarkdownRendererScanner::close_or_open(qint64 w, QChar ch, QChar b)
{
    // Escape: the backslash is marked and the next character read as text; a
    // backslash before "![" stays ordinary so the flag is still recognised.
    if (ch == u'\\' && !(b == u'!' && w + 2 < m_len && m_line[w + 2] == u'[')) {
        if (const qint64 n = escape_run_at(w)) {
            add(m_r.m_escape_run_attr, w, n);
            return n;
        }
        add(m_r.m_escape_flag_attr, w, 1);
        return 2;
    }
    // Underscores between two letters or digits are text, as CommonMark
    // reads them: "file_name" and "max_size" stay words.
    if (ch == u'_') {
        const qint64 end = wm_MarkdownUtils::underscores_inside_word(m_line, w);
        if (end > w)
            return end - w;
    }
    if (const wm_InFlagRec *top = m_stack.top()) {
        const QString &f = *top->flag;
        if ((f.size() == 1 && f[0] == ch) || (f.size() == 2 && f[0] == ch && f[1] == b)) {
            const qint64 tl = f.size();
            add(*top->flag_attr, w, tl);
            add(*top->inner_attr, top->start_pos + tl, w - top->start_pos - tl);
            m_stack.pop();
            return tl;
        }
    }
    const bool room = m_stack.count() < max_open_runs;
    const int under = ch == u'_' ? 1 : 0;
    if (b == ch && is_pair_char(ch, true)) {
        if (!room)
            return 2;
        wm_InFlagRec rec;
        rec.start_pos = w;
        if (ch == u'*' || ch == u'_') {
            rec.flag = under ? &kBoldUnder : &kBoldStar;
            rec.flag_attr = &m_r.m_bold_flag_attr;
            rec.inner_attr = m_use_chat ? &m_r.m_chat_bold_text[under] : &m_r.m_bold_text[under];
        } else if (ch == u'+') {
            rec.flag = &kComment;
            rec.flag_attr = &m_r.m_comment_flag_attr;
            rec.inner_attr = &m_r.m_comment_attr;
        } else if (ch == u'~') {
            rec.flag = &kDelete;
            rec.flag_attr = &m_r.m_delete_flag_attr;
            rec.inner_attr = &m_r.m_delete_attr;
        } else {
            rec.flag = &kMarked;
            rec.flag_attr = &m_r.m_marked_flag_attr;
            rec.inner_attr = &m_r.m_marked_attr;
        }
        add(*rec.flag_attr, w, 2);
        m_stack.push(rec);
        return 2;
    }
    if (ch == u'_' || ch == u'*') {
        if (!room)
            return 1;
        wm_InFlagRec rec;
        rec.start_pos = w;
        rec.flag = under ? &kItalicUnder : &kItalicStar;
        rec.flag_attr = &m_r.m_italic_flag_attr;
        rec.inner_attr = m_use_chat ? &m_r.m_chat_italic_text[under] : &m_r.m_italic_text[under];
        add(*rec.flag_attr, w, 1);
        m_stack.push(rec);
        return 1;
    }
    return 1;
}

void wm_MarkdownRendererScanner::email_rule(qint64 w, QStringView domain, bool restart_at_at, QStringView c1)
{
    const QStringView d = trimmed_domain(domain);
    if (index_of(d, u'.') < 0) {
        if (restart_at_at && c1 == u"@") {
            m_email_start = find_email_start_pos(m_line, w - 1);
            if (m_email_start == -1) {
                m_new_email = false;
            } else {
                m_new_email = true;
                m_at_pos = w;
            }
        } else {
            m_email_start = m_at_pos = -1;
        }
        return;
    }
    // Runs opened inside the address are part of it.
    while (const wm_InFlagRec *top = m_stack.top()) {
        if (top->start_pos > m_email_start &&
            (top->flag == &kItalicUnder || top->flag == &kBoldUnder || top->flag == &kComment ||
             top->flag == &kDelete || top->flag == &kMarked))
            m_stack.pop();
        else
            break;
    }
    // Records made inside the address go, up to an object flag.
    while (m_n > m_list_floor && m_recs[m_n - 1].range.location > m_email_start)
        --m_n;
    add(m_r.m_url_attr, m_email_start, m_at_pos + 1 + d.size() - m_email_start);
    m_email_start = m_at_pos = -1;
}

qint64 wm_MarkdownRendererScanner::read_flag(Flag kind, qint64 s, bool *recognised)
{
    *recognised = false;
    const qint64 e = next_close(s + 6);
    if (e < 0)
        return 6;
    const QStringView body = m_line.mid(s + 6, e - s - 6);
    // Read straight into the list's room (kept from line to line), taken
    // back when the flag turns out to be text.
    wm_ObjectRec &o = m_objects.emplace_back();
    o.kind = kind;
    o.range = wm_Range(s, e - s + 1);
    switch (kind) {
    case Flag::Image: {
        qsizetype q1 = index_of(body, u'?');
        QStringView key = q1 < 0 ? body : body.left(q1);
        // Keys become file names: only keys of the form the program makes
        // are attachments, anything else (paths, "..") is text.
        if (!is_attachment_key(key)) {
            m_objects.pop_back();
            return 6;
        }
        QStringView name, dims, size;
        if (q1 >= 0) {
            QStringView rest = body.mid(q1 + 1);
            qsizetype q2 = index_of(rest, u'?');
            name = q2 < 0 ? rest : rest.left(q2);
            if (q2 >= 0) {
                rest = rest.mid(q2 + 1);
                qsizetype q3 = index_of(rest, u'?');
                dims = q3 < 0 ? rest : rest.left(q3);
                if (q3 >= 0)
                    size = rest.mid(q3 + 1);
            }
        }
        qint64 w = 0, h = 0;
        qsizetype x = index_of(dims, u'x');
        if (x >= 0) {
            w = integer_value(dims.left(x));
            h = integer_value(dims.mid(x + 1));
        }
        if (w == 0 || h == 0) {
            QSize px = m_r.attachment_factory()->image_file_size(key.toString());
            w = px.width();
            h = px.height();
        }
        // Kept as the link fields are: a sheet names the same few pictures
        // and size tags again and again, and each field was a string to
        // make and free.
        const auto as_is = [](QStringView f, QString &text) {
            text = f.toString();
            return true;
        };
        m_picture_fields.get(key, o.fields[0], as_is);
        m_picture_fields.get(name, o.fields[1], as_is);
        m_picture_fields.get(size, o.fields[2], as_is);
        o.w = w;
        o.h = h;
        break;
    }
    case Flag::Link: {
        QStringView parts[3];
        QStringView rest = body;
        for (int i = 0; i < 3; ++i) {
            qsizetype q = i < 2 ? index_of(rest, u'?') : -1;
            parts[i] = q < 0 ? rest : rest.left(q);
            rest = q < 0 ? QStringView() : rest.mid(q + 1);
            if (q < 0)
                break;
        }
        // A field that is not Base64 of UTF-8 text would be written back
        // empty and its characters lost on the next save: such a would-be
        // flag is ordinary text.
        for (int i = 0; i < 3; ++i)
            if (!m_link_fields.get(parts[i], o.fields[i], decode_link_field)) {
                m_objects.pop_back();
                return 6;
            }
        break;
    }
    case Flag::Footnote:
        if (!body.isEmpty())
            o.fields[0] = wm_MarkdownUtils::decode_footnote_text(body.toString());
        break;
    case Flag::Table:
        o.fields[0] = body.toString();
        break;
    case Flag::AI:
    case Flag::AIConfirm: {
        qsizetype q = index_of(body, u'?');
        o.fields[0] = (q < 0 ? body : body.left(q)).toString();
        if (q >= 0)
            o.fields[1] = body.mid(q + 1).toString();
        break;
    }
    }
    m_new_url = m_new_email = m_new_code = false;
    *recognised = true;
    m_list_floor = m_n;
    note_objects();
    return e - s + 1;
}
