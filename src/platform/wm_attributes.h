#pragma once

#include <QAtomicInt>
#include <QString>
#include <QVariant>

#include <iterator>
#include <utility>

// Attribute names of displayed text. The platform-level ones (font, colours,
// paragraph style, …) and the program's own ("type", "para_id", …) are fixed
// ids so that a lookup is an integer compare; any other name is interned once
// by wm_attr_key() and gets an id above Custom.
enum wm_AttrKey : quint16 {
    WM_ATTR_FONT = 1,          // QFont
    WM_ATTR_FOREGROUND,        // QColor
    WM_ATTR_BACKGROUND,        // QColor
    WM_ATTR_PARAGRAPH_STYLE,   // wm_ParagraphStyle
    WM_ATTR_OBLIQUENESS,       // double (shear of italic text that has no italic face)
    WM_ATTR_KERN,              // double
    WM_ATTR_BASELINE_OFFSET,   // double
    WM_ATTR_UNDERLINE,         // int (0 none, 1 single)
    WM_ATTR_UNDERLINE_COLOR,   // QColor
    WM_ATTR_STRIKETHROUGH,     // int
    WM_ATTR_STRIKETHROUGH_COLOR, // QColor
    WM_ATTR_LINK,              // QString
    WM_ATTR_ATTACHMENT,        // the inline object standing at a U+FFFC
    WM_ATTR_CURSOR,            // int (Qt::CursorShape)
    WM_ATTR_TOOLTIP,           // QString
    // the program's own displayed-text attributes
    WM_ATTR_TYPE,              // QString: "normal", "bold", "heading", …
    WM_ATTR_PARA_ID,           // QString: GUID + "_" + paragraph kind
    WM_ATTR_LEVEL,             // QString or int, as the writer sets it
    WM_ATTR_NUM,
    WM_ATTR_DISPLAY,           // "hidden" for hidden syntax
    WM_ATTR_ND,                // "1": provisional ("not determined") text
    WM_ATTR_FLAG,              // markup token characters
    WM_ATTR_CUSTOM = 1000      // first interned id
};

// Returns the id for an attribute name: the fixed id for the names above
// ("type", "para_id", "level", "num", "display", "nd", "flag", "font", …),
// otherwise an interned id, the same for the same name in every thread.
quint16 wm_attr_key(const QString &name);
QString wm_attr_name(quint16 key);

// An attribute dictionary: a small sorted map from attribute id to value,
// implicitly shared so copying it per run costs one reference count. The
// entries live in one block with the reference count (the empty dictionary
// holds none). A dictionary made from a shared one by a few changes (a style
// plus a paragraph's id) keeps just those entries over the shared one
// instead of a copy of all of them: one small allocation and no value
// copies, which is what a renderer making such dictionaries per line needs.
class wm_Attributes
{
    struct Data;

public:
    using Entry = std::pair<quint16, QVariant>;

    // The entries in key order (own entries over the shared ones).
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry *;
        using reference = const Entry &;

        const_iterator() = default;
        const_iterator(const Entry *a, const Entry *a_end, const Entry *b, const Entry *b_end)
            : m_a(a), m_a_end(a_end), m_b(b), m_b_end(b_end)
        {
        }
        reference operator*() const { return own_first() ? *m_a : *m_b; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (m_b == m_b_end || (m_a != m_a_end && m_a->first < m_b->first)) {
                ++m_a;
            } else if (m_a == m_a_end || m_b->first < m_a->first) {
                ++m_b;
            } else { // an own entry replacing a shared one
                ++m_a;
                ++m_b;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator &x, const const_iterator &y)
        {
            return x.m_a == y.m_a && x.m_b == y.m_b;
        }
        friend bool operator!=(const const_iterator &x, const const_iterator &y) { return !(x == y); }

        // Without shared entries under the own ones, the i-th entry is at hand.
        bool flat() const { return m_b == m_b_end; }
        const Entry &own_at(size_t i) const { return m_a[i]; }

    private:
        bool own_first() const { return m_b == m_b_end || (m_a != m_a_end && m_a->first <= m_b->first); }
        const Entry *m_a = nullptr, *m_a_end = nullptr, *m_b = nullptr, *m_b_end = nullptr;
    };

    struct Entries
    {
        const_iterator first, last;
        size_t n;
        const_iterator begin() const { return first; }
        const_iterator end() const { return last; }
        size_t size() const { return n; }
        bool empty() const { return n == 0; }
        // The i-th entry in key order (a walk when the dictionary holds
        // changes over a shared one; dictionaries are small).
        const Entry &operator[](size_t i) const
        {
            if (first.flat())
                return first.own_at(i);
            const_iterator it = first;
            while (i-- > 0)
                ++it;
            return *it;
        }
    };

