#include "platform/wm_attributes.h"

#include <QHash>
#include <QHashFunctions>
#include <QReadWriteLock>

#include <algorithm>

namespace {

struct KeyTable
{
    QReadWriteLock lock;
    QHash<QString, quint16> ids;
    QHash<quint16, QString> names;
    quint16 next = WM_ATTR_CUSTOM;

    KeyTable()
    {
        const std::pair<const char *, quint16> fixed[] = {
            {"font", WM_ATTR_FONT},
            {"foreground_color", WM_ATTR_FOREGROUND},
            {"background_color", WM_ATTR_BACKGROUND},
            {"paragraph_style", WM_ATTR_PARAGRAPH_STYLE},
            {"obliqueness", WM_ATTR_OBLIQUENESS},
            {"kern", WM_ATTR_KERN},
            {"baseline_offset", WM_ATTR_BASELINE_OFFSET},
            {"underline", WM_ATTR_UNDERLINE},
            {"underline_color", WM_ATTR_UNDERLINE_COLOR},
            {"strikethrough", WM_ATTR_STRIKETHROUGH},
            {"strikethrough_color", WM_ATTR_STRIKETHROUGH_COLOR},
            {"link", WM_ATTR_LINK},
            {"attachment", WM_ATTR_ATTACHMENT},
            {"cursor", WM_ATTR_CURSOR},
            {"tooltip", WM_ATTR_TOOLTIP},
            {"type", WM_ATTR_TYPE},
            {"para_id", WM_ATTR_PARA_ID},
            {"level", WM_ATTR_LEVEL},
            {"num", WM_ATTR_NUM},
            {"display", WM_ATTR_DISPLAY},
            {"nd", WM_ATTR_ND},
            {"flag", WM_ATTR_FLAG},
        };
        for (const auto &[name, id] : fixed) {
            ids.insert(QString::fromLatin1(name), id);
            names.insert(id, QString::fromLatin1(name));
        }
    }
};

KeyTable &table()
{
    static KeyTable t;
    return t;
}

} // namespace

quint16 wm_attr_key(const QString &name)
{
    auto &t = table();
    {
        QReadLocker r(&t.lock);
        auto it = t.ids.constFind(name);
        if (it != t.ids.constEnd())
            return it.value();
    }
    QWriteLocker w(&t.lock);
    auto it = t.ids.constFind(name);
    if (it != t.ids.constEnd())
        return it.value();
    quint16 id = t.next++;
    t.ids.insert(name, id);
    t.names.insert(id, name);
    return id;
}

QString wm_attr_name(quint16 key)
{
    auto &t = table();
    QReadLocker r(&t.lock);
    return t.names.value(key);
}

namespace {

using Entry = wm_Attributes::Entry;

// Position of key in sorted entries, or of the first greater key. A
// handful of entries: a straight scan beats a binary search.
inline quint32 position(const Entry *items, quint32 n, quint16 key)
{
    quint32 i = 0;
    while (i < n && items[i].first < key)
        ++i;
    return i;
}


// A shared dictionary of at least this many entries gets own entries over
// it on a change instead of being copied.
constexpr quint32 kLayerFrom = 3;

} // namespace

wm_Attributes::Data *wm_Attributes::allocate(quint32 capacity)
{
    void *block = ::operator new(sizeof(Data) + sizeof(Entry) * capacity);
    Data *data = new (block) Data;
    data->ref.storeRelaxed(1);
    data->size = 0;
    data->capacity = capacity;
    data->count = 0;
    data->base = nullptr;
    data->shared = nullptr;
    data->own = reinterpret_cast<Entry *>(data + 1);
    return data;
}

