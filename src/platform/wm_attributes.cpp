#include "platform/wm_attributes.h"

#include <QHash>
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

wm_Attributes::Data *wm_Attributes::allocate(quint32 capacity)
{
    void *block = ::operator new(sizeof(Data) + sizeof(Entry) * capacity);
    Data *data = new (block) Data;
    data->ref.storeRelaxed(1);
    data->size = 0;
    data->capacity = capacity;
    return data;
}

void wm_Attributes::release(Data *data)
{
    if (!data || data->ref.deref())
        return;
    Entry *items = data->items();
    for (quint32 i = 0; i < data->size; ++i)
        items[i].~Entry();
    data->~Data();
    ::operator delete(static_cast<void *>(data));
}

void wm_Attributes::detach(quint32 capacity)
{
    if (d && d->ref.loadRelaxed() == 1 && d->capacity >= capacity)
        return;
    const quint32 size = d ? d->size : 0;
    Data *fresh = allocate(std::max(capacity, size));
    if (d) {
        const bool own = d->ref.loadRelaxed() == 1;
        Entry *from = d->items(), *to = fresh->items();
        for (quint32 i = 0; i < size; ++i) {
            if (own)
                new (to + i) Entry(std::move(from[i]));
            else
                new (to + i) Entry(from[i]);
        }
        fresh->size = size;
    }
    release(d);
    d = fresh;
}

wm_Attributes::wm_Attributes(std::initializer_list<Entry> init)
{
    if (init.size() == 0)
        return;
    d = allocate(quint32(init.size()));
    for (const auto &[k, v] : init)
        set(k, v);
}

wm_Attributes &wm_Attributes::operator=(const wm_Attributes &other) noexcept
{
    if (other.d)
        other.d->ref.ref();
    release(std::exchange(d, other.d));
    return *this;
}

qsizetype wm_Attributes::lower_bound(quint16 key) const
{
    // A handful of entries: a straight scan beats a binary search.
    const Entry *items = d->items();
    qsizetype i = 0;
    const qsizetype n = d->size;
    while (i < n && items[i].first < key)
        ++i;
    return i;
}

const QVariant *wm_Attributes::find(quint16 key) const
{
    if (!d)
        return nullptr;
    const qsizetype i = lower_bound(key);
    return i < qsizetype(d->size) && d->items()[i].first == key ? &d->items()[i].second : nullptr;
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
    if (!value.isValid()) {
        remove(key);
        return;
    }
    qsizetype i = d ? lower_bound(key) : 0;
    if (d && i < qsizetype(d->size) && d->items()[i].first == key) {
        detach(d->size);
        d->items()[i].second = value;
        return;
    }
    const quint32 size = d ? d->size : 0;
    detach(size + 1);
    Entry *items = d->items();
    // Open a gap at i by moving the tail one place up.
    if (qsizetype(size) > i) {
        new (items + size) Entry(std::move(items[size - 1]));
        for (qsizetype j = qsizetype(size) - 1; j > i; --j)
            items[j] = std::move(items[j - 1]);
        items[i] = Entry(key, value);
    } else {
        new (items + size) Entry(key, value);
    }
    ++d->size;
}

void wm_Attributes::remove(quint16 key)
{
    if (!contains(key))
        return;
    detach(d->size);
    const qsizetype i = lower_bound(key);
    Entry *items = d->items();
    for (qsizetype j = i; j + 1 < qsizetype(d->size); ++j)
        items[j] = std::move(items[j + 1]);
    items[d->size - 1].~Entry();
    --d->size;
}

wm_Attributes wm_Attributes::merged(const wm_Attributes &other) const
{
    if (other.is_empty() || d == other.d)
        return *this;
    if (is_empty())
        return other;
    const Entry *a = d->items(), *b = other.d->items();
    const quint32 na = d->size, nb = other.d->size;
    // Count first so the result is one exact block.
    quint32 n = 0;
    for (quint32 i = 0, j = 0; i < na || j < nb; ++n) {
        if (j == nb || (i < na && a[i].first < b[j].first))
            ++i;
        else if (i == na || b[j].first < a[i].first)
            ++j;
        else
            ++i, ++j;
    }
    if (n == nb)
        return other; // other covers every key: it is the result
    wm_Attributes out;
    out.d = allocate(n);
    Entry *to = out.d->items();
    quint32 k = 0;
    for (quint32 i = 0, j = 0; i < na || j < nb; ++k) {
        if (j == nb || (i < na && a[i].first < b[j].first))
            new (to + k) Entry(a[i++]);
        else if (i == na || b[j].first < a[i].first)
            new (to + k) Entry(b[j++]);
        else
            new (to + k) Entry(b[j++]), ++i;
        out.d->size = k + 1;
    }
    return out;
}

void wm_Attributes::merge(const wm_Attributes &other)
{
    *this = merged(other);
}

bool operator==(const wm_Attributes &a, const wm_Attributes &b)
{
    if (a.d == b.d)
        return true;
    const quint32 n = a.d ? a.d->size : 0;
    if (n != (b.d ? b.d->size : 0))
        return false;
    if (n == 0)
        return true;
    const wm_Attributes::Entry *x = a.d->items(), *y = b.d->items();
    for (quint32 i = 0; i < n; ++i)
        if (x[i].first != y[i].first)
            return false;
    for (quint32 i = 0; i < n; ++i)
        if (x[i].second != y[i].second)
            return false;
    return true;
}