    wm_Attributes() noexcept = default;
    wm_Attributes(std::initializer_list<Entry> init);
    // The n entries at entries, in strictly increasing key order and each
    // valid, moved into one exact block: no value is copied, as a writer
    // making a dictionary of its own per object (an inline object's, a
    // placeholder's) needs.
    static wm_Attributes from_sorted(Entry *entries, size_t n);
    // The same, the block cut from the room the calling thread stamps
    // lines in (see with_each) instead of an allocation of its own: for a
    // writer making a small dictionary per inline object, thousands of them
    // in a text, each of which cost an allocation and its freeing. Such a
    // block goes on any thread, like a stamped one; the room goes with the
    // last block cut from it.
    static wm_Attributes from_sorted_cut(Entry *entries, size_t n);
    // The same n entries over base (base's entries of the same keys
    // hidden), in one block that shares base's: a writer making many
    // dictionaries that differ from one shared one in a few values.
    static wm_Attributes from_sorted_over(const wm_Attributes &base, Entry *entries, size_t n);
    wm_Attributes(const wm_Attributes &other) noexcept : d(other.d) { retain(d); }
    wm_Attributes(wm_Attributes &&other) noexcept : d(std::exchange(other.d, nullptr)) {}
    wm_Attributes &operator=(const wm_Attributes &other) noexcept;
    wm_Attributes &operator=(wm_Attributes &&other) noexcept
    {
        std::swap(d, other.d);
        return *this;
    }
    // (The checks inline: most dictionaries dropped are moved-from ones or
    // pinned, and a call per each was a good part of a render's cost.)
    Q_ALWAYS_INLINE ~wm_Attributes()
    {
        if (d && !pinned(d))
            release(d);
    }

    bool is_empty() const { return !d || d->count == 0; }
    int count() const { return d ? int(d->count) : 0; }
    bool contains(quint16 key) const { return find(key) != nullptr; }
    QVariant value(quint16 key) const;
    // The value of key inside the dictionary, nullptr when absent: no copy.
    // (Inline: a writer asks it once per run.)
    const QVariant *find(quint16 key) const
    {
        if (!d)
            return nullptr;
        if (const QVariant *v = scan(d->own, d->size, key))
            return v;
        return d->base ? scan(d->base->own, d->base->size, key) : nullptr;
    }
    QString string(quint16 key) const;
    void set(quint16 key, const QVariant &value);
    void remove(quint16 key);
    // Room for n entries of a dictionary about to be built by set() calls.
    void reserve(int n);
    // Adds every entry of other, replacing entries of the same key.
    void merge(const wm_Attributes &other);
    // This dictionary with other's entries over it (merge() without a copy
    // of this first).
    wm_Attributes merged(const wm_Attributes &other) const;
    // A copy with key set to value (which must be valid). Over a dictionary
    // of a few entries that holds no entry of key, this is one block of just
    // the new entry, sharing the rest: what stamping one value (a paragraph's
    // id) on many shared dictionaries needs.
    wm_Attributes with(quint16 key, const QVariant &value) const;
    // The same entries in one block of their own (no shared layer under
    // them): a dictionary that many others will be made from by with().
    wm_Attributes flattened() const;
    // Keeps this dictionary's entries for the rest of the process, so that
    // copying and dropping it no longer touch an atomic reference count:
    // for the few long-lived dictionaries (a renderer's styles, a parser's
    // run kinds) that every run of every text refers to. Pinned entries are
    // never freed, so only a bounded amount is pinned in all; past that
    // this does nothing and the dictionary is counted as before. Safe from
    // any thread, while others hold copies.
    void pin();
    bool is_pinned() const { return d && pinned(d); }
    // out[i] = from[i]->with(key, value) for i < n, the new entries over
    // shared dictionaries all in one allocation (freed when the last of
    // them goes): stamping one value on several dictionaries at once, as a
    // renderer does with a line's para id, then costs one allocation.
    // With small_too, dictionaries of fewer entries than a layer usually
    // needs are layered as well: for callers that make such stamped copies
    // in bulk and mostly read them once.
    static void with_each(const wm_Attributes *const *from, size_t n, quint16 key, const QVariant &value,
                          wm_Attributes *out, bool small_too = false);
    // The same, taking value over where it is stored once for them all
    // (no copy of it, and none left to drop). With key_absent the caller
    // vouches that no dictionary of from holds key (a renderer whose
    // styles never name a para id), which is then not looked for.
    static void with_each(const wm_Attributes *const *from, size_t n, quint16 key, QVariant &&value,
                          wm_Attributes *out, bool small_too = false, bool key_absent = false);