void wm_Attributes::release(Data *data)
{
    // The last holder needs no locked decrement: no one else can take a
    // new reference to a block nobody else holds. (Most dictionaries of a
    // rendered or parsed text are released by their last holder, and the
    // locked instruction was most of the cost of freeing them.)
    if (!data)
        return;
    const int ref = data->ref.loadAcquire();
    if (ref >= kPinned / 2 || (ref != 1 && data->ref.deref()))
        return;
    // Freeing, out of line: most releases (a pinned dictionary, or one
    // that others still hold: every run of a text drops one) then save no
    // registers and set up no frame (profiled: that was half of their cost).
    const auto free_block = [](Data *last) __attribute__((noinline))
    {
        // (A renderer's stamped dictionaries lie over pinned ones: no call.)
        if (last->base && !pinned(last->base))
            release(last->base);
        Shared *shared = last->shared;
        if (!shared || quintptr(shared) & kCutFromRoom) {
            Entry *items = last->items();
            for (quint32 i = 0; i < last->size; ++i)
                items[i].~Entry();
            last->~Data();
            auto *room = reinterpret_cast<QAtomicInt *>(quintptr(shared) & ~kCutFromRoom);
            if (!room)
                ::operator delete(static_cast<void *>(last));
            else if (room->loadAcquire() == 1 || !room->deref())
                ::operator delete(static_cast<void *>(room));
        } else if (shared->live.loadAcquire() == 1 || !shared->live.deref()) {
            // The blocks of a Shared hold its one entry, not entries of their own.
            QAtomicInt *chunk = shared->chunk;
            shared->~Shared();
            if (!chunk)
                ::operator delete(static_cast<void *>(shared));
            else if (chunk->loadAcquire() == 1 || !chunk->deref())
                ::operator delete(static_cast<void *>(chunk));
        }
    };
    free_block(data);
}

namespace {

// The block a thread is cutting the room of its stamped lines from. It
// starts with the count of its holders: the thread, while it cuts from it,
// and each Shared cut from it until that one's last dictionary goes, on
// whichever thread. Small, so that the few dictionaries of a text that
// outlive the rest keep little else alive.
constexpr size_t kStampChunk = 4096;
constexpr size_t kStampHeader = 16; // the count, then room aligned for a Shared

struct StampCutter
{
    QAtomicInt *chunk = nullptr;
    size_t used = 0;
    ~StampCutter() { drop(); }
    void drop()
    {
        if (chunk && !chunk->deref())
            ::operator delete(static_cast<void *>(chunk));
        chunk = nullptr;
    }
};

thread_local StampCutter t_stamp_cutter;

} // namespace

void *wm_Attributes::stamp_room(size_t bytes, QAtomicInt **chunk)
{
    static_assert(alignof(Shared) <= kStampHeader && sizeof(Data) % alignof(Shared) == 0);
    bytes = (bytes + alignof(Shared) - 1) & ~(alignof(Shared) - 1);
    if (bytes > (kStampChunk - kStampHeader) / 4) {
        // A line of many styles: an allocation of its own wastes no room.
        *chunk = nullptr;
        return ::operator new(bytes);
    }
    StampCutter &cutter = t_stamp_cutter;
    if (!cutter.chunk || cutter.used + bytes > kStampChunk) {
        cutter.drop();
        void *block = ::operator new(kStampChunk);
        cutter.chunk = new (block) QAtomicInt(1);
        cutter.used = kStampHeader;
    }
    cutter.chunk->ref();
    *chunk = cutter.chunk;
    void *room = reinterpret_cast<char *>(cutter.chunk) + cutter.used;
    cutter.used += bytes;
    return room;
}

void wm_Attributes::detach(quint32 capacity)
{
    // (A block of a Shared points at an entry it does not own alone.)
    const bool own = d->ref.loadRelaxed() == 1 && !d->shared;
    if (own && d->capacity >= capacity)
        return;
    // Growing an own block doubles it, so set() in a loop stays linear.
    const quint32 room = std::max(capacity, own ? d->capacity * 2 : d->size);
    Data *fresh = allocate(room);
    Entry *from = d->items(), *to = fresh->items();
    for (quint32 i = 0; i < d->size; ++i) {
        if (own)
            new (to + i) Entry(std::move(from[i]));
        else
            new (to + i) Entry(from[i]);
    }
    fresh->size = d->size;
    fresh->count = d->count;
    fresh->base = d->base;
    retain(fresh->base);
    release(d);
    d = fresh;
}

