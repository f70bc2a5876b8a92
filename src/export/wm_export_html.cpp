#include "export/wm_export_html.h"

#include "format/wm_link_address.h"
#include "library/wm_attachments.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Whether an address found in the text is a mail address: an "@" and no
// "://". (Read in place: QString's search converts its needle first and
// cost more than writing the run.)
bool is_mail_address(QStringView text)
{
    bool at = false;
    const QChar *d = text.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t u = d[i].unicode();
        if (u == '@')
            at = true;
        else if (u == ':' && i + 2 < n && d[i + 1] == QLatin1Char('/') && d[i + 2] == QLatin1Char('/'))
            return false;
    }
    return at;
}

// The tags of the marks around a run's text, outside in: struck through,
// marked, bold, italic. By the marks as four bits (in that order from the
// lowest), made once: testing and appending mark by mark cost more than
// most runs' text.
struct MarkTags
{
    char16_t open[wm_HtmlOut::kTagRoom] = {};
    qsizetype open_n = 0;
    char16_t close[wm_HtmlOut::kTagRoom] = {};
    qsizetype close_n = 0;
};

constexpr std::array<MarkTags, 16> mark_tags(const char16_t *marked_open, const char16_t *marked_close)
{
    std::array<MarkTags, 16> t{};
    const char16_t *opens[] = {u"<s>", marked_open, u"<b>", u"<i>"};
    const char16_t *closes[] = {u"</s>", marked_close, u"</b>", u"</i>"};
    for (unsigned bits = 0; bits < 16; ++bits) {
        MarkTags &m = t[bits];
        for (int k = 0; k < 4; ++k)
            if (bits & (1u << k))
                for (const char16_t *c = opens[k]; *c; ++c)
                    m.open[m.open_n++] = *c;
        for (int k = 3; k >= 0; --k)
            if (bits & (1u << k))
                for (const char16_t *c = closes[k]; *c; ++c)
                    m.close[m.close_n++] = *c;
    }
    return t;
}

// Marked text as a span the export's own style sheets colour, or as HTML's
// own element (see wm_ExportHTML::m_mark_element).
constexpr std::array<MarkTags, 16> kMarkTags = mark_tags(u"<span class=\"marked\">", u"</span>");
constexpr std::array<MarkTags, 16> kMarkElementTags = mark_tags(u"<mark>", u"</mark>");

// A tag in room of more than sixteen characters: the output copies short
// pieces by fixed-size moves within them, which the compiler cannot tell
// of a shorter literal (and warns).
struct Tag
{
    char16_t s[24] = {};
    qsizetype n = 0;
    constexpr Tag(const char16_t *t)
    {
        while (t[n]) {
            s[n] = t[n];
            ++n;
        }
    }
    QStringView view() const { return QStringView(s, n); }
};

constexpr Tag kLinkOpen = u"<a href=\"", kMailOpen = u"<a href=\"mailto:", kLinkTextOpen = u"\">",
              kLinkClose = u"</a>", kCodeOpen = u"<code>", kCodeClose = u"</code>";
constexpr Tag kEntities[] = {u"&amp;", u"&quot;", u"&#x27;", u"&gt;", u"&lt;"};

unsigned mark_bits(const wm_ExportMarks &m)
{
    return unsigned(m.del) | unsigned(m.marked) << 1 | unsigned(m.bold) << 2 | unsigned(m.italic) << 3;
}

} // namespace

// ---- the output ----

void wm_HtmlOut::reset(qsizetype n)
{
    m_text = QString(std::max<qsizetype>(n, 64), Qt::Uninitialized);
    m_data = m_text.data();
    m_room = m_text.size();
    m_len = 0;
}

void wm_HtmlOut::grow(qsizetype more)
{
    if (!m_data)
        reset(more);
    m_room = std::max(m_room * 2, m_len + more + 64);
    m_text.resize(m_room);
    m_data = m_text.data();
}