    // Name-based access for the program's loosely named attributes.
    QVariant value(const QString &name) const { return value(wm_attr_key(name)); }
    void set(const QString &name, const QVariant &v) { set(wm_attr_key(name), v); }

    // The entries sorted by key, for a range-for.
    Entries entries() const;

    // Whether both hold the very same shared entries (equal without
    // comparing values).
    bool shares_with(const wm_Attributes &other) const { return d == other.d; }
    // An id of the shared entries: equal ids mean equal dictionaries, as
    // long as a dictionary of that id is alive (a cache keyed by it must
    // keep one).
    const void *identity() const { return d; }
    // The dictionary this one adds key over when key is its only own entry
    // (what with() and with_each() make), else this one; the identity of
    // that. Every run of a line carries its own copy of a few shared
    // dictionaries with the line's id on top: a cache of what a dictionary
    // says apart from key is keyed by the shared one, met all through a
    // text, instead of by each line's copy.
    wm_Attributes under(quint16 key) const;
    const void *identity_under(quint16 key) const
    {
        return d && d->base && d->size == 1 && d->own[0].first == key ? static_cast<const void *>(d->base)
                                                                        : static_cast<const void *>(d);
    }

    // A hash of the contents (keys, value types and text values) for
    // tables of distinct dictionaries: equal dictionaries hash alike;
    // dictionaries that differ only in non-text values may collide, so
    // equal hashes are compared in full.
    size_t content_hash() const;

    friend bool operator==(const wm_Attributes &a, const wm_Attributes &b);
    friend bool operator!=(const wm_Attributes &a, const wm_Attributes &b) { return !(a == b); }

private:
    // One allocation holding the blocks of several dictionaries that each
    // add the same one entry over a different base (see with_each): the
    // entry is held here once and the blocks point at it.
    struct alignas(Entry) Shared
    {
        QAtomicInt live; // blocks not yet released
        Entry entry;
        // The holders' count of the larger block this one was cut from
        // (see stamp_room), or nullptr when it is an allocation of its own.
        QAtomicInt *chunk;
    };
    // Room for a Shared of m blocks: cut from a block the calling thread
    // shares out among the lines it stamps, so that a line costs no
    // allocation of its own; *chunk is then set to the count to drop.
    static void *stamp_room(size_t bytes, QAtomicInt **chunk);
    template <typename V>
    static void stamp_each(const wm_Attributes *const *from, size_t n, quint16 key, V &&value, wm_Attributes *out,
                           bool small_too, bool key_absent);
    struct alignas(Entry) Data
    {
        QAtomicInt ref;   // holders; kPinned and above: never freed, not counted
        quint32 size;     // own entries
        quint32 capacity; // room for own entries (0 for the blocks of a Shared)
        quint32 count;    // own entries and the shared ones they leave visible
        Data *base;       // the shared dictionary under the own entries (never layered itself), or nullptr
        Shared *shared;   // the allocation this block is part of, or nullptr for one of its own
        Entry *own;       // the own entries: after this header, or the Shared's one entry
        Entry *items() { return own; }
        const Entry *items() const { return own; }
    };
    // A pinned block's count starts here. Holders still add and drop
    // references made before it was pinned, so anything from half of it up
    // counts as pinned.
    static constexpr int kPinned = 1 << 30;
    static bool pinned(const Data *data) { return data->ref.loadRelaxed() >= kPinned / 2; }
    static void retain(Data *data)
    {
        if (data && !pinned(data))
            data->ref.ref();
    }
    // The value of key among n entries sorted by key (a handful: a
    // straight scan beats a binary search).
    static const QVariant *scan(const Entry *items, quint32 n, quint16 key)
    {
        quint32 i = 0;
        while (i < n && items[i].first < key)
            ++i;
        return i < n && items[i].first == key ? &items[i].second : nullptr;
    }
    static Data *allocate(quint32 capacity);
    // A block with entries of its own cut from a stamp room notes the
    // room's count in its shared field, with this bit set (a Shared is
    // never at an odd address).
    static constexpr quintptr kCutFromRoom = 1;
    static wm_Attributes moved_into(Data *data, Entry *entries, size_t n);
    static void release(Data *data);
    // Makes d unshared (keeping its shared base) with room for capacity own entries.
    void detach(quint32 capacity);
    // Makes d unshared and without a base.
    void flatten();
    // Puts a new entry at position i of d's own entries (d unshared, with room).
    void insert_at(quint32 i, quint16 key, const QVariant &value);

    Data *d = nullptr;
};
