#include "format/wm_packed_text.h"

#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

// The attribute sets and ids the runs name: shared by a packed text and the
// parts taken of it, written only while the text is packed. The ids are
// kept as the storage keeps its own, in a table per piece read, each given
// its room once: one table for all grew by copying itself, up to three
// times its size at a time (an id number counts through the tables in
// order: base[k] is the first number of table k).
struct wm_PackedText::Tables
{
    std::vector<wm_Attributes> styles;
    std::vector<std::unique_ptr<wm_ParaIdTable>> ids;
    std::vector<quint32> base;

    QString id(quint32 number) const
    {
        const auto k = size_t(std::upper_bound(base.begin(), base.end(), number) - base.begin());
        return k == 0 ? QString() : ids[k - 1]->id(int(number - base[k - 1]));
    }
};

struct wm_PackedText::Packed
{
    struct Run
    {
        quint32 length; // a sheet's text is far shorter than 4 G characters
        quint32 style;  // into tables->styles
        quint32 id;     // a number of tables->id()
    };
    QString text;
    // (Blocks, not one array: an array of millions grew by copying itself.)
    std::deque<Run> runs;
    std::shared_ptr<Tables> tables;
};

namespace {

// Packs the runs of a text read in pieces. The runs of a paragraph share
// one attribute set, and its id: the set the last run came with and its id
// are remembered with what they were packed as.
class Packer
{
public:
    using Run = wm_PackedText::Packed::Run;
    Packer(std::deque<Run> &runs, wm_PackedText::Tables &tables) : m_runs(runs), m_tables(tables) {}

    // A piece of text begins: a table of its own for its ids, with room
    // for a paragraph's for each line it holds.
    void begin_piece(QStringView text) { begin_table(size_t(text.count(u'\n')) + 1); }

    void add(qsizetype length, const wm_Attributes &attrs)
    {
        if (length <= 0)
            return;
        if (!m_have || !attrs.shares_with(m_last_in)) {
            QString id = attrs.string(WM_ATTR_PARA_ID);
            if (!m_have || id != m_last_id) {
                m_id = m_tables.base.back() + quint32(m_tables.ids.back()->state_for(id));
                m_last_id = std::move(id);
            }
            wm_Attributes bare = attrs;
            bare.remove(WM_ATTR_PARA_ID);
            m_style = style_of(std::move(bare));
            m_last_in = attrs;
            m_have = true;
        }
        push(length);
    }

    // A run as a storage reads it out: its attributes without the id, and
    // its paragraph's id as from keeps it. The ids are copied into tables
    // of kIdsPerTable entries, each given its room once.
    void add_kept(qsizetype length, const wm_Attributes &without_id, const wm_ParaIdTable &from, int id)
    {
        if (length <= 0)
            return;
        if (!m_have_kept || id != m_last_kept_id) {
            if (m_tables.ids.empty() || m_tables.ids.back()->entries() >= kIdsPerTable)
                begin_table(kIdsPerTable);
            m_id = m_tables.base.back() + quint32(m_tables.ids.back()->copy_entry(from, id));
            m_last_kept_id = id;
            m_have_kept = true;
        }
        if (!m_have || !without_id.shares_with(m_last_in)) {
            m_style = style_of(without_id);
            m_last_in = without_id;
            m_have = true;
        }
        push(length);
    }

private:
    static constexpr size_t kIdsPerTable = 16384;

    void begin_table(size_t room)
    {
        const quint32 base = m_tables.ids.empty() ? 0 : m_tables.base.back() + quint32(m_tables.ids.back()->entries());
        m_tables.ids.push_back(std::make_unique<wm_ParaIdTable>(nullptr));
        m_tables.ids.back()->reserve(room);
        m_tables.base.push_back(base);
    }

    quint32 style_of(wm_Attributes bare)
    {
        std::vector<wm_Attributes> &styles = m_tables.styles;
        const size_t from = styles.size() > kLookedBack ? styles.size() - kLookedBack : 0;
        for (size_t i = styles.size(); i-- > from;) {
            if (styles[i] == bare)
                return quint32(i);
        }
        styles.push_back(std::move(bare));
        return quint32(styles.size() - 1);
    }

    void push(qsizetype length)
    {
        // A run a piece's end cut in two is one run again.
        if (!m_runs.empty() && m_runs.back().style == m_style && m_runs.back().id == m_id)
            m_runs.back().length += quint32(length);
        else
            m_runs.push_back({quint32(length), m_style, m_id});
    }

