/*
 * Translates paragraph id strings into entry numbers, which blocks carry as their user state, and
 * back into strings. Writing goes through set() or state_for() to find_or_add(), which packs the
 * id with encode(), tries a few nearby entries and appends a new one if none matches. Reading goes
 * from a block to its document's table through of(), then by the block's number into m_entries,
 * with m_kinds or m_others supplying the text that the 16 bytes do not hold. Numbers are positions
 * in m_entries, so they stay good until compact_if_sparse() rebuilds that vector and rewrites the
 * blocks with it.
 */
#include "format/wm_text_storage_ids.h"

#include <QTextBlock>
#include <QTextDocument>

#include <atomic>
#include <cstring>

namespace {

// Where the two hex digits of each of a GUID's 16 bytes stand in its
// 8-4-4-4-12 text, most significant first.
constexpr int kDigitsAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr qsizetype kGuidLength = 36;
// of() recognises the table by this name alone and then casts, so no other direct child of the
// document may carry it.
constexpr char kObjectName[] = "wm_para_ids";
std::atomic<qint64> g_strings_made{0};

int hex_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    // Upper case only: an id read back must be the very string stored.
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// Passing doc as parent gives the document ownership of the table and puts it among the children
// that of() searches. The blank entry fills slot 0, so real ids are numbered from 1 and kNone
// never names one.
wm_ParaIdTable::wm_ParaIdTable(QTextDocument *doc) : QObject(doc)
{
    setObjectName(QLatin1String(kObjectName));
    m_entries.emplace_back(); // kNone
}

wm_ParaIdTable *wm_ParaIdTable::of(const QTextDocument *doc)
{
    if (!doc)
        return nullptr;
    for (QObject *child : doc->children()) {
        if (child->objectName() == QLatin1String(kObjectName))
            return static_cast<wm_ParaIdTable *>(child);
    }
    return nullptr;
}

wm_ParaIdTable *wm_ParaIdTable::make_for(QTextDocument *doc)
{
    wm_ParaIdTable *table = of(doc);
    return table ? table : new wm_ParaIdTable(doc);
}

QString wm_ParaIdTable::id_of(const QTextBlock &block)
{
    const wm_ParaIdTable *table = block.isValid() ? of(block.document()) : nullptr;
    return table ? table->id(block.userState()) : QString();
}

bool wm_ParaIdTable::parse_guid(const QString &id, std::array<quint8, 16> *guid)
{
    // At least one character must follow the underscore: 37 characters ending in "_" are refused,
    // 38 can pass. This test also makes the fixed-position reads below stay in range.
    if (id.size() <= kGuidLength + 1 || id.at(kGuidLength) != u'_')
        return false;
    const char16_t *s = reinterpret_cast<const char16_t *>(id.constData());
    if (s[8] != u'-' || s[13] != u'-' || s[18] != u'-' || s[23] != u'-')
        return false;
    for (int i = 0; i < 16; ++i) {
        // Each byte is two digits, high half first: "A3" gives 10 and 3, stored as 10 * 16 + 3 =
        // 163. A lower-case digit gives -1, so such an id is kept as a string.
        const int hi = hex_value(s[kDigitsAt[i]]), lo = hex_value(s[kDigitsAt[i] + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*guid)[size_t(i)] = quint8(hi << 4 | lo);
    }
    return true;
}

bool wm_ParaIdTable::encode_known(const QString &id, Entry *out) const
{
    if (!parse_guid(id, &out->guid))
        return false;
    const QStringView kind = QStringView(id).mid(kGuidLength + 1);
    for (qsizetype k = 0; k < m_kinds.size(); ++k) {
        if (m_kinds.at(k) == kind) {
            out->kind = quint16(k);
            return true;
        }
    }
    return false;
}

bool wm_ParaIdTable::encode(const QString &id, Entry *out)
{
    if (encode_known(id, out))
        return true;
    // Kind numbers run from 0 to 0xFFFE, as 0xFFFF is kOther. Once they are used up, an id of a
    // new kind is refused here and find_or_add() stores it whole.
    if (!parse_guid(id, &out->guid) || m_kinds.size() >= kOther)
        return false;
    out->kind = quint16(m_kinds.size());
    m_kinds << id.mid(kGuidLength + 1);
    return true;
}

// Meaningful for compact entries. Two kOther entries hold indexes into m_others rather than id
// bytes, so callers compare those by string.
bool wm_ParaIdTable::same(const Entry &a, const Entry &b)
{
    return a.kind == b.kind && a.guid == b.guid;
}

QString wm_ParaIdTable::id(int state) const
{
    if (state <= kNone || size_t(state) >= m_entries.size())
        return QString();
    const Entry &e = m_entries[size_t(state)];
    if (e.kind == kOther) {
        quint32 other;
        // The first four GUID bytes serve as an index here; memcpy reads them without relying on
        // the array's alignment.
        std::memcpy(&other, e.guid.data(), sizeof other);
        return m_others[other];
    }
    g_strings_made.fetch_add(1, std::memory_order_relaxed);
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const QString &kind = m_kinds.at(e.kind);
    // Leaving the string unfilled is fine because every position is written below: 32 digits, four
    // hyphens, the underscore and the kind.
    QString out(kGuidLength + 1 + kind.size(), Qt::Uninitialized);
    char16_t *s = reinterpret_cast<char16_t *>(out.data());
    for (int i = 0; i < 16; ++i) {
        s[kDigitsAt[i]] = kDigits[e.guid[size_t(i)] >> 4];
        s[kDigitsAt[i] + 1] = kDigits[e.guid[size_t(i)] & 0xF];
    }
    s[8] = s[13] = s[18] = s[23] = u'-';
    s[kGuidLength] = u'_';
    std::memcpy(s + kGuidLength + 1, kind.constData(), size_t(kind.size()) * sizeof(char16_t));
    return out;
}

// Appends without looking for an equal entry, so copying one state twice gives two numbers for the
// same id.
int wm_ParaIdTable::copy_entry(const wm_ParaIdTable &from, int state)
{
    if (state <= kNone || size_t(state) >= from.m_entries.size())
        return kNone;
    Entry e = from.m_entries[size_t(state)];
    if (e.kind == kOther) {
        quint32 other;
        std::memcpy(&other, e.guid.data(), sizeof other);
        const quint32 mine = quint32(m_others.size());
        m_others.push_back(from.m_others[other]);
        std::memcpy(e.guid.data(), &mine, sizeof mine);
    } else {
        // Each table numbers kinds in the order it met them, so the number must be translated
        // through the kind's text: kind 0 in from may be kind 3 here.
        const QString &kind = from.m_kinds.at(e.kind);
        qsizetype k = m_kinds.indexOf(kind);
        if (k < 0) {
            if (m_kinds.size() >= kOther)
                return state_for(from.id(state));
            k = m_kinds.size();
            m_kinds << kind;
        }
        e.kind = quint16(k);
    }
    m_entries.push_back(e);
    return int(m_entries.size() - 1);
}

bool wm_ParaIdTable::holds(int state, const QString &id) const
{
    if (state <= kNone || size_t(state) >= m_entries.size())
        return id.isEmpty();
    if (id.isEmpty())
        return false;
    const Entry &e = m_entries[size_t(state)];
    if (e.kind == kOther) {
        quint32 other;
        std::memcpy(&other, e.guid.data(), sizeof other);
        return m_others[other] == id;
    }
    // A kind this table has not learned cannot belong to a compact entry, so a failed
    // encode_known() already means the ids differ.
    Entry probe;
    return encode_known(id, &probe) && same(probe, e);
}

char16_t wm_ParaIdTable::id_char(const Entry &e, const QString &kind, qsizetype at)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    if (at > kGuidLength)
        return kind.at(at - kGuidLength - 1).unicode();
    if (at == kGuidLength)
        return u'_';
    // For example, position 9 is kDigitsAt[4], the high digit of byte 4, and position 10 its low
    // digit. Positions 8, 13, 18 and 23 match nothing and fall through to the hyphen.
    for (int i = 0; i < 16; ++i) {
        if (kDigitsAt[i] == at)
            return kDigits[e.guid[size_t(i)] >> 4];
        if (kDigitsAt[i] + 1 == at)
            return kDigits[e.guid[size_t(i)] & 0xF];
    }
    return u'-';
}

bool wm_ParaIdTable::holds(const QTextBlock &block, const QString &id)
{
    const wm_ParaIdTable *table = block.isValid() ? of(block.document()) : nullptr;
    return table ? table->holds(block.userState(), id) : id.isEmpty();
}

bool wm_ParaIdTable::ends_with(int state, QLatin1StringView kind) const
{
    if (state <= kNone || size_t(state) >= m_entries.size())
        return kind.isEmpty();
    const Entry &e = m_entries[size_t(state)];
    if (e.kind != kOther) {
        // Read back to front, as id() writes it: the kind, "_", the GUID.
        const QString &own = m_kinds.at(e.kind);
        const qsizetype total = kGuidLength + 1 + own.size();
        if (kind.size() > total)
            return false;
        for (qsizetype j = 0; j < kind.size(); ++j) {
            // Aligns the suffix with the end of the id: with a 4-character kind the total is 41,
            // so a 5-character suffix starts at 36, the underscore.
            const qsizetype at = total - kind.size() + j;
            if (kind.at(j).unicode() != id_char(e, own, at))
                return false;
        }
        return true;
    }
    quint32 other;
    std::memcpy(&other, e.guid.data(), sizeof other);
    return m_others[other].endsWith(kind);
}

qint64 wm_ParaIdTable::strings_made()
{
    return g_strings_made.load(std::memory_order_relaxed);
}

int wm_ParaIdTable::state_for(const QString &id, int near, int also_near)
{
    return find_or_add(id, {near, also_near});
}

int wm_ParaIdTable::find_or_add(const QString &id, std::initializer_list<int> near)
{
    if (id.isEmpty())
        return kNone;
    // The id is read once: a long paste gives each of its paragraphs one.
    Entry e;
    const bool compact = encode(id, &e);
    const auto names_id = [&](int state) {
        if (state <= kNone || size_t(state) >= m_entries.size())
            return false;
        const Entry &held = m_entries[size_t(state)];
        if (compact)
            return same(held, e);
        if (held.kind != kOther)
            return false;
        quint32 other;
        std::memcpy(&other, held.guid.data(), sizeof other);
        return m_others[other] == id;
    };
    // Just the given states are tried, not the whole table, so one id may have several entries.
    // Different numbers therefore do not prove different ids; holds() does the real comparison.
    for (const int state : near) {
        if (names_id(state))
            return state;
    }
    if (!compact) {
        e.kind = kOther;
        const quint32 other = quint32(m_others.size());
        std::memcpy(e.guid.data(), &other, sizeof other);
        m_others.push_back(id);
    }
    m_entries.push_back(e);
    return int(m_entries.size() - 1);
}

bool wm_ParaIdTable::set(QTextBlock &block, const QString &id)
{
    const int current = block.userState();
    if (id.isEmpty()) {
        block.setUserState(kNone);
        return current > kNone && size_t(current) < m_entries.size();
    }
    const QTextBlock before = block.previous();
    // The block's own number comes first, so setting the id it already has returns that number and
    // reports no change.
    const int state = find_or_add(id, {current, before.isValid() ? before.userState() : kNotSet});
    if (state == current)
        return false;
    block.setUserState(state);
    return true;
}

void wm_ParaIdTable::compact_if_sparse(QTextDocument *doc)
{
    const size_t blocks = size_t(doc->blockCount());
    // With 100 blocks, up to 1224 entries are left alone. The constant spares small documents
    // frequent rebuilding.
    if (m_entries.size() <= 2 * blocks + 1024)
        return;
    std::vector<int> renumbered(m_entries.size(), kNotSet);
    std::vector<Entry> kept(1);
    std::vector<QString> others;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const int state = b.userState();
        if (state <= kNone || size_t(state) >= m_entries.size())
            continue;
        int &to = renumbered[size_t(state)];
        // The first block to name an entry moves it, and later ones reuse the new number, so
        // sharing survives: states 7, 7, 3 become 1, 1, 2.
        if (to == kNotSet) {
            Entry e = m_entries[size_t(state)];
            if (e.kind == kOther) {
                quint32 other;
                std::memcpy(&other, e.guid.data(), sizeof other);
                const quint32 now = quint32(others.size());
                others.push_back(m_others[other]);
                std::memcpy(e.guid.data(), &now, sizeof now);
            }
            to = int(kept.size());
            kept.push_back(e);
        }
        b.setUserState(to);
    }
    // Replaced after the walk, which still reads the old vectors. m_kinds is left as it is, so the
    // kind numbers in the kept entries remain valid.
    m_entries = std::move(kept);
    m_others = std::move(others);
}
