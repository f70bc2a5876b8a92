#include "export/wm_export.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_table.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QFontMetricsF>
#include <QSaveFile>

#include <functional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Fmt { None, Bold, Italic, Code, Comment, Delete, Marked, Url, Image, Link, Footnote, Table, OrderedFlag, Other };

// A value as text without a copy when it is one (an empty view otherwise,
// then the caller converts).
QStringView text_of(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(v.constData());
    return QStringView();
}

Fmt format_from(const QVariant &v)
{
    QString converted;
    QStringView s = text_of(v);
    if (v.metaType().id() != QMetaType::QString) {
        converted = v.toString();
        s = converted;
    }
    switch (s.size()) {
    case 0: return Fmt::Other;
    case 3:
        if (wm_is_ascii_word(s, "url"))
            return Fmt::Url;
        break;
    case 4:
        if (wm_is_ascii_word(s, "bold"))
            return Fmt::Bold;
        if (wm_is_ascii_word(s, "code"))
            return Fmt::Code;
        if (wm_is_ascii_word(s, "link"))
            return Fmt::Link;
        break;
    case 5:
        if (wm_is_ascii_word(s, "image"))
            return Fmt::Image;
        if (wm_is_ascii_word(s, "table"))
            return Fmt::Table;
        break;
    case 6:
        if (wm_is_ascii_word(s, "italic"))
            return Fmt::Italic;
        if (wm_is_ascii_word(s, "delete"))
            return Fmt::Delete;
        if (wm_is_ascii_word(s, "marked"))
            return Fmt::Marked;
        break;
    case 7:
        if (wm_is_ascii_word(s, "comment"))
            return Fmt::Comment;
        break;
    case 8:
        if (wm_is_ascii_word(s, "footnote"))
            return Fmt::Footnote;
        break;
    case 15:
        if (wm_is_ascii_word(s, "orderedlistflag"))
            return Fmt::OrderedFlag;
        break;
    default:
        break;
    }
    return Fmt::Other;
}

// The run's "format" as a kind; compared once per run.
Fmt format_of(const wm_Attributes &a)
{
    const QVariant *v = a.find(WM_DOC_FORMAT);
    return v ? format_from(*v) : Fmt::None;
}

// QVariant::toBool's answer without its conversion machinery for the
// parser's one-letter strings ("1"), which every run carries.
bool is_true(const QVariant &v)
{
    const QStringView s = text_of(v);
    if (s.size() == 1)
        return s[0] != QLatin1Char('0');
    return v.toBool();
}

// What the walk reads of a run's dictionary, in one pass over its entries
// instead of a look-up per attribute.
struct RunFacts
{
    Fmt fmt = Fmt::None;
    bool flag = false;
    bool comment = false;
    bool del = false;
    // The writers' marks from the above, as handed over (by reference, no
    // copy per run): [0] after a run that was no image, [1] after an image.
    wm_ExportMarks marks[2];
};

RunFacts read_facts(const wm_Attributes &a)
{
    RunFacts f;
    // Six look-ups in the sorted entries cost less than a walk over all
    // of them (a line's own dictionaries, which the cache misses, are read
    // here once per line).
    if (const QVariant *v = a.find(WM_ATTR_FLAG))
        f.flag = is_true(*v);
    if (const QVariant *v = a.find(WM_DOC_FORMAT))
        f.fmt = format_from(*v);
    if (const QVariant *v = a.find(WM_DOC_COMMENT))
        f.comment = is_true(*v);
    if (const QVariant *v = a.find(WM_DOC_DELETE))
        f.del = is_true(*v);
    wm_ExportMarks &m = f.marks[0];
    if (const QVariant *v = a.find(WM_DOC_IN_BOLD))
        m.in_bold = is_true(*v);
    if (const QVariant *v = a.find(WM_DOC_IN_ITALIC))
        m.in_italic = is_true(*v);
    m.bold = f.fmt == Fmt::Bold;
    m.italic = f.fmt == Fmt::Italic;
    m.url = f.fmt == Fmt::Url;
    m.code = f.fmt == Fmt::Code;
    m.marked = f.fmt == Fmt::Marked;
    m.comment = f.comment;
    m.del = f.del;
    f.marks[1] = m;
    f.marks[1].prior_image = true;
    return f;
}