QString wm_HtmlOut::take()
{
    m_text.resize(m_len);
    QString out = std::move(m_text);
    m_text = QString();
    m_data = nullptr;
    m_len = m_room = 0;
    return out;
}

// ---- helpers ----

// Which characters up to U+009F are not written as they are: the five
// written as entities, and the control characters (but tab, line feed and
// carriage return), which HTML and the XML a post travels in forbid: a
// blog's parser refused the whole post over one. They are written as
// U+FFFD, visibly, rather than dropped: dropped, "java\x01script:" in an
// address allowed as relative would become a scheme. One look-up per
// character of the text instead of comparisons for every blank and
// punctuation mark.
static constexpr auto kEntity = [] {
    std::array<bool, 0xa0> t{};
    for (char c : {'&', '"', '\'', '<', '>'})
        t[size_t(c)] = true;
    for (size_t c = 0; c < 0x20; ++c)
        t[c] = c != '\t' && c != '\n' && c != '\r';
    for (size_t c = 0x7f; c < 0xa0; ++c)
        t[c] = true;
    return t;
}();

[[gnu::always_inline]] static inline bool needs_entity(char16_t u)
{
    return u < kEntity.size() && kEntity[u];
}

#if defined(__SSE2__)
// Two bits per character of the eight in v that are not written as they
// are: the five with entities, and every character below the blank or from
// U+007F to U+009F (tab, line feed and carriage return among them: they
// take the slow way out as themselves, and a run of text rarely holds one).
[[gnu::always_inline]] static inline unsigned entity_lanes(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    // (Unsigned: saturated to 0 exactly at or below the bound.)
    const __m128i below_blank = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1f)), zero);
    const __m128i c1 =
        _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x7f)), _mm_set1_epi16(0x20)), zero);
    return unsigned(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')), _mm_cmpeq_epi16(v, _mm_set1_epi16('"'))),
                     _mm_or_si128(below_blank, c1)),
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\'')),
                     _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('<')),
                                  _mm_cmpeq_epi16(v, _mm_set1_epi16('>')))))));
}
#endif

// The index of the first character from i on that is written as an
// entity, n when none is. Eight characters at a time where the processor
// allows: a sheet's text is mostly letters and blanks, and a look at each
// one was most of the writer's work per character.
[[gnu::always_inline]] static inline qsizetype next_entity(const QChar *d, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    auto hits = [&](qsizetype at) {
        return entity_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + at)));
    };
    for (; i + 8 <= n; i += 8)
        if (const unsigned mask = hits(i))
            return i + (std::countr_zero(mask) >> 1);
    if (i < n && n >= 8) {
        // The last few characters in one look at the final eight, the ones
        // before i shifted out: most runs are short.
        const unsigned mask = hits(n - 8) >> (2 * (i - (n - 8)));
        return mask ? i + (std::countr_zero(mask) >> 1) : n;
    }
#endif
    for (; i < n; ++i) {
        if (needs_entity(d[i].unicode()))
            return i;
    }
    return n;
}

// What stands for a character that needs_entity(): its entity, a blank
// control character itself, any other U+FFFD.
static QStringView entity_of(char16_t c)
{
    switch (c) {
    case '&':
        return kEntities[0].view();
    case '"':
        return kEntities[1].view();
    case '\'':
        return kEntities[2].view();
    case '>':
        return kEntities[3].view();
    case '<':
        return kEntities[4].view();
    case '\t':
        return u"\t";
    case '\n':
        return u"\n";
    case '\r':
        return u"\r";
    default:
        return u"\uFFFD";
    }
}

template <typename Out> static void escape_into(Out &out, QStringView text)
{
    qsizetype from = 0;
    const qsizetype n = text.size();
    const QChar *d = text.data();
    for (qsizetype i = next_entity(d, 0, n); i < n; i = next_entity(d, i + 1, n)) {
        out.append(QStringView(d + from, i - from));
        out.append(entity_of(d[i].unicode()));
        from = i + 1;
    }
    out.append(QStringView(d + from, n - from));
}

