#include "format/wm_markdown_export_doc.h"

#include "format/wm_sorted_entries.h"

#include <algorithm>
#include <array>
#include <new>
#include <tuple>

// room: entries the caller will add, so they cost no reallocation. The
// names are literals: a value costs no string allocation.
static wm_Attributes fmt(const QString &format, const QVariant &para_id, int room = 0)
{
    wm_Attributes a;
    a.reserve(2 + room);
    a.set(WM_DOC_FORMAT, format);
    a.set(WM_ATTR_PARA_ID, para_id);
    return a;
}

wm_MarkdownExportDoc::wm_MarkdownExportDoc() = default;

void wm_MarkdownExportDoc::_begin_para(QStringView)
{
    m_para_id_value.setValue(next_para_id()); // moved into the value in place
}

QString wm_MarkdownExportDoc::next_para_id()
{
    constexpr qsizetype kSlot = wm_ParaGuidSource::kLength + 1;
    if (m_ids_left == 0) {
        m_id_block = QString(kIdsPerBlock * kSlot, Qt::Uninitialized);
        char16_t *const ids = reinterpret_cast<char16_t *>(m_id_block.data());
        for (qsizetype i = 0; i < kIdsPerBlock; ++i) {
            m_guids.next_into(ids + i * kSlot);
            ids[i * kSlot + wm_ParaGuidSource::kLength] = 0;
        }
        m_ids_left = kIdsPerBlock;
    }
    // A view of the block that holds a reference to it. Read through the
    // block's pointer, not data(): that would copy the block once an id
    // shares it. Whichever id outlives the others may write into the
    // block, but only once no other id refers to it.
    QString::DataPointer &block = m_id_block.data_ptr();
    block.d_ptr()->ref();
    char16_t *const id = block.data() + (kIdsPerBlock - m_ids_left) * kSlot;
    --m_ids_left;
    return QString(QString::DataPointer(block.d_ptr(), id, wm_ParaGuidSource::kLength));
}

const wm_Attributes &wm_MarkdownExportDoc::inline_attr(InlineKind kind)
{
    static const auto kinds = [] {
        std::array<wm_Attributes, InlineKinds> k = {
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("url")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("code")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("bold")}, {WM_DOC_IN_BOLD, QStringLiteral("1")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("italic")}, {WM_DOC_IN_ITALIC, QStringLiteral("1")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("comment")}, {WM_DOC_COMMENT, QStringLiteral("1")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("delete")}, {WM_DOC_DELETE, QStringLiteral("1")}},
            wm_Attributes{{WM_DOC_FORMAT, QStringLiteral("marked")}},
        };
        for (wm_Attributes &a : k)
            a.pin(); // every parse of every text refers to them
        return k;
    }();
    return kinds[size_t(kind)];
}

const wm_Attributes &wm_MarkdownExportDoc::para_attr(ParaKind kind, qint64 level, qint64 num)
{
    static const QString names[ParaKinds] = {
        QStringLiteral("normal"), QStringLiteral("quote"), QStringLiteral("codeblock"),
        QStringLiteral("commentblock"), QStringLiteral("sep"), QStringLiteral("heading"),
        QStringLiteral("list"), QStringLiteral("orderedlist"), QStringLiteral("orderedlist")};
    if (kind < Heading) {
        // The same for every parser: made once, and pinned as a copy goes
        // to every line of that kind.
        static const auto plain = [] {
            std::array<wm_Attributes, Heading> p;
            for (size_t k = 0; k < p.size(); ++k) {
                p[k].set(WM_DOC_PARA, names[k]);
                p[k].pin();
            }
            return p;
        }();
        return plain[size_t(kind)];
    }
    const ParaKey key{kind, level, num};
    auto it = m_leveled.constFind(key);
    if (it != m_leveled.constEnd())
        return *it;
    if (m_leveled.size() >= 4096)
        m_leveled.clear(); // a sheet numbering a great many items: the parser keeps what it still uses
    wm_Attributes a;
    a.reserve(4);
    a.set(WM_DOC_PARA, names[kind]);
    a.set(WM_ATTR_LEVEL, level);
    if (kind == Ordered || kind == OrderedFlag)
        a.set(WM_ATTR_NUM, num);
    if (kind == OrderedFlag)
        a.set(WM_DOC_FORMAT, QStringLiteral("orderedlistflag"));
    return *m_leveled.insert(key, a);
}