    // How many of the sets packed last are looked through for a run's: a
    // text uses few, and one that uses many keeps a set twice rather than
    // comparing each run with all of them.
    static constexpr size_t kLookedBack = 16;

    std::deque<Run> &m_runs;
    wm_PackedText::Tables &m_tables;
    wm_Attributes m_last_in;
    QString m_last_id;
    bool m_have = false;
    int m_last_kept_id = 0;
    bool m_have_kept = false;
    quint32 m_style = 0;
    quint32 m_id = 0;
};

} // namespace

wm_PackedText::wm_PackedText(wm_AttributedString whole) : m_whole(std::move(whole)) {}

wm_PackedText wm_PackedText::read(qsizetype length, qsizetype piece_chars,
                                  const std::function<wm_AttributedString(wm_Range)> &piece)
{
    wm_PackedText out;
    auto p = std::make_shared<Packed>();
    p->tables = std::make_shared<Tables>();
    Packer packer(p->runs, *p->tables);
    p->text.reserve(length);
    for (qsizetype at = 0; at < length; at += piece_chars) {
        const wm_AttributedString part = piece({at, std::min(piece_chars, length - at)});
        packer.begin_piece(part.string());
        p->text.append(part.string());
        for (const wm_AttributedString::Run &run : part.runs())
            packer.add(run.length, run.attrs);
    }
    // Kept for as long as the step is: no room over.
    p->text.squeeze();
    out.m_packed = std::move(p);
    return out;
}

wm_PackedText wm_PackedText::packed(const wm_AttributedString &text, qsizetype piece_chars)
{
    return read(text.length(), piece_chars, [&text](wm_Range r) { return text.substring(r); });
}

wm_PackedText wm_PackedText::of_storage(const wm_TextStorage &storage, wm_Range range)
{
    wm_PackedText out;
    auto p = std::make_shared<Packed>();
    p->tables = std::make_shared<Tables>();
    Packer packer(p->runs, *p->tables);
    p->text.reserve(std::max<qsizetype>(0, range.length));
    const wm_ParaIdTable &ids = storage.para_ids();
    storage.read_runs(range, [&](QStringView chars, const wm_Attributes &without_id, int id) {
        p->text.append(chars);
        packer.add_kept(chars.size(), without_id, ids, id);
    });
    p->text.squeeze();
    out.m_packed = std::move(p);
    return out;
}

wm_PackedText wm_PackedText::mid(wm_Range range) const
{
    if (!m_packed)
        return wm_PackedText(m_whole.substring(range));
    const Packed &p = *m_packed;
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, p.text.size());
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, p.text.size());
    auto part = std::make_shared<Packed>();
    part->text = p.text.mid(from, to - from);
    part->tables = p.tables;
    qsizetype at = 0;
    for (const Packed::Run &run : p.runs) {
        const qsizetype s = std::max(at, from), e = std::min(at + run.length, to);
        if (e > s)
            part->runs.push_back({quint32(e - s), run.style, run.id});
        at += run.length;
        if (at >= to)
            break;
    }
    wm_PackedText out;
    out.m_packed = std::move(part);
    return out;
}

const QString &wm_PackedText::string() const
{
    return m_packed ? m_packed->text : m_whole.string();
}

wm_Attributes wm_PackedText::first_attributes() const
{
    if (!m_packed)
        return m_whole.runs().empty() ? wm_Attributes() : m_whole.runs().front().attrs;
    if (m_packed->runs.empty())
        return {};
    const Packed::Run &run = m_packed->runs.front();
    const QString id = m_packed->tables->id(run.id);
    const wm_Attributes &style = m_packed->tables->styles[run.style];
    return id.isEmpty() ? style : style.with(WM_ATTR_PARA_ID, id);
}

namespace {

// Reads a packed text's runs forward: the run that holds a position asked
// for at or after the last one asked.
class RunCursor
{
public:
    using Run = wm_PackedText::Packed::Run;
    explicit RunCursor(const std::deque<Run> &runs) : m_runs(runs), m_run(runs.begin()) {}