void wm_ExportHTML::append_escaped(QString &out, QStringView text) { escape_into(out, text); }
void wm_ExportHTML::append_escaped(wm_HtmlOut &out, QStringView text)
{
    out.append_escaped(text);
}

void wm_HtmlOut::append_escaped(QStringView text)
{
    // Copied as it is read, eight characters at a time, into room taken
    // for all of them and eight more (the last eight are stored whole): a
    // search for the next entity and a copy of the piece before it read
    // every character twice, and most runs hold no entity at all.
    const qsizetype n = text.size();
    const QChar *d = text.data();
    if (m_room - m_len < n + 8)
        grow(n + 8);
    qsizetype i = 0;
    // Where the characters copied as they are began: the store of the final
    // eight may go back over those only.
    qsizetype verbatim_from = 0;
    auto put_entity = [&](char16_t c) {
        const QStringView e = entity_of(c);
        if (m_room - m_len < e.size() + (n - i) + 8)
            grow(e.size() + (n - i) + 8);
        copy_chars(m_data + m_len, e.data(), e.size());
        m_len += e.size();
        verbatim_from = ++i;
    };
#if defined(__SSE2__)
    const auto hits = entity_lanes;
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(m_data + m_len), v);
        if (const unsigned mask = hits(v)) {
            const int k = std::countr_zero(mask) >> 1;
            m_len += k;
            i += k;
            put_entity(d[i].unicode());
            continue;
        }
        m_len += 8;
        i += 8;
    }
    if (i < n && n - 8 >= verbatim_from) {
        // The last few in one look at the final eight, stored over the
        // copies of the ones before i.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + n - 8));
        if (!(hits(v) >> (2 * (i - (n - 8))))) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m_data + m_len - (i - (n - 8))), v);
            m_len += n - i;
            return;
        }
    }
#endif
    while (i < n) {
        const char16_t u = d[i].unicode();
        if (needs_entity(u))
            put_entity(u);
        else
            m_data[m_len++] = d[i++];
    }
}

QString wm_ExportHTML::html_escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    append_escaped(out, text);
    return out;
}

bool wm_ExportHTML::href_allowed(QStringView url) { return wm_LinkAddress::may_go_out(url); }

QString wm_ExportHTML::safe_href(const QString &url) { return href_allowed(url) ? url : QString(); }

QString wm_ExportHTML::export_to_string(const QString &markdown, bool add_logo)
{
    export_content(markdown, QString(), add_logo);
    return m_html_text;
}

void wm_ExportHTML::exit_list_to_level(qint64 level)
{
    const bool open = !m_list_stack.empty();
    while (qint64(m_list_stack.size()) > level + 1) {
        close_item();
        __close_list_tag(*m_out, m_list_stack.back().ordered);
        m_list_stack.pop_back();
    }
    // (Only as the last list closes: a quote or code block may hold them.)
    if (open && m_list_stack.empty())
        write_held_tables();
}

void wm_ExportHTML::close_item()
{
    if (m_list_stack.empty() || !m_list_stack.back().item_open)
        return;
    m_list_stack.back().item_open = false;
    *m_out += m_list_stack.back().close;
}

void wm_ExportHTML::open_para()
{
    m_para_tag_at = m_doc.size();
    __open_para_tag(m_doc, m_para_class);
    m_para_body_at = m_doc.size();
}

void wm_ExportHTML::__open_para_tag(wm_HtmlOut &out, const QString &para_class)
{
    out += QLatin1String("<p class=\"");
    append_escaped(out, para_class);
    out += QLatin1String("\">");
}

bool wm_ExportHTML::close_para()
{
    if (m_para_body_at < 0)
        return false;
    if (m_doc.size() == m_para_body_at)
        m_doc.truncate(m_para_tag_at);
    else
        __close_para_tag(m_doc);
    m_para_body_at = m_para_tag_at = -1;
    return true;
}