void wm_Attributes::flatten()
{
    if (!d->base) {
        detach(d->size);
        return;
    }
    Data *fresh = allocate(d->count);
    Entry *to = fresh->items();
    quint32 n = 0;
    for (const Entry &e : entries())
        new (to + n++) Entry(e);
    fresh->size = fresh->count = n;
    release(d);
    d = fresh;
}

wm_Attributes::Entries wm_Attributes::entries() const
{
    if (!d)
        return {};
    const Entry *a = d->items(), *a_end = a + d->size;
    const Entry *b = d->base ? d->base->items() : nullptr;
    const Entry *b_end = d->base ? b + d->base->size : nullptr;
    return {const_iterator(a, a_end, b, b_end), const_iterator(a_end, a_end, b_end, b_end), d->count};
}

wm_Attributes::wm_Attributes(std::initializer_list<Entry> init)
{
    if (init.size() == 0)
        return;
    d = allocate(quint32(init.size()));
    for (const auto &[k, v] : init) {
        if (!v.isValid()) {
            remove(k);
            continue;
        }
        // Entries mostly come in key order: look for the place from the end.
        quint32 i = d->size;
        while (i > 0 && d->items()[i - 1].first > k)
            --i;
        if (i > 0 && d->items()[i - 1].first == k)
            d->items()[i - 1].second = v;
        else
            insert_at(i, k, v);
    }
}

wm_Attributes wm_Attributes::from_sorted(Entry *entries, size_t n)
{
    return n == 0 ? wm_Attributes() : moved_into(allocate(quint32(n)), entries, n);
}

wm_Attributes wm_Attributes::from_sorted_cut(Entry *entries, size_t n)
{
    if (n == 0)
        return wm_Attributes();
    QAtomicInt *room = nullptr;
    void *mem = stamp_room(sizeof(Data) + sizeof(Entry) * n, &room);
    Data *data = new (mem) Data;
    data->ref.storeRelaxed(1);
    data->size = 0;
    data->capacity = quint32(n);
    data->count = 0;
    data->base = nullptr;
    // With the field set, set() and detach() read the block as not its
    // holder's alone: they copy it rather than write into the room.
    static_assert(alignof(QAtomicInt) > 1);
    data->shared = room ? reinterpret_cast<Shared *>(quintptr(room) | kCutFromRoom) : nullptr;
    data->own = reinterpret_cast<Entry *>(data + 1);
    return moved_into(data, entries, n);
}

wm_Attributes wm_Attributes::moved_into(Data *data, Entry *entries, size_t n)
{
    wm_Attributes out;
    out.d = data;
    Entry *to = out.d->items();
    for (size_t i = 0; i < n; ++i) {
        Q_ASSERT(entries[i].second.isValid() && (i == 0 || entries[i - 1].first < entries[i].first));
        new (to + i) Entry(entries[i].first, std::move(entries[i].second));
    }
    out.d->size = out.d->count = quint32(n);
    return out;
}

wm_Attributes wm_Attributes::from_sorted_over(const wm_Attributes &base, Entry *entries, size_t n)
{
    // (A layered base would need a flat copy first: the rare case.)
    if (base.is_empty() || base.d->base)
        return base.merged(from_sorted(entries, n));
    wm_Attributes out = from_sorted(entries, n);
    if (n == 0)
        return base;
    quint32 hidden = 0;
    for (size_t i = 0; i < n; ++i)
        hidden += scan(base.d->items(), base.d->size, entries[i].first) ? 1 : 0;
    retain(base.d);
    out.d->base = base.d;
    out.d->count = base.d->size + quint32(n) - hidden;
    return out;
}