    const Run &at(qsizetype pos)
    {
        while (m_run != m_runs.end() && m_start + qsizetype(m_run->length) <= pos) {
            m_start += m_run->length;
            ++m_run;
        }
        return *m_run;
    }
    qsizetype start() const { return m_start; }

private:
    const std::deque<Run> &m_runs;
    std::deque<Run>::const_iterator m_run;
    qsizetype m_start = 0;
};

// Unpacks the runs of a packed text into out, [from, to), the attribute
// set of the runs before them remembered: the runs of a paragraph share
// one.
class Unpacker
{
public:
    Unpacker(const wm_PackedText::Packed &packed, const wm_PackedText::Tables &tables)
        : m_runs(packed.runs), m_tables(tables)
    {
    }

    void add(wm_AttributedString &out, qsizetype from, qsizetype to)
    {
        for (qsizetype at = from; at < to;) {
            const wm_PackedText::Packed::Run &run = m_runs.at(at);
            if (run.style != m_style || run.id != m_id) {
                m_style = run.style;
                m_id = run.id;
                const QString id_string = m_tables.id(m_id);
                const wm_Attributes &bare = m_tables.styles[m_style];
                m_attrs = id_string.isEmpty() ? bare : bare.with(WM_ATTR_PARA_ID, id_string);
            }
            const qsizetype end = std::min(to, m_runs.start() + qsizetype(run.length));
            out.add_run(end - at, m_attrs);
            at = end;
        }
    }

private:
    RunCursor m_runs;
    const wm_PackedText::Tables &m_tables;
    quint32 m_style = std::numeric_limits<quint32>::max();
    quint32 m_id = std::numeric_limits<quint32>::max();
    wm_Attributes m_attrs;
};

} // namespace

wm_AttributedString wm_PackedText::unpacked() const
{
    if (!m_packed)
        return m_whole;
    const Packed &p = *m_packed;
    wm_AttributedString out;
    out.reserve(p.text.size(), p.runs.size());
    out.append_text(p.text);
    Unpacker(p, *p.tables).add(out, 0, p.text.size());
    return out;
}

struct wm_PackedText::Parts::State
{
    State(const wm_PackedText &t, qsizetype chars, qsizetype paragraphs, MayPart may)
        : text(t), max_chars(chars), max_paragraphs(paragraphs), may_part(std::move(may))
    {
        if (text.m_packed) {
            unpacker.emplace(*text.m_packed, *text.m_packed->tables);
            looks.emplace(text.m_packed->runs);
        }
    }
    wm_PackedText text; // kept alive with the cursors into it
    qsizetype max_chars, max_paragraphs;
    MayPart may_part;
    std::optional<Unpacker> unpacker;
    std::optional<RunCursor> looks;
    qsizetype from = 0; // where the next part starts
    bool done = false;
};

wm_PackedText::Parts::Parts(const wm_PackedText &text, qsizetype max_chars, qsizetype max_paragraphs,
                            MayPart may_part)
    : m_state(std::make_shared<State>(text, max_chars, max_paragraphs, std::move(may_part)))
{
}

bool wm_PackedText::Parts::at_end() const
{
    return m_state->done;
}

bool wm_PackedText::Parts::next(wm_AttributedString *part)
{
    State &st = *m_state;
    if (st.done)
        return false;
    if (!st.text.m_packed) {
        *part = st.text.m_whole;
        st.done = true;
        return true;
    }
    const Packed &p = *st.text.m_packed;
    const QString &text = p.text;
    const auto take = [&](qsizetype to) {
        wm_AttributedString out;
        out.append_text(QStringView(text).sliced(st.from, to - st.from));
        st.unpacker->add(out, st.from, to);
        *part = std::move(out);
        st.from = to;
    };
    qsizetype paragraphs = 0;
    for (qsizetype i = text.indexOf(u'\n', st.from); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'\n', i + 1)) {
        ++paragraphs;
        if (i + 1 - st.from < st.max_chars && paragraphs < st.max_paragraphs)
            continue;
        const wm_Attributes &before = p.tables->styles[st.looks->at(i).style];
        if (!st.may_part(before, p.tables->styles[st.looks->at(i + 1).style]))
            continue;
        take(i + 1);
        return true;
    }
    take(text.size());
    st.done = true;
    return true;
}

void wm_PackedText::unpack_in_parts(qsizetype max_chars, qsizetype max_paragraphs, const MayPart &may_part,
                                    const std::function<void(wm_AttributedString part)> &take) const
{
    Parts parts(*this, max_chars, max_paragraphs, may_part);
    wm_AttributedString part;
    while (parts.next(&part))
        take(std::move(part));
}