void wm_ExportHTML::close_quote()
{
    if (!m_in_blockquote)
        return;
    m_in_blockquote = false;
    *m_out += __get_blockquote_close_tag();
    write_held_tables();
}

void wm_ExportHTML::close_code()
{
    if (!m_in_codeblock)
        return;
    m_in_codeblock = false;
    *m_out += __get_blockcode_close_tag();
    write_held_tables();
}

void wm_ExportHTML::write_held_tables()
{
    if (m_held_tables.is_empty())
        return;
    m_doc += m_held_tables.view();
    m_held_tables.truncate(0);
}

void wm_ExportHTML::open_list(const QString &type, qint64 number)
{
    const bool ordered = !wm_is_ascii_word(type, "list");
    m_list_stack.push_back({ordered});
    __open_list_tag(*m_out, ordered, number);
}

void wm_ExportHTML::__open_list_tag(wm_HtmlOut &out, bool ordered, qint64 number)
{
    if (!ordered) {
        out += QLatin1String("<ul>");
        return;
    }
    out += QLatin1String("<ol class=\"");
    append_escaped(out, __get_ol_class(number));
    out += QLatin1String("\" start=\"");
    out += QString::number(number); // (arg() cost more than the rest of the list)
    out += QLatin1String("\">");
}

QString wm_ExportHTML::heading_tag(qint64 level, bool close)
{
    // Literals, handed out without an allocation or a reference count: a
    // number formatted by arg(), or even a string made per heading, cost
    // more than the heading's text.
    static const QString opening[] = {QStringLiteral("<h1>"), QStringLiteral("<h2>"), QStringLiteral("<h3>"),
                                      QStringLiteral("<h4>"), QStringLiteral("<h5>"), QStringLiteral("<h6>"),
                                      QStringLiteral("<h7>"), QStringLiteral("<h8>"), QStringLiteral("<h9>")};
    static const QString closing[] = {
        QStringLiteral("</h1>"), QStringLiteral("</h2>"), QStringLiteral("</h3>"),
        QStringLiteral("</h4>"), QStringLiteral("</h5>"), QStringLiteral("</h6>"),
        QStringLiteral("</h7>"), QStringLiteral("</h8>"), QStringLiteral("</h9>")};
    if (level < 1 || level > 9)
        return (close ? QStringLiteral("</h%1>") : QStringLiteral("<h%1>")).arg(level);
    return close ? closing[level - 1] : opening[level - 1];
}

QString wm_ExportHTML::__get_image_filename(const QString &key)
{
    return wm_Attachments::shared_attachments()->get_attachment_file(key, true);
}

QString wm_ExportHTML::__get_image_src(const QString &file, const QString &)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    QString type = QFileInfo(file).suffix().trimmed().toLower();
    if (type.isEmpty() || wm_is_ascii_word(type, "jpg"))
        type = QStringLiteral("jpeg");
    return QStringLiteral("data:image/%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
}

QString wm_ExportHTML::__get_footnote_ref_text(qint64 number)
{
    return QStringLiteral("<sup id=\"fnref-%1\" class=\"footnote-ref\"><a href=\"#fn-%1\">[%1]</a></sup>").arg(number);
}

QString wm_ExportHTML::__get_footnote_backref_text(qint64 number)
{
    return QStringLiteral(" <a href=\"#fnref-%1\" class=\"footnote-backref\">&#8617;</a>").arg(number);
}

QString wm_ExportHTML::__get_link_text(const QString &text, const QString &url, const QString &title)
{
    return link_fragment(text, url, title);
}

QString wm_ExportHTML::link_fragment(const QString &text, const QString &url, const QString &title)
{
    // Written into room taken once (a sheet has thousands of links, and
    // QString's appends cost more than the link's characters).
    wm_HtmlOut out;
    out.reset(text.size() + url.size() + title.size() + 32);
    if (!href_allowed(url)) {
        append_escaped(out, text);
        return out.take();
    }
    out += QLatin1String("<a href=\"");
    append_escaped(out, url);
    if (!title.isEmpty()) {
        out += QLatin1String("\" title=\"");
        append_escaped(out, title);
    }
    out += QLatin1String("\">");
    append_escaped(out, text);
    out += QLatin1String("</a>");
    return out.take();
}