// The facts of the dictionaries met last, by identity: a text's runs
// share a few dictionaries, and reading one costs more than the rest of its
// run. A run's dictionary is a line's copy of a shared one with the line's
// paragraph id on top, which says nothing the walk reads here, so the
// shared one is the key: met on every line, not once per line. Each slot
// keeps its dictionary alive, so an identity is never reused for other
// contents while it is cached. One per thread, fetched once per paragraph
// (a thread's own variable costs a library call in a shared build).
class FactsCache
{
public:
    static FactsCache &for_thread()
    {
        static thread_local FactsCache cache;
        return cache;
    }

    // Valid until the next call.
    const RunFacts &of(const wm_Attributes &a)
    {
        const void *id = a.identity_under(WM_ATTR_PARA_ID);
        if (id == a.identity()) {
            // A dictionary of its own (a link's, an image's, a note's, an
            // empty line's): met once, so read without taking a slot.
            // Cached, these thousands pushed the shared ones out again and
            // again (measured: half of all reads were such refills).
            m_once = read_facts(a);
            return m_once;
        }
        // (Fibonacci hashing: the top bits of the product mix every bit of
        // the address.)
        const size_t slot = (quintptr(id) * quint64(0x9E3779B97F4A7C15)) >> (64 - kSlotBits);
        if (m_keep[slot].identity() != id) {
            m_keep[slot] = a.under(WM_ATTR_PARA_ID);
            m_facts[slot] = read_facts(m_keep[slot]);
        }
        return m_facts[slot];
    }

  private:
    // A sheet has some hundreds of shared ones (a paragraph kind under an
    // inline style, an ordered item's number): room enough that few share
    // a slot. The keys apart from the facts: every run compares a key, and
    // the keys alone stay in the processor's nearest cache (profiled: the
    // compare was the walk's costliest instruction).
    static constexpr int kSlotBits = 10;
    wm_Attributes m_keep[1 << kSlotBits];
    RunFacts m_facts[1 << kSlotBits];
    RunFacts m_once;
};

const wm_ExportMarks &marks_of(const RunFacts &f, bool prior_image) { return f.marks[prior_image ? 1 : 0]; }

QString string_of(const wm_Attributes &a, quint16 key)
{
    const QVariant *v = a.find(key);
    return v ? v->toString() : QString();
}

qint64 int_of(const wm_Attributes &a, quint16 key)
{
    const QVariant *v = a.find(key);
    if (!v)
        return 0;
    // The parser writes levels and numbers as short strings of digits:
    // read in place, without QVariant's conversion (the rest converts).
    const QStringView t = text_of(*v);
    if (!t.isEmpty() && t.size() <= 18) {
        qint64 n = 0;
        for (const QChar c : t) {
            const char16_t u = c.unicode();
            if (u < '0' || u > '9')
                return v->toLongLong();
            n = n * 10 + (u - '0');
        }
        return n;
    }
    return v->toLongLong();
}

// The paragraph id of a run without a copy (null when absent).
const QString *para_id_of(const QVariant *v)
{
    if (!v || v->metaType().id() != QMetaType::QString)
        return nullptr;
    return static_cast<const QString *>(v->constData());
}

bool same_para(const QString *a, const QString *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // The parser stamps one shared string on every run of a line.
    return a->constData() == b->constData() || *a == *b;
}

