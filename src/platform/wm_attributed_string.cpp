/*
 * Keeps a text and the attribute runs covering it in step. Edits cut runs at the ends of their
 * range with split_at(), change the whole runs between, then join equal neighbours with
 * coalesce(). Reads find their first run by binary search and walk on from there. Runs store
 * absolute starts, so after a change of length restart_from() must renumber them before the next
 * search. Ranges are clamped to the text, not refused.
 */
#include "platform/wm_attributed_string.h"

#include "platform/wm_memory_advice.h"

#include <algorithm>

wm_AttributedString::wm_AttributedString(const QString &text, const wm_Attributes &attrs)
{
    append(text, attrs);
}

// (A QString piece appended to an empty string is adopted, not copied.)
template <typename T, typename A> void wm_AttributedString::append_piece(const T &text, A &&attrs, bool distinct)
{
    // An empty piece adds no run, so no run of length zero arises here.
    if (text.isEmpty())
        return;
    const qsizetype start = m_text.size();
    m_text.append(text);
    // After "ab" in run {0, 2}, appending "cd" with equal attributes makes it {0, 4}; with others
    // it adds {2, 2}.
    if (!distinct && !m_runs.empty() && m_runs.back().attrs == attrs)
        m_runs.back().length += text.size();
    else
        m_runs.push_back({start, text.size(), std::forward<A>(attrs)});
}

void wm_AttributedString::append(const QString &text, const wm_Attributes &attrs)
{
    append_piece(text, attrs, false);
}

void wm_AttributedString::append(const QString &text, wm_Attributes &&attrs)
{
    append_piece(text, std::move(attrs), false);
}

void wm_AttributedString::append(QStringView text, const wm_Attributes &attrs)
{
    append_piece(text, attrs, false);
}

void wm_AttributedString::append(QStringView text, wm_Attributes &&attrs)
{
    append_piece(text, std::move(attrs), false);
}

void wm_AttributedString::append_distinct(QStringView text, const wm_Attributes &attrs)
{
    append_piece(text, attrs, true);
}

void wm_AttributedString::append_distinct(QStringView text, wm_Attributes &&attrs)
{
    append_piece(text, std::move(attrs), true);
}

void wm_AttributedString::append(const wm_AttributedString &other)
{
    if (other.m_runs.empty())
        return;
    if (m_runs.empty()) {
        *this = other;
        return;
    }
    // Only the first piece can join the run before it, as neighbours within other already differ.
    for (const auto &r : other.m_runs)
        append(QStringView(other.m_text).mid(r.start, r.length), r.attrs);
}

void wm_AttributedString::reserve(qsizetype chars, size_t runs)
{
    m_text.reserve(m_text.size() + chars);
    m_runs.reserve(m_runs.size() + runs);
    // A whole sheet's worth of room is filled once from start to end: huge
    // pages spare a page fault every few kilobytes of it (see the advice).
    wm_advise_huge_pages(m_text.constData(), size_t(m_text.capacity()) * sizeof(QChar));
    // Both advices follow the reserve() calls, since those may move the buffers whose addresses
    // are passed.
    wm_advise_huge_pages(m_runs.data(), m_runs.capacity() * sizeof(Run));
}

// Finds the first run starting after pos and steps back one. With starts 0, 3 and 7, pos 3 finds
// index 2 and gives 1. Needs pos >= 0 and at least one run, or the subtraction wraps around.
size_t wm_AttributedString::run_index(qsizetype pos) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), pos,
                               [](qsizetype p, const Run &r) { return p < r.start; });
    return size_t(std::distance(m_runs.begin(), it)) - 1;
}

size_t wm_AttributedString::split_at(qsizetype pos)
{
    if (pos >= m_text.size())
        return m_runs.size();
    size_t i = run_index(pos);
    Run &r = m_runs[i];
    if (r.start == pos)
        return i;
    // Cutting run {2, 6} at 5 gives {2, 3} and {5, 3}. The tail is worked out first because it
    // needs the old length.
    Run tail{pos, r.start + r.length - pos, r.attrs};
    r.length = pos - r.start;
    // The insertion may move the runs, so r is not used after it. The two halves are now equal
    // neighbours, which the caller has to undo with coalesce() if they stay so.
    m_runs.insert(m_runs.begin() + qsizetype(i) + 1, tail);
    return i + 1;
}

