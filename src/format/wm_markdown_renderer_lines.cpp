// The line renderer: paragraph kinds, paragraph ids, assembly of one line's
// records into displayed text, and inline objects.
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_renderer_scanner.h"
#include "format/wm_sorted_entries.h"
#include "format/wm_table_rows.h"

#include <algorithm>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool is_newline(QChar c)
{
    const char16_t u = c.unicode();
    // Most characters are above "\r" and below U+0085: one compare each.
    if (u > u'\r' && u < 0x0085)
        return false;
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Whether line starts with the two characters a, b and a blank.
bool starts_with_marker(QStringView line, char16_t a, char16_t b)
{
    return line.size() >= 3 && line[0] == a && line[1] == b && line[2] == u' ';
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

qsizetype leading_blanks(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    return i;
}

// Indentation with every four consecutive blanks counted as one tab.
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

// is_ordered_list() without its look for ". " through lines that cannot be
// items (their first character after the indentation is no digit).
qint64 ordered_number(QStringView line)
{
    const qsizetype i = leading_blanks(line);
    if (i >= line.size() || line[i] < u'0' || line[i] > u'9')
        return -1;
    return wm_MarkdownUtils::is_ordered_list(line);
}

// The attribute value of an inline object, taking obj over: a copy of a
// shared pointer costs two locked counts, and dropping one two more.
QVariant attachment_value(wm_TextAttachmentPtr &&obj)
{
    // A copy of one made once: the library's making of a value of a type
    // from its id goes a general way, the copy of a null pointer does not.
    static const QVariant null_object = QVariant::fromValue(wm_TextAttachmentPtr());
    QVariant v = null_object;
    *static_cast<wm_TextAttachmentPtr *>(v.data()) = std::move(obj);
    return v;
}

QStringView guid_of(const QString &para_id)
{
    qsizetype u = para_id.indexOf(u'_');
    return u < 0 ? QStringView(para_id) : QStringView(para_id).left(u);
}

// Whether attributes that carry para_id surely differ from those of out's
// last run: they do when that run holds another para id (or none), which
// is the case at nearly every paragraph start and after every object. Such
// a piece is appended without comparing whole dictionaries (fonts, colours,
// paragraph styles) first.
bool differs_from_last_run(const wm_AttributedString &out, const QString &para_id)
{
    if (out.runs().empty())
        return false;
    const QVariant *v = out.runs().back().attrs.find(WM_ATTR_PARA_ID);
    if (!v || v->metaType() != QMetaType::fromType<QString>())
        return true;
    // Ids start with their line's random GUID: the first characters
    // mostly tell them apart without a call to compare the strings.
    const QString &last = *static_cast<const QString *>(v->constData());
    if (last.size() != para_id.size() || (!last.isEmpty() && last.front() != para_id.front()))
        return true;
    return last != para_id;
}

// Appends a piece whose attributes carry para_id.
void append_with_para_id(wm_AttributedString &out, QStringView text, wm_Attributes &&attrs, const QString &para_id)
{
    if (differs_from_last_run(out, para_id))
        out.append_distinct(text, std::move(attrs));
    else
        out.append(text, std::move(attrs));
}

} // namespace

wm_AttributedString wm_MarkdownRenderer::generate_content(
    const QString &text, wm_Range auto_insert_range, const QString &first_para_id, const QString &second_para_id,
    const QString &last_para_id, const QString &force_image_size, double attachment_fontsize, bool for_singleline,
    const QString &prior_para_text, double level_indent, bool proc_para_markup, bool use_chat_attr,
    bool ignore_attachments, bool ignore_tables)
{
    wm_AttributedString out;
    if (text.isNull())
        return out;
    // Displayed text is about as long as its Markdown, with a run every few
    // characters (measured: one per seven in mixed text); room never touched
    // costs no memory.
    out.reserve(text.size(), size_t(text.size() / 5) + 16);
    const quint64 numbered_before = m_numbered_objects_made;

    // Line boundaries: every character of the newline set ends a line.
    std::vector<qsizetype> ends; // index of each line's newline, or text size for the last line
    ends.reserve(size_t(text.size() / 64) + 1);
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Each lane compared with every newline character (U+2028 and U+2029
    // differ in the lowest bit only); sixteen characters a step, as lines
    // run to dozens of characters: a mask per step, and its bits looked at
    // only where it holds some.
    const __m128i lf = _mm_set1_epi16(u'\n'), cr = _mm_set1_epi16(u'\r'), nel = _mm_set1_epi16(0x0085),
                  ls = _mm_set1_epi16(0x2028), even = _mm_set1_epi16(short(0xFFFE));
    const auto hits = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at));
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                            _mm_or_si128(_mm_cmpeq_epi16(v, nel), _mm_cmpeq_epi16(_mm_and_si128(v, even), ls)));
    };
    for (; i + 16 <= size; i += 16) {
        // Two mask bits per character; the second eight's in the top half.
        const unsigned both = unsigned(_mm_movemask_epi8(_mm_packs_epi16(hits(i), hits(i + 8))));
        for (unsigned m = both; m; m &= m - 1)
            ends.push_back(i + qCountTrailingZeroBits(m));
    }
