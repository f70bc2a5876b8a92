#include "format/wm_markdown_export.h"

#include "format/wm_attachment_source.h"
#include "format/wm_decoded_fields.h"
#include "format/wm_url_run.h"
#include "store/wm_image_utils.h"
#include "store/wm_string_utils.h"

#include <QSet>
#include <QSize>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum FlagKind { NotFlag = 0, FlagImage, FlagLink, FlagFootnote, FlagTable, FlagAi, FlagAiConfirm };

// The inline run kinds whose attributes the hooks give.
enum InlineKind { InUrl, InCode, InBold, InItalic, InComment, InDelete, InMarked, InlineKinds };

// What each of wm_MarkdownUtils::kFlagKinds is, in its order.
const FlagKind kFlagKindOf[] = {FlagImage, FlagLink, FlagFootnote, FlagTable, FlagAi, FlagAiConfirm};
static_assert(std::size(kFlagKindOf) == size_t(wm_MarkdownUtils::kFlagKindCount));

inline bool is_letter(QChar c)
{
    ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

inline bool is_url_end(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '(': case ')': case '<': case '>': case '{': case '}': case 0xFF08: case 0xFF09:
        return true;
    default:
        return false;
    }
}

// Characters at which the token step can do anything outside code spans,
// URL and e-mail runs.
inline bool is_token_char(QChar c)
{
    switch (c.unicode()) {
    case '`': case '@': case '\\': case '*': case '_': case '+': case '~': case ':':
        return true;
    default:
        return false;
    }
}

// The first position from pos on whose character is one of stops (len
// when none is), eight characters at a time where the machine can.
template <size_t N> qint64 find_any(const QChar *d, qint64 pos, qint64 len, const char16_t (&stops)[N])
{
    const char16_t *u = reinterpret_cast<const char16_t *>(d);
#if defined(__SSE2__)
    // Stops all ASCII: sixteen characters at a time, narrowed to bytes
    // first (a character past U+00FF narrows to 0x00 or 0xFF, never to a
    // stop), half the compares per character of the wide loop below on
    // the plain text the scan mostly skips.
    bool ascii = true;
    for (size_t k = 0; k + 1 < N; ++k)
        ascii = ascii && stops[k] > 0 && stops[k] < 0x80;
    if (ascii) {
        __m128i narrow[N - 1];
        for (size_t k = 0; k + 1 < N; ++k)
            narrow[k] = _mm_set1_epi8(char(stops[k]));
        for (; pos + 16 <= len; pos += 16) {
            const __m128i v =
                _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + pos)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + pos + 8)));
            __m128i hit = _mm_cmpeq_epi8(v, narrow[0]);
            for (size_t k = 1; k + 1 < N; ++k)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, narrow[k]));
            if (const int mask = _mm_movemask_epi8(hit))
                return pos + qint64(__builtin_ctz(unsigned(mask)));
        }
    }
    __m128i want[N - 1];
    for (size_t k = 0; k + 1 < N; ++k)
        want[k] = _mm_set1_epi16(short(stops[k]));
    for (; pos + 8 <= len; pos += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + pos));
        __m128i hit = _mm_cmpeq_epi16(v, want[0]);
        for (size_t k = 1; k + 1 < N; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, want[k]));
        if (const int mask = _mm_movemask_epi8(hit))
            return pos + qint64(__builtin_ctz(unsigned(mask)) / 2);
    }
#endif
    for (; pos < len; ++pos)
        for (size_t k = 0; k + 1 < N; ++k)
            if (u[pos] == stops[k])
                return pos;
    return len;
}

// What ends a skip over text that can change nothing: outside any run
// state the token characters and "!" (a flag); in a code span "`" and "!";
// in a URL also whatever may end it.
constexpr char16_t kPlainStops[] = u"`@\\*_+~:!";
constexpr char16_t kCodeStops[] = u"`!";
constexpr char16_t kUrlStops[] = u"`!_*+ ()<>{}\uFF08\uFF09";

using wm_url_run::is_email_local;
inline bool is_email_domain(QChar c) { return c == u'-' || c == u'.'; }

// Integer value of a digit run, saturating like the platform's reading of
// an over-long number instead of wrapping.
qint64 digits_value(QStringView digits)
{
    bool ok = false;
    qint64 v = digits.toLongLong(&ok);
    if (ok)
        return v;
    qint64 acc = 0;
    for (QChar c : digits) {
        int d = c.digitValue();
        if (d < 0)
            continue;
        if (acc > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::numeric_limits<qint64>::max();
        acc = acc * 10 + d;
    }
    return acc;
}

// Sets an integer entry unless the dictionary holds that very value
// already: a parser's cached paragraph dictionary then stays shared.
void set_number(wm_Attributes &a, quint16 key, qint64 v)
{
    const QVariant *cur = a.find(key);
    if (!cur || cur->typeId() != QMetaType::LongLong || *static_cast<const qint64 *>(cur->constData()) != v)
        a.set(key, v);
}

// Splits at every paragraph end of the sheet format (LF, CR, NEL, LS, PS);
// "a\r\nb" gives "a", "" and "b", and a text ending in a newline an empty
// last line.
std::vector<QStringView> split_lines(const QString &text)
{
    std::vector<QStringView> out;
    out.reserve(size_t(text.size() / 48) + 8); // sheets run a few dozen characters a line
    qsizetype start = 0;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    const char16_t *u16 = reinterpret_cast<const char16_t *>(d);
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Eight characters at a time while none can end a line: all above
        // U+000D but U+0085, U+2028 and U+2029.
        const __m128i below = _mm_set1_epi16(0x0D), nel = _mm_set1_epi16(0x85);
        const __m128i ls_ps = _mm_set1_epi16(0x2029);
        const __m128i one = _mm_set1_epi16(1);
        // Sixteen at a time first, narrowed to bytes: a character past
        // U+00FF narrows to 0x00 or 0xFF, so a chunk without bytes up to
        // 0x0D, 0x85 or 0xFF holds no line end (text in a script past
        // U+00FF goes on eight at a time below, as before).
        const __m128i below8 = _mm_set1_epi8(0x0D), nel8 = _mm_set1_epi8(char(0x85)),
                      wide8 = _mm_set1_epi8(-1);
        for (; i + 16 <= n; i += 16) {
            const __m128i v =
                _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u16 + i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(u16 + i + 8)));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, below8), _mm_setzero_si128()),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, nel8), _mm_cmpeq_epi8(v, wide8)));
            if (_mm_movemask_epi8(hit))
                break;
        }
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u16 + i));
            const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, below), _mm_setzero_si128());
            const __m128i hit = _mm_or_si128(
                low, _mm_or_si128(_mm_cmpeq_epi16(v, nel), _mm_cmpeq_epi16(_mm_or_si128(v, one), ls_ps)));
            if (const int mask = _mm_movemask_epi8(hit)) {
                i += qCountTrailingZeroBits(unsigned(mask)) / 2; // the first that may end a line
                break;
            }
            i += 8;
        }
        if (i >= n)
            break;
#endif
        const ushort u = u16[i];
        if (u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029) {
            out.emplace_back(d + start, i - start);
            start = i + 1;
        }
        ++i;
    }
    out.emplace_back(d + start, n - start);
    return out;
}

inline bool is_newline(QChar c)
{
    ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C;
}

QStringView trim_newlines(QStringView s)
{
    while (!s.isEmpty() && is_newline(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && is_newline(s.back()))
        s.chop(1);
    return s;
}

// Blanks, tabs and the other space separators; not line breaks.
QStringView trim_leading_whitespace(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u'\t' || s[i].category() == QChar::Separator_Space))
        ++i;
    return s.mid(i);
}

// 1 to 6 for "# " … "###### ", 0 for no heading.
qint64 heading_level(QStringView l)
{
    qint64 hashes = 0;
    while (hashes < l.size() && hashes < 7 && l[hashes] == u'#')
        ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < l.size() && l[hashes] == u' ')
        return hashes;
    return 0;
}

// Each tab, each group of four blanks and each remaining blank counts one.
qint64 list_level(QStringView indent)
{
    qint64 level = 0, blanks = 0;
    for (QChar c : indent) {
        if (c == u' ') {
            if (++blanks == 4) {
                ++level;
                blanks = 0;
            }
        } else {
            level += blanks + 1;
            blanks = 0;
        }
    }
    return level + blanks;
}

qint64 find_url_start(QStringView l, qint64 from)
{
    qint64 i = from;
    while (i >= 0 && is_letter(l[i]))
        --i;
    return i + 1;
}

qint64 find_email_start(QStringView l, qint64 from)
{
    qint64 start = -1;
    for (qint64 i = from; i >= 0; --i) {
        QChar c = l[i];
        if (is_letter(c))
            start = i;
        else if (!is_email_local(c))
            break;
    }
    return start;
}