void wm_MarkdownExportDoc::_object_under_runs(wm_Attributes &object, const wm_Attributes &runs_over)
{
    // Emphasis and strike-through reach over a link, a picture or a note
    // in the dialect: writers that can wrap the object in them do.
    for (const quint16 key : {WM_DOC_IN_BOLD, WM_DOC_IN_ITALIC, WM_DOC_DELETE})
        if (const QVariant *v = runs_over.find(key))
            object.set(key, *v);
}

wm_Attributes wm_MarkdownExportDoc::_get_def_attr() { return para_attr(Normal); }
wm_Attributes wm_MarkdownExportDoc::_get_quote_attr() { return para_attr(Quote); }
wm_Attributes wm_MarkdownExportDoc::_get_code_block_attr() { return para_attr(CodeBlock); }
wm_Attributes wm_MarkdownExportDoc::_get_code_attr() { return inline_attr(Code); }
wm_Attributes wm_MarkdownExportDoc::_get_comment_block_attr() { return para_attr(CommentBlock); }
wm_Attributes wm_MarkdownExportDoc::_get_heading_attr(qint64 level) { return para_attr(Heading, level); }
wm_Attributes wm_MarkdownExportDoc::_get_unorder_list_attr(qint64 level) { return para_attr(List, level); }

wm_Attributes wm_MarkdownExportDoc::_get_ordered_list_attr(qint64 level, qint64 number)
{
    return para_attr(Ordered, level, number);
}

wm_Attributes wm_MarkdownExportDoc::_get_ordered_list_number_attr(qint64 level, qint64 number)
{
    return para_attr(OrderedFlag, level, number);
}

std::optional<wm_AttributedString> wm_MarkdownExportDoc::_export_separator()
{
    return wm_AttributedString(QStringLiteral("-"), para_attr(Sep).with(WM_ATTR_PARA_ID, m_para_id_value));
}

wm_Attributes wm_MarkdownExportDoc::placeholder_attr(const QString &format, quint16 kind_key,
                                                    const std::pair<quint16, const QString *> (&fields)[3])
{
    // The values every placeholder shares, made once.
    static const QVariant one = QStringLiteral("1"), none = QStringLiteral("");
    ++m_att_id;
    // Each value made once, straight into its place in key order, and
    // moved into one exact block: no search, copy or temporary per entry
    // (profiled: building the dictionary was most of a link's cost).
    const quint16 keys[7] = {WM_DOC_FORMAT,   WM_ATTR_PARA_ID,  kind_key,        WM_DOC_ATT_ID,
                             fields[0].first, fields[1].first, fields[2].first};
    // The keys' order, sorted as plain numbers. Every placeholder of a
    // kind has the same keys (ids fixed for the process), so each kind's
    // order is sorted once and then found again (profiled: the sort was
    // half of making a link's dictionary). Per thread: parsers run on
    // several.
    struct KeyOrder
    {
        quint64 low = 0, high = 0; // the keys, packed
        std::array<quint32, 7> order{};
    };
    thread_local std::array<KeyOrder, 4> known;
    thread_local size_t next_known = 0;
    quint64 low = 0, high = 0;
    for (int i = 0; i < 4; ++i)
        low |= quint64(keys[i]) << (16 * i);
    for (int i = 4; i < 7; ++i)
        high |= quint64(keys[i]) << (16 * (i - 4));
    const KeyOrder *found = nullptr;
    for (const KeyOrder &k : known)
        if (k.low == low && k.high == high)
            found = &k;
    if (!found) {
        KeyOrder &made = known[next_known++ % known.size()];
        made.low = low;
        made.high = high;
        for (quint32 i = 0; i < 7; ++i)
            made.order[i] = quint32(keys[i]) << 8 | i;
        std::sort(made.order.begin(), made.order.end());
        found = &made;
    }
    const std::array<quint32, 7> &order = found->order;
    // Each entry is built in its place: no temporary value to move from and
    // drop (profiled: seven per link were 30% of making its dictionary).
    wm_SortedEntries<7> sorted;
    for (size_t j = 0; j < 7; ++j) {
        const quint32 i = order[j] & 0xFF;
        switch (i) {
        case 0:
            sorted.add(keys[i], format);
            break;
        case 1:
            sorted.add(keys[i], m_para_id_value);
            break;
        case 2:
            sorted.add(keys[i], one);
            break;
        case 3:
            sorted.add(std::piecewise_construct, std::forward_as_tuple(keys[i]), std::forward_as_tuple(m_att_id));
            break;
        default: {
            const QString &text = *fields[i - 4].second;
            if (text.isNull())
                sorted.add(keys[i], none);
            else
                sorted.add(keys[i], text);
            break;
        }
        }
    }
    return sorted.take();
}