#endif
    for (; i < size; ++i)
        if (is_newline(QChar(chars[i])))
            ends.push_back(i);
    ends.push_back(text.size());
    const qsizetype n = qsizetype(ends.size());
    const bool ends_with_newline = !text.isEmpty() && is_newline(text.back());
    const qsizetype last_text_line = ends_with_newline ? n - 2 : n - 1;

    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype end = ends[size_t(i)];
        const bool is_last = i == n - 1;
        QString source;
        if (m_line_ids && i < m_line_ids->size() && !m_line_ids->at(i).isEmpty())
            source = m_line_ids->at(i);
        else if (i == 0 && !first_para_id.isEmpty())
            source = first_para_id;
        else if (i == 1 && !second_para_id.isEmpty())
            source = second_para_id;
        else if (!last_para_id.isEmpty() && i == last_text_line)
            source = last_para_id;
        char16_t made[wm_ParaGuidSource::kLength];
        if (source.isEmpty())
            m_guids.next_into(made);
        const QStringView guid = source.isEmpty() ? QStringView(made, wm_ParaGuidSource::kLength) : guid_of(source);

        const QStringView body = all.mid(start, end - start);
        const QStringView with_newline = all.mid(start, is_last ? end - start : end - start + 1);
        if (body.isEmpty()) {
            if (!is_last) {
                const QString id = make_para_id(guid, "normal");
                append_with_para_id(out, with_newline, m_def_attr.with(WM_ATTR_PARA_ID, id), id);
            }
        } else {
            QStringView prior;
            if (i > 0) {
                qsizetype ps = i >= 2 ? ends[size_t(i - 2)] + 1 : 0;
                prior = all.mid(ps, ends[size_t(i - 1)] - ps);
            } else {
                prior = prior_para_text;
            }
            const qsizetype line_at = out.length();
            __proc_line_text(out, with_newline, guid, force_image_size, attachment_fontsize, for_singleline, prior,
                             level_indent, proc_para_markup, use_chat_attr, ignore_attachments, ignore_tables);
            if (m_rows_left && m_rows_left->rows && m_rows_left->text_end < 0 && m_scratch_depth == 0) {
                m_rows_left->text_end = is_last ? end : end + 1;
                break;
            }
            if (m_cut_line && m_scratch_depth == 0) {
                // A table with cells past the bound: the line is rendered as
                // its cut reads. A sheet being stored takes the cut as its
                // Markdown and renders it in slices (the rest of a cell may
                // run to millions of characters).
                QString cut = std::move(*m_cut_line);
                m_cut_line.reset();
                const std::shared_ptr<const wm_TableCut> table_cut = std::exchange(m_cut, nullptr);
                const QString cut_line_end = std::exchange(m_cut_line_end, QString());
                out.remove(wm_Range(line_at, out.length() - line_at));
                if (m_rows_left && m_rows_left->text_end < 0) {
                    m_rows_left->cut_from = start;
                    m_rows_left->cut_to = is_last ? end : end + 1;
                    m_rows_left->cut_line = std::move(cut);
                    m_rows_left->cut_line_end = cut_line_end;
                    m_rows_left->cut = table_cut;
                    m_rows_left->text_end = start;
                    break;
                }
                cut.reserve(cut.size() + table_cut->rest.size() + cut_line_end.size());
                cut += table_cut->rest;
                cut += cut_line_end;
                const QStringList *line_ids = std::exchange(m_line_ids, nullptr);
                out.append(generate_content(cut, wm_Range::none(), source, QString(), QString(), force_image_size,
                                            attachment_fontsize, for_singleline, prior.toString(), level_indent,
                                            proc_para_markup, use_chat_attr, ignore_attachments, ignore_tables));
                m_line_ids = line_ids;
            }
        }
        start = end + 1;
    }

    if (auto_insert_range.location != wm_Range::not_found && auto_insert_range.length > 0 &&
        auto_insert_range.location >= 0 && auto_insert_range.end() <= out.length())
        out.add_attributes(auto_insert_range, m_not_determined_attr);

    if (m_numbered_objects_made != numbered_before)
        renumber_footnotes(out);
    return out;
}