void wm_AttributedString::coalesce(size_t from, size_t to)
{
    // Merge equal neighbours in [from-1, to] (indexes clamped).
    if (m_runs.empty())
        return;
    size_t lo = from > 0 ? from - 1 : 0;
    size_t hi = std::min(to, m_runs.size() - 1);
    // Goes backwards so that an erase shifts only runs already dealt with. The left run of a pair
    // keeps its start, so starts remain right.
    for (size_t i = hi; i > lo; --i) {
        if (m_runs[i - 1].attrs == m_runs[i].attrs) {
            m_runs[i - 1].length += m_runs[i].length;
            m_runs.erase(m_runs.begin() + qsizetype(i));
        }
    }
}

// Rebuilds the starts from index on out of the lengths alone; the run before index must already be
// right.
void wm_AttributedString::restart_from(size_t index)
{
    qsizetype pos = index == 0 ? 0 : m_runs[index - 1].start + m_runs[index - 1].length;
    for (size_t i = index; i < m_runs.size(); ++i) {
        m_runs[i].start = pos;
        pos += m_runs[i].length;
    }
}

template <typename F> void wm_AttributedString::modify(wm_Range range, F &&fn)
{
    qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    // The lower bound s turns a backward range into an empty one. In a text of 10, location 8 with
    // length 5 becomes 8 to 10.
    qsizetype e = std::clamp<qsizetype>(range.end(), s, m_text.size());
    if (e <= s)
        return;
    // The start is cut first: the cut at e then inserts only behind first, which stays valid. In
    // the other order last would be off by one whenever s fell inside a run.
    size_t first = split_at(s);
    size_t last = split_at(e); // one past
    for (size_t i = first; i < last; ++i)
        fn(m_runs[i].attrs);
    // Includes the runs on either side of the range, so the cuts close again where fn left the
    // attributes equal.
    coalesce(first, last);
}

void wm_AttributedString::set_attributes(wm_Range range, const wm_Attributes &attrs)
{
    modify(range, [&](wm_Attributes &a) { a = attrs; });
}

void wm_AttributedString::add_attributes(wm_Range range, const wm_Attributes &attrs)
{
    modify(range, [&](wm_Attributes &a) { a.merge(attrs); });
}

void wm_AttributedString::add_attribute(quint16 key, const QVariant &value, wm_Range range)
{
    modify(range, [&](wm_Attributes &a) { a.set(key, value); });
}

void wm_AttributedString::remove_attribute(quint16 key, wm_Range range)
{
    modify(range, [&](wm_Attributes &a) { a.remove(key); });
}

void wm_AttributedString::replace(wm_Range range, const QString &text)
{
    qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    wm_Attributes attrs;
    // Typing at 5 with an empty range takes the attributes of character 4. At 0 there is no
    // character before, so the first run's are used; an empty string gives none.
    if (s < m_text.size() && range.length > 0)
        attrs = m_runs[run_index(s)].attrs;
    else if (s > 0)
        attrs = m_runs[run_index(s - 1)].attrs;
    else if (!m_runs.empty())
        attrs = m_runs.front().attrs;
    // With empty text the new string has no runs, so this becomes a plain deletion, which remove()
    // relies on.
    replace(range, wm_AttributedString(text, attrs));
}

void wm_AttributedString::replace(wm_Range range, const wm_AttributedString &text)
{
    qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    qsizetype e = std::clamp<qsizetype>(range.end(), s, m_text.size());
    size_t first = split_at(s);
    size_t last = split_at(e);
    m_runs.erase(m_runs.begin() + qsizetype(first), m_runs.begin() + qsizetype(last));
    // Replacing {2, 3} of "abcdef" with "X" gives s = 2, e = 5 and the text "abXf".
    m_text.replace(s, e - s, text.m_text);
    std::vector<Run> inserted;
    inserted.reserve(text.m_runs.size());
    // The new runs are counted from the start of their own text, so they move up by s.
    for (const auto &r : text.m_runs)
        inserted.push_back({s + r.start, r.length, r.attrs});
    m_runs.insert(m_runs.begin() + qsizetype(first), inserted.begin(), inserted.end());
    // The runs behind the insertion still have their old starts here. Merging then covers both
    // seams, before the first new run and after the last.
    restart_from(first);
    coalesce(first, first + inserted.size());
    // coalesce may have removed runs before `first`; restart positions from
    // the run that now holds s.
    if (!m_runs.empty())
        restart_from(s > 0 ? run_index(s - 1) : 0);
}

wm_Attributes wm_AttributedString::attributes_at(qsizetype pos, wm_Range *effective) const
{
    // pos == length() counts as outside too: it holds no character, and gets no attributes and an
    // empty range at pos.
    if (pos < 0 || pos >= m_text.size()) {
        if (effective)
            *effective = wm_Range(pos, 0);
        return {};
    }
    const Run &r = m_runs[run_index(pos)];
    if (effective)
        *effective = wm_Range(r.start, r.length);
    return r.attrs;
}