bool is_newline(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x0D && u < 0x85) // most characters, in two comparisons
        return false;
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool is_invisible(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return false;
    if (c == 0xFFFC)
        return true;
    if (c == 0x200C || c == 0x200D || (c >= 0x09 && c <= 0x0D) || c == 0x85)
        return false;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// A run's text as the writers get it: line breaks trimmed from both ends,
// invisible characters removed. A view into the document unless something
// had to be removed (then into scratch).
Q_NEVER_INLINE QStringView run_text_slow(QStringView text, QString &scratch)
{
    const QChar *d = text.data();
    qsizetype b = 0, e = text.size();
    while (b < e && is_newline(d[b]))
        ++b;
    while (e > b && is_newline(d[e - 1]))
        --e;
    qsizetype i = b;
    for (; i < e; ++i) {
        const char16_t u = d[i].unicode();
        if (char16_t(u - 0x20) < 0x5F)
            continue;
        // Ranges with no control or format character, answered without a
        // look-up of the character's category: Latin to Hebrew but the soft
        // hyphen, and from the superscripts up to the surrogates (CJK).
        if ((u >= 0xA0 && u < 0x600 && u != 0xAD) || (u >= 0x2070 && u < 0xD800))
            continue;
        if (is_invisible(u) || QChar::isSurrogate(u)) {
            scratch = wm_StringUtils::remove_zero_width_char(QStringView(d + b, e - b).toString());
            return scratch;
        }
    }
    return QStringView(d + b, e - b);
}

#if defined(__SSE2__)
// Two bits per character of the eight at p: outside printable ASCII (in
// bad), or one that HTML writes as an entity (in entity).
[[gnu::always_inline]] inline void classify8(const QChar *p, unsigned &bad, unsigned &entity)
{
    // (Compared as signed: everything from U+8000 up reads as below the
    // blank.)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    bad = unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E)))));
    entity = unsigned(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')), _mm_cmpeq_epi16(v, _mm_set1_epi16('"'))),
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\'')),
                     _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('<')),
                                  _mm_cmpeq_epi16(v, _mm_set1_epi16('>')))))));
}
#endif

// run_text for the run [start, start + length) of the document string s.
// Most runs are printable ASCII up to a final line feed: those are read
// eight characters at a time, a short one in one look at the eight
// characters of the document that end with it, and learnt to be plain
// (nothing an HTML writer escapes) on the way; the rest as above.
[[gnu::always_inline]] inline QStringView run_text(const QString &s, qsizetype start, qsizetype length,
                                                   QString &scratch, bool &plain)
{
    plain = false;
    const QChar *d = s.constData();
    const qsizetype b = start;
    qsizetype e = start + length;
    while (e > b && d[e - 1] == QLatin1Char('\n'))
        --e;
#if defined(__SSE2__)
    if (e > b) {
        unsigned bad = 0, entity = 0;
        if (e - b >= 8) {
            qsizetype i = b;
            for (; i + 8 <= e && !bad; i += 8) {
                unsigned x, y;
                classify8(d + i, x, y);
                bad |= x;
                entity |= y;
            }
            if (!bad && i < e) {
                unsigned x, y;
                classify8(d + e - 8, x, y);
                bad |= x;
                entity |= y;
            }
        } else if (e >= 8) {
            // The characters before the run are the document's too: read
            // with it and shifted out.
            classify8(d + e - 8, bad, entity);
            const int shift = int(2 * (b - (e - 8)));
            bad >>= shift;
            entity >>= shift;
        } else {
            bad = 1;
        }
        if (!bad) {
            plain = !entity;
            return QStringView(d + b, e - b);
        }
    }
#endif
    return run_text_slow(QStringView(d + start, length), scratch);
}

// The paragraphs of a document: [first run, end run) index pairs.
template <typename F> void for_each_para(const wm_AttributedString &doc, F &&fn)
{
    const auto &runs = doc.runs();
    size_t i = 0;
    while (i < runs.size()) {
        const QVariant *first = runs[i].attrs.find(WM_ATTR_PARA_ID);
        const QString *pid = para_id_of(first);
        size_t j = i + 1;
        for (; j < runs.size(); ++j) {
            // The parser stamps one shared value on every run of a line:
            // the same value is the same paragraph, unread.
            const QVariant *v = runs[j].attrs.find(WM_ATTR_PARA_ID);
            if (v == first)
                continue;
            if (!same_para(para_id_of(v), pid))
                break;
        }
        fn(i, j);
        i = j;
    }
}

} // namespace