void wm_ExportHTML::__do_save(const QString &html, const QString &target)
{
    if (!target.isEmpty())
        save_file(target, html.toUtf8());
}

// ---- frame ----

bool wm_ExportHTML::_export_start(const QString &)
{
    m_html_text.clear();
    // Markup adds about a third to the text; one reservation spares the
    // copies of a string grown step by step.
    m_doc.reset(4096 + source_length() + source_length() / 2);
    m_doc += __get_header_text();
    m_footnotes.reset(0);
    m_held_tables.reset(0);
    m_table_holder = TableHolder::None;
    m_table_depth = 0;
    m_heading_at = m_heading_body_at = -1;
    m_out = &m_doc;
    m_list_stack.clear();
    m_para_body_at = m_para_tag_at = -1;
    m_para_cut = false;
    m_footnote_index = 0;
    m_cur_footnote_index = 0;
    m_in_blockquote = false;
    m_in_codeblock = false;
    m_image_files.clear();
    return true;
}

void wm_ExportHTML::_export_end(const QString &target)
{
    exit_list_to_level(-1);
    close_quote();
    close_code();
    write_held_tables();
    if (!m_footnotes.is_empty()) {
        m_doc += __get_footnotes_text();
        m_doc += m_footnotes.view();
        m_doc += __get_footnotes_close_text();
    }
    m_footnotes.take();
    m_doc += __get_footer_text();
    m_html_text = m_doc.take();
    __do_save(m_html_text, target);
}

void wm_ExportHTML::_para_start(QStringView, const QString &type, qint64 level, qint64 number,
                                const QString &prior_type, qint64 prior_level)
{
    m_para_has_output = false;
    const bool list = wm_is_ascii_word(type, "list") || wm_is_ascii_word(type, "orderedlist");
    m_table_holder = list                                ? TableHolder::List
                     : wm_is_ascii_word(type, "heading")   ? TableHolder::Heading
                     : wm_is_ascii_word(type, "quote")     ? TableHolder::Quote
                     : wm_is_ascii_word(type, "codeblock") ? TableHolder::Code
                                                           : TableHolder::None;
    const bool prior_list = wm_is_ascii_word(prior_type, "list") || wm_is_ascii_word(prior_type, "orderedlist");
    if (list) {
        close_quote();
        close_code();
        if (prior_list && prior_type != type) {
            // A change of kind closes every list: the kinds never nest.
            exit_list_to_level(-1);
            open_list(type, number);
        } else if (prior_type == type && level <= prior_level) {
            if (level < prior_level)
                exit_list_to_level(level);
            close_item();
        } else if (prior_type == type) {
            // nested inside the open item
            open_list(type, number);
        } else {
            open_list(type, number);
        }
        return;
    }
    exit_list_to_level(-1);
    if (wm_is_ascii_word(type, "quote")) {
        close_code();
        if (!wm_is_ascii_word(prior_type, "quote")) {
            m_in_blockquote = true;
            *m_out += __get_blockquote_tag();
        }
    } else if (wm_is_ascii_word(type, "codeblock")) {
        close_quote();
        if (!wm_is_ascii_word(prior_type, "codeblock")) {
            m_in_codeblock = true;
            *m_out += __get_blockcode_tag();
        }
    } else {
        close_quote();
        close_code();
    }
}

void wm_ExportHTML::_process_para_heading_with_level(qint64 level)
{
    m_heading_at = m_out->size();
    *m_out += __get_heading_text(level);
    m_heading_body_at = m_out->size();
}

