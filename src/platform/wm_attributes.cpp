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

wm_Attributes::wm_Attributes() : d(new Data) {}

wm_Attributes::wm_Attributes(std::initializer_list<std::pair<quint16, QVariant>> init) : d(new Data)
{
    for (const auto &[k, v] : init)
        set(k, v);
}

bool wm_Attributes::is_empty() const { return d->items.empty(); }
int wm_Attributes::count() const { return int(d->items.size()); }

static auto find_key(const std::vector<std::pair<quint16, QVariant>> &items, quint16 key)
{
    return std::lower_bound(items.begin(), items.end(), key,
                            [](const auto &e, quint16 k) { return e.first < k; });
}

bool wm_Attributes::contains(quint16 key) const
{
    auto it = find_key(d->items, key);
    return it != d->items.end() && it->first == key;
}

QVariant wm_Attributes::value(quint16 key) const
{
    auto it = find_key(d->items, key);
    return (it != d->items.end() && it->first == key) ? it->second : QVariant();
}

void wm_Attributes::set(quint16 key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    auto &items = d->items; // detaches
    auto it = std::lower_bound(items.begin(), items.end(), key,
                               [](const auto &e, quint16 k) { return e.first < k; });
    if (it != items.end() && it->first == key)
        it->second = value;
    else
        items.insert(it, {key, value});
}

void wm_Attributes::remove(quint16 key)
{
    if (!contains(key))
        return;
    auto &items = d->items;
    auto it = std::lower_bound(items.begin(), items.end(), key,
                               [](const auto &e, quint16 k) { return e.first < k; });
    items.erase(it);
}

void wm_Attributes::merge(const wm_Attributes &other)
{
    if (other.is_empty())
        return;
    if (is_empty()) {
        d = other.d;
        return;
    }
    for (const auto &[k, v] : other.d->items)
        set(k, v);
}

const std::vector<std::pair<quint16, QVariant>> &wm_Attributes::entries() const { return d->items; }

bool operator==(const wm_Attributes &a, const wm_Attributes &b)
{
    if (a.d == b.d)
        return true;
    return a.d->items == b.d->items;
}