// ---- paragraph procedures -------------------------------------------------

qint64 wm_MarkdownRenderer::__proc_markdown_headings(LineCtx &ctx)
{
    int level = 0;
    for (int n = 6; n >= 1; --n) {
        if (ctx.line.size() > n && ctx.line[n] == u' ') {
            bool all = true;
            for (int k = 0; k < n; ++k)
                all = all && ctx.line[k] == u'#';
            if (all) {
                level = n;
                break;
            }
        }
    }
    if (level == 0)
        return 0;
    const qint64 p = level + 1;
    ctx.para_id = make_para_id(ctx.guid, "heading");
    ctx.whole = &m_heading_line[level - 1];
    const wm_Attributes &text = ctx.use_chat_attr ? m_chat_heading_attr[level - 1] : m_heading_attr[level - 1];
    ctx.para_list.push_back({&text, {p, ctx.len - p}});
    ctx.para_list.push_back({&hidden_prefix_attr(PrefixHeading), {0, p}});
    ctx.heading_level = level;
    ctx.para_level = level;
    return p;
}

qint64 wm_MarkdownRenderer::__proc_markdown_quotes(LineCtx &ctx)
{
    ctx.para_id = make_para_id(ctx.guid, "quote");
    ctx.whole = &m_plain_line;
    ctx.para_list.push_back({&m_quotes_attr, {2, ctx.len - 2}});
    ctx.para_list.push_back({&hidden_prefix_attr(PrefixQuote), {0, 2}});
    return 2;
}

qint64 wm_MarkdownRenderer::__proc_markdown_codeblock(LineCtx &ctx, QStringView prior_text)
{
    ctx.para_id = make_para_id(ctx.guid, "codeblock");
    ctx.whole = starts_with_marker(prior_text, u'`', u'`') ? &m_codeblock_line : &m_plain_line;
    ctx.para_list.push_back({&m_codeblock_attr, {3, ctx.len - 3}});
    ctx.para_list.push_back({&hidden_prefix_attr(PrefixCodeblock), {0, 3}});
    ctx.inline_on = false;
    return 3;
}

qint64 wm_MarkdownRenderer::__proc_markdown_commentblock(LineCtx &ctx)
{
    ctx.para_id = make_para_id(ctx.guid, "commentblock");
    ctx.whole = &m_plain_line;
    ctx.para_list.push_back({&m_commentblock_attr, {3, ctx.len - 3}});
    ctx.para_list.push_back({&hidden_prefix_attr(PrefixCommentblock), {0, 3}});
    return 3;
}

qint64 wm_MarkdownRenderer::__check_proc_markdown_lists(LineCtx &ctx, QStringView prior_text, double level_indent)
{
    const qint64 k = is_unorder_list(ctx.line);
    if (k >= 0) {
        const qint64 level = list_level(ctx.line.left(k));
        const bool top = is_unorder_list(prior_text) < 0;
        const ListLine &l = list_line({level, 0, 0, level_indent, top, false});
        ctx.left_indent = l.head_indent;
        ctx.para_level = level;
        ctx.para_id = make_para_id(ctx.guid, "unorderlist");
        ctx.whole = &l.whole;
        ctx.para_list.push_back({&hidden_prefix_attr(PrefixUnorderlist), {0, k + 2}});
        ctx.para_list.push_back({&m_list_text_attr, {k + 2, ctx.len - k - 2}});
        return k + 2;
    }
    const qint64 num = ordered_number(ctx.line);
    if (num < 0)
        return 0;
    const qsizetype ind = leading_blanks(ctx.line);
    const qint64 d = ctx.line.mid(ind).indexOf(u". ");
    const qint64 level = list_level(ctx.line.left(ind));
    const bool top = ordered_number(prior_text) < 0;
    const ListLine &l = list_line({level, num, d, level_indent, top, true});
    ctx.left_indent = l.head_indent;
    ctx.para_id = make_para_id(ctx.guid, "orderedlist");
    ctx.whole = &l.whole;
    ctx.para_list.push_back({&m_ordered_flag_attr, {ind, d + 2}});
    ctx.para_list.push_back({&m_list_text_attr, {ind + d + 2, ctx.len - ind - d - 2}});
    if (ind > 0)
        ctx.para_list.push_back({&l.hidden_indent, {0, ind}});
    return ind + d + 2;
}