void wm_Attributes::insert_at(quint32 i, quint16 key, const QVariant &value)
{
    Entry *items = d->items();
    const quint32 size = d->size;
    // Open a gap at i by moving the tail one place up.
    if (size > i) {
        new (items + size) Entry(std::move(items[size - 1]));
        for (quint32 j = size - 1; j > i; --j)
            items[j] = std::move(items[j - 1]);
        items[i] = Entry(key, value);
    } else {
        new (items + size) Entry(key, value);
    }
    ++d->size;
    ++d->count;
}

wm_Attributes &wm_Attributes::operator=(const wm_Attributes &other) noexcept
{
    retain(other.d);
    release(std::exchange(d, other.d));
    return *this;
}

QVariant wm_Attributes::value(quint16 key) const
{
    const QVariant *v = find(key);
    return v ? *v : QVariant();
}

QString wm_Attributes::string(quint16 key) const
{
    const QVariant *v = find(key);
    if (!v)
        return QString();
    if (v->typeId() == QMetaType::QString)
        return *static_cast<const QString *>(v->constData());
    return v->toString();
}

void wm_Attributes::set(quint16 key, const QVariant &value)
{
    // A dictionary being built key by key in order into room reserved for
    // it (a parser's placeholders): the entry just goes at the end, with no
    // search and no copy-on-write check.
    if (d && d->size < d->capacity && !d->base && (d->size == 0 || d->own[d->size - 1].first < key) &&
        d->ref.loadRelaxed() == 1 && !d->shared && value.isValid()) {
        new (d->own + d->size) Entry(key, value);
        ++d->size;
        ++d->count;
        return;
    }
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (!d)
        d = allocate(2);
    quint32 i = position(d->items(), d->size, key);
    if (i < d->size && d->items()[i].first == key) {
        detach(d->size);
        d->items()[i].second = value;
        return;
    }
    bool in_base = d->base && scan(d->base->items(), d->base->size, key);
    if (!d->base && d->size >= kLayerFrom && d->ref.loadRelaxed() > 1) {
        // Shared and big enough: the change goes over it instead of a copy.
        // The reference this dictionary held now belongs to the new block.
        Data *layer = allocate(2);
        layer->base = d;
        layer->count = d->size;
        d = layer;
        i = 0;
        in_base = false;
    }
    detach(d->size + 1);
    insert_at(i, key, value);
    if (in_base)
        --d->count; // it replaces a shared entry
}

wm_Attributes wm_Attributes::with(quint16 key, const QVariant &value) const
{
    wm_Attributes out;
    const wm_Attributes *self = this;
    with_each(&self, 1, key, value, &out);
    return out;
}

wm_Attributes wm_Attributes::under(quint16 key) const
{
    wm_Attributes out;
    out.d = const_cast<Data *>(static_cast<const Data *>(identity_under(key)));
    retain(out.d);
    return out;
}

