#include "format/wm_markdown_export_doc.h"

#include <array>
#include <cstring>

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
    // The kinds, levels and numbers met lately, in front of the table: a
    // sheet's headings and lists repeat a handful of them line after line,
    // and a hash look-up each was most of a line's kind. (Per thread, as
    // parsers are: a dictionary here says what its key does, whichever
    // parser made it.)
    struct Recent
    {
        ParaKey key{Normal, -1, -1};
        wm_Attributes attrs;
    };
    thread_local std::array<Recent, 64> recent;
    Recent &slot = recent[(size_t(kind) * 17 + size_t(level) * 5 + size_t(num)) % recent.size()];
    if (slot.key == key)
        return slot.attrs;
    auto it = m_leveled.constFind(key);
    if (it == m_leveled.constEnd()) {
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
        it = m_leveled.insert(key, a);
    }
    slot = {key, *it};
    return slot.attrs;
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

namespace {

// Whether two field texts read the same to a writer: the same characters,
// and both null or neither (a null field is written as "").
bool same_field(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.isNull() == b.isNull() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

} // namespace

const wm_Attributes &wm_MarkdownExportDoc::placeholder_fields(const QString &format, quint16 kind_key,
                                                              const std::pair<quint16, const QString *> (&fields)[3])
{
    // A few characters of each field pick the slot; the slot's fields are
    // then compared in full. (A field met again is mostly the very string
    // of the last time: the flag's decoded fields are shared.)
    quint64 h = kind_key;
    for (const auto &[key, text] : fields) {
        const qsizetype n = text->size();
        h = (h ^ quint64(n)) * 0x9E3779B97F4A7C15ull;
        if (n > 0)
            h = (h ^ (quint64(text->at(n - 1).unicode()) << 16 | text->at(n / 2).unicode())) * 0x9E3779B97F4A7C15ull;
    }
    PlaceholderSlot &slot = m_placeholders[size_t(h >> 56) % m_placeholders.size()];
    if (slot.kind == kind_key && same_field(slot.fields[0], *fields[0].second) &&
        same_field(slot.fields[1], *fields[1].second) && same_field(slot.fields[2], *fields[2].second))
        return slot.shared;
    static const QVariant one = QStringLiteral("1"), none = QStringLiteral("");
    wm_Attributes shared;
    shared.reserve(5);
    shared.set(WM_DOC_FORMAT, format);
    shared.set(kind_key, one);
    for (const auto &[key, text] : fields)
        text->isNull() ? shared.set(key, none) : shared.set(key, *text);
    slot.kind = kind_key;
    for (int i = 0; i < 3; ++i)
        slot.fields[i] = *fields[i].second;
    slot.shared = std::move(shared);
    return slot.shared;
}

wm_Attributes wm_MarkdownExportDoc::placeholder_attr(const QString &format, quint16 kind_key,
                                                    const std::pair<quint16, const QString *> (&fields)[3])
{
    ++m_att_id;
    // The object's own two entries over the entries it shares with others
    // of its fields: one small block and two values per object, where a
    // whole dictionary of its own was seven values to make and to free.
    // (The paragraph id's key is a fixed one, below every interned key.)
    wm_Attributes::Entry own[2] = {{WM_ATTR_PARA_ID, m_para_id_value}, {WM_DOC_ATT_ID, QVariant(m_att_id)}};
    return wm_Attributes::from_sorted_over(placeholder_fields(format, kind_key, fields), own, 2);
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
