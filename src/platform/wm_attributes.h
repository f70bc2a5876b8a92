#pragma once

#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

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
// implicitly shared so copying it per run costs one reference count.
class wm_Attributes
{
public:
    wm_Attributes();
    wm_Attributes(std::initializer_list<std::pair<quint16, QVariant>> init);

    bool is_empty() const;
    int count() const;
    bool contains(quint16 key) const;
    QVariant value(quint16 key) const;
    QString string(quint16 key) const { return value(key).toString(); }
    void set(quint16 key, const QVariant &value);
    void remove(quint16 key);
    // Adds every entry of other, replacing entries of the same key.
    void merge(const wm_Attributes &other);

    // Name-based access for the program's loosely named attributes.
    QVariant value(const QString &name) const { return value(wm_attr_key(name)); }
    void set(const QString &name, const QVariant &v) { set(wm_attr_key(name), v); }

    const std::vector<std::pair<quint16, QVariant>> &entries() const;

    friend bool operator==(const wm_Attributes &a, const wm_Attributes &b);
    friend bool operator!=(const wm_Attributes &a, const wm_Attributes &b) { return !(a == b); }

private:
    struct Data : QSharedData
    {
        std::vector<std::pair<quint16, QVariant>> items; // sorted by key
    };
    QSharedDataPointer<Data> d;
};