struct wm_Export::Para
{
    QString type;
    qint64 level = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    bool ends_with_newline = false;
    bool export_text = true;
    FactsCache *facts = nullptr;
    // The facts of the run being walked, read by the paragraph's loop (which
    // skips markup runs without a call).
    const RunFacts *run_facts = nullptr;
};

wm_Export::wm_Export() = default;
wm_Export::~wm_Export() = default;

bool wm_Export::_should_keep_empty_lines()
{
    if (_force_keep_empty_lines())
        return true;
    if (_force_ignore_empty_lines())
        return false;
    return !wm_Options::shared_options()->export_ignore_empty_lines();
}

QString wm_Export::mailto_url(const QString &url)
{
    // One pass over the address: a sheet has thousands of links, and a
    // search per rule cost more than writing the link. Only a bare mail
    // address gets "mailto:": an anchor ("#@scope/name"), a path or an
    // address with a scheme of its own that holds an "@" stays as it is.
    const qsizetype n = url.size();
    if (n == 0 || url.front() == QLatin1Char('@') || url.back() == QLatin1Char('@'))
        return url;
    const QChar *d = url.constData();
    qsizetype at = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i].unicode();
        if (u == '@') {
            if (at >= 0)
                return url; // two "@": no address
            at = i;
        } else if (u == ' ' || u == ':' || u == '/' || u == '?' || (u == '#' && (i == 0 || at >= 0))) {
            return url;
        }
    }
    if (at < 0)
        return url;
    return QStringLiteral("mailto:") + url;
}

void wm_Export::export_content(const QString &text, const QString &target, bool add_logo)
{
    m_add_logo = add_logo;
    m_target_filepath = target;
    m_failed = false;
    m_reported = false;
    const wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(text);
    m_source_length = doc.string().size();
    if (_export_start(target)) {
        m_prior_type = QStringLiteral("");
        m_prior_2_type = QStringLiteral("");
        m_prior_text = QStringView();
        m_prior_level = 0;
        walk(doc);
        m_prior_text = QStringView(); // it pointed into doc
        m_cur_doc = nullptr;
        _export_end(target);
    } else {
        m_failed = true;
    }
    if (_sync_export())
        report_finished(!m_failed);
}

void wm_Export::report_finished(bool succ)
{
    if (m_reported)
        return;
    m_reported = true;
    if (!succ)
        m_failed = true;
    if (m_action_delegate)
        m_action_delegate->export_finished(this, succ);
}

bool wm_Export::save_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        set_failed();
        return false;
    }
    return true;
}

bool wm_Export::para_holds_only_images() const
{
    if (!m_cur_doc)
        return false;
    const auto &runs = m_cur_doc->runs();
    const QString &s = m_cur_doc->string();
    bool any_image = false;
    for (size_t r = m_cur_first_run; r < m_cur_end_run; ++r) {
        if (format_of(runs[r].attrs) == Fmt::Image) {
            any_image = true;
            continue;
        }
        for (qsizetype i = runs[r].start; i < runs[r].start + runs[r].length; ++i)
            if (!s.at(i).isSpace())
                return false;
    }
    return any_image;
}

QString wm_Export::get_footer() const { return wm_Options::shared_options()->export_footer(); }

QString wm_Export::get_footer_with_font(const QFont &font, double max_width) const
{
    const QString footer = get_footer();
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(footer) <= max_width)
        return footer;
    // Shortest first would measure less, but footers are short and almost
    // always fit or lose a few characters.
    QString head = footer;
    while (!head.isEmpty()) {
        head.chop(head.size() >= 2 && head.at(head.size() - 1).isLowSurrogate() ? 2 : 1);
        const QString candidate = head + QStringLiteral("...");
        if (fm.horizontalAdvance(candidate) <= max_width)
            return candidate;
    }
    return QString();
}

void wm_Export::walk(const wm_AttributedString &doc)
{
    for_each_para(doc, [&](size_t i, size_t j) { walk_paragraph(doc, i, j); });
}