void wm_ExportHTML::_process_end_para_heading_with_level(qint64 level)
{
    if (!m_held_tables.is_empty() && m_out == &m_doc && m_doc.size() == m_heading_body_at)
        m_doc.truncate(m_heading_at); // it held only the table
    else
        *m_out += __get_heading_close_text(level);
    m_heading_at = m_heading_body_at = -1;
    write_held_tables();
}
void wm_ExportHTML::_process_para_quote(const QString &prior) { *m_out += __get_quote_text(prior); }
void wm_ExportHTML::_process_end_para_quote(bool empty) { *m_out += __get_quote_close_text(empty); }
void wm_ExportHTML::_process_para_codeblock(const QString &prior) { *m_out += __get_codeblock_text(prior); }
void wm_ExportHTML::_process_end_para_codeblock(bool empty) { *m_out += __get_codeblock_close_text(empty); }

void wm_ExportHTML::_process_para_commentblock(const QString &)
{
    if (__export_comment())
        *m_out += QLatin1String("<p class=\"commentblock\">");
}

void wm_ExportHTML::_process_end_para_commentblock(bool)
{
    if (__export_comment())
        *m_out += QLatin1String("</p>");
}

void wm_ExportHTML::_process_para_list_with_level(qint64 level, const QString &) { *m_out += __get_li_text(level); }

void wm_ExportHTML::_process_end_para_list_with_level(qint64 level, const QString &)
{
    if (m_list_stack.empty()) {
        *m_out += __get_li_close_text(level);
        return;
    }
    m_list_stack.back().item_open = true;
    m_list_stack.back().close = __get_li_close_text(level);
}

void wm_ExportHTML::_process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &)
{
    *m_out += __get_ordered_li_text(level, number);
}

void wm_ExportHTML::_process_end_para_ordered_list_with_level(qint64 level, qint64 number, const QString &)
{
    if (m_list_stack.empty()) {
        *m_out += __get_ordered_li_close_text(level, number);
        return;
    }
    m_list_stack.back().item_open = true;
    m_list_stack.back().close = __get_ordered_li_close_text(level, number);
}

void wm_ExportHTML::_process_para_normal_with_prior_para_type(const QString &, QStringView, QStringView,
                                                              const QString &, bool full_image_para,
                                                              bool start_with_image, bool contains_table)
{
    m_para_class = full_image_para ? __get_image_para_class()
                                   : __get_normal_para_class(false, start_with_image, contains_table);
    open_para();
}

void wm_ExportHTML::_process_end_para_normal_with_prior_para_type(const QString &, QStringView, QStringView,
                                                                  const QString &, bool)
{
    close_para();
    m_para_cut = false;
}

void wm_ExportHTML::_process_para_sep_with_prior_para_type(const QString &) { *m_out += __get_sep_text(); }

// A run of code or an address found in the text, inside its marks; plain:
// the text needs no escaping. Apart from the common run, whose call it kept
// from being lean.
Q_NEVER_INLINE static void write_code_or_address(wm_HtmlOut &out, QStringView text, const wm_ExportMarks &m,
                                                 bool plain, const std::array<MarkTags, 16> &mark_table)
{
    auto put_text = [&] {
        if (plain)
            out += text;
        else
            out.append_escaped(text);
    };
    // An address found in the text links to itself, a mail address by
    // "mailto:" (always allowed).
    const bool mail = m.url && is_mail_address(text);
    const bool linked = m.url && (mail || wm_ExportHTML::href_allowed(text));
    const MarkTags &tags = mark_table[mark_bits(m)];
    out += QStringView(tags.open, tags.open_n);
    if (linked) {
        out += mail ? kMailOpen.view() : kLinkOpen.view();
        put_text();
        out += kLinkTextOpen.view();
    }
    if (m.code)
        out += kCodeOpen.view();
    put_text();
    if (m.code)
        out += kCodeClose.view();
    if (linked)
        out += kLinkClose.view();
    out += QStringView(tags.close, tags.close_n);
}