// ---- one line ---------------------------------------------------------------

void wm_MarkdownRenderer::__proc_line_text(wm_AttributedString &out, QStringView line, QStringView guid,
                                           const QString &force_image_size, double attachment_font_size,
                                           bool for_singleline, QStringView prior_line_text, double level_indent,
                                           bool proc_para_markup, bool use_chat_attr, bool ignore_attachments,
                                           bool ignore_tables)
{
    const qint64 len = line.size();
    // Separators start with "-", "*" or "_".
    const char16_t first = line.isEmpty() ? 0 : line[0].unicode();
    if (proc_para_markup && (first == u'-' || first == u'*' || first == u'_') && is_separaor(trim_newlines(line))) {
        const QString id = make_para_id(guid, "sep");
        append_with_para_id(out, line, m_sep_attr.with(WM_ATTR_PARA_ID, id), id);
        return;
    }

    // This line's working lists (see LineScratch); released on every exit.
    if (m_scratch.size() <= m_scratch_depth)
        m_scratch.push_back(std::make_unique<LineScratch>());
    LineScratch &sc = *m_scratch[m_scratch_depth];
    struct DepthGuard
    {
        size_t &depth;
        ~DepthGuard() { --depth; }
    } depth_guard{++m_scratch_depth};

    LineCtx ctx;
    ctx.line = line;
    ctx.len = len;
    ctx.guid = guid;
    ctx.use_chat_attr = use_chat_attr;
    sc.para_list.clear();
    ctx.para_list.swap(sc.para_list);
    // Hand the list's room back to the scratch on every exit.
    struct ParaListBack
    {
        std::vector<wm_InlineRec> &from, &to;
        ~ParaListBack() { from.swap(to); }
    } para_back{ctx.para_list, sc.para_list};
    qint64 prefix = 0;
    if (proc_para_markup) {
        const char16_t c0 = line.isEmpty() ? 0 : line[0].unicode();
        if (c0 == u'#')
            prefix = __proc_markdown_headings(ctx);
        else if (c0 == u'>' && line.size() >= 2 && line[1] == u' ')
            prefix = __proc_markdown_quotes(ctx);
        else if (starts_with_marker(line, u'`', u'`'))
            prefix = __proc_markdown_codeblock(ctx, prior_line_text);
        else if (starts_with_marker(line, u'%', u'%'))
            prefix = __proc_markdown_commentblock(ctx);
        else
            prefix = __check_proc_markdown_lists(ctx, prior_line_text, level_indent);
    }
    if (!ctx.whole) {
        ctx.para_id = make_para_id(guid, "normal");
        ctx.whole = &m_def_attr;
    }

    // Room the scanner writes the line's records into (see records()).
    std::vector<wm_InlineRec> &inline_list = sc.inline_list;
    std::vector<wm_ObjectRec> &objects = sc.objects;
    objects.clear();
    wm_MarkdownRendererScanner scanner(*this, line, ctx.para_id, ctx.para_level, use_chat_attr, ignore_attachments,
                                       ignore_attachments && !m_links_in_cell, ignore_tables, ctx.inline_on,
                                       inline_list, objects, sc.open_runs, m_link_fields,
                                       m_picture_fields);
    if (m_reads_every_mark)
        scanner.lift_bound();
    struct EscapeAsk
    {
        const wm_MarkdownRenderer *r;
        const LineCtx *ctx;
        qint64 prefix;
    } const escape_ask{this, &ctx, prefix};
    scanner.allow_escape_runs([](const void *c) {
        const auto *a = static_cast<const EscapeAsk *>(c);
        return a->r->shows_escape_font(*a->ctx, a->prefix);
    }, &escape_ask);
    scanner.run(prefix);
    wm_InlineRec *const inline_recs = inline_list.data();
    wm_InlineRec *const inline_end = inline_recs + scanner.records();

    auto clamp = [len](qint64 x) { return x < 0 ? 0 : x > len ? len : x; };

    // Objects left to right (they never overlap: a flag is consumed whole).
    // An object the factory cannot make (a table body that holds no table)
    // leaves its flag as text, so nothing of the sheet is lost. Made before
    // the line's states: a table renders its cells with this renderer, which
    // may start its style memo again.
    auto &placed = sc.placed;
    placed.clear();
    for (const wm_ObjectRec &o : objects) {
        LineScratch::Placed p{clamp(o.range.location), clamp(o.range.end()), {}, {}};
        p.object = object_replacement(o, ctx, line, force_image_size, attachment_font_size, for_singleline,
                                      use_chat_attr, p.table, p.rows_left);
        if (!p.object.is_empty() || !p.table.is_empty())
            placed.push_back(std::move(p));
    }

    // The cut points (every record's ends) in order: set as bits of the
    // line's positions and read back a word at a time, which costs less than
    // sorting them and touches one bit per position instead of a byte. Each
    // point notes the segment it starts at its position in seg_at, which
    // needs no clearing: only cut points are ever read. The words are
    // cleared as they are read back, so they are all clear between lines
    // and need no clearing per line, only growing.
    const size_t n_words = size_t(len) / 64 + 1;
    std::vector<quint64> &bits = sc.cut_bits;
    if (bits.size() < n_words)
        bits.resize(n_words, 0);
    quint64 *const bit = bits.data();
    if (sc.seg_at_room < size_t(len) + 1) {
        sc.seg_at_room = std::max(size_t(len) + 1, 2 * sc.seg_at_room);
        sc.seg_at.reset(new quint32[sc.seg_at_room]);
    }
    quint32 *const seg_at = sc.seg_at.get();
    auto mark = [bit](qint64 p) { bit[size_t(p) >> 6] |= quint64(1) << (p & 63); };
    // Records are clamped to the line once, here. Nearly all lie in it
    // already: one unsigned compare each tells (a negative end reads as
    // past the line), and only the others are rewritten.
    auto cut = [&](wm_Range &r) {
        qint64 s = r.location, e = r.end();
        if (Q_UNLIKELY(std::max(quint64(s), quint64(e)) > quint64(len))) {
            s = clamp(s);
            e = clamp(e);
            r = wm_Range(s, e - s);
        }
        mark(s);
        mark(e);
    };
    mark(0);
    mark(len);
    for (auto &r : ctx.para_list)
        cut(r.range);
    for (wm_InlineRec *r = inline_recs; r != inline_end; ++r)
        cut(r->range);
    for (const auto &o : objects) {
        mark(clamp(o.range.location));
        mark(clamp(o.range.end()));
    }
    // At most two points per record and the line's ends.
    const size_t most = 2 * (1 + ctx.para_list.size() + scanner.records() + objects.size());
    std::vector<qint64> &pts = sc.pts;
    if (pts.size() < most)
        pts.resize(most);
    qint64 *const pt = pts.data();
    size_t n_pts = 0;
    for (size_t w = 0; w < n_words; ++w) {
        for (quint64 x = std::exchange(bit[w], 0); x; x &= x - 1) {
            const size_t p = w * 64 + qCountTrailingZeroBits(x);
            seg_at[p] = quint32(n_pts);
            pt[n_pts++] = qint64(p);
        }
    }
    // The index of the segment that the cut point p starts.
    auto segment_at = [seg_at](qint64 p) { return size_t(seg_at[p]); };
    const size_t segs = n_pts - 1;

    // Each segment's attributes are the merge of the records over it, in
    // order, with the line's para id over them (no record but the whole-line
    // one names it, and that one leaves it to this last step). The records
    // are the renderer's own dictionaries, so the states they lead to are
    // kept across lines and a segment costs a memo look-up per record over
    // it; only the last step, the para id, is made per line, once per
    // distinct state. Segments of one state share one dictionary, which also
    // lets equal neighbours join without comparing values.
    if (m_inline_states.size() > kMaxInlineStates) {
        // Hostile text made a great many combinations: start again.
        clear_inline_states();
    }
    std::vector<quint32> &seg_states = sc.seg_state;
    seg_states.assign(segs, inline_state(0, *ctx.whole));
    quint32 *const seg_state = seg_states.data();
    auto apply = [&](wm_Range range, const wm_Attributes &attr) {
        const qint64 s = range.location, e = range.end();
        if (e <= s)
            return;
        // The record's first segment (it starts at s < e) sets the state
        // in force; neighbouring segments mostly come in that one.
        size_t i = segment_at(s);
        quint32 in = seg_state[i], to = inline_state(in, attr);
        seg_state[i] = to;
        for (++i; pt[i] < e; ++i) {
            if (seg_state[i] != in) {
                in = seg_state[i];
                to = inline_state(in, attr);
            }
            seg_state[i] = to;
        }
    };
    // Paragraph records, then the inline records from the last made to the
    // first, so an inner run (made before its outer run) keeps its own style.
    for (const wm_InlineRec &r : ctx.para_list)
        apply(r.range, *r.attr);
    for (const wm_InlineRec *r = inline_end; r != inline_recs;) {
        --r;
        apply(r->range, *r->attr);
    }
    // The segments an object stands for show no text of their own.
    constexpr quint32 kObjectSegment = quint32(-1);
    for (const LineScratch::Placed &p : placed)
        for (size_t i = segment_at(p.start); pt[i] < p.end; ++i)
            seg_state[i] = kObjectSegment;

    // Each distinct state of the line gets its final dictionary: the state
    // with the para id over it.
    std::vector<quint32> &seg_finals = sc.seg_final;
    seg_finals.resize(segs);
    quint32 *const seg_final = seg_finals.data();
    const quint64 serial = ++m_line_serial;
    if (m_state_line.size() < m_inline_states.size()) {
        m_state_line.resize(m_inline_states.size(), 0);
        m_state_final.resize(m_inline_states.size(), 0);
    }
    quint64 *const state_line = m_state_line.data();
    quint32 *const state_final = m_state_final.data();
    std::vector<const wm_Attributes *> &bases = sc.final_bases;
    bases.clear();
    std::vector<size_t> &last_use = sc.final_last_use; // the last segment of each final
    last_use.clear();
    for (size_t i = 0; i < segs; ++i) {
        const quint32 st = seg_state[i];
        if (st == kObjectSegment) {
            seg_final[i] = kObjectSegment;
            continue;
        }
        if (state_line[st] != serial) {
            state_line[st] = serial;
            state_final[st] = quint32(bases.size());
            bases.push_back(&m_inline_states[st]);
            last_use.push_back(i);
        }
        const quint32 f = state_final[st];
        seg_final[i] = f;
        last_use[f] = i;
    }
    std::vector<wm_Attributes> &finals = sc.finals;
    finals.clear();
    finals.resize(bases.size());
    // The line's last use of its para id: the value takes the string over.
    bool distinct = differs_from_last_run(out, ctx.para_id);
    wm_Attributes::with_each(bases.data(), bases.size(), WM_ATTR_PARA_ID, QVariant(std::move(ctx.para_id)),
                             finals.data(), false, !m_state_names_para_id);

    // Neighbouring segments of one final go out as one run. The text
    // between objects goes out at once, then its runs. A run after another
    // final of the line or after an object (whose dictionaries hold keys no
    // state has) starts without comparing; so does the line's first run
    // when the run before it is another paragraph's.
    size_t next_obj = 0;
    qint64 text_end = 0; // end of the line's text appended so far
    wm_Attributes table_tail; // a table's last cell: its paragraph also takes the line's newline
    bool after_table = false;
    bool text_before = false; // the last run is text of this line
    for (size_t i = 0; i < segs;) {
        const quint32 f = seg_final[i];
        if (f == kObjectSegment) {
            // The placed object's dictionary goes over to the text.
            LineScratch::Placed &p = placed[next_obj++];
            after_table = !p.table.is_empty();
            if (after_table) {
                out.append(p.table);
                if (p.rows_left) {
                    // The line end after the table ends its last row.
                    m_rows_left->at = out.length();
                    table_tail = m_rows_left->rows->last_attributes();
                } else {
                    table_tail = p.table.runs().back().attrs;
                }
            } else if (text_before) {
                // Text dictionaries hold no object.
                out.append_distinct(QStringView(u"\uFFFC"), std::move(p.object));
            } else {
                // The same object twice in a row (a factory may cache
                // them) is one run.
                out.append(QStringView(u"\uFFFC"), std::move(p.object));
            }
            while (i < segs && pt[i] < p.end)
                ++i;
            distinct = true;
            text_before = false;
            continue;
        }
        qint64 s = pt[i];
        if (s >= text_end) {
            text_end = next_obj < placed.size() ? placed[next_obj].start : len;
            out.append_text(line.mid(s, text_end - s));
        }
        size_t j = i + 1;
        while (j < segs && seg_final[j] == f)
            ++j;
        const qint64 e = pt[j];
        if (after_table) {
            after_table = false;
            if (is_newline(line[s])) {
                out.add_run(1, table_tail);
                if (++s >= e) {
                    i = j;
                    continue;
                }
            }
        }
        // A final's last run takes it over instead of a reference.
        wm_Attributes run = last_use[f] < j ? std::move(finals[f]) : finals[f];
        if (Q_LIKELY(distinct))
            out.add_run_distinct(e - s, std::move(run));
        else
            out.add_run(e - s, std::move(run));
        distinct = true;
        text_before = true;
        i = j;
    }
    release_long_line_room(sc, len);
}