void wm_Export::walk_paragraph(const wm_AttributedString &doc, size_t first_run, size_t end_run)
{
    const auto &runs = doc.runs();
    const QString &s = doc.string();
    const wm_Attributes &head = runs[first_run].attrs;
    Para p;
    p.facts = &FactsCache::for_thread();
    p.start = runs[first_run].start;
    p.end = runs[end_run - 1].start + runs[end_run - 1].length;
    const QStringView text(s.constData() + p.start, p.end - p.start);
    p.ends_with_newline = !text.isEmpty() && text.back() == QLatin1Char('\n');
    if (_process_para_type()) {
        const QVariant *v = head.find(WM_DOC_PARA);
        if (!v)
            return;
        // (The parser's text as it is, shared: toString() converts.)
        const QStringView t = text_of(*v);
        p.type = t.isNull() ? v->toString() : *static_cast<const QString *>(v->constData());
    } else {
        p.type = QStringLiteral("normal");
    }
    p.level = int_of(head, WM_ATTR_LEVEL);
    m_cur_doc = &doc;
    m_cur_first_run = first_run;
    m_cur_end_run = end_run;
    const qint64 number = int_of(head, WM_ATTR_NUM);
    if (!_should_export_para(text, p.type, p.level, number, m_prior_type, m_prior_level))
        return;
    const bool empty = _is_empty_para_text(text);
    if (empty && !_should_keep_empty_lines()) {
        if (wm_is_ascii_word(p.type, "normal"))
            return;
        p.export_text = false;
    }

    enum Kind { Heading, Quote, Code, Comment, List, Ordered, Normal, Sep, Other } kind = Other;
    if (wm_is_ascii_word(p.type, "heading"))
        kind = Heading;
    else if (wm_is_ascii_word(p.type, "quote"))
        kind = Quote;
    else if (wm_is_ascii_word(p.type, "codeblock"))
        kind = Code;
    else if (wm_is_ascii_word(p.type, "commentblock"))
        kind = Comment;
    else if (wm_is_ascii_word(p.type, "list"))
        kind = List;
    else if (wm_is_ascii_word(p.type, "orderedlist"))
        kind = Ordered;
    else if (wm_is_ascii_word(p.type, "normal"))
        kind = Normal;
    else if (wm_is_ascii_word(p.type, "sep"))
        kind = Sep;

    const Fmt head_fmt = text.isEmpty() ? Fmt::None : format_of(head);
    const bool full_image_para = text.size() == 2 && head_fmt == Fmt::Image && text[1] == QLatin1Char('\n');
    const bool start_with_image = head_fmt == Fmt::Image;
    const bool contains_table = head_fmt == Fmt::Table;

    _para_start(text, p.type, p.level, number, m_prior_type, m_prior_level);
    switch (kind) {
    case Heading: _process_para_heading_with_level(p.level); break;
    case Quote: _process_para_quote(m_prior_type); break;
    case Code: _process_para_codeblock(m_prior_type); break;
    case Comment: _process_para_commentblock(m_prior_type); break;
    case List: _process_para_list_with_level(p.level, m_prior_type); break;
    case Ordered: _process_para_ordered_list_with_level(p.level, number, m_prior_type); break;
    case Normal:
        _process_para_normal_with_prior_para_type(m_prior_type, text, m_prior_text, m_prior_2_type, full_image_para,
                                                  start_with_image, contains_table);
        break;
    case Sep: _process_para_sep_with_prior_para_type(m_prior_type); break;
    case Other: _process_para_others_with_prior_para_type(p.type); break;
    }

    m_prior_image = false;
    m_after_table = false;
    if (kind == Comment) {
        for (size_t r = first_run; r < end_run; ++r)
            walk_comment_run(doc, runs[r], p);
    } else if (kind != Sep) {
        if (!text.isEmpty()) {
            // Text runs, most of a sheet, are written from this loop;
            // objects (images, links, notes, tables) by walk_run. Markup
            // characters (about a third of the runs) by no writer.
            QString scratch; // a run's text when characters had to go
            for (size_t r = first_run; r < end_run; ++r) {
                const RunFacts &facts = p.facts->of(runs[r].attrs);
                if (facts.flag) {
                    m_after_table = false;
                    m_prior_image = false;
                    continue;
                }
                switch (facts.fmt) {
                case Fmt::Image:
                case Fmt::Link:
                case Fmt::Footnote:
                case Fmt::Table:
                    p.run_facts = &facts;
                    walk_run(doc, runs[r], p);
                    break;
                default: {
                    const bool after_table = std::exchange(m_after_table, false);
                    bool plain;
                    const QStringView t = run_text(s, runs[r].start, runs[r].length, scratch, plain);
                    if (facts.fmt == Fmt::OrderedFlag) {
                        _export_ordered_list_number(t);
                    } else if (p.export_text && !(t.isEmpty() && after_table)) {
                        m_plain_run = plain ? t : QStringView();
                        _export_para_text(t, p.type, p.level, marks_of(facts, m_prior_image));
                        m_plain_run = QStringView();
                    }
                    m_prior_image = false;
                    break;
                }
                }
            }
        } else if (p.export_text) {
            _export_para_text(QStringView(), p.type, p.level, wm_ExportMarks());
        }
    }

    switch (kind) {
    case Heading: _process_end_para_heading_with_level(p.level); break;
    case Quote: _process_end_para_quote(empty); break;
    case Code: _process_end_para_codeblock(empty); break;
    case Comment: _process_end_para_commentblock(empty); break;
    case List: _process_end_para_list_with_level(p.level, m_prior_type); break;
    case Ordered: _process_end_para_ordered_list_with_level(p.level, number, m_prior_type); break;
    case Normal:
        _process_end_para_normal_with_prior_para_type(m_prior_type, text, m_prior_text, m_prior_2_type,
                                                      full_image_para);
        break;
    case Sep: _process_end_para_sep_with_prior_para_type(m_prior_type); break;
    case Other: _process_end_para_others_with_prior_para_type(p.type); break;
    }
    _para_end(text, p.type);

    m_prior_2_type = m_prior_type;
    m_prior_type = p.type;
    m_prior_text = text;
    m_prior_level = p.level;
}