QVariant wm_AttributedString::attribute(quint16 key, qsizetype pos, wm_Range *effective) const
{
    if (pos < 0 || pos >= m_text.size()) {
        if (effective)
            *effective = wm_Range(pos, 0);
        return {};
    }
    size_t i = run_index(pos);
    QVariant v = m_runs[i].attrs.value(key);
    if (effective) {
        // Runs that differ only in other keys are taken in: {0, 3} and {3, 2} with the same value
        // for key give 0 to 5.
        size_t lo = i, hi = i;
        while (lo > 0 && m_runs[lo - 1].attrs.value(key) == v)
            --lo;
        while (hi + 1 < m_runs.size() && m_runs[hi + 1].attrs.value(key) == v)
            ++hi;
        *effective = wm_Range(m_runs[lo].start, m_runs[hi].start + m_runs[hi].length - m_runs[lo].start);
    }
    return v;
}

wm_AttributedString wm_AttributedString::substring(wm_Range range) const
{
    wm_AttributedString out;
    const qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype e = std::clamp<qsizetype>(range.end(), s, m_text.size());
    if (e <= s)
        return out;
    // The characters at once, then the runs: a piece of the string per run
    // (through a function object) was most of a paragraph's copy. The runs
    // are merged already, so their pieces are too.
    const size_t first = run_index(s);
    size_t last = first;
    while (last < m_runs.size() && m_runs[last].start < e)
        ++last;
    out.m_text = m_text.mid(s, e - s);
    out.m_runs.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const Run &r = m_runs[i];
        // Clips the first and last run to the range and counts from its start: run {2, 6} in a
        // substring from 4 to 7 becomes {0, 3}.
        const qsizetype rs = std::max(r.start, s);
        out.m_runs.push_back({rs - s, std::min(r.start + r.length, e) - rs, r.attrs});
    }
    return out;
}

void wm_AttributedString::for_each_run(wm_Range range,
                                       const std::function<void(wm_Range, const wm_Attributes &)> &fn) const
{
    qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    qsizetype e = std::clamp<qsizetype>(range.end(), s, m_text.size());
    if (e <= s)
        return;
    // fn gets a reference into the run list, so it must not change this string.
    for (size_t i = run_index(s); i < m_runs.size() && m_runs[i].start < e; ++i) {
        const Run &r = m_runs[i];
        qsizetype rs = std::max(r.start, s);
        qsizetype re = std::min(r.start + r.length, e);
        fn(wm_Range(rs, re - rs), r.attrs);
    }
}

void wm_AttributedString::for_each_attribute(quint16 key, wm_Range range,
                                             const std::function<void(const QVariant &, wm_Range)> &fn) const
{
    // Runs are read in place and a value copied once per stretch of equal
    // values, not once per run (a long rendered line has a great many).
    const qsizetype s = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype e = std::clamp<qsizetype>(range.end(), s, m_text.size());
    if (e <= s)
        return;
    static const QVariant none;
    // Tells "no stretch yet" from a stretch where the key is absent, whose value is an invalid
    // QVariant as well.
    bool have = false;
    QVariant cur;
    wm_Range acc;
    for (size_t i = run_index(s); i < m_runs.size() && m_runs[i].start < e; ++i) {
        const Run &run = m_runs[i];
        const qsizetype rs = std::max(run.start, s);
        const qsizetype re = std::min(run.start + run.length, e);
        const QVariant *found = run.attrs.find(key);
        const QVariant &v = found ? *found : none;
        if (have && v == cur) {
            acc.length += re - rs;
            continue;
        }
        // Copied before fn is called, so the value kept for the next stretch no longer refers into
        // a run.
        const QVariant next = v;
        if (have)
            fn(cur, acc);
        have = true;
        cur = next;
        acc = wm_Range(rs, re - rs);
    }
    // A stretch is reported only when the next one begins, so the last is still due.
    if (have)
        fn(cur, acc);
}

// Comparing run by run is enough because equal neighbours are kept merged: the same text and
// attributes cut differently would compare unequal.
bool operator==(const wm_AttributedString &a, const wm_AttributedString &b)
{
    if (a.m_text != b.m_text || a.m_runs.size() != b.m_runs.size())
        return false;
    for (size_t i = 0; i < a.m_runs.size(); ++i) {
        if (a.m_runs[i].start != b.m_runs[i].start || a.m_runs[i].length != b.m_runs[i].length ||
            a.m_runs[i].attrs != b.m_runs[i].attrs)
            return false;
    }
    return true;
}