bool wm_MarkdownRenderer::shows_escape_font(const LineCtx &ctx, qint64 prefix) const
{
    const QVariant *mark = m_escape_flag_attr.find(WM_ATTR_FONT);
    const QMetaType font_type = QMetaType::fromType<QFont>();
    const auto same = [mark, font_type](const wm_Attributes &a) {
        const QVariant *font = a.find(WM_ATTR_FONT);
        if (!font || !mark)
            return true;
        // Fonts compared as fonts (asked once per line: the general
        // comparison of values went through several calls each time).
        if (font->metaType() == font_type && mark->metaType() == font_type)
            return *static_cast<const QFont *>(font->constData()) == *static_cast<const QFont *>(mark->constData());
        return *font == *mark;
    };
    if (!same(*ctx.whole))
        return false;
    // The records of the prefix (hidden, or a list number) cover no text.
    return std::all_of(ctx.para_list.begin(), ctx.para_list.end(),
                       [&](const wm_InlineRec &r) { return r.range.end() <= prefix || same(*r.attr); });
}

void wm_MarkdownRenderer::release_long_line_room(LineScratch &sc, qsizetype line_length)
{
    // Asked at the line's end rather than kept in the depth guard: a guard
    // that also held the scratch and the answer cost the assembly some
    // registers, measured at 1.6 M instructions a megabyte of short lines.
    // (A line left by an exception keeps its room until the next long one.)
    if (line_length > kScratchKeptChars)
        sc = LineScratch();
}