void wm_Export::walk_run(const wm_AttributedString &doc, const wm_AttributedString::Run &run, const Para &p)
{
    m_after_table = false;
    const wm_Attributes &a = run.attrs;
    const RunFacts &facts = *p.run_facts;
    const qsizetype run_end = run.start + run.length;
    // The paragraph's content ends before its final line feed.
    const qsizetype content_end = p.ends_with_newline ? p.end - 1 : p.end;
    const Fmt f = facts.fmt;
    m_object_marks = marks_of(facts, m_prior_image);
    switch (f) {
    case Fmt::Image: {
        bool first = run.start == p.start;
        if (!first && wm_is_ascii_word(p.type, "orderedlist"))
            first = format_of(doc.attributes_at(run.start - 1)) == Fmt::OrderedFlag;
        const bool last = run_end == p.end || run_end == content_end;
        _export_image(string_of(a, WM_DOC_KEY), string_of(a, WM_DOC_ORIGINAL_NAME), first, last, m_prior_image, p.type,
                      p.level, string_of(a, WM_DOC_SIZE));
        break;
    }
    case Fmt::Link:
        _export_link(string_of(a, WM_DOC_TEXT), mailto_url(string_of(a, WM_DOC_URL)), string_of(a, WM_DOC_TITLE));
        break;
    case Fmt::Footnote: __export_footnote_text(string_of(a, WM_DOC_TEXT)); break;
    case Fmt::Table: {
        if (const QVariant *t = a.find(WM_DOC_TABLE_OBJ); t && t->canConvert<wm_Table>()) {
            walk_table(t->value<wm_Table>());
            m_after_table = true;
        }
        if (run_end < content_end)
            _force_end_para_at_table_end();
        break;
    }
    default: break; // text runs are written by walk_paragraph
    }
    m_prior_image = f == Fmt::Image;
}