void wm_ExportHTML::_export_para_text(QStringView text, const QString &, qint64, const wm_ExportMarks &m)
{
    if (m.comment && !__export_comment())
        return;
    wm_HtmlOut &out = *m_out;
    if (text.isEmpty() || (text.size() == 1 && text[0] == QLatin1Char('\n'))) {
        // An empty run holds the place of a wholly empty paragraph only; the
        // line end after a marked word is no blank of its own.
        if (!m_para_has_output)
            out += QLatin1String("&nbsp;");
        m_para_has_output = true;
        return;
    }
    m_para_has_output = true;
    const std::array<MarkTags, 16> &mark_table = m_mark_element ? kMarkElementTags : kMarkTags;
    if (m.url || m.code) {
        write_code_or_address(out, text, m, is_plain_run(text), mark_table);
        return;
    }
    // Most runs: marks outside, the text inside.
    const MarkTags &tags = mark_table[mark_bits(m)];
    if (is_plain_run(text)) {
        out.append_tagged(tags.open, tags.open_n, text, tags.close, tags.close_n);
    } else {
        out.append_tag(tags.open, tags.open_n);
        out.append_escaped(text);
        out.append_tag(tags.close, tags.close_n);
    }
}

void wm_ExportHTML::_export_link(const QString &text, const QString &url, const QString &title)
{
    m_para_has_output = true;
    *m_out += __get_link_text(text, url, title);
}

void wm_ExportHTML::_export_image(const QString &key, const QString &original_name, bool first, bool last,
                                  bool prior_image, const QString &para_type, qint64 para_level,
                                  const QString &showing_size)
{
    auto it = m_image_files.constFind(key);
    if (it == m_image_files.constEnd()) {
        ImageFile f;
        f.path = __get_image_filename(key);
        if (!f.path.isEmpty() && QFileInfo::exists(f.path))
            f.size = wm_ImageUtils::get_imagefile_size(f.path);
        else
            f.path.clear();
        it = m_image_files.insert(key, f);
    }
    if (it->path.isEmpty())
        return;
    const double w = it->size.width(), h = it->size.height();
    const QString src = __get_image_src(it->path, original_name);
    if (src.isEmpty())
        return;
    m_para_has_output = true;
    wm_HtmlOut &out = *m_out;
    out += __get_image_additional_text_before(para_type, first, last, prior_image, w, h);
    out += QLatin1String("<img ");
    const QString cls = __get_image_class(para_type, para_level, w, h, first, last, prior_image);
    if (!cls.isEmpty()) {
        out += QLatin1String("class=\"");
        append_escaped(out, cls);
        out += QLatin1String("\" ");
    }
    const QString style = __get_image_style(para_type, para_level, w, h, first, last, prior_image);
    if (!style.isEmpty()) {
        out += QLatin1String("style=\"");
        append_escaped(out, style);
        out += QLatin1String("\" ");
    }
    const QString attr = __get_image_attr(showing_size);
    if (!attr.isEmpty()) {
        out += attr;
        out += QLatin1String(" ");
    }
    out += QLatin1String("src=\"");
    append_escaped(out, src);
    out += QLatin1String("\"/>");
    out += __get_image_additional_text_after(para_type, first, last, prior_image, w, h);
}

void wm_ExportHTML::_process_table(qint64, qint64, bool, bool)
{
    if (m_table_depth++ == 0 && m_out == &m_doc && m_table_holder != TableHolder::None) {
        m_para_cut = false;
        m_out = &m_held_tables;
    } else {
        // (A table in a cell or a note has no paragraph of the text around it.)
        m_para_cut = m_out == &m_doc && close_para();
    }
    *m_out += __get_table_text();
}

void wm_ExportHTML::_process_end_table()
{
    *m_out += __get_table_close_text();
    if (--m_table_depth == 0 && m_out == &m_held_tables)
        m_out = &m_doc;
}