// A flag's base64 field as wm_StringUtils::base64_decode reads it, without
// its temporaries in the usual case: the plain alphabet with canonical
// padding, giving ASCII. Anything else goes the long way.
// The six bits of each base64 letter, 0xFF for other ASCII characters.
constexpr auto kBase64Values = [] {
    std::array<quint8, 128> v{};
    for (auto &x : v)
        x = 0xFF;
    for (int i = 0; i < 26; ++i) {
        v[size_t('A' + i)] = quint8(i);
        v[size_t('a' + i)] = quint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        v[size_t('0' + i)] = quint8(52 + i);
    v['+'] = 62;
    v['/'] = 63;
    return v;
}();

inline quint32 base64_value(ushort c) { return c < 128 ? kBase64Values[c] : 0xFF; }

inline bool is_base64_char(QChar ch) { return base64_value(ch.unicode()) != 0xFF; }

QString decode_field(QStringView f)
{
    qsizetype n = f.size();
    if (n == 0)
        return QStringLiteral("");
    if (n % 4 == 0 && f[n - 1] == u'=') {
        --n;
        if (f[n - 1] == u'=')
            --n;
    }
    // Each character is one byte (checked to be ASCII), written straight
    // into the result.
    const qsizetype bytes = n * 6 / 8;
    if (bytes == 0) {
        for (qsizetype i = 0; i < n; ++i)
            if (!is_base64_char(f[i]))
                return wm_StringUtils::base64_decode(f.toString());
        return QStringLiteral("");
    }
    QString out(bytes, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    // Four letters, three bytes at a time (valid letters are below 64, so
    // one test of the or-ed values finds an invalid one), then the rest.
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const quint32 a = base64_value(f[i].unicode()), b = base64_value(f[i + 1].unicode()),
                      c = base64_value(f[i + 2].unicode()), d = base64_value(f[i + 3].unicode());
        const quint32 v = (a << 18) | (b << 12) | (c << 6) | d;
        if (((a | b | c | d) & 0xC0) || (v & 0x808080))
            return wm_StringUtils::base64_decode(f.toString());
        o[0] = char16_t(v >> 16);
        o[1] = char16_t((v >> 8) & 0xFF);
        o[2] = char16_t(v & 0xFF);
        o += 3;
    }
    quint32 acc = 0;
    int bits = 0;
    for (; i < n; ++i) {
        const quint32 v = base64_value(f[i].unicode());
        if (v == 0xFF)
            return wm_StringUtils::base64_decode(f.toString());
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            const quint32 byte = acc >> bits;
            if (byte >= 0x80)
                return wm_StringUtils::base64_decode(f.toString());
            *o++ = char16_t(byte);
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

// The pixel size of an attachment's file, 0 x 0 when there is none.
QSize attachment_image_size(const QString &key)
{
    wm_AttachmentSource *source = wm_AttachmentSource::shared_source();
    if (!source || !wm_AttachmentSource::is_valid_key(key))
        return QSize(0, 0);
    const QString file = source->get_attachment_file(key, true);
    return file.isEmpty() ? QSize(0, 0) : wm_ImageUtils::get_imagefile_size(file);
}

} // namespace

// Room for a line's records or segments, grown by realloc() and never
// filled in: a line of a megabyte of markers makes millions of them. A
// vector grown the same way held the old storage beside the new one twice
// its size while it copied, and filled in the new one to its end, room
// the line never used (the statistics of such a line, which parse it
// whole, took over 200 MB). Only what was written is read.
template <typename T> class RawRoom
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    RawRoom() = default;
    RawRoom(const RawRoom &) = delete;
    RawRoom &operator=(const RawRoom &) = delete;
    RawRoom &operator=(RawRoom &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~RawRoom() { std::free(m_data); }

    // Room for at least n, what was written kept; the rest unwritten.
    void grow_to(size_t n)
    {
        if (n <= m_size)
            return;
        T *data = static_cast<T *>(std::realloc(static_cast<void *>(m_data), n * sizeof(T)));
        if (!data)
            throw std::bad_alloc();
        m_data = data;
        m_size = n;
    }
    size_t size() const { return m_size; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }

private:
    T *m_data = nullptr;
    size_t m_size = 0;
};

// A list that is only appended to, popped and cleared, whose storage stays
// from line to line. (A vector's append was a call per record, which the
// compiler kept out of line.)
template <typename T> class AppendList
{
public:
    Q_ALWAYS_INLINE void push_back(const T &x)
    {
        if (Q_UNLIKELY(m_n == m_room.size()))
            grow();
        m_room[m_n++] = x;
    }
    void pop_back() { --m_n; }
    const T &back() const { return m_room[m_n - 1]; }
    bool empty() const { return m_n == 0; }
    size_t size() const { return m_n; }
    void clear() { m_n = 0; }
    const T *begin() const { return m_room.data(); }
    const T *end() const { return m_room.data() + m_n; }

private:
    Q_NEVER_INLINE void grow() { m_room.grow_to(std::max<size_t>(32, 2 * m_room.size())); }
    RawRoom<T> m_room;
    size_t m_n = 0;
};

// One line's scanner state: the record lists, the open-marker stack and the
// three run states with their start positions. Kept by the parser and
// cleared per line, so its lists keep their capacity.
struct wm_MarkdownExport::LineState
{
    // A record points at its dictionary: the paragraph's, the flag
    // dictionary or one of this line's inline dictionaries, all of which
    // outlive the line's assembly.
    struct Rec
    {
        const wm_Attributes *attr = nullptr;
        wm_Range range;
        int kind = NotFlag; // a flag record is set aside at assembly
        int flag = -1;      // a flag record's fields in F
    };
    // An inline flag's fields (key/name/size, text/url/title, guid/context,
    // body).
    struct Flag
    {
        QString f1, f2, f3;
        qint64 w = 0, h = 0;
    };
    // An open inline run: its marker (one character, or one character
    // twice) and where the marker stands.
    struct Open
    {
        qint64 start_pos;
        qint64 size;
        QChar c;
        const wm_Attributes *inner_attr;
        quint32 cum = 0;    // the state of the runs open up to this one (one-pass path)
        quint32 marker = 0; // its markers' state: the flag over the runs beneath
        bool is(char16_t ch, qint64 n) const { return c == ch && size == n; }
    };

    // The line as the scan sees it: a view of the caller's text or of
    // what a hook made of it.
    QStringView L;
    // The line with a cut table flag put right, when L is that (see
    // proc_line_into).
    QString cut_line;
    qint64 len = 0;
    bool inline_on = true;
    // The paragraph's records: its kind's dictionaries over the line.
    struct Para
    {
        wm_Attributes attr;
        wm_Range range;
    };
    std::vector<Para> P;
    AppendList<Rec> R;
    std::vector<Flag> F;
    std::vector<Open> S;
    bool in_url = false, in_email = false, in_code = false;
    // Whether a step changed the three states above, and what they were
    // before it (kept at the first change: a copy and a comparison of all
    // three per step cost more than the rare change).
    bool moved = false, was_url = false, was_email = false, was_code = false;
    Q_ALWAYS_INLINE void touch()
    {
        if (!moved) {
            moved = true;
            was_url = in_url;
            was_email = in_email;
            was_code = in_code;
        }
    }
    qint64 url_start = -1, email_start = -1, at = -1, code_start = -1;
    // The inline dictionaries, each asked of its hook once per text (bit
    // k of asked: kind k asked since the text began).
    wm_Attributes inline_attrs[InlineKinds];
    quint32 asked = 0;
    // Where the last search for a flag's "]" looked from and what it found
    // (-1: none up to the end), so a line full of unclosed openings is not
    // searched again and again.
    qint64 close_from = -1, close_at = -1;
    // Kept across lines and texts: decoding is the same wherever a field stands.
    wm_DecodedFields decoded;
    // Links read lately, by their flag's body: a sheet links the same
    // addresses again and again, and a link met again is its three fields
    // as they were, without finding and looking up each.
    struct ReadLink
    {
        QString body, f1, f2, f3;
    };
    std::array<ReadLink, 64> links;
    ReadLink &link_slot(QStringView body) { return links[size_t(wm_DecodedFields::hash(body) >> 58) % links.size()]; }

    // The one-pass path: the scan cuts the line into its segments as it
    // goes, each with the state of the inline runs over it, and keeps only
    // the flags' records. A line it cannot read that way (runs nested deep,
    // an e-mail address taking back markup read before it, a code span
    // inside an address) sets bail and is scanned again into the record
    // list. (Both must give the same runs: the record list says which
    // record wins where, the scan's order of making them; see cut.)
    bool direct = true, bail = false;
    qint64 lp = 0;       // where the stretch not cut yet begins
    qint64 force_at = 0; // a paragraph record's bound inside the line (set per line)
    // A transient run ended, its stretch not yet cut: what lies over it
    // depends on what the rest of the step does.
    struct Pending
    {
        qint64 ts = 0, te = 0;
        const wm_Attributes *attr = nullptr;
        bool on = false;
    } pend;
    // The code spans closed inside the address being read, by their
    // ticks: their records come before the address's, which only its end
    // makes, so they are cut with it (lying over it).
    std::vector<std::pair<qint64, qint64>> address_codes;
    size_t n_segs = 0;
    static constexpr size_t kMaxDirectDepth = 8;

    quint32 cur() const { return S.empty() ? 0 : S.back().cum; }

    // Forgets what a scan found, for the line's second scan.
    void restart()
    {
        R.clear();
        F.clear();
        S.clear();
        in_url = in_email = in_code = false;
        url_start = email_start = at = code_start = -1;
        close_from = close_at = -1;
        bail = false;
        lp = 0;
        pend.on = false;
        address_codes.clear();
        n_segs = 0;
    }

    // Gives back the room the lists grew to (see kRoomKeptChars).
    void release_room()
    {
        cut_line = QString();
        P = std::vector<Para>();
        R = AppendList<Rec>();
        F = std::vector<Flag>();
        S = std::vector<Open>();
        address_codes = {};
    }

    void reset(QStringView line)
    {
        L = line;
        len = 0;
        inline_on = true;
        P.clear();
        restart();
        direct = true;
    }

    // (Inline: a call per record cost more than the record.)
    Q_ALWAYS_INLINE void add(const wm_Attributes *a, qint64 loc, qint64 length)
    {
        R.push_back({a, wm_Range(loc, length)});
    }

    // Closes every open run at end (a flag or the line's end ends them all).
    void close_all(qint64 end)
    {
        while (!S.empty()) {
            const Open &top = S.back();
            add(top.inner_attr, top.start_pos + top.size, end - top.start_pos - top.size);
            S.pop_back();
        }
    }

    qint64 find_close(qint64 from)
    {
        if (close_from >= 0 && from >= close_from && (close_at < 0 || close_at >= from))
            return close_at;
        close_from = from;
        // (Inline: the library's search was a call per flag.)
        const qint64 at = find_any(L.data(), std::min<qint64>(from, L.size()), L.size(), u"]");
        close_at = at < L.size() ? at : -1;
        return close_at;
    }
};

wm_MarkdownExport::wm_MarkdownExport() : m_line(std::make_unique<LineState>()) {}

// (Inline: every opening token asks; a hook is asked once per text.)
Q_ALWAYS_INLINE const wm_Attributes *wm_MarkdownExport::inline_attr(LineState &st, int kind)
{
    if (Q_LIKELY(st.asked >> kind & 1))
        return &st.inline_attrs[kind];
    return inline_attr_asked(st, kind);
}

const wm_Attributes *wm_MarkdownExport::inline_attr_asked(LineState &st, int kind)
{
    st.asked |= 1u << kind;
    wm_Attributes &slot = st.inline_attrs[kind];
    switch (kind) {
    case InUrl: slot = _get_url_attr(); break;
    case InCode: slot = _get_code_attr(); break;
    case InBold: slot = _get_bold_attr(); break;
    case InItalic: slot = _get_italic_attr(); break;
    case InComment: slot = _get_comment_attr(); break;
    case InDelete: slot = _get_delete_attr(); break;
    default: slot = _get_marked_attr(); break;
    }
    return &slot;
}

namespace {

// Made with the program rather than on first use: every token of every
// line asks for them, and a guarded first use was a call and a check each
// time (profiled: 0.7% of a parse).
const wm_Attributes kFlagAttr = [] {
    wm_Attributes f{{WM_ATTR_FLAG, QStringLiteral("1")}};
    f.pin(); // on nearly every line of every text
    return f;
}();
const wm_Attributes kEmptyAttr;

} // namespace

const wm_Attributes &wm_MarkdownExport::flag_attr() { return kFlagAttr; }

const wm_Attributes &wm_MarkdownExport::empty_attr() { return kEmptyAttr; }

QString wm_MarkdownExport::_get_new_line_char(QStringView, QStringView) { return QStringLiteral("\n"); }

QString wm_MarkdownExport::_get_empty_new_line_char(const QStringView *, QStringView) { return QStringLiteral("\n"); }

std::optional<wm_AttributedString> wm_MarkdownExport::_image(const QString &key, const QString &, const QString &,
                                                             qint64, qint64, bool, bool, bool)
{
    return wm_AttributedString(QStringLiteral("I"), {{WM_DOC_IMAGE, key}});
}

std::optional<wm_AttributedString> wm_MarkdownExport::_link(const QString &text, const QString &url,
                                                            const QString &title)
{
    wm_Attributes a;
    a.set(WM_DOC_LINK, text.isNull() ? QStringLiteral("") : text);
    a.set(WM_DOC_URL, url.isNull() ? QStringLiteral("") : url);
    a.set(WM_DOC_TITLE, title.isNull() ? QStringLiteral("") : title);
    return wm_AttributedString(QStringLiteral("L"), a);
}

// Appends part of a string without copying it into a temporary first.
static void append_view(wm_AttributedString &target, QStringView s, qsizetype from, qsizetype n,
                        const wm_Attributes &a)
{
    if (n > 0)
        target.append(s.mid(from, n), a);
}

// Appends run by run: appending a whole string to an empty target would
// adopt it and drop the room reserved for the result.
static void append_runs(wm_AttributedString &target, const wm_AttributedString &piece)
{
    for (const auto &run : piece.runs())
        append_view(target, piece.string(), run.start, run.length, run.attrs);
}

wm_AttributedString wm_MarkdownExport::export_content(const QString &text, bool check_para_type)
{
    wm_AttributedString result;
    const bool whole = _reads_whole_text();
    if (whole) {
        // (reserve() advises the room for huge pages.)
        result.reserve(text.size(), size_t(text.size() / 5) + 16); // a run every few characters
    }
    const std::vector<QStringView> lines = split_lines(text);
    m_stopped_inside = false;
    _begin_export();
    m_line->asked = 0;
    // A line goes to the scan with its newline string; where the text
    // itself has that string after the line, straight from the text, else
    // copied into one of two buffers (the previous line's text stays
    // readable for the hooks).
    QString buffers[2];
    int next_buffer = 0;
    QStringView prev;
    bool have_prev = false;
    const qsizetype n = qsizetype(lines.size());
    const QChar *const text_end = text.constData() + text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView raw = lines[size_t(i)];
        const bool last = i == n - 1;
        _begin_para(raw);
        const qsizetype para_start = result.length();
        QStringView handed;
        if (!raw.isEmpty()) {
            const QString nl = last ? QString() : _get_new_line_char(raw, lines[size_t(i + 1)]);
            const QChar *after = raw.constData() + raw.size();
            if (nl.isEmpty()) {
                handed = raw;
            } else if (nl.size() == 1 && after < text_end && *after == nl.front()) {
                handed = QStringView(raw.constData(), raw.size() + 1);
            } else {
                QString &buf = buffers[next_buffer];
                next_buffer ^= 1;
                buf.resize(0); // keeps the buffer's room
                buf.append(raw);
                buf.append(nl);
                handed = buf;
            }
            if (proc_line_into(handed, check_para_type, result))
                _append_para(result, wm_Range(para_start, result.length() - para_start));
            release_room_of(handed.size());
            // Markup-dense text has more runs than the room given up front:
            // doubled here (and advised like the first).
            if (whole && result.runs().capacity() - result.runs().size() < 256)
                result.reserve(0, result.runs().size());
        } else if (!last) {
            handed = QStringView(u"");
            QString s = _get_empty_new_line_char(have_prev ? &prev : nullptr, lines[size_t(i + 1)]);
            if (s.isEmpty()) {
                prev = handed;
                have_prev = true;
                continue;
            }
            const QVariant *stamp = _para_id_stamp();
            const wm_Attributes def = _get_def_attr();
            wm_Attributes a = def;
            if (stamp) {
                // The id layered over the shared dictionary, as on the runs
                // of lines with text (with() copied a small one).
                const wm_Attributes *from = &def;
                wm_Attributes::with_each(&from, 1, WM_ATTR_PARA_ID, *stamp, &a, true);
            }
            result.append(s, std::move(a));
            _append_para(result, wm_Range(para_start, result.length() - para_start));
        } else {
            break; // an empty last line adds nothing
        }
        if (_should_stop(result, handed)) {
            // Line i and the next one (read ahead for the line break) were
            // looked at; the line after them shows both ended inside text.
            m_stopped_inside = i + 2 < n;
            break;
        }
        prev = handed;
        have_prev = true;
    }
    if (_remove_all_flags()) {
        wm_AttributedString kept;
        const QString &all = result.string();
        for (const auto &run : result.runs()) {
            if (!run.attrs.contains(WM_ATTR_FLAG) || run.attrs.string(WM_ATTR_FLAG) != QLatin1String("1"))
                append_view(kept, all, run.start, run.length, run.attrs);
        }
        result = std::move(kept);
    }
    _end_export();
    return result;
}

std::optional<wm_AttributedString> wm_MarkdownExport::proc_line_text(const QString &line, bool check_para_type)
{
    wm_AttributedString para;
    m_line->asked = 0;
    const bool made = proc_line_into(QStringView(line), check_para_type, para);
    release_room_of(line.size());
    if (!made)
        return std::nullopt;
    return para;
}

void wm_MarkdownExport::release_room_of(qsizetype line_length)
{
    if (line_length <= kRoomKeptChars)
        return;
    m_line->release_room();
    m_asm.reset();
}

// (Flattened: the small calls of the scan and of the assembly go inline,
// which the compiler's own choice left calls made per token; profiled:
// 0.7% of a parse.)
__attribute__((flatten)) bool wm_MarkdownExport::proc_line_into(QStringView line, bool check_para_type,
                                                               wm_AttributedString &target)
{
    LineState &st = *m_line;
    st.reset(line);
    const qint64 max_len = _max_len_process();
    if (max_len > 0 && st.L.size() > max_len) {
        st.L.truncate(max_len);
        // A table's flag holds the whole table and runs far past the part
        // of a line read: cut there, it showed as its raw text. The cut flag
        // stands as a table of one empty cell, which tells of a table as
        // the whole one would.
        const qsizetype flag = st.L.lastIndexOf(QLatin1String("![tbl:"));
        if (flag >= 0 && st.L.indexOf(u']', flag) < 0) {
            static const QString stand_in = [] {
                wm_Table one;
                one.set_size(1, 1);
                return QStringLiteral("![tbl:") + one.get_table_text() + QStringLiteral("]");
            }();
            st.cut_line.resize(0); // keeps its room
            st.cut_line.append(st.L.left(flag));
            st.cut_line.append(stand_in);
            st.L = st.cut_line;
        }
    }

    // Separators start with "-", "*" or "_" (asked first: most lines are
    // none, and the full check was a call and three prefix tests per line).
    const QStringView trimmed = trim_newlines(st.L);
    const char16_t first = trimmed.isEmpty() ? 0 : trimmed.front().unicode();
    if (check_para_type && (first == u'-' || first == u'*' || first == u'_') && is_separaor(trimmed)) {
        auto sep = _export_separator();
        if (!sep)
            return false;
        target.append(*sep);
        return true;
    }

    QStringView &L = st.L;
    if (check_para_type && !L.isEmpty()) {
        const QChar c0 = L[0];
        // (Characters read directly: a general prefix test per kind cost
        // more than the rest of the line's kind.)
        auto has = [&L](qsizetype i, char16_t c) { return i < L.size() && L[i] == c; };
        if (c0 == u'#') {
            qint64 level = heading_level(L);
            if (level > 0) {
                L = L.mid(level + 1);
                if (_trim_headings_leading())
                    L = trim_leading_whitespace(L);
                wm_Attributes a = _get_heading_attr(level);
                set_number(a, WM_ATTR_LEVEL, level);
                st.P.push_back({std::move(a), wm_Range(0, L.size())});
            }
        } else if (c0 == u'>') {
            if (has(1, u' ')) {
                L = L.mid(2);
                st.P.push_back({_get_quote_attr(), wm_Range(0, L.size())});
            }
        } else if (c0 == u'`' && has(1, u'`')) {
            if (has(2, u' ')) {
                L = L.mid(3);
                st.P.push_back({_get_code_block_attr(), wm_Range(0, L.size())});
                st.inline_on = false;
            }
        } else if (c0 == u'%' && has(1, u'%')) {
            if (has(2, u' ')) {
                L = L.mid(3);
                st.P.push_back({_get_comment_block_attr(), wm_Range(0, L.size())});
            }
        } else {
            qsizetype ind = 0;
            while (ind < L.size() && (L[ind] == u' ' || L[ind] == u'\t'))
                ++ind;
            if (ind < L.size()) {
                const qint64 level = list_level(L.left(ind));
                QStringView rest = L.mid(ind);
                if (rest.size() >= 2 && rest[1] == u' ' &&
                    (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*' || rest[0] == u'\u2022')) {
                    L = _get_unorder_list_text(rest.mid(2), level);
                    wm_Attributes a = _get_unorder_list_attr(level);
                    set_number(a, WM_ATTR_LEVEL, level);
                    st.P.push_back({std::move(a), wm_Range(0, L.size())});
                } else if (!rest.isEmpty() && rest[0].isDigit()) {
                    qsizetype p = rest.indexOf(u". ");
                    if (p > 0 && is_integer_text(rest.left(p))) {
                        const qint64 num = digits_value(rest.left(p));
                        if (ind > 0)
                            L = rest;
                        wm_Attributes a = _get_ordered_list_number_attr(level, num);
                        set_number(a, WM_ATTR_LEVEL, level);
                        set_number(a, WM_ATTR_NUM, num);
                        st.P.push_back({std::move(a), wm_Range(0, p + 2)});
                        st.P.push_back({_get_ordered_list_attr(level, num), wm_Range(p + 2, L.size() - p - 2)});
                    }
                }
            }
        }
    }
    if (st.P.empty())
        st.P.push_back({_get_def_attr(), wm_Range(0, L.size())});

    // Scan.
    st.len = L.size();
    const QChar *d = L.constData();
    prepare_direct(st);
    for (;;) {
        qint64 pos = 0;
        // (Read once: the scan's stores through the segment lists could be
        // stores to the line's state for all the compiler knows.)
        const qint64 len = st.len;
        const bool inline_on = st.inline_on;
        while (pos < len) {
            // Skip what nothing can start or change at: outside any run state
            // all but flags and token characters, in a code block all but flags.
            if (!inline_on) {
                pos = find_any(d, pos, len, u"!");
            } else if (st.in_code) {
                pos = find_any(d, pos, len, kCodeStops);
            } else if (st.in_url) {
                pos = find_any(d, pos, len, kUrlStops);
            } else if (st.in_email) {
                while (pos < len && (is_letter(d[pos]) || is_email_domain(d[pos])))
                    ++pos;
            } else {
                pos = find_any(d, pos, len, kPlainStops);
            }
            if (pos >= len)
                break;
            qint64 count = 0;
            st.moved = false;
            bool flagged = false;
            if (d[pos] == u'!') {
                if (const int k = wm_MarkdownUtils::flag_kind_at(QStringView(d, len), pos); k >= 0) {
                    count = read_flag(st, pos, kFlagKindOf[k]);
                    flagged = true;
                }
            }
            if (!flagged) {
                if (!inline_on) {
                    count = 1;
                } else if (!st.in_code && !st.in_url && !st.in_email && !is_token_char(d[pos])) {
                    count = 1; // a "!" that opens no flag
                } else {
                    count = proc_token(st, pos);
                }
            }
            if (st.moved)
                apply_transitions(st, pos, st.was_url, st.was_email, st.was_code);
            // (Both rare, and never set by the record list's scan: one test.)
            if (Q_UNLIKELY(st.pend.on | st.bail)) {
                if (st.pend.on)
                    resolve(st, Over::Above);
                if (st.bail)
                    break;
            }
            pos += count;
        }

        // End of the line.
        if (st.direct) {
            if (st.bail) {
            } else if (st.in_url && st.url_start >= 0) {
                cut_address(st, st.url_start, wm_url_run::end_of(st.L, st.url_start, st.len), Over::Above);
            } else if (st.in_email && st.email_start >= 0 && st.at > 0) {
                end_email(st, st.len, st.len);
            } else if (st.in_code && st.code_start >= 0) {
                const quint32 under = st.cur();
                cut(st, st.code_start, under);
                cut(st, st.code_start + 1, step_state(under, flag_attr()));
                cut(st, st.len, step_state(under, *inline_attr(st, InCode)));
            }
            if (!st.bail) {
                cut(st, st.len, st.cur());
                st.S.clear();
                break;
            }
            st.restart();
            st.direct = false;
            continue;
        }
        if (st.in_url && st.url_start >= 0) {
            st.add(inline_attr(st, InUrl), st.url_start,
                   wm_url_run::end_of(st.L, st.url_start, st.len) - st.url_start);
        } else if (st.in_email && st.email_start >= 0 && st.at > 0) {
            end_email(st, st.len, st.len);
        } else if (st.in_code && st.code_start >= 0) {
            st.add(&flag_attr(), st.code_start, 1);
            st.add(inline_attr(st, InCode), st.code_start + 1, st.len - st.code_start - 1);
        }
        st.close_all(st.len);
        break;
    }
    assemble(st, target);
    return true;
}

// The token step. Answers the number of characters used; 0 means "look at
// the same position again with the new run states". (Inline in the scan,
// its one caller: a call per step cost more than most steps' own work.)
Q_ALWAYS_INLINE qint64 wm_MarkdownExport::proc_token(LineState &st, qint64 pos)
{
    const QStringView L = st.L;
    const qint64 len = st.len;
    const QChar c1 = L[pos];
    const QChar c2b = pos < len - 1 ? L[pos + 1] : QChar();
    const bool has2 = pos < len - 1;
    auto cur2_is = [&](char16_t a, char16_t b) { return has2 && c1 == a && c2b == b; };
    auto cur3_is = [&](const char16_t *s) {
        return pos < len - 2 && L[pos] == s[0] && L[pos + 1] == s[1] && L[pos + 2] == s[2];
    };

    if (st.in_code) {
        if (c1 == u'`') {
            st.touch();
            st.in_code = false;
        }
        return 1;
    }
    if (c1 == u'`') {
        if (st.direct && st.in_email)
            st.bail = true; // a code span inside an e-mail address
        st.touch();
        st.in_code = true;
        return 1;
    }
    if (st.in_url) {
        if (is_url_end(c1)) {
            st.touch();
            st.in_url = false;
            return 1;
        }
        if (cur2_is(u'_', u'_') || cur2_is(u'*', u'*') || cur2_is(u'+', u'+')) {
            st.touch();
            st.in_url = false; // the pair is a token: go on below
            if (st.direct && st.url_start >= 0) {
                // The address's record came after the pair's: what the pair
                // closes lies over it (resolved below).
                st.pend = {st.url_start, wm_url_run::end_of(L, st.url_start, pos), inline_attr(st, InUrl),
                           true};
                st.url_start = -1;
            }
        } else {
            return 1;
        }
    } else {
        if (cur3_is(u"://")) {
            if (st.direct && st.in_email)
                st.bail = true; // an address inside an e-mail address
            st.touch();
            st.in_url = true;
            return 3;
        }
        if (st.in_email) {
            if (c1 == u'*') {
                st.touch();
                st.in_email = false;
                return 0;
            }
            if (is_letter(c1) || is_email_domain(c1))
                return 1;
            st.touch();
            st.in_email = false; // ends here; the character is read below
            // A whole address takes back what the character then opens or
            // marks (see end_email): only the record list can.
            if (st.direct && is_token_char(c1) && c1 != u'@')
                st.bail = true;
        } else if (c1 == u'@') {
            st.touch();
            st.in_email = true;
            return 1;
        }
    }
    if (c1 == u'\\' && !cur3_is(u"\\![")) {
        if (st.direct) {
            const quint32 under = st.cur();
            cut(st, pos, under);
            cut(st, pos + 1, step_state(under, flag_attr()));
        } else {
            st.add(&flag_attr(), pos, 1);
        }
        return 2;
    }
    // As the renderer: underscores between two letters or digits are text.
    if (c1 == u'_') {
        const qint64 end = underscores_inside_word(L, pos);
        if (end > pos)
            return end - pos;
    }
    if (!st.S.empty()) {
        const LineState::Open &top = st.S.back();
        qint64 f = 0;
        if (top.size == 1 && top.c == c1)
            f = 1;
        else if (top.size == 2 && has2 && top.c == c1 && c2b == c1)
            f = 2;
        if (f > 0) {
            if (st.direct) {
                if (st.pend.on)
                    resolve(st, Over::TopAbove);
                const quint32 marker = top.marker;
                cut(st, pos, top.cum);
                st.S.pop_back();
                cut(st, pos + f, marker);
                return f;
            }
            st.add(&flag_attr(), pos, f);
            st.add(top.inner_attr, top.start_pos + f, pos - top.start_pos - f);
            st.S.pop_back();
            return f;
        }
    }
    int kind;
    qint64 f = 2;
    if (cur2_is(u'_', u'_') || cur2_is(u'*', u'*')) {
        kind = InBold;
    } else if (cur2_is(u'+', u'+')) {
        kind = InComment;
    } else if (cur2_is(u'~', u'~')) {
        kind = InDelete;
    } else if (cur2_is(u':', u':')) {
        kind = InMarked;
    } else if (c1 == u'_' || c1 == u'*') {
        kind = InItalic;
        f = 1;
    } else {
        return 1;
    }
    if (st.direct) {
        if (st.pend.on)
            resolve(st, Over::Above); // an address the pair ended lies over what was open
        const quint32 under = st.cur();
        const quint32 marker = step_state(under, flag_attr());
        cut(st, pos, under);
        cut(st, pos + f, marker);
        st.S.push_back({pos, f, c1, inline_attr(st, kind)});
        st.S.back().cum = step_state(under, *st.S.back().inner_attr);
        st.S.back().marker = marker;
        if (st.S.size() > LineState::kMaxDirectDepth)
            st.bail = true;
        return f;
    }
    st.S.push_back({pos, f, c1, inline_attr(st, kind)});
    st.add(&flag_attr(), pos, f);
    return f;
}

qint64 wm_MarkdownExport::read_flag(LineState &st, qint64 pos, int kind)
{
    // A flag field's text, from the fields decoded lately.
    auto decoded_field = [&st](QStringView f) {
        QString text;
        st.decoded.get(f, text, [](QStringView field, QString &out) {
            out = decode_field(field);
            return true;
        });
        return text;
    };
    const QStringView L = st.L;
    const qsizetype e = st.find_close(pos + 6);
    if (e < 0)
        return 6;
    const QStringView body = L.mid(pos + 6, e - pos - 6);
    const qint64 count = e - pos + 1;
    LineState::Flag r;
    LineState::ReadLink *link = nullptr;
    bool known = false; // the fields are read already
    if (kind == FlagLink) {
        link = &st.link_slot(body);
        // (The null body of an empty slot never equals a body read.)
        // (Compared in place: the library's compare was a call per link.)
        if (!link->body.isNull() && link->body.size() == body.size() &&
            std::memcmp(link->body.constData(), body.data(), size_t(body.size()) * sizeof(QChar)) == 0) {
            r.f1 = link->f1;
            r.f2 = link->f2;
            r.f3 = link->f3;
            known = true;
        }
    }
    // The first four "?"-separated fields of the body (null past the
    // last), in one pass.
    // (A direct scan: a general string search per field cost more than
    // the field's reading.)
    QStringView fields[4];
    for (qsizetype from = 0, i = 0; i < 4 && !known; ++i) {
        const qsizetype q = find_any(body.data(), from, body.size(), u"?");
        fields[i] = QStringView(body.data() + from, q - from);
        if (q == body.size())
            break;
        from = q + 1;
    }
    auto field = [&fields](int i) { return fields[i]; };
    switch (known ? int(NotFlag) : kind) {
    case FlagImage: {
        r.f1 = field(0).toString();
        if (r.f1.size() < 32)
            return 6;
        r.f2 = field(1).toString();
        const QStringView dims = field(2);
        const qsizetype x = dims.indexOf(u'x');
        if (x >= 0) {
            r.w = digits_value(dims.left(x));
            r.h = digits_value(dims.mid(x + 1));
        }
        r.f3 = field(3).toString();
        if ((r.w == 0 || r.h == 0) && _needs_image_size()) {
            QSize s = attachment_image_size(r.f1);
            r.w = s.width();
            r.h = s.height();
        }
        break;
    }
    case FlagLink: {
        auto part = [&](int i) {
            const QStringView f = field(i);
            if (f.isNull())
                return QString(); // no such field
            return decoded_field(f);
        };
        r.f1 = part(0);
        r.f2 = part(1);
        r.f3 = part(2);
        link->body.resize(0); // keeps its room
        link->body.append(body);
        link->f1 = r.f1;
        link->f2 = r.f2;
        link->f3 = r.f3;
        break;
    }
    case NotFlag:
        break;
    case FlagFootnote:
        r.f1 = body.isEmpty() ? QString() : decode_footnote_text(body.toString());
        break;
    case FlagTable:
        r.f1 = body.toString();
        break;
    default: { // AI placeholders: key, then everything after the first "?"
        const qsizetype q = body.indexOf(u'?');
        r.f1 = q < 0 ? body.toString() : body.left(q).toString();
        r.f2 = q < 0 ? QString() : decoded_field(body.mid(q + 1));
        break;
    }
    }
    st.R.push_back({&empty_attr(), wm_Range(pos, count), kind, int(st.F.size())});
    st.F.push_back(std::move(r));
    if (st.direct)
        cut_flag(st, pos, count);
    st.touch();
    st.in_url = st.in_email = st.in_code = false;
    st.close_all(pos + count);
    return count;
}

qint64 wm_MarkdownExport::email_end(const LineState &st, qint64 end)
{
    QStringView domain = st.L.mid(st.at + 1, end - st.at - 1);
    while (!domain.isEmpty() && (domain.back() == u'-' || domain.back() == u'.'))
        domain.chop(1);
    // (A plain loop: the domain is a few characters, and a library search
    // for one character was a call per address.)
    if (std::find(domain.begin(), domain.end(), u'.') == domain.end())
        return -1;
    return st.at + 1 + domain.size();
}

void wm_MarkdownExport::end_email(LineState &st, qint64 pos, qint64 end)
{
    if (const qint64 address_end = email_end(st, end); address_end >= 0) {
        if (st.direct) {
            // (Markup read inside the address is taken back: the cut
            // reaching back over it leaves the line to the record list.)
            cut_address(st, st.email_start, address_end, Over::Above);
            st.email_start = st.at = -1;
            return;
        }
        while (!st.S.empty()) {
            const LineState::Open &top = st.S.back();
            if (top.start_pos > st.email_start && (top.is(u'_', 1) || top.is(u'_', 2) || top.is(u'+', 2)))
                st.S.pop_back();
            else
                break;
        }
        while (!st.R.empty() && st.R.back().range.location > st.email_start && st.R.back().kind == NotFlag)
            st.R.pop_back();
        st.add(inline_attr(st, InUrl), st.email_start, address_end - st.email_start);
        st.email_start = st.at = -1;
        return;
    }
    if (pos < st.len && st.L[pos] == u'@') {
        // That "@" may start an address of its own.
        st.email_start = find_email_start(st.L, pos - 1);
        if (st.email_start >= 0) {
            st.in_email = true;
            st.at = pos;
        } else {
            st.at = -1;
        }
        return;
    }
    st.email_start = st.at = -1;
}

// (Inline in the scan, its one caller: a call per run state's change cost
// more than most changes' own work.)
Q_ALWAYS_INLINE void wm_MarkdownExport::apply_transitions(LineState &st, qint64 pos, bool old_url, bool old_email,
                                                          bool old_code)
{
    if (!old_url && st.in_url) {
        st.url_start = find_url_start(st.L, pos - 1);
    } else if (old_url && !st.in_url) {
        if (st.url_start >= 0) {
            const qint64 end = wm_url_run::end_of(st.L, st.url_start, pos);
            st.direct ? cut_address(st, st.url_start, end, Over::Above)
                      : st.add(inline_attr(st, InUrl), st.url_start, end - st.url_start);
        }
        st.url_start = -1;
    } else if (!old_email && st.in_email) {
        st.email_start = find_email_start(st.L, pos - 1);
        if (st.email_start < 0)
            st.in_email = false;
        else
            st.at = pos;
    } else if (old_email && !st.in_email) {
        if (st.email_start >= 0 && st.at > 0)
            end_email(st, pos, pos);
    } else if (!old_code && st.in_code) {
        st.code_start = pos;
    } else if (old_code && !st.in_code) {
        if (st.code_start >= 0 && st.direct && st.in_url) {
            st.address_codes.push_back({st.code_start, pos}); // cut with the address (see resolve)
        } else if (st.code_start >= 0 && st.direct) {
            // The span's records come before those of the runs around it.
            const quint32 under = st.cur(), ticks = step_state(under, flag_attr());
            cut(st, st.code_start, under);
            cut(st, st.code_start + 1, ticks);
            cut(st, pos, step_state(under, *inline_attr(st, InCode)));
            cut(st, pos + 1, ticks);
        } else if (st.code_start >= 0) {
            st.add(&flag_attr(), st.code_start, 1);
            st.add(inline_attr(st, InCode), st.code_start + 1, pos - st.code_start - 1);
            st.add(&flag_attr(), pos, 1);
        }
        st.code_start = -1;
    }
}

namespace {

// Where several records set the same key on one character, the record made
// first wins (an inner emphasis over the enclosing one); paragraph records
// lie beneath every inline record. Records are numbered in that priority
// order. The inline records are mostly the parser's long-lived dictionaries
// (a subclass's inline ones, the flag's), so their combinations are kept
// across lines as states, each reached from the one beneath by one more
// dictionary; a line's segments get theirs by a cache look-up per record
// over them. Records nested many deep (a hostile line) go through per-key
// claims instead, where a record only claims the segments of its range that
// no earlier record holds, which keeps the work about linear however deeply
// runs nest.
struct Source
{
    const wm_Attributes *attr;
    qint64 s, e;
};

struct Pick
{
    quint16 key;
    const QVariant *value;
    int src;
};

constexpr size_t kMaxPicks = 16;         // longest combination kept in the cache
constexpr size_t kMaxOpen = kMaxPicks;   // mean nesting the segment steps take; deeper lines go by claims
constexpr size_t kMaxMade = 64;          // combinations kept per line
constexpr size_t kMaxStates = 4096;      // states kept across lines before starting again
constexpr size_t kMaxSteps = 16384;      // the same for the steps between them
constexpr size_t kStepCache = 1024;      // slots of the direct-mapped step cache

// One step between states: from a state by one more dictionary over it.
struct StepKey
{
    quint32 state;
    const void *rec; // the dictionary's identity
    bool operator==(const StepKey &o) const { return state == o.state && rec == o.rec; }
};

struct StepKeyHash
{
    size_t operator()(const StepKey &k) const
    {
        return size_t((quint64(k.state) * 0x9E3779B97F4A7C15ull) ^ (quint64(quintptr(k.rec)) >> 4));
    }
};

} // namespace

// Per-line work buffers of the assembly, kept so that their capacity is
// reused from line to line.
struct wm_MarkdownExport::AssemblyBuffers
{
    std::vector<Source> sources;
    std::vector<const LineState::Rec *> flags;
    std::vector<Pick> picks;
    std::vector<std::optional<wm_AttributedString>> repl;
    // A replacement given as one character and its dictionary instead.
    struct RunRepl
    {
        QChar ch;
        bool used = false;
        wm_Attributes attrs;
    };
    std::vector<RunRepl> repl_run;

    bool has_repl(size_t j) const { return repl_run[j].used || repl[j].has_value(); }
    void put_repl(size_t j, wm_AttributedString &target)
    {
        if (repl_run[j].used)
            target.append(QStringView(&repl_run[j].ch, 1), std::move(repl_run[j].attrs));
        else
            append_runs(target, *repl[j]);
    }
    // Dictionaries made for earlier stretches of this line, by what they
    // were made of: the picked values.
    struct Made
    {
        size_t at, n; // the sig in made_sigs
        wm_Attributes attrs;
    };
    std::vector<Made> made;
    std::vector<quint64> made_hash; // of each made's sig, to skip most at a glance
    std::vector<const void *> made_sigs;
    wm_Attributes scratch;          // a dictionary made but not kept

    static quint64 hash(const void *const *sig, size_t n)
    {
        quint64 h = n;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ quint64(quintptr(sig[i]))) * 0x9E3779B97F4A7C15ull;
        return h;
    }

    // Room for n segments (and the bound after the last) in the
    // per-segment lists, which grow together and never shrink.
    Q_NEVER_INLINE void grow_segs(size_t n)
    {
        if (pts.size() >= n + 1)
            return;
        const size_t room = std::max({n + 1, 2 * pts.size(), size_t(64)});
        pts.grow_to(room);
        seg_state.grow_to(room);
        seg_final.grow_to(room);
        seg_slot.grow_to(room);
        seg_room = room;
    }
    size_t seg_room = 0; // the per-segment lists' size (read per cut: a size was two loads)

    // A segment from s under state, numbered n (the scan's one-pass cut);
    // side: before (0) or from (1) the bound between its paragraph records,
    // -1 for a flag's.
    Q_ALWAYS_INLINE void push_seg(size_t &n, qint64 s, quint32 state, qint32 side)
    {
        if (Q_UNLIKELY(n + 2 > seg_room))
            grow_segs(n + 1);
        seg_at[size_t(s)] = quint32(n);
        pts[n] = s;
        seg_state[n] = state;
        seg_slot[n] = side;
        ++n;
    }

    void clear()
    {
        sources.clear();
        flags.clear();
        picks.clear();
        repl.clear();
        repl_run.clear();
        made.clear();
        made_hash.clear();
        made_sigs.clear();
    }

    const wm_Attributes *find_made(const void *const *sig, size_t n, quint64 h) const
    {
        for (size_t i = 0; i < made_hash.size(); ++i) {
            const Made &m = made[i];
            if (made_hash[i] == h && m.n == n && std::equal(sig, sig + n, made_sigs.begin() + qsizetype(m.at)))
                return &m.attrs;
        }
        return nullptr;
    }

    // Keeps a for later stretches where there is room; answers where a
    // now is (valid until the next call).
    const wm_Attributes &remember(const void *const *sig, size_t n, quint64 h, wm_Attributes &&a)
    {
        if (n > kMaxPicks || made.size() >= kMaxMade) {
            scratch = std::move(a);
            return scratch;
        }
        made.push_back({made_sigs.size(), n, std::move(a)});
        made_sigs.insert(made_sigs.end(), sig, sig + n);
        made_hash.push_back(h);
        return made.back().attrs;
    }

    // The states: combinations of dictionaries by content, one state per
    // content (different ways to the same dictionary share it), so that
    // stretches of different states are known to differ. State 0 is the
    // empty dictionary. Kept across lines.
    std::vector<wm_Attributes> states{wm_Attributes()};
    // By state: whether it names a paragraph id of its own (asked for every
    // pair of paragraph and state of every line; a state never changes).
    std::vector<bool> state_has_id{false};
    std::unordered_multimap<size_t, quint32> state_index{{wm_Attributes().content_hash(), 0}};
    struct Step
    {
        quint32 next;
        wm_Attributes rec; // keeps the identity the key names from passing to another dictionary
    };
    std::unordered_map<StepKey, Step, StepKeyHash> steps;
    // A few dozen steps make nearly every line: a direct-mapped cache in
    // front of the map answers them without hashing a full key.
    struct CacheSlot
    {
        const void *rec = nullptr;
        quint32 state = 0, next = 0;
        bool valid = false;
    };
    std::vector<CacheSlot> step_cache = std::vector<CacheSlot>(kStepCache);
    // Per line: the stretches, and the final dictionary of each pair of
    // paragraph record and state met on the line, numbered per line by
    // serial.
    std::vector<quint64> bits;      // by position: a segment starts or ends here
    RawRoom<quint32> seg_at;    // by bound's position: the segment it starts (only bounds are read)
    RawRoom<qint64> pts;        // the segment bounds in order
    RawRoom<quint32> seg_state; // by segment: the inline state
    std::vector<quint64> state_line;
    std::vector<quint32> state_final;
    quint64 serial = 0;
    struct Final
    {
        wm_Attributes attrs;
        qint64 run;  // the run that took attrs over, or -1
        bool plain;  // no entry of its state repeats its paragraph's
        bool stamp = false; // the paragraph id is still to go over attrs
    };
    std::vector<Final> finals;
    // By segment: its final, or -1 under a flag; and its paragraph slot.
    RawRoom<qint32> seg_final;
    RawRoom<qint32> seg_slot;
    // The paragraph dictionaries as the line's records have them, before
    // the paragraph id goes on, by slot; and with it, where the line made
    // one (an entry left from an earlier line is never read).
    std::vector<const wm_Attributes *> unstamped;
    std::vector<wm_Attributes> stamped_para;
    // A paragraph kind under a state, made once for every line that has
    // them: a stamped line adds just its id over it.
    struct Under
    {
        wm_Attributes para; // keeps the identity the key names
        wm_Attributes attrs;
        bool plain = true;  // no entry of the state repeats the paragraph's
    };
    std::unordered_map<StepKey, Under, StepKeyHash> unders;
    static constexpr size_t kPinnedUnders = 256;
    size_t pinned_unders = 0; // never reset: what a parser pins stays bounded
    std::vector<const wm_Attributes *> stamp_from;
    std::vector<wm_Attributes> stamped;

    // A handful of pairs make nearly every line: a direct-mapped cache in
    // front of the map, as for the steps (the map's entries stay where they
    // are until it is cleared).
    struct UnderSlot
    {
        const void *para = nullptr;
        quint32 state = 0;
        const Under *under = nullptr;
    };
    std::vector<UnderSlot> under_cache = std::vector<UnderSlot>(kStepCache);

    // Whether no entry of state repeats a value para holds under the same
    // key (stamp stands for the paragraph id when given).
    static bool plain_over(const wm_Attributes &para, const wm_Attributes &state, const QVariant *stamp)
    {
        for (const auto &entry : state.entries()) {
            const QVariant *under = stamp && entry.first == WM_ATTR_PARA_ID ? stamp : para.find(entry.first);
            if (under && *under == entry.second)
                return false;
        }
        return true;
    }

    // (Whether the pair is plain is asked once with it: it depends on the
    // two dictionaries alone, and asking it per line was a walk of the
    // state's entries for every pair of every line.)
    // (The cache is answered inline, as for the steps; the rest is the
    // rare case.)
    Q_ALWAYS_INLINE const Under &under(const wm_Attributes &para, quint32 state)
    {
        const void *id = para.identity();
        UnderSlot &slot = under_cache[(size_t(state) * 0x9E3779B1u ^ (quintptr(id) >> 4)) % kStepCache];
        if (Q_LIKELY(slot.under && slot.para == id && slot.state == state))
            return *slot.under;
        return under_missed(para, state, slot);
    }

    Q_NEVER_INLINE const Under &under_missed(const wm_Attributes &para, quint32 state, UnderSlot &slot)
    {
        const void *id = para.identity();
        auto [it, fresh] = unders.try_emplace(StepKey{state, id});
        if (fresh) {
            it->second = {para, para.merged(states[state]).flattened(),
                          plain_over(para, states[state], nullptr)};
            // Every stamped run of every line lies over one of these: kept
            // for the process, taking and dropping those references costs
            // nothing. (The first few a parser makes: text is written in a
            // handful of kinds, and hostile text's thousands are not kept.)
            if (pinned_unders < kPinnedUnders) {
                it->second.attrs.pin();
                ++pinned_unders;
            }
        }
        slot = {id, state, &it->second};
        return it->second;
    }

    void reset_states()
    {
        states.assign(1, wm_Attributes());
        state_has_id.assign(1, false);
        state_index.clear();
        state_index.emplace(states[0].content_hash(), 0);
        steps.clear();
        std::fill(step_cache.begin(), step_cache.end(), CacheSlot{});
        state_line.clear();
        state_final.clear();
        unders.clear();
        std::fill(under_cache.begin(), under_cache.end(), UnderSlot{});
    }

    // The state of rec over state.
    // (The cache is answered inline; the rest is the rare case.)
    Q_ALWAYS_INLINE quint32 step(quint32 state, const wm_Attributes &rec)
    {
        const void *id = rec.identity();
        CacheSlot &slot = step_cache[(size_t(state) * 0x9E3779B1u ^ (quintptr(id) >> 4)) % kStepCache];
        if (Q_LIKELY(slot.valid && slot.rec == id && slot.state == state))
            return slot.next;
        return step_missed(state, rec, slot);
    }

    Q_NEVER_INLINE quint32 step_missed(quint32 state, const wm_Attributes &rec, CacheSlot &slot)
    {
        const void *id = rec.identity();
        quint32 next;
        auto it = steps.find({state, id});
        if (it != steps.end()) {
            next = it->second.next;
        } else {
            // Flat: every line lays it over its paragraph's dictionary.
            wm_Attributes made = states[state].merged(rec).flattened();
            const size_t h = made.content_hash();
            next = quint32(states.size());
            for (auto [i, end] = state_index.equal_range(h); i != end; ++i) {
                if (states[i->second] == made) {
                    next = i->second;
                    break;
                }
            }
            if (next == states.size()) {
                state_has_id.push_back(made.contains(WM_ATTR_PARA_ID));
                states.push_back(std::move(made));
                state_index.emplace(h, next);
            }
            steps.emplace(StepKey{state, id}, Step{next, rec});
        }
        slot = {id, state, next, true};
        return next;
    }

    // The dictionary for the current picks, sharing an existing one where
    // possible: the one record's own dictionary when it alone decides, or
    // the one made for an earlier stretch of the same picks. Valid until the
    // next call.
    const wm_Attributes &make()
    {
        if (picks.empty())
            return wm_MarkdownExport::empty_attr();
        bool one = true;
        for (const Pick &p : picks)
            one = one && p.src == picks.front().src;
        if (one && size_t(sources[size_t(picks.front().src)].attr->count()) == picks.size())
            return *sources[size_t(picks.front().src)].attr;
        std::sort(picks.begin(), picks.end(), [](const Pick &a, const Pick &b) { return a.key < b.key; });
        const void *sig[kMaxPicks];
        const size_t keyed = std::min(picks.size(), kMaxPicks);
        for (size_t i = 0; i < keyed; ++i)
            sig[i] = picks[i].value;
        const quint64 h = hash(sig, keyed);
        if (picks.size() <= kMaxPicks)
            if (const wm_Attributes *m = find_made(sig, picks.size(), h))
                return *m;
        wm_Attributes a;
        a.reserve(int(picks.size()));
        for (const Pick &p : picks)
            a.set(p.key, *p.value);
        return remember(sig, picks.size(), h, std::move(a));
    }

    // The per-key claims of a line nested too deep for the segment steps.
    // A line's records share a handful of dictionaries (its kinds' own, the
    // flag's, its paragraph's), and keys that the same dictionaries hold
    // are claimed together: such keys make one group, and each dictionary
    // met gets, per group it holds, an id of its entries there, so that a
    // record's claim is a look-up and a paint per group.
    struct Claimer
    {
        const wm_Attributes *attr;
        int src;                           // a record of it
        std::vector<quint32> slots;        // its keys' slots
        std::vector<std::pair<quint32, quint32>> paints; // (group, id)
    };
    std::vector<Claimer> claimers;
    std::vector<quint32> claimer_of;         // by source
    std::vector<quint16> claim_keys;         // the line's keys, by slot
    std::vector<std::vector<quint32>> holders; // by slot: the claimers that hold it
    std::vector<quint32> group_of;           // by slot
    size_t n_groups = 0;
    std::vector<Pick> claim_picks;           // the ids' entries, each id's together
    std::vector<std::pair<quint32, quint32>> claim_ids; // by id: its entries in claim_picks
    // By group and segment: the id that holds it (-1: none), and a link on
    // to the next segment that none holds yet (0: this one; else 1 + a
    // segment further on to look from), followed and shortened as records
    // claim, so that a claim costs the segments it takes, not its length.
    // Kept across lines, grown as needed; a giant line's room is not kept.
    std::vector<qint32> claim_owner; // blocks of claim_segs
    std::vector<quint32> claim_next; // blocks of claim_segs + 1
    size_t claim_segs = 0;

    // The first segment from j that no record holds in the group whose
    // links next is, halving the way there for the next to come.
    static quint32 unclaimed(quint32 *next, quint32 j)
    {
        while (next[j]) {
            quint32 t = next[j] - 1;
            if (next[t]) {
                next[j] = next[t];
                t = next[t] - 1;
            }
            j = t;
        }
        return j;
    }

    // The claimer of source i's dictionary, made when first met.
    // (Found inline: the line's few are asked for every record.)
    Q_ALWAYS_INLINE quint32 claimer(size_t i)
    {
        const wm_Attributes *attr = sources[i].attr;
        for (size_t c = 0; c < claimers.size(); ++c)
            if (claimers[c].attr == attr)
                return quint32(c);
        return new_claimer(i);
    }

    Q_NEVER_INLINE quint32 new_claimer(size_t i)
    {
        const wm_Attributes *attr = sources[i].attr;
        Claimer c{attr, int(i), {}, {}};
        for (const auto &entry : attr->entries()) {
            quint32 slot = 0;
            while (slot < claim_keys.size() && claim_keys[slot] != entry.first)
                ++slot;
            if (slot == claim_keys.size()) {
                claim_keys.push_back(entry.first);
                if (holders.size() < claim_keys.size())
                    holders.resize(claim_keys.size());
                holders[slot].clear();
            }
            holders[slot].push_back(quint32(claimers.size()));
            c.slots.push_back(slot);
        }
        claimers.push_back(std::move(c));
        return quint32(claimers.size() - 1);
    }

    // Every source claims, in priority order, the segments of its range
    // that no earlier one holds under each of its keys. seg_at maps a
    // bound's position to the segment it starts.
    void claim_all(const quint32 *seg_at, size_t segs)
    {
        claimers.clear();
        claim_keys.clear();
        claim_picks.clear();
        claim_ids.clear();
        claim_segs = segs;
        claimer_of.resize(sources.size());
        quint32 last = quint32(-1);
        for (size_t i = 0; i < sources.size(); ++i) {
            if (last == quint32(-1) || claimers[last].attr != sources[i].attr)
                last = claimer(i);
            claimer_of[i] = last;
        }
        // The groups: keys held by the same claimers.
        group_of.resize(claim_keys.size());
        n_groups = 0;
        for (size_t slot = 0; slot < claim_keys.size(); ++slot) {
            size_t same = 0;
            while (same < slot && holders[same] != holders[slot])
                ++same;
            group_of[slot] = same < slot ? group_of[same] : quint32(n_groups++);
        }
        for (Claimer &c : claimers) {
            c.paints.clear();
            for (const quint32 slot : c.slots) {
                const quint32 g = group_of[slot];
                if (std::none_of(c.paints.begin(), c.paints.end(), [g](const auto &p) { return p.first == g; })) {
                    c.paints.push_back({g, quint32(claim_ids.size())});
                    claim_ids.emplace_back();
                }
            }
            // Each id's entries together, in the dictionary's order.
            for (const auto &[g, id] : c.paints) {
                claim_ids[id].first = quint32(claim_picks.size());
                size_t k = 0;
                for (const auto &entry : c.attr->entries())
                    if (group_of[c.slots[k++]] == g)
                        claim_picks.push_back({entry.first, &entry.second, c.src});
                claim_ids[id].second = quint32(claim_picks.size());
            }
        }
        ids_here.resize(n_groups);
        if (claimed_ids.size() < kStepCache * n_groups)
            claimed_ids.resize(kStepCache * n_groups);
        claim_owner.assign(n_groups * segs, -1);
        claim_next.assign(n_groups * (segs + 1), 0);
        for (size_t i = 0; i < sources.size(); ++i) {
            const Claimer &c = claimers[claimer_of[i]];
            const quint32 a = seg_at[sources[i].s], z = seg_at[sources[i].e];
            for (const auto &[g, id] : c.paints) {
                qint32 *const owner = claim_owner.data() + g * segs;
                quint32 *const next = claim_next.data() + g * (segs + 1);
                quint32 j = unclaimed(next, a);
                while (j < z) {
                    owner[j] = qint32(id);
                    next[j] = j + 2;
                    j = unclaimed(next, j + 1);
                }
                next[a] = j + 1; // all between are held now
            }
        }
        ++claim_line;
    }

    // The picks of segment j from the claims.
    void pick_claimed(size_t j)
    {
        picks.clear();
        for (size_t g = 0; g < n_groups; ++g)
            if (const qint32 id = claim_owner[g * claim_segs + j]; id >= 0)
                picks.insert(picks.end(), claim_picks.begin() + claim_ids[size_t(id)].first,
                             claim_picks.begin() + claim_ids[size_t(id)].second);
    }

    // The dictionary of segment j, by the ids that hold it: the same ids
    // give the same dictionary, kept in a direct-mapped cache for the line
    // (a hostile line repeats a few over and over). Each is numbered by
    // its content, so that neighbours of different numbers are known to
    // differ without comparing them.
    struct ClaimedSlot
    {
        quint64 line = 0;
        quint64 h = 0;
        quint32 content = 0;
        wm_Attributes attrs;
    };
    std::vector<ClaimedSlot> claimed_cache = std::vector<ClaimedSlot>(kStepCache);
    std::vector<qint32> claimed_ids; // by cache slot, n_groups each
    quint64 claim_line = 0;
    std::vector<qint32> ids_here;
    std::vector<wm_Attributes> contents; // the line's, by number
    std::unordered_multimap<size_t, quint32> content_index;

    // (Sized for the line by claim_all; the ids compared in a plain loop:
    // a library compare was a call per segment.)
    const ClaimedSlot &claimed_attrs(size_t j)
    {
        const size_t n = n_groups;
        qint32 *const here = ids_here.data();
        const qint32 *owner = claim_owner.data() + j;
        quint64 h = n;
        for (size_t g = 0; g < n; ++g, owner += claim_segs) {
            here[g] = *owner;
            h = (h ^ quint64(quint32(*owner))) * 0x9E3779B97F4A7C15ull;
        }
        const size_t at = size_t(h >> 54) % kStepCache;
        ClaimedSlot &slot = claimed_cache[at];
        qint32 *const kept = claimed_ids.data() + at * n;
        if (slot.line == claim_line && slot.h == h) {
            size_t g = 0;
            while (g < n && here[g] == kept[g])
                ++g;
            if (g == n)
                return slot;
        }
        pick_claimed(j);
        slot.attrs = make();
        slot.line = claim_line;
        slot.h = h;
        slot.content = content_number(slot.attrs);
        std::copy(here, here + n, kept);
        return slot;
    }

    // The number of a's content on the line (the numbers start again with
    // each line: release_claims drops them).
    quint32 content_number(const wm_Attributes &a)
    {
        const size_t h = a.content_hash();
        for (auto [i, end] = content_index.equal_range(h); i != end; ++i)
            if (contents[i->second] == a)
                return i->second;
        contents.push_back(a);
        content_index.emplace(h, quint32(contents.size() - 1));
        return quint32(contents.size() - 1);
    }

    // Drops a giant line's claims.
    void release_claims()
    {
        if (claim_owner.capacity() > (size_t(1) << 20)) {
            std::vector<qint32>().swap(claim_owner);
            std::vector<quint32>().swap(claim_next);
            std::vector<quint32>().swap(claimer_of);
        }
        contents.clear();
        content_index.clear();
    }
};

wm_MarkdownExport::~wm_MarkdownExport() = default;

void wm_MarkdownExport::prepare_direct(LineState &st)
{
    if (!m_asm)
        m_asm = std::make_unique<AssemblyBuffers>();
    AssemblyBuffers &b = *m_asm;
    // (Before the scan: the one-pass path takes its steps as it reads.)
    if (b.states.size() > kMaxStates || b.steps.size() > kMaxSteps || b.unders.size() > kMaxSteps)
        b.reset_states(); // hostile text or a subclass's fresh dictionaries made a great many
    if (b.seg_at.size() < size_t(st.len) + 1)
        b.seg_at.grow_to(std::max(size_t(st.len) + 1, 2 * b.seg_at.size()));
    // An ordered item's number and its text are two paragraph records:
    // their segments part there.
    st.force_at = st.P.size() == 2 ? st.P[1].range.location : std::numeric_limits<qint64>::max();
}

// (Inline: the scan takes a step per marker.)
Q_ALWAYS_INLINE quint32 wm_MarkdownExport::step_state(quint32 state, const wm_Attributes &a)
{
    return m_asm->step(state, a);
}

// The stretch from the last cut up to p gets state. Every record of the
// record list that a line read in one pass would have made starts or ends at
// a cut, and the state is what those records, laid one over another in the
// order the record list gives them, hold there: the runs open (the innermost
// on top), a code span or an address over them unless the step that ended it
// closed runs first (those then lie over it), a marker's flag over all.
Q_ALWAYS_INLINE void wm_MarkdownExport::cut(LineState &st, qint64 p, quint32 state, qint32 flag)
{
    Q_ASSERT(!st.pend.on); // (resolved first by the one step that leaves one: see proc_token)
    if (p <= st.lp) {
        if (p < st.lp)
            st.bail = true; // a record reaching back over cut text
        return;
    }
    AssemblyBuffers &b = *m_asm;
    if (Q_UNLIKELY(st.force_at < p)) {
        if (st.force_at > st.lp) {
            b.push_seg(st.n_segs, st.lp, state, flag);
            st.lp = st.force_at;
        }
        b.push_seg(st.n_segs, st.lp, state, flag | 1);
    } else {
        b.push_seg(st.n_segs, st.lp, state, flag);
    }
    st.lp = p;
}

void wm_MarkdownExport::cut_address(LineState &st, qint64 start, qint64 end, Over over)
{
    st.pend = {start, end, inline_attr(st, InUrl), true};
    resolve(st, over);
}

void wm_MarkdownExport::resolve(LineState &st, Over over)
{
    const LineState::Pending p = st.pend;
    st.pend.on = false;
    const quint32 under = st.cur();
    quint32 state = 0;
    switch (over) {
    case Over::Above:

        state = step_state(under, *p.attr);
        break;
    case Over::TopAbove: {
        const quint32 below = st.S.size() >= 2 ? st.S[st.S.size() - 2].cum : 0;
        state = step_state(step_state(below, *p.attr), *st.S.back().inner_attr);
        break;
    }
    case Over::StackAbove:
        state = step_state(0, *p.attr);
        for (const LineState::Open &o : st.S)
            state = step_state(state, *o.inner_attr);
        break;
    }
    cut(st, p.ts, under);
    if (Q_UNLIKELY(!st.address_codes.empty())) {
        // (An address never ends inside a span: its closing tick is no
        // trailing punctuation.)
        const quint32 ticks = step_state(state, flag_attr()),
                      code = step_state(state, *inline_attr(st, InCode));
        for (const auto &[open, close] : st.address_codes) {
            cut(st, open, state);
            cut(st, open + 1, ticks);
            cut(st, close, code);
            cut(st, close + 1, ticks);
        }
        st.address_codes.clear();
    }
    cut(st, p.te, state);
}

// A flag ends every run: those open lie over a code span or an address it
// ends (their records came first), and reach over the flag.
void wm_MarkdownExport::cut_flag(LineState &st, qint64 pos, qint64 count)
{
    const quint32 under = st.cur();
    quint32 at_flag = under;
    if (st.in_url && st.url_start >= 0) {
        cut_address(st, st.url_start, wm_url_run::end_of(st.L, st.url_start, pos), Over::StackAbove);
        st.url_start = -1;
    } else if (st.in_email && st.email_start >= 0 && st.at > 0) {
        if (const qint64 end = email_end(st, pos); end >= 0)
            cut_address(st, st.email_start, end, Over::StackAbove);
        st.email_start = st.at = -1;
    } else if (st.in_code && st.code_start >= 0) {
        auto beneath = [&](const wm_Attributes &a) {
            quint32 s = step_state(0, a);
            for (const LineState::Open &o : st.S)
                s = step_state(s, *o.inner_attr);
            return s;
        };
        at_flag = beneath(flag_attr());
        cut(st, st.code_start, under);
        cut(st, st.code_start + 1, at_flag);
        cut(st, pos, beneath(*inline_attr(st, InCode)));
        st.code_start = -1;
    }
    cut(st, pos, under);
    cut(st, pos + count, at_flag, -1);
    st.S.clear();
}

namespace {

// Walks a line's flag records (pointers to them, in order, apart) along
// its segments: the bounds of the flag at or after a position, read once
// per flag.
template <typename Recs> struct FlagCursor
{
    static constexpr qint64 kNone = std::numeric_limits<qint64>::max();
    const Recs *flags;
    size_t at = 0;
    qint64 start = kNone, end = kNone; // the current flag's, kNone past the last

    explicit FlagCursor(const Recs &f) : flags(&f) { load(); }
    void load()
    {
        if (at < flags->size()) {
            const wm_Range r = (*flags)[at]->range;
            start = r.location;
            end = r.location + r.length;
        } else {
            start = end = kNone;
        }
    }
    // Moves past the flags that end at or before pos; whether pos is in
    // the flag then current.
    bool covers(qint64 pos)
    {
        while (pos >= end) {
            ++at;
            load();
        }
        return pos >= start;
    }
    size_t index() const { return at; }
};

// The line's runs, its segments and flag replacements in order, once
// every segment has its final dictionary.
// (A function of its own: inside the whole assembly the compiler left the
// run appends calls, one per run. Flattened: even alone it left them calls;
// profiled: 1.7% of a parse.)
template <typename Buffers>
Q_NEVER_INLINE __attribute__((flatten)) void put_runs(Buffers &b, QStringView L, size_t segs,
                                                      wm_AttributedString &target)
{
    const qint64 len = L.size();
    // The flags in order: the next one not yet passed.
    size_t k = 0;
    const size_t n_flags = b.flags.size();
    auto flag_start = [&b, n_flags, len](size_t j) {
        return j < n_flags ? std::clamp<qint64>(b.flags[j]->range.location, 0, len) : len;
    };
    qint64 next_flag = flag_start(0);
    const qint64 *const pts = b.pts.data();
    const qint32 *const seg_final = b.seg_final.data();
    const qint32 *const seg_slot = b.seg_slot.data();
    typename Buffers::Final *const finals = b.finals.data();
    qint64 last_final = -1;
    // The last run's slot where its final is plain, else below any slot.
    int last_plain_slot = -3;
    // The text between flags goes in at once, then its segments' runs.
    qint64 text_end = 0;
    // (Past the first segment once a replacement opens the line.)
    size_t first_seg = 0;
    for (size_t i = 0; i < segs; ++i) {
        const qint64 s = pts[i], e = pts[i + 1];
        const int slot = seg_slot[i];
        if (slot < 0) { // a flag's (its first segment stands for it)
            if (s == next_flag) {
                if (b.has_repl(k)) {
                    b.put_repl(k, target);
                    last_final = -1;
                    last_plain_slot = -3;
                }
                next_flag = flag_start(++k);
            }
            if (i == first_seg)
                ++first_seg;
            continue;
        }
        if (s >= text_end) {
            text_end = next_flag;
            target.append_text(L.mid(s, text_end - s));
        }
        const qint64 f = seg_final[i];
        typename Buffers::Final &fin = finals[f];
        // The line's first run, when it carries the line's id, differs
        // from every run before the line (they carry earlier lines' ids).
        const int plain_slot = fin.plain ? slot : -2;
        const bool distinct = (i == first_seg && fin.stamp) ||
                              (f != last_final && plain_slot >= 0 && plain_slot == last_plain_slot);
        // The first run of a final takes it over; later ones share the
        // run's (no reference left behind for the line's end to drop).
        if (fin.run >= 0) {
            // (A run joining the last one takes no reference; a new run
            // copies the dictionary before the list may grow.)
            const wm_Attributes &shared = target.runs()[size_t(fin.run)].attrs;
            distinct ? target.add_run_distinct(e - s, shared) : target.add_run(e - s, shared);
        } else {
            distinct ? target.add_run_distinct(e - s, std::move(fin.attrs))
                     : target.add_run(e - s, std::move(fin.attrs));
            if (fin.attrs.is_empty() && !target.runs().empty())
                fin.run = qint64(target.runs().size()) - 1; // taken over by the new run
        }
        last_final = f;
        last_plain_slot = plain_slot;
    }
}

} // namespace


void wm_MarkdownExport::assemble(LineState &st, wm_AttributedString &target)
{
    if (!m_asm)
        m_asm = std::make_unique<AssemblyBuffers>();
    AssemblyBuffers &b = *m_asm;
    b.clear();
    // The paragraph's dictionaries as this line has them take its id; they
    // are made only where a stretch needs one whole (most lines get their
    // runs' dictionaries from the shared ones, stamped all at once below).
    const QVariant *const stamp = _para_id_stamp();
    b.unstamped.clear();
    const QStringView L = st.L;
    const qint64 len = L.size();
    auto clip = [len](wm_Range r) {
        qint64 s = std::clamp<qint64>(r.location, 0, len);
        qint64 e = std::clamp<qint64>(r.location + r.length, s, len);
        return std::pair(s, e);
    };
    // The records by priority: inline records in the order the scan made
    // them, then the paragraph's (which never overlap).
    // (Room for all of them at once: grown by doubling, the lists of a line
    // of a megabyte of markers were copied, the old beside the new, some
    // 30 MB more at the peak.)
    b.sources.reserve(st.R.size() + st.P.size());
    b.flags.reserve(st.R.size());
    for (const auto &r : st.R) {
        if (r.kind != NotFlag) {
            b.flags.push_back(&r);
            continue;
        }
        // (The scan's records lie inside the line: no clipping.)
        Q_ASSERT(r.range.location >= 0 && r.range.location + r.range.length <= len);
        if (r.range.length > 0 && !r.attr->is_empty())
            b.sources.push_back({r.attr, r.range.location, r.range.location + r.range.length});
    }
    const int n_inline = int(b.sources.size());
    for (auto it = st.P.rbegin(); it != st.P.rend(); ++it) {
        auto [s, e] = clip(it->range);
        if (s < e && (stamp || !it->attr.is_empty())) { // (a stamped one is never empty)
            b.sources.push_back({&it->attr, s, e});
            b.unstamped.push_back(&it->attr);
        }
    }
    const int n_para = int(b.sources.size()) - n_inline;
    // (Grown, never shrunk: a line's resize and fill of these was a call
    // each. Not to move while the line is assembled: the deep sweep points
    // at them.) A line has at most two paragraph records.
    if (b.stamped_para.size() < size_t(n_para))
        b.stamped_para.resize(size_t(n_para));
    Q_ASSERT(n_para < 64);
    quint64 stamped_made = 0; // bit slot: stamped_para[slot] made for this line
    // The paragraph record's dictionary with the line's id (made once per
    // line, when first asked).
    auto para_of = [&](int slot) -> const wm_Attributes & {
        if (slot >= n_para)
            return empty_attr();
        if (!stamp)
            return *b.unstamped[size_t(slot)];
        if (!(stamped_made >> slot & 1)) {
            b.stamped_para[size_t(slot)] = b.unstamped[size_t(slot)]->with(WM_ATTR_PARA_ID, *stamp);
            stamped_made |= quint64(1) << slot;
        }
        return b.stamped_para[size_t(slot)];
    };
    // The paragraph record over pos (n_para: none).
    // (Mostly one record over the whole line.)
    const bool one_para = n_para == 1 && b.sources[size_t(n_inline)].s == 0 && b.sources[size_t(n_inline)].e == len;
    auto para_slot = [&](qint64 pos) {
        if (one_para)
            return 0;
        int slot = 0;
        for (const Source *p = b.sources.data() + n_inline; slot < n_para && !(p->s <= pos && pos < p->e); ++p)
            ++slot;
        return slot;
    };

    // The line cut at every record's and flag's bounds into segments. A
    // segment's dictionary is its paragraph record's with the state of the
    // inline records over it on top: records go on from the lowest
    // priority up, each a step from the state beneath (neighbouring
    // segments mostly share it). That costs the nesting depth per segment:
    // fine while runs nest a few deep, whatever their number; deeper lines
    // go by per-key claims.
    // The bounds are bits of the line's positions, read back a word at a
    // time into order (cheaper than sorting them); each notes the segment
    // it starts at its position in seg_at, which needs no clearing: only
    // bounds are ever read. The words are cleared as they are read back,
    // so they are all clear between lines and need no clearing per line,
    // only growing.
    size_t segs = 0;
    bool deep = false;
    if (st.direct) {
        // The scan cut the line already (a line it reads so is never deep).
        segs = st.n_segs;
        // (The room looked at here: a call per line only to find it there
        // cost 0.4 M instructions a megabyte.)
        if (Q_UNLIKELY(b.seg_room < segs + 2))
            b.grow_segs(segs + 1);
        b.pts[segs] = len;
    } else {
        const size_t n_words = size_t(len) / 64 + 1;
        if (b.bits.size() < n_words)
            b.bits.resize(n_words, 0);
        if (b.seg_at.size() < size_t(len) + 1)
            b.seg_at.grow_to(std::max(size_t(len) + 1, 2 * b.seg_at.size()));
        quint64 *const bits = b.bits.data();
        quint32 *const seg_at = b.seg_at.data();
        auto mark = [bits](qint64 p) { bits[size_t(p) >> 6] |= quint64(1) << (p & 63); };
        mark(0);
        mark(len);
        for (const Source &src : b.sources) {
            mark(src.s);
            mark(src.e);
        }
        for (const LineState::Rec *f : b.flags) {
            auto [s, e] = clip(f->range);
            mark(s);
            mark(e);
        }
        const size_t most_pts = 2 * (b.sources.size() + b.flags.size()) + 2;
        // (The per-segment lists are grown, never shrunk, and only the states
        // start cleared, as the bounds are read back: a fill of each per line
        // was a library call apiece.)
        b.grow_segs(most_pts);
        qint64 *const pts = b.pts.data();
        quint32 *const cleared_state = b.seg_state.data();
        quint32 n_pts = 0;
        for (size_t w = 0; w < n_words; ++w) {
            for (quint64 x = std::exchange(bits[w], 0); x; x &= x - 1) {
                const size_t p = w * 64 + qCountTrailingZeroBits(x);
                seg_at[p] = n_pts;
                cleared_state[n_pts] = 0;
                pts[n_pts++] = qint64(p);
            }
        }
        auto at = [seg_at](qint64 p) { return size_t(seg_at[p]); };
        segs = n_pts - 1;
        // The steps' work is known from the bounds alone: a line too deep for
        // them goes by claims before any step is taken (steps up to the budget
        // first were most of such a line's cost).
        const size_t budget = kMaxOpen * segs;
        size_t work = 0;
        for (int i = 0; i < n_inline; ++i)
            work += at(b.sources[size_t(i)].e) - at(b.sources[size_t(i)].s);
        deep = work > budget;
        // (Through pointers: read through the buffers, each element was
        // loaded again after every step, which may grow the tables.)
        quint32 *const seg_states = b.seg_state.data();
        const Source *const sources = b.sources.data();
        for (int i = deep ? 0 : n_inline; i-- > 0;) {
            const Source &src = sources[i];
            size_t a = at(src.s);
            const size_t z = at(src.e);
            quint32 in = quint32(-1), to = 0;
            for (; a < z; ++a) {
                if (seg_states[a] != in) {
                    in = seg_states[a];
                    to = b.step(in, *src.attr);
                }
                seg_states[a] = to;
            }
        }
        if (deep) {
            for (int slot = 0; slot < n_para; ++slot)
                b.sources[size_t(n_inline + slot)].attr = &para_of(slot);
            b.claim_all(seg_at, segs);
        }
    }
    const qint64 *const pts = b.pts.data();
    const quint32 *const seg_at = b.seg_at.data();
    auto at = [seg_at](qint64 p) { return size_t(seg_at[p]); };

    // Flag replacements are made from the end of the line backwards (the
    // hooks see them in that order); a replacement at the paragraph start
    // also takes the attributes found there.
    b.repl.resize(b.flags.size());
    b.repl_run.resize(b.flags.size());
    qint64 cur_len = len;
    qint64 prev_image_start = -1;
    for (size_t j = b.flags.size(); j-- > 0;) {
        const LineState::Rec &rec = *b.flags[j];
        const LineState::Flag &f = st.F[size_t(rec.flag)];
        const qint64 s = rec.range.location, e = rec.range.location + rec.range.length;
        std::optional<wm_AttributedString> r;
        AssemblyBuffers::RunRepl &one = b.repl_run[j];
        switch (rec.kind) {
        case FlagImage: {
            const bool head = s == 0, tail = e >= cur_len - 1, with_image = e == prev_image_start;
            one.used = _image_run(f.f1, f.f2, f.f3, f.w, f.h, head, tail, with_image, one.ch, one.attrs);
            if (!one.used)
                r = _image(f.f1, f.f2, f.f3, f.w, f.h, head, tail, with_image);
            prev_image_start = s;
            break;
        }
        case FlagLink:
            one.used = _link_run(f.f1, f.f2, f.f3, one.ch, one.attrs);
            if (!one.used)
                r = _link(f.f1, f.f2, f.f3);
            break;
        case FlagFootnote: r = _footnote(f.f1); break;
        case FlagTable: {
            const wm_Table table(f.f1);
            r = table.row_count() > 0 && table.col_count() > 0 ? _table(table) : _unread_table(table, L.mid(s, e - s));
            break;
        }
        case FlagAi: r = _ai_thinking(f.f1, f.f2); break;
        case FlagAiConfirm: r = _ai_confirm(f.f1, f.f2); break;
        }
        if (rec.kind != FlagImage)
            prev_image_start = -1;
        // The runs that reach over the flag (a bold phrase around a link)
        // give the object what the subclass takes of them. (A line nested
        // too deep for the segment steps leaves them out.)
        if (!deep && s < len && (one.used || (r && !r->is_empty()))) {
            if (const quint32 over = b.seg_state[at(s)]) {
                if (one.used) {
                    _object_under_runs(one.attrs, b.states[over]);
                } else {
                    wm_Attributes taken;
                    _object_under_runs(taken, b.states[over]);
                    if (!taken.is_empty())
                        r->add_attributes(wm_Range(0, r->length()), taken);
                }
            }
        }
        if (s == 0 && len > 0 && (one.used || (r && !r->is_empty()))) {
            wm_Attributes at_start;
            const int slot0 = deep ? n_para : para_slot(0);
            const bool merged = !deep && one.used && stamp && slot0 < n_para && !b.state_has_id[b.seg_state[0]];
            if (merged) {
                // The paragraph's dictionary under the state, kept for the
                // pair, and the line's id over it: what the stamped
                // paragraph merged with the state holds, without making
                // either for this one object.
                // (Laid over the placeholder's block: a merge copied all its
                // entries into a new one.)
                one.attrs = one.attrs.merged(b.under(*b.unstamped[size_t(slot0)], b.seg_state[0]).attrs);
                // (A placeholder mostly holds the line's id already: setting
                // it again copied the merged dictionary.)
                const QVariant *id = one.attrs.find(WM_ATTR_PARA_ID);
                if (!id || *id != *stamp)
                    one.attrs.set(WM_ATTR_PARA_ID, *stamp);
            } else if (!deep) {
                at_start = para_of(slot0).merged(b.states[b.seg_state[0]]);
            } else {
                b.pick_claimed(at(0));
                at_start = b.make();
            }
            if (!merged)
                one.used ? one.attrs.merge(at_start) : r->add_attributes(wm_Range(0, r->length()), at_start);
        }
        cur_len += (one.used ? 1 : r ? r->length() : 0) - rec.range.length;
        b.repl[j] = std::move(r);
    }
    if (deep) {
        assemble_deep(b, L, target);
        return;
    }
    // Each pair of paragraph record and state met on the line gets its
    // dictionary once: a few own entries over the paragraph's. Under one
    // paragraph record, two states give different dictionaries unless a
    // state repeats a value the paragraph's dictionary holds (a subclass
    // may give both the same dictionary): all other neighbours start runs
    // of their own without a comparison.
    ++b.serial;
    const size_t slots = size_t(n_para) + 1;
    if (b.state_line.size() < b.states.size() * slots) {
        b.state_line.resize(b.states.size() * slots, 0);
        b.state_final.resize(b.states.size() * slots, 0);
    }
    b.finals.clear();
    b.stamp_from.clear(); // the stamped pairs' dictionaries, in the order of their finals
    // (seg_final is read only where it was written: a flag's segment is
    // passed over before.)
    // (The per-segment loops read their lists through pointers taken here:
    // read through the buffers, every size and element was loaded again
    // after each store; profiled: 1% of a parse.)
    const quint32 *const seg_state = b.seg_state.data();
    quint64 *const state_line = b.state_line.data();
    quint32 *const state_final = b.state_final.data();
    qint32 *const seg_final = b.seg_final.data();
    qint32 *const seg_slot = b.seg_slot.data();
    const quint64 serial = b.serial;
    // Each segment's paragraph slot, -1 for a flag's (its replacement
    // stands there): the one-pass scan gave the flags' and, for every other,
    // its side of the bound between the paragraph records.
    if (!st.direct) {
        FlagCursor flags(b.flags);
        for (size_t i = 0; i < segs; ++i)
            seg_slot[i] = flags.covers(pts[i]) ? -1 : para_slot(pts[i]);
    } else if (const int before = para_slot(0); before != 0 || st.force_at < len) {
        // (Mostly one paragraph record, slot 0, over all the line.)
        const int after = st.force_at < len ? para_slot(st.force_at) : before;
        for (size_t i = 0; i < segs; ++i)
            if (seg_slot[i] >= 0)
                seg_slot[i] = seg_slot[i] ? after : before;
    }
    for (size_t i = 0; i < segs; ++i) {
        const int slot = seg_slot[i];
        if (slot < 0)
            continue;
        const size_t key = size_t(seg_state[i]) * slots + size_t(slot);
        if (state_line[key] != serial) {
            state_line[key] = serial;
            state_final[key] = quint32(b.finals.size());
            const wm_Attributes &state = b.states[seg_state[i]];
            // A stamped paragraph under a state without an id of its own:
            // the id goes over the pair's shared dictionary below, for all
            // of the line's pairs in one allocation.
            // (Stamped from the pair's own dictionary, which stays where it
            // is while the line is assembled: a copy per pair cost a
            // reference taken and dropped.)
            if (stamp && slot < n_para && !b.state_has_id[seg_state[i]]) {
                const AssemblyBuffers::Under &u = b.under(*b.unstamped[size_t(slot)], seg_state[i]);
                b.stamp_from.push_back(&u.attrs);
                b.finals.push_back({wm_Attributes(), -1, u.plain, true});
            } else {
                // (The paragraph's dictionary as stamped, read without making it.)
                const bool plain = slot >= n_para || (!stamp && b.unstamped[size_t(slot)]->is_empty()) ||
                                   AssemblyBuffers::plain_over(*b.unstamped[size_t(slot)], state, stamp);
                b.finals.push_back({para_of(slot).merged(state), -1, plain});
            }
        }
        seg_final[i] = qint32(state_final[key]);
    }
    if (!b.stamp_from.empty()) {
        if (b.stamped.size() < b.stamp_from.size())
            b.stamped.resize(b.stamp_from.size());
        wm_Attributes::with_each(b.stamp_from.data(), b.stamp_from.size(), WM_ATTR_PARA_ID, *stamp,
                                 b.stamped.data(), true);
        size_t k = 0;
        for (AssemblyBuffers::Final &fin : b.finals)
            if (fin.stamp)
                fin.attrs = std::move(b.stamped[k++]);
    }
    put_runs(b, L, segs, target);
    if (b.seg_at.size() > (size_t(1) << 20)) {
        // A giant line's room is not kept.
        std::vector<quint64>().swap(b.bits);
        b.seg_at = RawRoom<quint32>();
    }
}

// A line whose runs nest deeper than the segment steps take: the line is
// swept from start to end, each stretch's dictionary made from the per-key
// claims.
void wm_MarkdownExport::assemble_deep(AssemblyBuffers &b, QStringView L, wm_AttributedString &target)
{
    // (The segments are the ordinary path's: the bounds already in order.)
    const qint64 len = L.size();
    const qint64 *const pts = b.pts.data();
    FlagCursor flags(b.flags);
    // The text between flags goes in at once, then its segments' runs.
    qint64 text_end = 0;
    qint64 last = -1; // the content number of the last run, -1 when not known
    for (size_t j = 0; j < b.claim_segs; ++j) {
        const qint64 s = pts[j], e = pts[j + 1];
        if (flags.covers(s)) {
            if (flags.start == s && b.has_repl(flags.index())) {
                b.put_repl(flags.index(), target);
                last = -1;
            }
            continue;
        }
        if (s >= text_end) {
            text_end = std::min(flags.start, len);
            target.append_text(L.mid(s, text_end - s));
        }
        const AssemblyBuffers::ClaimedSlot &here = b.claimed_attrs(j);
        // (Neighbours of different contents start runs without comparing.)
        last >= 0 && here.content != quint32(last) ? target.add_run_distinct(e - s, here.attrs)
                                                    : target.add_run(e - s, here.attrs);
        last = qint64(here.content);
    }
    b.release_claims();
    if (b.seg_at.size() > (size_t(1) << 20)) {
        std::vector<quint64>().swap(b.bits);
        b.seg_at = RawRoom<quint32>();
    }
}

QStringList wm_MarkdownExport::get_all_images(const QString &text)
{
    // Always read with the base hooks, whatever parser this is: they turn
    // each image into "I" carrying its key.
    wm_MarkdownExport base;
    QStringList keys;
    QSet<QString> seen;
    wm_AttributedString para;
    auto collect = [&](QStringView piece) {
        para = wm_AttributedString();
        if (!base.proc_line_into(piece, true, para))
            return;
        for (const auto &run : para.runs()) {
            QString k = run.attrs.string(WM_DOC_IMAGE);
            if (!k.isEmpty() && wm_AttachmentSource::is_valid_key(k) && !seen.contains(k)) {
                seen.insert(k);
                keys.append(k);
            }
        }
    };
    for (QStringView line : split_lines(text)) {
        if (line.isEmpty())
            continue;
        const QStringView l = line;
        if (l.contains(u"![img:"))
            collect(l);
        if (!l.contains(u"![fnt:"))
            continue;
        qsizetype i = 0;
        while (i + 6 <= l.size()) {
            i = l.indexOf(u"![fnt:", i);
            if (i < 0)
                break;
            qsizetype e = l.indexOf(u']', i + 6);
            if (e < 0)
                break;
            bool found = false;
            QString inner = decode_footnote_text(l.mid(i + 6, e - i - 6).toString(), &found);
            if (found && inner.contains(u"![img:"))
                collect(inner);
            i = e + 1;
        }
    }
    return keys;
}