quint32 wm_MarkdownRenderer::inline_state_slow(quint32 state, const wm_Attributes &rec, StepCacheEntry &hit)
{
    const InlineStep step{state, rec.identity()};
    auto it = m_inline_memo.constFind(step);
    if (it != m_inline_memo.constEnd()) {
        hit = {step.rec, state, it->next};
        return it->next;
    }
    // Flat, as every line stamps its para id over it.
    wm_Attributes next = m_inline_states[state].merged(rec).flattened();
    // One state per content (different ways to the same style share it), so
    // that different states are different dictionaries: the assembly then
    // knows neighbours of different states differ without comparing them.
    const size_t h = next.content_hash();
    quint32 id = quint32(m_inline_states.size());
    for (auto it = m_state_index.constFind(h); it != m_state_index.constEnd() && it.key() == h; ++it) {
        if (m_inline_states[it.value()] == next) {
            id = it.value();
            break;
        }
    }
    if (id == m_inline_states.size()) {
        // Every run of every rendered line refers to a state: pinned, they
        // cost no atomic count per run. (Pinning is bounded process-wide,
        // so hostile text or style changes that start the states afresh
        // cannot keep memory without end.)
        next.pin();
        m_state_names_para_id = m_state_names_para_id || next.contains(WM_ATTR_PARA_ID);
        m_inline_states.push_back(std::move(next));
        m_state_index.insert(h, id);
    }
    // The memo keeps rec, so its identity cannot pass to another dictionary.
    m_inline_memo.insert(step, {id, rec});
    hit = {step.rec, state, id};
    return id;
}