void wm_ExportHTML::_force_end_para_at_table_end()
{
    // the text after the table is a paragraph again
    if (m_para_cut)
        open_para();
    m_para_cut = false;
}
void wm_ExportHTML::_process_table_row(qint64, qint64, qint64, bool, bool) { *m_out += QLatin1String("<tr>"); }
void wm_ExportHTML::_process_end_table_row(qint64, qint64, qint64, bool, bool) { *m_out += QLatin1String("</tr>"); }

void wm_ExportHTML::_process_table_cell(qint64 row, qint64, qint64 col, qint64, bool has_row_header,
                                        bool has_col_header)
{
    const bool head = (row == 0 && has_row_header) || (col == 0 && has_col_header);
    *m_out += head ? __get_th_text() : __get_td_text();
}

void wm_ExportHTML::_process_end_table_cell(qint64 row, qint64, qint64 col, qint64, bool has_row_header,
                                            bool has_col_header)
{
    const bool head = (row == 0 && has_row_header) || (col == 0 && has_col_header);
    *m_out += head ? __get_th_close_text() : __get_td_close_text();
}

void wm_ExportHTML::_process_end_table_cell_para(bool, bool last_para)
{
    if (!last_para)
        *m_out += QLatin1String("<br/>");
}

void wm_ExportHTML::_process_footnote()
{
    m_footnote_index += 1;
    m_cur_footnote_index = m_footnote_index;
    *m_out += __get_footnote_ref_text(m_cur_footnote_index);
    m_footnotes += QStringLiteral("<li id=\"fn-%1\">").arg(m_cur_footnote_index);
    m_out = &m_footnotes;
}

void wm_ExportHTML::_process_footnote_para()
{
    m_para_has_output = false;
    *m_out += QLatin1String("<p>");
}

void wm_ExportHTML::_process_end_footnote_para() { *m_out += QLatin1String("</p>"); }
void wm_ExportHTML::_export_footnote_empty() { *m_out += QLatin1String("<p>&nbsp;</p>"); }

void wm_ExportHTML::_process_end_footnote()
{
    // The back link ends the note's last paragraph, inside it.
    const bool in_para = m_footnotes.view().endsWith(QLatin1String("</p>"));
    if (in_para)
        m_footnotes.truncate(m_footnotes.size() - 4);
    m_footnotes += __get_footnote_backref_text(m_cur_footnote_index);
    if (in_para)
        m_footnotes += QLatin1String("</p>");
    m_footnotes += QLatin1String("</li>");
    m_out = &m_doc;
    // The paragraph holding the reference has output now.
    m_para_has_output = true;
}

// ---- the copy ----

QString wm_ExportHTMLCopy::export_to_copy(const QString &markdown)
{
    export_content(markdown, QString(), false);
    return m_html_text;
}

QString wm_ExportHTMLCopy::__get_image_src(const QString &file, const QString &)
{
    // Other programs read the image from a copy that outlives the clipboard
    // text's source.
    const QString copy =
        wm_FilePathUtils::shared_filepath()->get_temp_file(QLatin1Char('.') + QFileInfo(file).fileName());
    if (copy.isEmpty() || !QFile::copy(file, copy))
        return QString();
    return QUrl::fromLocalFile(copy).toString(QUrl::FullyEncoded);
}

QString wm_ExportHTMLCopy::__get_image_attr(const QString &showing_size)
{
    return QStringLiteral("showingsize=\"%1\"").arg(html_escape(showing_size));
}

void wm_ExportHTMLCopy::_process_para_normal_with_prior_para_type(const QString &, QStringView para_text, QStringView,
                                                                  const QString &, bool, bool, bool)
{
    if (!para_text.isEmpty())
        *m_out += QLatin1String("<p>");
}

void wm_ExportHTMLCopy::_process_end_para_normal_with_prior_para_type(const QString &, QStringView para_text,
                                                                      QStringView, const QString &, bool)
{
    if (!para_text.isEmpty())
        *m_out += QLatin1String("</p>");
}