template <typename V>
void wm_Attributes::stamp_each(const wm_Attributes *const *from, size_t n, quint16 key, V &&value,
                               wm_Attributes *out, bool small_too, bool key_absent)
{
    // The dictionaries with() would layer over go into one allocation,
    // whose blocks all point at one copy of the new entry.
    const quint32 layer_from = small_too ? 1 : kLayerFrom;
    auto layers = [&](size_t i) {
        const Data *d = from[i]->d;
        if (!d || d->base || d->size < layer_from)
            return false;
        if (key_absent)
            return true;
        // Whether key is absent, looked for from the end: the keys stamped
        // (a para id) sort after nearly every style key, so this mostly
        // stops at once where a scan from the start read every entry
        // (profiled: that was a third of stamping a line).
        const Entry *items = d->items();
        quint32 j = d->size;
        while (j > 0 && items[j - 1].first > key)
            --j;
        return j == 0 || items[j - 1].first != key;
    };
    // (Asked once per dictionary: a line has a handful.)
    constexpr size_t kKnown = 64;
    bool layered[kKnown];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool l = layers(i);
        if (i < kKnown)
            layered[i] = l;
        m += l ? 1 : 0;
    }
    Shared *shared = nullptr;
    char *next = nullptr;
    if (m > 1) {
        QAtomicInt *chunk = nullptr;
        void *mem = stamp_room(sizeof(Shared) + m * sizeof(Data), &chunk);
        shared = new (mem) Shared{QAtomicInt(int(m)), Entry(key, std::forward<V>(value)), chunk};
        next = static_cast<char *>(mem) + sizeof(Shared);
    }
    // (A value handed over went into the Shared.)
    const QVariant &v = shared ? shared->entry.second : value;
    for (size_t i = 0; i < n; ++i) {
        if (!(i < kKnown ? layered[i] : layers(i))) {
            out[i] = *from[i];
            out[i].set(key, v);
            continue;
        }
        Data *base = from[i]->d;
        if (!shared) {
            // The one dictionary layered: a block of its own with the entry.
            wm_Attributes made;
            made.d = allocate(1);
            new (made.d->items()) Entry(key, v);
            made.d->size = 1;
            made.d->count = base->size + 1;
            retain(base);
            made.d->base = base;
            out[i] = std::move(made);
            continue;
        }
        Data *data = new (next) Data;
        next += sizeof(Data);
        data->ref.storeRelaxed(1);
        data->size = 1;
        data->capacity = 0; // nothing may be written into the shared entry
        data->count = base->size + 1;
        retain(base);
        data->base = base;
        data->shared = shared;
        data->own = &shared->entry;
        wm_Attributes made;
        made.d = data;
        out[i] = std::move(made);
    }
}

void wm_Attributes::with_each(const wm_Attributes *const *from, size_t n, quint16 key, const QVariant &value,
                              wm_Attributes *out, bool small_too)
{
    stamp_each(from, n, key, value, out, small_too, false);
}

void wm_Attributes::with_each(const wm_Attributes *const *from, size_t n, quint16 key, QVariant &&value,
                              wm_Attributes *out, bool small_too, bool key_absent)
{
    stamp_each(from, n, key, std::move(value), out, small_too, key_absent);
}

void wm_Attributes::pin()
{
    // At most this much stays pinned in all: past it, hostile text that
    // makes endless new styles cannot grow the process without bound.
    static QAtomicInteger<qint64> budget(qint64(4) << 20);
    if (!d || pinned(d))
        return;
    if (d->shared || (d->base && !pinned(d->base)))
        flatten(); // one block of its own: nothing else to keep alive
    // Entry values are charged as if each took a small allocation of its own.
    const qint64 cost = qint64(sizeof(Data) + d->capacity * (sizeof(Entry) + 32));
    if (budget.fetchAndSubRelaxed(cost) < cost) {
        budget.fetchAndAddRelaxed(cost);
        return;
    }
    d->ref.storeRelease(kPinned);
}

wm_Attributes wm_Attributes::flattened() const
{
    wm_Attributes out = *this;
    if (d && d->base)
        out.flatten();
    return out;
}

void wm_Attributes::reserve(int n)
{
    if (!d)
        d = allocate(quint32(std::max(n, 1)));
    else
        detach(quint32(std::max<qint64>(n - qint64(d->count - d->size), d->size)));
}

void wm_Attributes::remove(quint16 key)
{
    if (!contains(key))
        return;
    flatten();
    const quint32 i = position(d->items(), d->size, key);
    Entry *items = d->items();
    for (quint32 j = i; j + 1 < d->size; ++j)
        items[j] = std::move(items[j + 1]);
    items[d->size - 1].~Entry();
    --d->size;
    --d->count;
}

namespace {

// Walks two sorted entry sequences together; for each key calls
// fn(x, y) with the entry of each side (nullptr where absent).
template <typename X, typename Y, typename F> void walk(X x, X x_end, Y y, Y y_end, F &&fn)
{
    while (x != x_end || y != y_end) {
        if (y == y_end || (x != x_end && x->first < y->first)) {
            fn(&*x, static_cast<const Entry *>(nullptr));
            ++x;
        } else if (x == x_end || y->first < x->first) {
            fn(static_cast<const Entry *>(nullptr), &*y);
            ++y;
        } else {
            fn(&*x, &*y);
            ++x;
            ++y;
        }
    }
}

} // namespace