wm_Attributes wm_MarkdownRenderer::object_replacement(const wm_ObjectRec &o, const LineCtx &ctx, QStringView line,
                                                      const QString &force_image_size, double attachment_font_size,
                                                      bool for_singleline, bool use_chat_attr,
                                                      wm_AttributedString &table, bool &rows_left)
{
    using Kind = wm_ObjectRec::Kind;
    const QString *f = o.fields;
    if (o.kind == Kind::Table) {
        // Not a numbered object: its cells are rendered without objects, so
        // a table brings no footnote to number (a pasted page's tables made
        // every rendering walk all its runs for footnotes).
        const qint64 end = o.range.end();
        // Any character of the newline set ends the table's line, as it ends
        // every other line: the table then needs no newline of its own.
        const bool add_enter_at_tail = end >= ctx.len || !is_newline(line[end]);
        const auto rows = m_factory->get_table_rows(f[0], ctx.para_id, add_enter_at_tail, use_chat_attr);
        if (rows->cut() && m_scratch_depth == 1) {
            // Rendered again as the table of its cut cells, and the rest of
            // them as lines after the line (see generate_content).
            const wm_TableCut &cut = *rows->cut();
            const QString flag = QStringLiteral("![tbl:") + cut.table.get_table_text() + QStringLiteral("]");
            const qsizetype line_end = std::max(end, ctx.len > 0 && is_newline(line[ctx.len - 1]) ? ctx.len - 1 : ctx.len);
            // The rest is not joined in here: a sheet being stored reads it
            // from the cut itself (a copy of millions of characters was a
            // pause of its own).
            QString redo;
            redo.reserve(line_end + flag.size() + 1);
            redo += line.first(o.range.location);
            redo += flag;
            redo += line.sliced(end, line_end - end);
            redo += u'\n';
            m_cut_line = std::move(redo);
            m_cut_line_end = line.sliced(line_end).toString();
            m_cut = rows->cut();
            return {};
        }
        const qint64 n = rows->row_count();
        qint64 r = 0;
        if (m_rows_left && !m_rows_left->rows && m_scratch_depth == 1) {
            // Rows until the cells pass the characters asked for; the rest
            // are left to the caller.
            for (; r < n && table.length() < m_rows_left_after; ++r)
                rows->append_rows(table, r, r + 1);
            if (r < n && r > 0) {
                *m_rows_left = RowsLeft{rows, r, 0};
                rows_left = true;
                return {};
            }
        }
        rows->append_rows(table, r, n);
        return {};
    }
    wm_TextAttachmentPtr obj;
    bool with_level = true;
    if (o.kind == Kind::Image) {
        obj = m_factory->get_text_attachment_for_image(f[0], f[1], f[2], force_image_size, attachment_font_size, o.w,
                                                       o.h, ctx.left_indent, ctx.heading_level);
    } else if (o.kind == Kind::Link) {
        obj = m_factory->get_text_attachment_for_link(f[0], f[1], f[2], attachment_font_size, ctx.left_indent,
                                                      ctx.heading_level);
    } else if (o.kind == Kind::Footnote) {
        ++m_numbered_objects_made;
        obj = m_factory->get_text_attachment_for_footnote(f[0], attachment_font_size, ctx.left_indent,
                                                          ctx.heading_level);
    } else {
        const bool in_unorderlist = ctx.para_id.endsWith(QLatin1String("_unorderlist"));
        obj = o.kind == Kind::AI ? m_factory->get_text_attachment_for_ai(f[0], f[1], in_unorderlist)
                                 : m_factory->get_text_attachment_for_ai_confirm(f[0], f[1], in_unorderlist);
        with_level = false;
    }
    if (!obj)
        return {};
    obj->setFor_single_line_editor(for_singleline);
    // In key order, moved into one exact block.
    const int level = int(ctx.para_level);
    wm_SortedEntries<4> entries;
    entries.add(WM_ATTR_PARAGRAPH_STYLE, m_object_para_style);
    entries.add(WM_ATTR_ATTACHMENT, attachment_value(std::move(obj)));
    entries.add(WM_ATTR_PARA_ID, ctx.para_id);
    if (with_level && level >= 0)
        entries.add(WM_ATTR_LEVEL, level);
    // Cut from the room the line's runs are stamped in: a sheet of many
    // links made and freed a block of its own for each.
    return entries.take(true);
}

void wm_MarkdownRenderer::renumber_footnotes(const wm_AttributedString &text)
{
    qint64 number = 0;
    for (const auto &run : text.runs()) {
        QVariant v = run.attrs.value(WM_ATTR_ATTACHMENT);
        if (!v.isValid())
            continue;
        auto obj = v.value<wm_TextAttachmentPtr>();
        if (auto *f = dynamic_cast<wm_TextAttachmentFootnote *>(obj.data())) {
            // A run may hold several attachment characters of one object only
            // when the same object was appended twice; each counts.
            for (qsizetype i = 0; i < run.length; ++i)
                f->setNumber(++number);
        }
    }
}