bool wm_MarkdownExportDoc::_image_run(const QString &key, const QString &original_name, const QString &size,
                                      qint64, qint64, bool, bool, bool, QChar &ch, wm_Attributes &attrs)
{
    attrs = placeholder_attr(QStringLiteral("image"), WM_DOC_IMAGE,
                             {{WM_DOC_KEY, &key}, {WM_DOC_ORIGINAL_NAME, &original_name}, {WM_DOC_SIZE, &size}});
    ch = u'I';
    return true;
}

std::optional<wm_AttributedString> wm_MarkdownExportDoc::_image(const QString &key, const QString &original_name,
                                                                const QString &size, qint64 w, qint64 h, bool head,
                                                                bool tail, bool with_image)
{
    QChar ch;
    wm_Attributes a;
    _image_run(key, original_name, size, w, h, head, tail, with_image, ch, a);
    return wm_AttributedString(QString(ch), a);
}

bool wm_MarkdownExportDoc::_link_run(const QString &text, const QString &url, const QString &title, QChar &ch,
                                     wm_Attributes &attrs)
{
    attrs = placeholder_attr(QStringLiteral("link"), WM_DOC_LINK,
                             {{WM_DOC_TEXT, &text}, {WM_DOC_URL, &url}, {WM_DOC_TITLE, &title}});
    ch = u'L';
    return true;
}

std::optional<wm_AttributedString> wm_MarkdownExportDoc::_link(const QString &text, const QString &url,
                                                               const QString &title)
{
    QChar ch;
    wm_Attributes a;
    _link_run(text, url, title, ch, a);
    return wm_AttributedString(QString(ch), a);
}

std::optional<wm_AttributedString> wm_MarkdownExportDoc::_footnote(const QString &text)
{
    ++m_att_id;
    wm_Attributes a = fmt(QStringLiteral("footnote"), m_para_id_value, 3);
    a.set(WM_DOC_FOOTNOTE, QStringLiteral("1"));
    a.set(WM_DOC_TEXT, text.isNull() ? QStringLiteral("") : text);
    a.set(WM_DOC_ATT_ID, m_att_id);
    return wm_AttributedString(QStringLiteral("F"), a);
}

std::optional<wm_AttributedString> wm_MarkdownExportDoc::_table(const wm_Table &table)
{
    ++m_att_id;
    wm_Attributes a;
    a.set(WM_DOC_FORMAT, QStringLiteral("table"));
    a.set(WM_DOC_TABLE, QStringLiteral("1"));
    a.set(WM_DOC_TABLE_OBJ, QVariant::fromValue(table));
    a.set(WM_DOC_ATT_ID, m_att_id);
    return wm_AttributedString(QStringLiteral("T"), a);
}