void wm_Export::walk_comment_run(const wm_AttributedString &doc, const wm_AttributedString::Run &run, const Para &p)
{
    const wm_Attributes &a = run.attrs;
    const RunFacts facts = p.facts->of(a);
    if (facts.flag) {
        m_prior_image = false;
        return;
    }
    const Fmt f = facts.fmt;
    const qsizetype run_end = run.start + run.length;
    if (f == Fmt::Image) {
        const bool last = run_end == p.end || (p.ends_with_newline && run_end == p.end - 1);
        _export_comment_image(string_of(a, WM_DOC_KEY), string_of(a, WM_DOC_ORIGINAL_NAME), run.start == p.start,
                              last, m_prior_image, p.type, p.level);
    } else if (f != Fmt::Link && f != Fmt::Footnote && f != Fmt::Table) {
        QString scratch;
        bool plain;
        const QStringView t = run_text(doc.string(), run.start, run.length, scratch, plain);
        m_plain_run = plain ? t : QStringView();
        _export_comment_para_text(t, p.type, marks_of(facts, m_prior_image));
        m_plain_run = QStringView();
    }
    m_prior_image = f == Fmt::Image;
}

void wm_Export::__export_footnote_text(const QString &text)
{
    _process_footnote();
    if (!m_footnote_parser)
        m_footnote_parser = std::make_unique<wm_MarkdownExportDoc>();
    FactsCache &cache = FactsCache::for_thread();
    // Notes cited in notes followed before the rest stays plain text.
    constexpr int kMaxNotesInNotes = 8;
    // The paragraphs of a note's text, each between para_begins and
    // para_ends; depth counts the notes cited in notes around it.
    std::function<void(const QString &, int, const std::function<void()> &, const std::function<void()> &)> walk;
    walk = [&](const QString &note, int depth, const std::function<void()> &para_begins,
               const std::function<void()> &para_ends) {
        // A copy: a note cited inside this one is parsed by the same parser.
        const wm_AttributedString doc = m_footnote_parser->export_content(note.isNull() ? QString("") : note, false);
        const QString &s = doc.string();
        for_each_para(doc, [&](size_t i, size_t j) {
            const auto &runs = doc.runs();
            const qsizetype start = runs[i].start;
            const qsizetype end = runs[j - 1].start + runs[j - 1].length;
            const QStringView ptext(s.constData() + start, end - start);
            if (_is_empty_para_text(ptext) && !_should_keep_empty_lines())
                return;
            const qsizetype content_end = ptext.endsWith(QLatin1Char('\n')) ? end - 1 : end;
            para_begins();
            bool prior_image = false;
            for (size_t r = i; r < j; ++r) {
                const auto &run = runs[r];
                const wm_Attributes &a = run.attrs;
                const RunFacts facts = cache.of(a);
                if (facts.flag) {
                    prior_image = false;
                    continue;
                }
                const Fmt f = facts.fmt;
                const qsizetype run_end = run.start + run.length;
                const bool first = run.start == start;
                m_object_marks = marks_of(facts, prior_image);
                const bool last = run_end == end || run_end == content_end;
                if (f == Fmt::Image) {
                    _export_footnote_image(string_of(a, WM_DOC_KEY), string_of(a, WM_DOC_ORIGINAL_NAME), first,
                                           last, prior_image, string_of(a, WM_DOC_SIZE));
                } else if (f == Fmt::Link) {
                    _export_footnote_link(string_of(a, WM_DOC_TEXT), mailto_url(string_of(a, WM_DOC_URL)),
                                          string_of(a, WM_DOC_TITLE));
                } else if (f == Fmt::Footnote && a.contains(WM_DOC_TEXT)) {
                    // A note cited inside a note (sheets read from Markdown
                    // before such notes became words): no writer sets a
                    // note in a note, so its words stand in parentheses
                    // where it is cited, apart from the word before. They
                    // were glued to it ("see[^a]" became "seealpha words").
                    const wm_ExportMarks &marks = marks_of(facts, prior_image);
                    const bool apart = first || s.at(run.start - 1).isSpace();
                    _export_footnote_para_text(apart ? QStringView(u"(") : QStringView(u" ("), marks, first, false);
                    const QString words = string_of(a, WM_DOC_TEXT);
                    if (depth < kMaxNotesInNotes) {
                        // Its paragraphs one after another, a blank apart.
                        bool further = false;
                        walk(words, depth + 1, [&] {
                            if (std::exchange(further, true))
                                _export_footnote_para_text(u" ", marks, false, false);
                        }, [] {});
                    } else {
                        _export_footnote_para_text(words, marks, false, false);
                    }
                    _export_footnote_para_text(u")", marks, false, last);
                } else if (f != Fmt::Table) {
                    QString scratch;
                    bool plain;
                    const QStringView t = run_text(s, run.start, run.length, scratch, plain);
                    m_plain_run = plain ? t : QStringView();
                    _export_footnote_para_text(t, marks_of(facts, prior_image), first, last);
                    m_plain_run = QStringView();
                }
                prior_image = f == Fmt::Image;
            }
            para_ends();
        });
    };
    bool any = false;
    walk(text, 0, [&] {
        any = true;
        _process_footnote_para();
    }, [&] { _process_end_footnote_para(); });
    if (!any)
        _export_footnote_empty();
    _process_end_footnote();
}