wm_Attributes wm_Attributes::merged(const wm_Attributes &other) const
{
    if (other.is_empty() || d == other.d)
        return *this;
    if (is_empty())
        return other;
    const Entries mine = entries(), theirs = other.entries();
    // Count first so the result is one exact block.
    quint32 n = 0;
    walk(mine.begin(), mine.end(), theirs.begin(), theirs.end(), [&](const Entry *, const Entry *) { ++n; });
    if (n == other.d->count)
        return other; // other covers every key: it is the result

    // Three forms of the result: a flat copy of all n entries; own entries
    // (mine and other's) over my shared base; or own entries (my keys that
    // other lacks, and other's own) over other's shared base. The one with
    // the fewest own entries wins when it saves copying.
    const Entry *my_own = d->items(), *my_own_end = my_own + d->size;
    Data *my_base = d->base ? d->base : d;
    if (!d->base)
        my_own = my_own_end; // all of mine is the base
    quint32 over_mine = 0;
    walk(my_own, my_own_end, theirs.begin(), theirs.end(), [&](const Entry *, const Entry *) { ++over_mine; });
    const quint32 their_own = other.d->base ? other.d->size : 0;
    const quint32 over_theirs = n - other.d->count + their_own;
    enum { Flat, OverMine, OverTheirs } form = Flat;
    Data *base = nullptr;
    quint32 room = n;
    if (std::min(over_mine, over_theirs) + 2 <= n) {
        // (Both may share one base: the form, not the base, says which.)
        form = over_mine <= over_theirs ? OverMine : OverTheirs;
        base = form == OverMine ? my_base : (other.d->base ? other.d->base : other.d);
        room = std::min(over_mine, over_theirs);
    }

    wm_Attributes out;
    out.d = allocate(room);
    Entry *to = out.d->items();
    quint32 k = 0;
    auto put = [&](const Entry *e) {
        new (to + k) Entry(*e);
        out.d->size = ++k;
    };
    if (form == Flat) {
        walk(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
             [&](const Entry *x, const Entry *y) { put(y ? y : x); });
    } else if (form == OverMine) {
        walk(my_own, my_own_end, theirs.begin(), theirs.end(),
             [&](const Entry *x, const Entry *y) { put(y ? y : x); });
    } else {
        // My entries that other lacks, merged with other's own entries (no
        // key is in both).
        const Entry *their_items = other.d->items();
        const Entry *their_end = other.d->base ? their_items + other.d->size : their_items;
        walk(mine.begin(), mine.end(), theirs.begin(), theirs.end(), [&](const Entry *x, const Entry *y) {
            if (!y) {
                while (their_items != their_end && their_items->first < x->first)
                    put(their_items++);
                put(x);
            }
        });
        while (their_items != their_end)
            put(their_items++);
    }
    out.d->count = n;
    if (base) {
        retain(base);
        out.d->base = base;
    }
    return out;
}

void wm_Attributes::merge(const wm_Attributes &other)
{
    *this = merged(other);
}

size_t wm_Attributes::content_hash() const
{
    size_t h = size_t(count()) * 0x100000001B3ull;
    for (const auto &[key, value] : entries()) {
        const int type = value.typeId();
        h = qHashMulti(h, key, type);
        if (type == QMetaType::QString)
            h = qHash(*static_cast<const QString *>(value.constData()), h);
    }
    return h;
}

bool operator==(const wm_Attributes &a, const wm_Attributes &b)
{
    if (a.d == b.d)
        return true;
    if (a.count() != b.count())
        return false;
    if (a.count() == 0)
        return true;
    const wm_Attributes::Entries x = a.entries(), y = b.entries();
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first)
            return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->second != j->second)
            return false;
    return true;
}