void wm_Export::walk_table(const wm_Table &table)
{
    const qint64 rows = table.row_count(), cols = table.col_count();
    const bool h = table.has_row_header(), v = table.has_col_header();
    _process_table(rows, cols, h, v);
    for (qint64 i = 0; i < rows; ++i) {
        _process_table_row(i, rows, cols, h, v);
        for (qint64 j = 0; j < cols; ++j) {
            _process_table_cell(i, rows, j, cols, h, v);
            const QString cell = table.get_cell(i, j);
            if (cell.isEmpty())
                _export_table_cell_empty();
            else
                walk_cell(cell);
            _process_end_table_cell(i, rows, j, cols, h, v);
        }
        _process_end_table_row(i, rows, cols, h, v);
    }
    _process_end_table();
}

void wm_Export::walk_cell(const QString &cell)
{
    const wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(cell);
    const QString &s = doc.string();
    const auto &runs = doc.runs();
    FactsCache &cache = FactsCache::for_thread();
    // Paragraph count first: the hooks are told which one is the last.
    qsizetype n = 0;
    for_each_para(doc, [&](size_t, size_t) { ++n; });
    qsizetype k = 0;
    for_each_para(doc, [&](size_t i, size_t j) {
        const bool first = k == 0, last = k == n - 1;
        ++k;
        _process_table_cell_para(first, last);
        const qsizetype start = runs[i].start;
        const qsizetype end = runs[j - 1].start + runs[j - 1].length;
        const qsizetype content_end = end > start && s.at(end - 1) == QLatin1Char('\n') ? end - 1 : end;
        bool prior_image = false;
        for (size_t r = i; r < j; ++r) {
            const auto &run = runs[r];
            const wm_Attributes &a = run.attrs;
            const RunFacts facts = cache.of(a);
            if (facts.flag) {
                prior_image = false;
                continue;
            }
            const Fmt f = facts.fmt;
            const qsizetype run_end = run.start + run.length;
            // Inline objects of a cell take their own form, never their
            // placeholder letter; a table inside a cell has none.
            switch (f) {
            case Fmt::Image:
                _export_image(string_of(a, WM_DOC_KEY), string_of(a, WM_DOC_ORIGINAL_NAME), run.start == start,
                              run_end == end || run_end == content_end, prior_image, QString(), -1,
                              string_of(a, WM_DOC_SIZE));
                break;
            case Fmt::Link:
                _export_link(string_of(a, WM_DOC_TEXT), mailto_url(string_of(a, WM_DOC_URL)),
                             string_of(a, WM_DOC_TITLE));
                break;
            case Fmt::Footnote: __export_footnote_text(string_of(a, WM_DOC_TEXT)); break;
            case Fmt::Table: break;
            default: {
                QString scratch;
                bool plain;
                const QStringView t = run_text(s, run.start, run.length, scratch, plain);
                m_plain_run = plain ? t : QStringView();
                _export_table_cell_text(t, marks_of(facts, prior_image));
                m_plain_run = QStringView();
                break;
            }
            }
            prior_image = f == Fmt::Image;
        }
        _process_end_table_cell_para(first, last);
    });
}
