#include "format/wm_text_storage.h"
#include "format/wm_text_attachment_cell.h"

#include "format/wm_layout_manager.h"
#include "format/wm_full_string_writer.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table_reads.h"
#include "format/wm_cell_place.h"
#include "format/wm_table_rows.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage_ids.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_paragraph_style.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <deque>
#include <unordered_map>
#include <limits>

namespace {

constexpr double kLevelIndent = 40.0;

// The para ids of lines in order, for a render keeping them: "" for a line
// without one and for one an earlier line took (each gets a new one).
struct LineIds
{
    QStringList ids;
    QSet<QString> taken;
    void add(const QString &id)
    {
        ids << (taken.contains(id) ? QString() : id);
        if (!id.isEmpty())
            taken.insert(id);
    }
};
// Inline objects are U+FFFC characters of this object type; the attachment
// rides in the format's WM_ATTR_ATTACHMENT user property.
constexpr int kAttachmentObjectType = QTextFormat::UserObject + 1;
constexpr int kFirstUserKey = QTextFormat::UserProperty;
constexpr int kLastUserKey = QTextFormat::UserProperty + 0x7fff;

bool is_hidden(const wm_Attributes &a)
{
    return a.string(WM_ATTR_DISPLAY) == QLatin1String("hidden");
}

// Whether two attribute sets give the same character format: the para id
// and the paragraph style ride on the block, not on the characters.
bool same_char_attributes(const wm_Attributes &a, const wm_Attributes &b)
{
    if (a.shares_with(b))
        return true;
    auto skip = [](quint16 key) { return key == WM_ATTR_PARA_ID || key == WM_ATTR_PARAGRAPH_STYLE; };
    const auto x = a.entries();
    const auto y = b.entries();
    auto i = x.begin(), j = y.begin();
    for (;;) {
        while (i != x.end() && skip((*i).first))
            ++i;
        while (j != y.end() && skip((*j).first))
            ++j;
        if (i == x.end() || j == y.end())
            return i == x.end() && j == y.end();
        if ((*i).first != (*j).first || (*i).second != (*j).second)
            return false;
        ++i;
        ++j;
    }
}

template <typename T> size_t hash_held(const QVariant &value, size_t seed)
{
    return qHash(*static_cast<const T *>(value.constData()), seed);
}

// A shared object's value hashes by the object it points to.
template <typename Ptr> size_t hash_pointee(const QVariant &value, size_t seed)
{
    return qHash(quintptr(static_cast<const Ptr *>(value.constData())->data()), seed);
}

// A hash of what an attribute set puts on the characters (the para id and
// the paragraph style left out, as in same_char_attributes). Values of other
// types count by type only; equal hashes are compared in full.
size_t char_attributes_hash(const wm_Attributes &attrs)
{
    size_t h = 0;
    for (const auto &[key, value] : attrs.entries()) {
        if (key == WM_ATTR_PARA_ID || key == WM_ATTR_PARAGRAPH_STYLE)
            continue;
        h = qHashMulti(h, key, value.typeId());
        switch (value.typeId()) {
        case QMetaType::QString:
            h = hash_held<QString>(value, h);
            break;
        case QMetaType::QFont:
            h = hash_held<QFont>(value, h);
            break;
        case QMetaType::QColor:
            h = qHash(static_cast<const QColor *>(value.constData())->rgba64(), h);
            break;
        case QMetaType::Int:
            h = hash_held<int>(value, h);
            break;
        case QMetaType::Double:
            h = hash_held<double>(value, h);
            break;
        case QMetaType::Bool:
            h = hash_held<bool>(value, h);
            break;
        case QMetaType::LongLong:
            h = hash_held<qlonglong>(value, h);
            break;
        default:
            if (value.metaType() == QMetaType::fromType<wm_TextAttachmentPtr>())
                h = hash_pointee<wm_TextAttachmentPtr>(value, h);
            else if (value.metaType() == QMetaType::fromType<wm_TextTablePtr>())
                h = hash_pointee<wm_TextTablePtr>(value, h);
            else if (value.metaType() == QMetaType::fromType<wm_TextTableBlockPtr>())
                h = hash_pointee<wm_TextTableBlockPtr>(value, h);
            break;
        }
    }
    return h;
}

// The look identity of a character format for attrs (see look_identity).
int look_identity_of(const wm_Attributes &attrs)
{
    const size_t h = char_attributes_hash(attrs);
    return int(quint32(h ^ (h >> 32)));
}

// A format changed in place (a property taken off typed text) stands for
// another look: its identity follows, so that it equals the format written
// for that look.
void renew_look_identity(QTextCharFormat &format)
{
    format.setProperty(wm_block_property::look_identity,
                       look_identity_of(wm_TextStorage::attributes_for(format)));
}

// A paragraph's own facts over the block format of its style, set last (a
// format built whole and one taken from a cache then hold their properties
// in one order, which format equality depends on). Its para id is no fact
// of the format: the storage keeps it beside the block (wm_ParaIdTable), so
// that paragraphs of one style share one format.
QTextBlockFormat with_paragraph_facts(QTextBlockFormat bf, bool hidden_tabs)
{
    if (hidden_tabs)
        bf.setProperty(wm_block_property::hidden_tabs, true);
    return bf;
}

// The paragraph style of block (whose format is bf): a table cell's
// format holds its style without the cell's place, which the block keeps.
QVariant paragraph_style_of(const QTextBlock &block, const QTextBlockFormat &bf)
{
    QVariant style = bf.property(wm_block_property::paragraph_style);
    if (!style.isValid() || !bf.hasProperty(wm_block_property::table_id))
        return style;
    auto placed = style.value<wm_ParagraphStyle>();
    const wm_CellPlace place = wm_CellPlace::of(block);
    placed.table_row = place.row;
    placed.table_col = place.col;
    return QVariant::fromValue(std::move(placed));
}

// Keeps on block the place of the cell that a paragraph whose first
// character has attrs stands for, or lets go of one it kept (a paragraph
// outside tables): answers whether that changed what the block keeps.
bool keep_cell_place(const QTextBlock &block, const wm_Attributes &attrs)
{
    const QVariant *value = attrs.find(WM_ATTR_PARAGRAPH_STYLE);
    if (value && value->metaType() == QMetaType::fromType<wm_ParagraphStyle>()) {
        const auto &style = *static_cast<const wm_ParagraphStyle *>(value->constData());
        if (!style.table_id.isEmpty())
            return wm_CellPlace::keep(block, {style.table_row, style.table_col});
    }
    return wm_CellPlace::drop(block);
}

// The font a run of attrs is shown in (font_value: its WM_ATTR_FONT).
QFont shown_font(const wm_Attributes &attrs, const QVariant &font_value)
{
    QFont font = font_value.value<QFont>();
    // Italic runs of a family without an italic face carry an obliqueness:
    // Qt's font engine slants such a face itself.
    if (attrs.value(WM_ATTR_OBLIQUENESS).toDouble() > 0)
        font.setStyle(QFont::StyleOblique);
    return font;
}

// A character format holding the look identity's place (a value to be set)
// and then the properties of font, as QTextCharFormat::setFont gives them.
// Made once per font on the GUI thread: setting the font's properties one by
// one was most of making a format, and a page's looks use a handful of
// fonts (each table cell has looks of its own). Never destroyed, as a write
// may still run at exit.
QTextCharFormat font_properties(const QFont &font)
{
    const auto made = [](const QFont &font) {
        QTextCharFormat f;
        f.setProperty(wm_block_property::look_identity, 0);
        f.setFont(font, QTextCharFormat::FontPropertiesAll);
        return f;
    };
    if (!wm_Dispatch::is_main_thread())
        return made(font);
    static auto *by_font = new QHash<QFont, QTextCharFormat>;
    if (const auto known = by_font->constFind(font); known != by_font->constEnd())
        return *known;
    if (by_font->size() >= 256)
        by_font->clear();
    return *by_font->insert(font, made(font));
}

// Character formats already made on the GUI thread, by look, shared by all
// its writes: a paste or a sheet opened shows mostly looks an earlier text
// (or the editor's warm-up) made, and making one anew (its font's
// properties above all) was a tenth of writing a pasted page. Looks that
// hold an inline object or a table are left out: their formats name that
// object, and the store would keep it alive. Never destroyed, as a write
// may still run at exit; emptied when it grows past a bound.
class SharedLooks
{
public:
    // The store of this thread, or null off the GUI thread (a write there
    // makes its formats for itself).
    static SharedLooks *of_this_thread()
    {
        if (!wm_Dispatch::is_main_thread())
            return nullptr;
        static SharedLooks *looks = new SharedLooks;
        return looks;
    }

    static bool holds_object(const wm_Attributes &attrs)
    {
        const auto &keys = wm_MarkdownRenderer::keys();
        return attrs.contains(WM_ATTR_ATTACHMENT) || attrs.contains(keys.text_table) ||
               attrs.contains(keys.text_table_block);
    }

    // The format of a look whose char_attributes_hash is hash, made when
    // none is stored.
    QTextCharFormat format_for(const wm_Attributes &attrs, size_t hash)
    {
        auto [first, last] = m_by_hash.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (same_char_attributes(it->second.attrs, attrs))
                return it->second.format;
        }
        QTextCharFormat format = made_format(attrs);
        if (m_by_hash.size() >= kMaxLooks)
            m_by_hash.clear();
        m_by_hash.emplace(hash, Look{attrs, format});
        return format;
    }

    // A new look's format, made once: comparing it once makes it compute
    // and keep its hash; QTextDocument copies the format for every run it
    // inserts, and the copies keep that hash instead of hashing all
    // properties again.
    static QTextCharFormat made_format(const wm_Attributes &attrs)
    {
        QTextCharFormat format = wm_TextStorage::char_format_for(attrs);
        static const QTextCharFormat probe = [] {
            QTextCharFormat f;
            f.setProperty(QTextFormat::UserProperty + 0x7ffe, true);
            return f;
        }();
        [[maybe_unused]] const bool same = format == probe;
        return format;
    }

private:
    // Far more than the looks of any theme's sheets, few enough to look up
    // at once.
    static constexpr size_t kMaxLooks = 4096;
    struct Look
    {
        wm_Attributes attrs;
        QTextCharFormat format;
    };
    std::unordered_multimap<size_t, Look> m_by_hash;
};

// The format of attrs, whose char_attributes_hash is hash.
QTextCharFormat look_format(const wm_Attributes &attrs, size_t hash)
{
    SharedLooks *shared = SharedLooks::holds_object(attrs) ? nullptr : SharedLooks::of_this_thread();
    return shared ? shared->format_for(attrs, hash) : SharedLooks::made_format(attrs);
}

// Character formats made for the attribute sets of one text. Runs that look
// alike (in a paragraph and across paragraphs, whose para ids differ) share
// one format: each distinct look is converted once, and QTextDocument finds
// the one shared format again at once.
class FormatCache
{
public:
    const QTextCharFormat &format_for(const wm_Attributes &attrs)
    {
        // A renderer stamps each paragraph's id over dictionaries it shares
        // between paragraphs: the shared one tells the look at once
        // (profiled: hashing and comparing the fonts and colours of every
        // run of a long paste was a tenth of it).
        const void *identity = attrs.identity_under(WM_ATTR_PARA_ID);
        // Runs of one text often share their look with the run before. The
        // last look is known by its identity, which m_identified keeps
        // alive, not by a copy of the run's set (profiled: taking and
        // dropping a reference to every run's dictionary, each far from
        // the one before in memory, was a twentieth of the formats).
        if (m_last_known && identity == m_last_identity)
            return m_entries[m_last].format;
        // A table cell's runs each have a dictionary of their own (the
        // cell's place is in it): their identities never come again, and
        // keeping each one was most of what a large table's formats cost.
        if (attrs.find(wm_MarkdownRenderer::keys().text_table_block)) {
            m_last_known = false;
            return m_entries[index_of(attrs)].format;
        }
        auto known = m_by_identity.find(identity);
        if (known == m_by_identity.end()) {
            known = m_by_identity.emplace(identity, index_of(attrs)).first;
            m_identified.push_back(attrs); // keeps the identity's dictionary alive
        }
        m_last_known = true;
        m_last_identity = identity;
        m_last = known->second;
        return m_entries[m_last].format;
    }

    // The block format of a paragraph whose first character has attrs:
    // made once for each shared style the paragraph ids were stamped on.
    QTextBlockFormat block_format_for(const wm_Attributes &attrs, bool hidden_tabs)
    {
        const void *identity = attrs.identity_under(WM_ATTR_PARA_ID);
        if (identity == attrs.identity()) {
            if (const std::optional<QTextBlockFormat> cell = cell_block_format(attrs, hidden_tabs))
                return *cell;
            return wm_TextStorage::block_format_for(attrs, hidden_tabs);
        }
        auto known = m_blocks.find(identity);
        if (known == m_blocks.end()) {
            wm_Attributes base = attrs;
            base.remove(WM_ATTR_PARA_ID);
            known = m_blocks.emplace(identity, wm_TextStorage::block_format_for(base, false)).first;
            m_identified.push_back(attrs); // keeps the identity's dictionary alive
        }
        return with_paragraph_facts(known->second, hidden_tabs);
    }

private:
    // The block format of a table cell's paragraph: the cells of a table
    // differ in their place alone, which their blocks keep (wm_CellPlace),
    // so the format of the first cell of each kind (a header cell, one of
    // the first row, the last cell …) is made once and the others share it
    // (profiled: a format built property by property for each cell was a
    // tenth of storing a large table). None outside tables.
    std::optional<QTextBlockFormat> cell_block_format(const wm_Attributes &attrs, bool hidden_tabs)
    {
        const QVariant *value = attrs.find(WM_ATTR_PARAGRAPH_STYLE);
        if (!value || value->metaType() != QMetaType::fromType<wm_ParagraphStyle>())
            return std::nullopt;
        const auto &style = *static_cast<const wm_ParagraphStyle *>(value->constData());
        if (style.table_id.isEmpty())
            return std::nullopt;
        wm_ParagraphStyle kind = style;
        kind.table_row = kind.table_col = -1;
        auto known = std::find_if(m_cells.begin(), m_cells.end(), [&](const CellKind &k) {
            return k.hidden_tabs == hidden_tabs && k.style == kind;
        });
        if (known == m_cells.end()) {
            // A table has a handful of kinds; another table's replace them.
            if (m_cells.size() >= 16)
                m_cells.clear();
            m_cells.push_back({std::move(kind), hidden_tabs, wm_TextStorage::block_format_for(attrs, hidden_tabs)});
            known = m_cells.end() - 1;
        }
        // The place rides on the block (wm_CellPlace): every cell of a kind
        // shares its kind's format, and its style without a place.
        return known->format;
    }

    size_t index_of(const wm_Attributes &attrs)
    {
        const size_t h = char_attributes_hash(attrs);
        auto [first, last] = m_by_hash.equal_range(h);
        for (auto it = first; it != last; ++it) {
            if (same_char_attributes(m_entries[it->second].attrs, attrs))
                return it->second;
        }
        m_entries.push_back({attrs, look_format(attrs, h)});
        m_by_hash.emplace(h, m_entries.size() - 1);
        return m_entries.size() - 1;
    }

    struct Entry
    {
        wm_Attributes attrs;
        QTextCharFormat format;
    };
    std::deque<Entry> m_entries;
    std::unordered_multimap<size_t, size_t> m_by_hash;
    std::unordered_map<const void *, size_t> m_by_identity;
    std::unordered_map<const void *, QTextBlockFormat> m_blocks;
    struct CellKind
    {
        wm_ParagraphStyle style; // without a place
        bool hidden_tabs = false;
        QTextBlockFormat format;
    };
    std::vector<CellKind> m_cells;
    std::vector<wm_Attributes> m_identified;
    bool m_last_known = false;
    const void *m_last_identity = nullptr;
    size_t m_last = 0;
};

// The characters that end a Markdown line for the renderer.
bool is_line_end(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Where the next line end at or after from stands in s (s.size() when none).
qsizetype next_line_end(const QString &s, qsizetype from)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t u = chars[i];
        // Most characters lie between "\r" and U+0085: one compare each.
        if ((u <= u'\r' || u >= 0x0085) && is_line_end(QChar(u)))
            return i;
    }
    return n;
}

// The document properties that carry a table's attributes on its characters.
int table_property()
{
    static const int p = wm_text_property(wm_MarkdownRenderer::keys().text_table);
    return p;
}

int table_cell_property()
{
    static const int p = wm_text_property(wm_MarkdownRenderer::keys().text_table_block);
    return p;
}

void clear_table_properties(QTextFormat &format)
{
    format.clearProperty(table_property());
    format.clearProperty(table_cell_property());
    format.clearProperty(wm_block_property::table_identity);
}

// The displayed table a character format belongs to (null: none).
const wm_TextTable *table_of(const QTextFormat &format)
{
    if (!format.hasProperty(table_property()))
        return nullptr;
    return format.property(table_property()).value<wm_TextTablePtr>().data();
}

// What text typed next to an inline object or a table may keep of the
// attributes it inherited: never the object (only an object character
// stands for one), and a table's only when it goes inside that table.
wm_Attributes typed_attributes(wm_Attributes attrs, bool inside_table)
{
    attrs.remove(WM_ATTR_ATTACHMENT);
    // Text is provisional only when the edit that brings it is announced
    // so; typed next to provisional text it is the user's.
    attrs.remove(WM_ATTR_ND);
    if (!inside_table) {
        attrs.remove(wm_MarkdownRenderer::keys().text_table);
        attrs.remove(wm_MarkdownRenderer::keys().text_table_block);
    }
    return attrs;
}

// Only an object character (U+FFFC) stands for its object. Text given an
// object's attributes (the look of an image it replaces) would otherwise
// have every character stand for that object, and the Markdown would hold a
// copy of the object's flag in the text's place.
bool objects_beyond_object_characters(const wm_AttributedString &text)
{
    for (const auto &run : text.runs())
        if (run.attrs.contains(WM_ATTR_ATTACHMENT) &&
            QStringView(text.string()).mid(run.start, run.length).count(QChar::ObjectReplacementCharacter) != run.length)
            return true;
    return false;
}

wm_AttributedString without_stray_objects(const wm_AttributedString &text)
{
    wm_AttributedString out;
    for (const auto &run : text.runs()) {
        const QStringView chars = QStringView(text.string()).mid(run.start, run.length);
        if (!run.attrs.contains(WM_ATTR_ATTACHMENT)) {
            out.append(chars, run.attrs);
            continue;
        }
        wm_Attributes plain = run.attrs;
        plain.remove(WM_ATTR_ATTACHMENT);
        for (qsizetype i = 0; i < chars.size(); ++i)
            out.append(chars.mid(i, 1), chars.at(i) == QChar::ObjectReplacementCharacter ? run.attrs : plain);
    }
    return out;
}

// Where the chunk of whole lines of md that starts at from ends: after
// max_lines lines or once it holds max_chars characters, at least one line.
qsizetype chunk_end(QStringView md, qsizetype from, qsizetype max_lines, qsizetype max_chars)
{
    qsizetype i = from, lines = 0;
    while (i < md.size()) {
        while (i < md.size() && !is_line_end(md.at(i)))
            ++i;
        if (i < md.size())
            ++i; // the newline belongs to its line
        if (++lines >= max_lines || i - from >= max_chars)
            break;
    }
    return i;
}

// The line of md that ends just before from (without its newline).
QString line_before(const QString &md, qsizetype from)
{
    if (from <= 0)
        return QString();
    qsizetype start = from - 1;
    while (start > 0 && !is_line_end(md.at(start - 1)))
        --start;
    return md.mid(start, from - 1 - start);
}

// Where the piece of rendered that starts at from ends: all of it when the
// rest holds at most limit characters, else after the first line end past
// limit that a paragraph outside any table, or a table's row, follows.
// A piece then never ends inside a row, which the layout places whole.
qsizetype piece_end(const wm_AttributedString &rendered, qsizetype from, qsizetype limit)
{
    const QString &chars = rendered.string();
    if (chars.size() - from <= limit)
        return chars.size();
    for (qsizetype nl = chars.indexOf(u'\n', from + limit - 1); nl >= 0 && nl + 1 < chars.size();
         nl = chars.indexOf(u'\n', nl + 1)) {
        const auto style = rendered.attribute(WM_ATTR_PARAGRAPH_STYLE, nl + 1).value<wm_ParagraphStyle>();
        if (style.table_id.isEmpty() || style.table_col == 0)
            return nl + 1;
    }
    return chars.size();
}

// Where the first line of md[from, to) that holds a table flag whose table
// another thread is reading starts; -1 when none does.
qsizetype line_of_table_being_read(const QString &md, qsizetype from, qsizetype to)
{
    const QLatin1String opening("![tbl:");
    const QStringView part = QStringView(md).first(to);
    for (qsizetype at = part.indexOf(opening, from); at >= 0; at = part.indexOf(opening, at + 1)) {
        const qsizetype body = at + opening.size();
        const qsizetype end = md.indexOf(u']', body);
        if (end < 0)
            break;
        if (wm_Table::is_being_read_elsewhere(QStringView(md).sliced(body, end - body))) {
            qsizetype line = at;
            while (line > from && !is_line_end(md.at(line - 1)))
                --line;
            return line;
        }
    }
    return -1;
}

} // namespace

// The state of a set_full_string whose slices are still to come.
struct wm_TextStorage::Progress
{
    QString markdown;   // the Markdown being stored (see later)
    qsizetype next = 0; // where its first line not stored yet starts
    // Markdown to store after markdown's end, in order, each read from its
    // offset: a table's cut-off rest and the text after the table's line.
    // The rest is the cut's own text: joined into markdown, its millions
    // of characters were copied twice at the table's slice.
    struct Later
    {
        QString text;
        qsizetype from = 0;
    };
    std::deque<Later> later;
    // The line before markdown's line at prior_at, where markdown took over
    // from an earlier text (which holds that line).
    qsizetype prior_at = -1;
    QString prior;
    // The last chunk met a table flag whose table another thread is still
    // reading (the shown sheet's tables read ahead at start): the slices
    // wait for it rather than the window.
    bool waiting = false;
    // The head stored nothing (the text begins with such a table): the
    // first chunk stored replaces the document as the head would have.
    bool replace_next = false;
    // The last character of what the chunks rendered so far, held back: the
    // newline that ends the last stored line goes out with the next slice,
    // so the document ends where that line does.
    wm_AttributedString held;
    qint64 footnotes = 0; // footnotes numbered so far, in text order
    FormatCache formats;
    // What storing one character of Markdown has cost lately (0: not known
    // yet); it sizes the pieces of a timed slice.
    double ns_per_char = 0;
    // The rendering of the last chunk while it is stored in several pieces
    // (a large table renders from one line to far more text than a piece
    // may hold): null once it is stored whole. Its characters before
    // written are stored; it starts at start in the document and was
    // rendered from markdown[from, to).
    std::shared_ptr<wm_AttributedString> rendered;
    qsizetype written = 0;
    qsizetype start = 0, from = 0, to = 0;
    // The characters written already that rendered no longer holds: it
    // holds the rendering from dropped on. A large table's rendering goes
    // as its pieces are written (held whole until its last piece, a table
    // of 100,000 cells kept some 360 bytes a cell beside the document).
    qsizetype dropped = 0;
    // What the listeners of piece_stored are told of the pieces written so
    // far: a table's cells as one run, since its extent and its flag are
    // all they read of it.
    wm_AttributedString told;
    const wm_TextTable *told_table = nullptr; // the last table run of told
    wm_Attributes told_table_attrs;
    // A large table's rows the chunk's rendering left out, rendered as the
    // pieces reach them, and the chunk's text after them: rendering every
    // row before the first piece was most of the wait for the first frame.
    wm_MarkdownRenderer::RowsLeft rows_left;
    wm_AttributedString after_rows;

    // Where the whole lines of markdown from next on end: a last line
    // without its line end runs on into the next text.
    qsizetype lines_end() const
    {
        if (later.empty())
            return markdown.size();
        qsizetype end = markdown.size();
        while (end > next && !is_line_end(markdown.at(end - 1)))
            --end;
        return end;
    }
    bool at_end() const { return next >= markdown.size() && later.empty(); }
    // The line before markdown's line at from.
    QString line_before_at(qsizetype from) const { return from == prior_at ? prior : line_before(markdown, from); }
    // Once markdown's whole lines are stored, the next text takes its place
    // (a line of markdown running on into it joined with its first line).
    void take_later_text()
    {
        while (!later.empty() && lines_end() <= next) {
            QString before = line_before_at(next);
            Later &l = later.front();
            if (next >= markdown.size()) {
                markdown = std::move(l.text);
                next = l.from;
                later.pop_front();
            } else {
                const qsizetype first_line_end = std::min(l.text.size(), next_line_end(l.text, l.from) + 1);
                QString joined;
                joined.reserve(markdown.size() - next + first_line_end - l.from);
                joined += QStringView(markdown).sliced(next);
                joined += QStringView(l.text).sliced(l.from, first_line_end - l.from);
                markdown = std::move(joined);
                next = 0;
                l.from = first_line_end;
                if (l.from >= l.text.size())
                    later.pop_front();
            }
            prior_at = next;
            prior = std::move(before);
        }
    }

    // Adds a piece written to what the listeners are told.
    void tell(const wm_AttributedString &piece)
    {
        const quint16 table_key = wm_MarkdownRenderer::keys().text_table;
        told.append_text(piece.string());
        bool first = true;
        for (const wm_AttributedString::Run &run : piece.runs()) {
            const QVariant *v = run.attrs.find(table_key);
            if (!v || v->metaType() != QMetaType::fromType<wm_TextTablePtr>()) {
                // A piece's runs differ from their neighbours already; only
                // the first may continue the last piece's (compared, every
                // run of a long text added a thirtieth to storing it).
                if (first)
                    told.add_run(run.length, run.attrs);
                else
                    told.add_run_distinct(run.length, run.attrs);
                first = false;
                continue;
            }
            first = false;
            // One dictionary for all of a table's runs: equal by identity,
            // they join into one run.
            const wm_TextTable *table = static_cast<const wm_TextTablePtr *>(v->constData())->data();
            if (table != told_table || told_table_attrs.is_empty()) {
                told_table = table;
                told_table_attrs = wm_Attributes{{table_key, *v}};
            }
            told.add_run(run.length, told_table_attrs);
        }
    }

    // Renders rows left out until the rendering holds more than chars
    // characters past written (or is whole).
    void render_rows(qsizetype chars)
    {
        while (rows_left.rows && dropped + rendered->length() - written <= chars) {
            rows_left.rows->append_rows(*rendered, rows_left.next_row, rows_left.next_row + 1);
            if (++rows_left.next_row >= rows_left.rows->row_count()) {
                rendered->append(after_rows);
                rows_left = wm_MarkdownRenderer::RowsLeft();
                after_rows = wm_AttributedString();
            }
        }
    }
};

wm_TextStorage::wm_TextStorage(QObject *parent) : QObject(parent)
{
    m_doc = new QTextDocument(this);
    m_ids = wm_ParaIdTable::make_for(m_doc);
    m_doc->setUndoRedoEnabled(false);
    m_doc->setDocumentMargin(0);
    m_layout = new wm_LayoutManager(m_doc);
    m_doc->setDocumentLayout(m_layout);
    m_layout->set_extra_line_height(wm_MarkdownRenderer::shared_renderer()->normal_line_full_height());
    connect(m_doc, &QTextDocument::contentsChange, this, &wm_TextStorage::contents_changed);
    m_slice_timer = new QTimer(this);
    m_slice_timer->setInterval(0);
    connect(m_slice_timer, &QTimer::timeout, this, &wm_TextStorage::store_next_slice);
    m_hold_timer = new QTimer(this);
    m_hold_timer->setSingleShot(true);
    connect(m_hold_timer, &QTimer::timeout, this, [this] {
        if (m_progress)
            m_slice_timer->start();
    });
    // Listened to from the start: a reading that ends between the chunk
    // that met its table and the wait is told after the wait began (the
    // notice comes queued from the reading thread).
    connect(wm_TableReads::shared(), &wm_TableReads::done, this, [this] {
        if (!std::exchange(m_waiting_for_table, false))
            return;
        if (m_progress && !m_hold_timer->isActive() && !m_slice_timer->isActive())
            m_slice_timer->start();
    });
}

wm_TextStorage::wm_TextStorage(const wm_AttributedString &text, QObject *parent) : wm_TextStorage(parent)
{
    set_attributed_string(text);
}

wm_TextStorage::~wm_TextStorage() = default;

// ---------------------------------------------------------------- formats

QTextCharFormat wm_TextStorage::char_format_for(const wm_Attributes &attrs)
{
    // The look identity first, so that a format compared with another look
    // of the same hash differs at its first property; the font (the first
    // attribute) after it.
    const QVariant font_value = attrs.value(WM_ATTR_FONT);
    QTextCharFormat f = font_value.isValid() ? font_properties(shown_font(attrs, font_value)) : QTextCharFormat();
    f.setProperty(wm_block_property::look_identity, look_identity_of(attrs));
    for (const auto &[key, value] : attrs.entries()) {
        switch (key) {
        case WM_ATTR_FONT:
            break; // set above
        case WM_ATTR_FOREGROUND:
            f.setForeground(value.value<QColor>());
            break;
        case WM_ATTR_BACKGROUND:
            f.setBackground(value.value<QColor>());
            break;
        case WM_ATTR_UNDERLINE:
            f.setFontUnderline(value.toInt() != 0);
            break;
        case WM_ATTR_STRIKETHROUGH:
            f.setFontStrikeOut(value.toInt() != 0);
            break;
        case WM_ATTR_ATTACHMENT:
            f.setObjectType(kAttachmentObjectType);
            f.setProperty(wm_block_property::attachment_identity,
                          QString::number(quintptr(value.value<wm_TextAttachmentPtr>().data()), 16));
            break;
        default:
            break;
        }
        // Every attribute also rides as a user property, so the displayed
        // text's attributes come back unchanged. The para id is the one
        // exception: it is the same on every character of a paragraph, so it
        // rides on the block, and a sheet needs a handful of character
        // formats instead of some for every paragraph.
        // The paragraph style likewise.
        if (key != WM_ATTR_PARA_ID && key != WM_ATTR_PARAGRAPH_STYLE)
            f.setProperty(wm_text_property(key), value);
    }
    if (const QVariant *marks = attrs.find(wm_MarkdownRenderer::keys().escape_run)) {
        // Two colours in one run: the layout draws its characters (see
        // wm_LayoutManager::draw_escape_runs).
        f.setProperty(wm_block_property::escape_marks, *marks);
        f.setForeground(QColor(Qt::transparent));
    }
    // Profiled: without an identity QTextDocument compared each new cell
    // format with those of every table before it, which made pasting a page
    // of many tables quadratic.
    const QVariant table = attrs.value(wm_MarkdownRenderer::keys().text_table);
    const QVariant cell = attrs.value(wm_MarkdownRenderer::keys().text_table_block);
    if (table.isValid() || cell.isValid())
        f.setProperty(wm_block_property::table_identity,
                      int(qHashMulti(0, quintptr(table.value<wm_TextTablePtr>().data()),
                                     quintptr(cell.value<wm_TextTableBlockPtr>().data()))));
    return f;
}

QTextCharFormat wm_TextStorage::shared_char_format_for(const wm_Attributes &attrs)
{
    return look_format(attrs, char_attributes_hash(attrs));
}

wm_Attributes wm_TextStorage::attributes_for(const QTextCharFormat &format)
{
    wm_Attributes a;
    // Only an object character stands for its object: a character that
    // took an object's format without its object type (Qt's insertText
    // clears only that) is plain text.
    const int attachment = wm_text_property(WM_ATTR_ATTACHMENT);
    const bool object = format.objectType() == kAttachmentObjectType;
    const auto props = format.properties();
    for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
        if (it.key() >= kFirstUserKey && it.key() <= kLastUserKey && (object || it.key() != attachment))
            a.set(quint16(it.key() - kFirstUserKey), it.value());
    }
    return a;
}

QTextBlockFormat wm_TextStorage::block_format_for(const wm_Attributes &attrs, bool hidden_tabs)
{
    QTextBlockFormat bf;
    const QVariant pv = attrs.value(WM_ATTR_PARAGRAPH_STYLE);
    if (pv.isValid()) {
        const auto ps = pv.value<wm_ParagraphStyle>();
        // A cell's place rides on its block alone (read back into the style
        // by paragraph_style_of): a style of its own in every cell's format
        // was a sixth of what a large table's document held.
        if (!ps.table_id.isEmpty() && (ps.table_row != -1 || ps.table_col != -1)) {
            wm_ParagraphStyle kind = ps;
            kind.table_row = kind.table_col = -1;
            bf.setProperty(wm_block_property::paragraph_style, QVariant::fromValue(std::move(kind)));
        } else {
            bf.setProperty(wm_block_property::paragraph_style, pv);
        }
        // A margin of 0 is left out: a block format reads 0 for it anyway,
        // and fewer properties are copied, hashed and searched for every
        // paragraph (each paragraph has a block format of its own).
        if (ps.head_indent != 0)
            bf.setLeftMargin(ps.head_indent);
        if (ps.first_line_head_indent != ps.head_indent)
            bf.setTextIndent(ps.first_line_head_indent - ps.head_indent);
        if (ps.tail_indent < 0)
            bf.setRightMargin(-ps.tail_indent);
        if (ps.paragraph_spacing_before != 0)
            bf.setTopMargin(ps.paragraph_spacing_before);
        if (ps.paragraph_spacing != 0)
            bf.setBottomMargin(ps.paragraph_spacing);
        if (ps.line_height_multiple > 0)
            bf.setLineHeight(ps.line_height_multiple * 100.0, QTextBlockFormat::ProportionalHeight);
        if (ps.minimum_line_height > 0)
            bf.setProperty(wm_block_property::min_line_height, ps.minimum_line_height);
        if (ps.maximum_line_height > 0)
            bf.setProperty(wm_block_property::max_line_height, ps.maximum_line_height);
        if (!ps.tab_stops.isEmpty()) {
            QList<QTextOption::Tab> tabs;
            for (double t : ps.tab_stops)
                tabs.append(QTextOption::Tab(t, QTextOption::LeftTab));
            bf.setTabPositions(tabs);
        }
        switch (ps.alignment) {
        case wm_ParagraphStyle::Alignment::Center:
            bf.setAlignment(Qt::AlignHCenter);
            break;
        case wm_ParagraphStyle::Alignment::Right:
            bf.setAlignment(Qt::AlignRight);
            break;
        case wm_ParagraphStyle::Alignment::Justified:
            bf.setAlignment(Qt::AlignJustify);
            break;
        default:
            break; // a block format without one reads Qt::AlignLeft
        }
        if (!ps.table_id.isEmpty())
            bf.setProperty(wm_block_property::table_id, ps.table_id); // the place rides on the block
    }
    return with_paragraph_facts(std::move(bf), hidden_tabs);
}

// ---------------------------------------------------------------- reading

QString wm_TextStorage::string() const
{
    settle();
    QString s = m_doc->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

qsizetype wm_TextStorage::length() const
{
    // An open local input sees the part stored when it began (and its own
    // edits): what its reads store meanwhile goes after every place it
    // works on, and counted in, it would move the ends an edit measures
    // its length change by.
    if (m_local_inputs > 0)
        return doc_length() - m_stored_in_input;
    settle();
    return doc_length();
}

qsizetype wm_TextStorage::doc_length() const
{
    return m_doc->characterCount() - 1;
}

wm_AttributedString wm_TextStorage::attributed_string() const
{
    settle();
    return attributed_substring({0, doc_length()});
}

wm_AttributedString wm_TextStorage::attributed_substring(wm_Range range) const
{
    settle(range.end());
    wm_AttributedString out;
    const qsizetype len = doc_length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    if (end <= start)
        return out;
    m_chars_read += end - start;
    // A long range reads the document's text once (positions in it are the
    // document's); a short one reads only its own blocks. A string per
    // block was a sixth of a whole sheet's read.
    const bool whole = (end - start) * 4 >= len;
    const QString doc_text = whole ? m_doc->toRawText() : QString();
    m_chars_copied += doc_text.size();
    for (QTextBlock b = m_doc->findBlock(int(start)); b.isValid() && b.position() < end; b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        const QString id = m_ids->id(b.userState());
        const QVariant para_id = id.isEmpty() ? QVariant() : QVariant(id);
        const QVariant para_style = paragraph_style_of(b, bf);
        auto with_para_id = [&para_id, &para_style](wm_Attributes a) {
            if (para_id.isValid())
                a.set(WM_ATTR_PARA_ID, para_id);
            if (para_style.isValid())
                a.set(WM_ATTR_PARAGRAPH_STYLE, para_style);
            return a;
        };
        // The fragments of a paragraph repeat a few formats: each is read
        // and turned into attributes, with the paragraph's facts, once (a
        // long paragraph alternating formats read one and made a dictionary
        // for every fragment).
        std::unordered_map<int, wm_Attributes> looks;
        auto attrs_of = [&](int index, const auto &read_format) -> const wm_Attributes & {
            auto it = looks.find(index);
            if (it == looks.end())
                it = looks.emplace(index, with_para_id(cached_attributes(index, read_format()))).first;
            return it->second;
        };
        const int bpos = b.position();
        // A short range takes its characters from its own fragments: a
        // character's attributes read in a long paragraph copied the whole
        // paragraph's text. Fragment positions are counted on from the
        // block's (each asked of the document is a walk up its tree).
        qsizetype fpos = bpos;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (fpos >= end)
                break;
            const qsizetype frag_pos = std::exchange(fpos, fpos + frag.length());
            const qsizetype fs = std::max<qsizetype>(frag_pos, start);
            const qsizetype fe = std::min<qsizetype>(fpos, end);
            if (fe <= fs)
                continue;
            const int index = frag.charFormatIndex();
            QString frag_text;
            QStringView chars;
            if (whole) {
                chars = QStringView(doc_text).mid(fs, fe - fs);
            } else if (few_of(fe - fs, fpos - frag_pos)) {
                frag_text = chars_at(fs, fe);
                chars = frag_text;
            } else {
                frag_text = frag.text();
                m_chars_copied += frag_text.size();
                chars = QStringView(frag_text).mid(fs - frag_pos, fe - fs);
            }
            out.append(chars, attrs_of(index, [&frag] { return QTextFormat(frag.charFormat()); }));
        }
        const qsizetype sep = bpos + b.length() - 1;
        if (b.next().isValid() && sep >= start && sep < end) {
            const QTextBlock next = b.next();
            out.append(QStringView(u"\n"),
                       attrs_of(next.charFormatIndex(), [&next] { return QTextFormat(next.charFormat()); }));
        }
    }
    return out;
}

void wm_TextStorage::read_runs(wm_Range range, const RunReader &take) const
{
    settle(range.end());
    const qsizetype len = doc_length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    if (end <= start)
        return;
    m_chars_read += end - start;
    // As attributed_substring reads them, without the para id. A look is
    // its character and block formats: made once for all the paragraphs
    // that share both (a cell's look holds its place, made per paragraph).
    const bool whole = (end - start) * 4 >= len;
    const QString doc_text = whole ? m_doc->toRawText() : QString();
    m_chars_copied += doc_text.size();
    std::unordered_map<quint64, wm_Attributes> looks;
    const auto look = [&](const QTextBlock &b, int char_index, const auto &read_format) -> wm_Attributes {
        const quint64 key = quint64(quint32(b.blockFormatIndex())) << 32 | quint32(char_index);
        if (const auto it = looks.find(key); it != looks.end())
            return it->second;
        const QTextBlockFormat bf = b.blockFormat();
        wm_Attributes a = cached_attributes(char_index, read_format());
        const QVariant style = paragraph_style_of(b, bf);
        if (style.isValid())
            a.set(WM_ATTR_PARAGRAPH_STYLE, style);
        if (bf.hasProperty(wm_block_property::table_id))
            return a;
        return looks.emplace(key, std::move(a)).first->second;
    };
    QTextBlock b = m_doc->findBlock(int(start));
    for (qsizetype bpos = b.isValid() ? b.position() : end; b.isValid() && bpos < end;) {
        const int id = b.userState() < wm_ParaIdTable::kNone ? wm_ParaIdTable::kNone : b.userState();
        qsizetype fpos = bpos;
        // (An empty paragraph has no fragment to look for: finding its
        // first was a walk up the document's tree for each.)
        for (auto it = b.length() > 1 ? b.begin() : b.end(); !it.atEnd() && fpos < end; ++it) {
            const QTextFragment frag = it.fragment();
            const qsizetype frag_pos = std::exchange(fpos, fpos + frag.length());
            const qsizetype fs = std::max<qsizetype>(frag_pos, start);
            const qsizetype fe = std::min<qsizetype>(fpos, end);
            if (fe <= fs)
                continue;
            const wm_Attributes a = look(b, frag.charFormatIndex(), [&frag] { return QTextFormat(frag.charFormat()); });
            if (whole) {
                take(QStringView(doc_text).mid(fs, fe - fs), a, id);
            } else {
                const QString frag_text = frag.text();
                m_chars_copied += frag_text.size();
                take(QStringView(frag_text).mid(fs - frag_pos, fe - fs), a, id);
            }
        }
        const qsizetype sep = bpos + b.length() - 1;
        const QTextBlock next = b.next();
        if (next.isValid() && sep >= start && sep < end)
            take(QStringView(u"\n"), look(b, next.charFormatIndex(), [&next] { return QTextFormat(next.charFormat()); }),
                 id);
        // Positions counted on from the first block's (each asked of a
        // block is a walk up the document's tree).
        bpos += b.length();
        b = next;
    }
}

QString wm_TextStorage::substring(wm_Range range) const
{
    settle(range.end());
    QString out;
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, doc_length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, doc_length());
    m_chars_read += end - start;
    // A range of much of the text (a long paste, read back to check it) is
    // cut from the whole (profiled: a string made for each paragraph cost
    // seven times as much). The whole is read as stored so far: the range
    // is stored already, and reading it must not store the rest.
    if (end - start > 4096 && (end - start) * 4 >= doc_length()) {
        QString whole = m_doc->toRawText();
        m_chars_copied += whole.size();
        whole.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return whole.mid(start, end - start);
    }
    out.reserve(end - start);
    for (QTextBlock b = m_doc->findBlock(int(start)); b.isValid() && b.position() < end; b = b.next()) {
        const qsizetype bpos = b.position();
        const qsizetype from = std::max(start, bpos) - bpos;
        const qsizetype to = std::min(end, bpos + b.length() - 1) - bpos;
        if (few_of(to - from, b.length() - 1)) {
            out += chars_at(bpos + from, bpos + to);
        } else {
            const QString text = b.text();
            m_chars_copied += text.size();
            out += QStringView(text).mid(from, to - from);
        }
        if (b.next().isValid() && bpos + b.length() - 1 < end)
            out += QLatin1Char('\n');
    }
    return out;
}

QString wm_TextStorage::chars_at(qsizetype from, qsizetype to) const
{
    QString out(to - from, Qt::Uninitialized);
    m_chars_copied += to - from;
    for (qsizetype i = from; i < to; ++i)
        out[i - from] = m_doc->characterAt(int(i));
    return out;
}

const wm_Attributes &wm_TextStorage::cached_attributes(int format_index, const QTextFormat &format) const
{
    auto it = m_attributes_cache.find(format_index);
    // The format check keeps the cache right should the document ever
    // renumber its formats; sharing makes it a pointer compare.
    if (it == m_attributes_cache.end() || !(it->second.format == format)) {
        CachedAttributes c{format, attributes_for(format.toCharFormat())};
        it = m_attributes_cache.insert_or_assign(format_index, std::move(c)).first;
    }
    return it->second.attrs;
}

wm_Attributes wm_TextStorage::attributes_at(qsizetype pos, wm_Range *effective) const
{
    wm_AttributedString one = attributed_substring({pos, 1});
    if (effective)
        *effective = wm_Range(pos, one.length());
    return one.is_empty() ? wm_Attributes() : one.runs().front().attrs;
}

QRectF wm_TextStorage::attachment_drawn_rect(qsizetype pos) const
{
    if (pos < 0 || pos >= length() || m_doc->characterAt(int(pos)) != QChar(0xFFFC))
        return {};
    const auto object = attribute(WM_ATTR_ATTACHMENT, pos).value<wm_TextAttachmentPtr>();
    const QTextBlock block = m_doc->findBlock(int(pos));
    if (!object || !block.isValid() || !block.isVisible() || !block.layout())
        return {};
    const int in_block = int(pos - block.position());
    // Read through the layout manager: a long paragraph just edited keeps its
    // lines there, its QTextLayout holding none.
    const QRectF block_rect = m_layout->line_block_rect(block);
    const wm_LayoutManager::CaretLine line = m_layout->line_holding(block, in_block);
    if (!line.valid())
        return {};
    const auto &cell = wm_TextAttachmentCell::cell_for(*object);
    const QSizeF size = cell.cell_size(*object);
    if (size.isEmpty())
        return {};
    // As the layout draws an inline object: on the line's baseline, reaching
    // below it by its descent.
    const double descent = std::clamp(-cell.cell_baseline_offset(*object).y(), 0.0, size.height());
    const double baseline = block_rect.top() + line.y() + line.ascent();
    const double x = block_rect.left() + line.x(in_block);
    // The width it was laid out at: a table cell narrows a wide object.
    const double width = std::min(size.width(), line.x(in_block + 1) - line.x(in_block));
    return QRectF(x, baseline - (size.height() - descent), width > 0 ? width : size.width(), size.height());
}

QVariant wm_TextStorage::attribute_at_caret(quint16 key, qsizetype pos) const
{
    const qsizetype len = length();
    if (pos < 0)
        return QVariant();
    if (pos >= len) {
        if (len == 0 || m_doc->characterAt(int(len - 1)) == QChar::ParagraphSeparator)
            return QStringLiteral("");
        pos = len - 1;
    }
    return attribute(key, pos);
}

QVariant wm_TextStorage::attribute(quint16 key, qsizetype pos) const
{
    return attributes_at(pos).value(key);
}

QStringList wm_TextStorage::line_para_ids(qsizetype start, qsizetype end) const
{
    LineIds ids;
    QString table;
    for (QTextBlock b = m_doc->findBlock(int(start)); b.isValid() && b.position() < end; b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        const QString id = m_ids->id(b.userState());
        // A table's cells are one line of Markdown.
        if (bf.hasProperty(wm_block_property::table_id)) {
            if (!id.isEmpty() && id == table)
                continue;
            table = id;
        } else {
            table.clear();
        }
        ids.add(id);
    }
    return ids.ids;
}

QString wm_TextStorage::para_id_at(qsizetype pos) const
{
    // The id rides on the block, never on a character's format: read off
    // the block, not off the character's attributes (which copied the
    // paragraph's text and walked its fragments, a long paragraph's whole).
    settle(pos + 1);
    if (pos < 0 || pos >= doc_length())
        return QString();
    return m_ids->id(m_doc->findBlock(int(pos)).userState());
}

QString wm_TextStorage::line_head(wm_Range para) const
{
    // The item marker or the code block's backquotes come after the
    // indentation and an item's number: the head holds those and three
    // characters more (what the renderer looks at), else the paragraph is
    // read whole.
    constexpr qsizetype kHead = 64;
    if (para.length > kHead) {
        const QString head = substring({para.location, kHead});
        qsizetype k = 0;
        while (k < head.size() && (head.at(k) == u' ' || head.at(k) == u'\t'))
            ++k;
        while (k < head.size() && head.at(k) >= u'0' && head.at(k) <= u'9')
            ++k;
        if (k + 3 <= head.size())
            return head;
    }
    return substring(para);
}

wm_Range wm_TextStorage::paragraph_range(qsizetype pos) const
{
    settle(pos);
    QTextBlock b = m_doc->findBlock(int(std::clamp<qsizetype>(pos, 0, doc_length())));
    if (!b.isValid())
        return {doc_length(), 0};
    qsizetype len = b.length();
    if (!b.next().isValid())
        len -= 1; // the document's end mark is no character of the text
    return {b.position(), len};
}

wm_Range wm_TextStorage::table_range(const QString &table_id, wm_Range hint) const
{
    settle(hint.is_found() ? hint.end() : -1);
    if (table_id.isEmpty())
        return wm_Range::none();
    // Every cell paragraph of a table carries the table's para id.
    auto id_of = [this](const QTextBlock &b) {
        return b.blockFormat().hasProperty(wm_block_property::table_id) ? m_ids->id(b.userState()) : QString();
    };
    QTextBlock first;
    if (hint.is_found() && hint.location >= 0 && hint.location < doc_length()) {
        const QTextBlock at = m_doc->findBlock(int(hint.location));
        if (id_of(at) == table_id && !(at.previous().isValid() && id_of(at.previous()) == table_id))
            first = at;
    }
    if (!first.isValid())
        settle(); // searched for through the whole text
    for (QTextBlock b = m_doc->begin(); !first.isValid() && b.isValid(); b = b.next()) {
        if (id_of(b) == table_id)
            first = b;
    }
    if (!first.isValid())
        return wm_Range::none();
    QTextBlock last = first;
    while (last.next().isValid() && id_of(last.next()) == table_id)
        last = last.next();
    const wm_Range last_para = paragraph_range(last.position());
    return {first.position(), last_para.end() - first.position()};
}

// ---------------------------------------------------------------- writing

void wm_TextStorage::write(wm_Range range, const wm_AttributedString &text, const wm_Attributes *after, bool appending)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, doc_length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, doc_length());
    // The paragraph the insertion ends in keeps the format of the text that
    // follows it when the inserted text ends with a newline.
    const wm_Attributes after_attrs = after ? *after : attributes_at(end);
    QTextCursor c(m_doc);
    c.beginEditBlock();
    m_ids->compact_if_sparse(m_doc); // before a block's id number is read below
    c.setPosition(int(start));
    c.setPosition(int(end), QTextCursor::KeepAnchor);
    // A removal that joins paragraphs keeps the format of the one it starts
    // inside of, but Qt keeps the block (and the id number it holds) of the
    // one it ends in: the id goes with the format, as it did in it.
    const QTextBlock first_block = m_doc->findBlock(int(start));
    const int first_id = first_block.userState();
    const std::optional<wm_CellPlace> first_place =
        wm_CellPlace::is_kept(first_block) ? std::optional(wm_CellPlace::of(first_block)) : std::nullopt;
    c.removeSelectedText();
    if (!c.atBlockStart()) {
        c.block().setUserState(first_id);
        // The cell's place likewise.
        if (first_place)
            wm_CellPlace::keep(c.block(), *first_place);
        else
            wm_CellPlace::drop(c.block());
    }
    ++m_character_writes;
    m_last_write_reads_back = true;

    const QString &s = text.string();
    const auto &runs = text.runs();
    // The slices of one text share their formats, as one write would.
    FormatCache own_formats;
    FormatCache &formats = m_progress ? m_progress->formats : own_formats;
    size_t run = 0;
    qsizetype pos = 0;
    // Paragraph by paragraph: the block format comes from the paragraph's
    // first character. Every character of the newline set ends a paragraph,
    // as the renderer reads it, and becomes a block break of its own
    // (QTextCursor::insertText would make one break of a CR LF pair and
    // keep U+2028 and U+0085 inside a paragraph), so the document's
    // positions stay one for one with the displayed text. Answers where the
    // paragraph ends.
    auto paragraph_facts = [&](qsizetype from, wm_Attributes *first, bool *hidden_tabs) {
        const qsizetype stop = next_line_end(s, from);
        *first = from < s.size() ? text.attributes_at(from) : after_attrs;
        *hidden_tabs = false;
        for (qsizetype i = from; i < stop; ++i) {
            if (s.at(i) == QLatin1Char('\t') && is_hidden(text.attributes_at(i))) {
                *hidden_tabs = true;
                break;
            }
        }
        return stop;
    };
    qsizetype line_end = -1;
    if (c.atBlockStart() && (!s.isEmpty() || after) && !appending) {
        wm_Attributes first;
        bool hidden_tabs;
        line_end = paragraph_facts(0, &first, &hidden_tabs);
        c.setBlockFormat(formats.block_format_for(first, hidden_tabs));
        set_para_id(c.block(), first);
        keep_cell_place(c.block(), first);
    }
    if (line_end < 0)
        line_end = next_line_end(s, 0);
    // A run's format is looked up once, not once per paragraph it spans: a
    // table cell's text and the line end after it are one run, whose look
    // is hashed and compared in full (a cell's run shares no dictionary
    // with another cell's).
    size_t format_run = runs.size();
    const QTextCharFormat *run_format = nullptr;
    while (pos < s.size()) {
        while (run < runs.size() && runs[run].start + runs[run].length <= pos)
            ++run;
        const auto &r = runs[run];
        const qsizetype piece_end = std::min(line_end, r.start + r.length);
        if (run != format_run) {
            run_format = &formats.format_for(r.attrs);
            format_run = run;
        }
        const QTextCharFormat &fmt = *run_format;
        if (piece_end > pos) {
            // Qt copies the characters into the document at once: a piece
            // needs no string of its own (a long paste has a great many).
            c.insertText(QString::fromRawData(s.constData() + pos, piece_end - pos), fmt);
            pos = piece_end;
            continue;
        }
        // A line end: the next paragraph starts with its own block format.
        if (s.at(pos) != QLatin1Char('\n'))
            m_last_write_reads_back = false; // read back as "\n"
        wm_Attributes first;
        bool hidden_tabs;
        line_end = paragraph_facts(pos + 1, &first, &hidden_tabs);
        c.insertBlock(formats.block_format_for(first, hidden_tabs), fmt);
        set_para_id(c.block(), first);
        keep_cell_place(c.block(), first);
        pos += 1;
    }
    const Written outer = m_written;
    m_written = {start, &text};
    c.endEditBlock();
    m_written = outer;
}

wm_TextStorage::EditedParagraphs wm_TextStorage::take_edited_paragraphs()
{
    m_keeping_edited = false;
    return std::exchange(m_edited, {});
}

QString wm_TextStorage::para_id(const QTextBlock &block)
{
    return wm_ParaIdTable::id_of(block);
}

void wm_TextStorage::reserve_paragraphs(qsizetype more)
{
    if (more <= 0)
        return;
    m_layout->reserve_blocks(m_doc->blockCount() + more);
    m_ids->reserve(size_t(more));
}

bool wm_TextStorage::set_para_id(QTextBlock block, const wm_Attributes &first_char_attrs)
{
    return m_ids->set(block, first_char_attrs.string(WM_ATTR_PARA_ID));
}

void wm_TextStorage::restyle(wm_Range range, const wm_AttributedString &text, const wm_AttributedString *current)
{
    ++m_guard;
    QTextCursor c(m_doc);
    c.beginEditBlock();
    m_ids->compact_if_sparse(m_doc);
    FormatCache formats;
    size_t ci = 0;
    for (const auto &r : text.runs()) {
        if (current) {
            const auto &cur = current->runs();
            while (ci < cur.size() && cur[ci].start + cur[ci].length <= r.start)
                ++ci;
            bool same = true;
            for (size_t k = ci; same && k < cur.size() && cur[k].start < r.start + r.length; ++k)
                same = same_char_attributes(cur[k].attrs, r.attrs);
            if (same)
                continue;
        }
        c.setPosition(int(range.location + r.start));
        c.setPosition(int(range.location + r.start + r.length), QTextCursor::KeepAnchor);
        c.setCharFormat(formats.format_for(r.attrs));
    }
    const QString &s = text.string();
    // An emptied last paragraph has no character to carry its look: it
    // kept the look of what it held (a list item's indent, the caret drawn
    // inside it). It looks as the last line of a sheet opened afresh.
    if (s.isEmpty() && range.length == 0) {
        c.setPosition(int(range.location));
        if (c.atBlockStart() && c.atBlockEnd() && !c.block().next().isValid()) {
            const QTextBlockFormat bf = block_format_for(wm_Attributes(), false);
            const bool placed = wm_CellPlace::drop(c.block());
            if (set_para_id(c.block(), wm_Attributes()) || placed || !(c.blockFormat() == bf))
                c.setBlockFormat(bf);
        }
    }
    qsizetype from = 0;
    while (from <= s.size()) {
        const qsizetype stop = next_line_end(s, from);
        const qsizetype nl = stop < s.size() ? stop : -1;
        if (from < s.size()) { // a trailing newline's next paragraph is not ours
            bool hidden_tabs = false;
            for (qsizetype i = from; i < stop; ++i) {
                if (s.at(i) == QLatin1Char('\t') && is_hidden(text.attributes_at(i))) {
                    hidden_tabs = true;
                    break;
                }
            }
            c.setPosition(int(range.location + from));
            const wm_Attributes first = text.attributes_at(from);
            const QTextBlockFormat bf = block_format_for(first, hidden_tabs);
            // A paragraph given another id or place is changed as one given
            // another format: the views lay it out again (folding reads its
            // id, the layout the cell's place).
            const bool placed = keep_cell_place(c.block(), first);
            if (set_para_id(c.block(), first) || placed || !current || !(c.blockFormat() == bf))
                c.setBlockFormat(bf);
        }
        if (nl < 0)
            break;
        from = nl + 1;
    }
    c.endEditBlock();
    --m_guard;
}

void wm_TextStorage::set_attributed_string(const wm_AttributedString &text)
{
    cancel_rendering();
    ++m_guard;
    write({0, doc_length()}, text);
    --m_guard;
    m_replaced_range = wm_Range::none();
}

wm_Attributes wm_TextStorage::plain_text_attributes(wm_Range range) const
{
    settle(range.end());
    // Plain text takes the look of the text it replaces (or follows), as
    // typing does, but never an object of it, nor a table it does not go
    // inside of.
    const qsizetype len = doc_length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    const bool inside_table = char_of_table_around(start, end) >= 0;
    return typed_attributes(attributes_at(end > start ? start : std::max<qsizetype>(0, start - 1)), inside_table);
}

qsizetype wm_TextStorage::char_of_table_around(qsizetype start, qsizetype end) const
{
    // Inside a table: between two of its characters, or in place of some
    // of its own while the rest of it stays (a replacement in a cell, which
    // the table's model takes too).
    const qsizetype len = doc_length();
    const wm_TextTable *before = start > 0 ? table_of(format_at(int(start - 1))) : nullptr;
    const wm_TextTable *after = end < len ? table_of(format_at(int(end))) : nullptr;
    if (before && after == before)
        return start - 1;
    const wm_TextTable *first = end > start ? table_of(format_at(int(start))) : nullptr;
    if (first && table_of(format_at(int(end - 1))) == first && (before == first || after == first))
        return start;
    return -1;
}

void wm_TextStorage::replace_characters(wm_Range range, const QString &text)
{
    replace_characters(range, wm_AttributedString(text, plain_text_attributes(range)));
}

void wm_TextStorage::replace_characters(wm_Range range, const wm_AttributedString &text)
{
    settle(range.end());
    // Reported like typing (contents_changed re-renders), but the text
    // comes with the attributes the caller chose.
    m_writing_given_text = true;
    // The text is copied only where it has to change: a long paste's runs
    // copied whole cost a page-faulting copy of every run's dictionary.
    const bool stray = objects_beyond_object_characters(text);
    const wm_AttributedString cleaned = stray ? without_stray_objects(text) : wm_AttributedString();
    const wm_AttributedString &given = stray ? cleaned : text;
    if (const std::optional<wm_AttributedString> in_table = in_surrounding_table(range, given))
        write(range, *in_table);
    else
        write(range, given);
    m_writing_given_text = false;
    m_writing_rendered_text = false;
    m_keeping_para_ids = false; // also when the write changed nothing
}

std::optional<wm_AttributedString> wm_TextStorage::in_surrounding_table(wm_Range range,
                                                                        const wm_AttributedString &text) const
{
    // Text with a table's marks written between two characters of a table
    // (an undone replacement in one of its cells) belongs to that table as
    // it stands now. The table it came from may have been written afresh
    // since (the table editor's Save, then its Undo): characters of that
    // other table would cut this one in two, and the Markdown would hold
    // two tables with the cell's text between them.
    //
    // A Replace writes its table afresh too, and a character it took at the
    // table's very start comes back with that Replace's Undo in place of the
    // replacement (or, when the replacement was empty, just before the
    // table's first character): it belongs to the table at that place. A
    // line of text never stands before a table with a table's marks of its
    // own; several lines may be a whole table given back, which stays one.
    const qsizetype len = doc_length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    const quint16 key = wm_MarkdownRenderer::keys().text_table;
    qsizetype at = char_of_table_around(start, end);
    if (at < 0 && start == end && end < len && table_of(format_at(int(end))) &&
        !text.string().contains(QLatin1Char('\n'))) {
        const bool marked = std::any_of(text.runs().begin(), text.runs().end(),
                                        [key](const auto &run) { return run.attrs.find(key) != nullptr; });
        if (marked)
            at = end;
    }
    if (at < 0)
        return std::nullopt;
    const QTextCharFormat around = format_at(int(at));
    const wm_TextTable *table = table_of(around);
    const QVariant now = around.property(table_property());
    wm_AttributedString out;
    for (const auto &run : text.runs()) {
        const QStringView chars = QStringView(text.string()).mid(run.start, run.length);
        const QVariant *had = run.attrs.find(key);
        if (had && had->value<wm_TextTablePtr>().data() != table)
            out.append(chars, run.attrs.with(key, now));
        else
            out.append(chars, run.attrs);
    }
    return out;
}

void wm_TextStorage::set_attributes(const wm_Attributes &attrs, wm_Range range)
{
    settle(range.end());
    wm_AttributedString a = attributed_substring(range);
    a.set_attributes({0, a.length()}, attrs);
    restyle(range, a);
}

void wm_TextStorage::set_attributes_of(wm_Range range, const wm_AttributedString &text)
{
    settle(range.end());
    const wm_AttributedString current = attributed_substring(range);
    if (current.string() != text.string())
        return;
    restyle(range, text, &current);
}

// ---------------------------------------------------------------- Markdown

QString wm_TextStorage::full_string(const wm_AttributedString &text)
{
    return wm_MarkdownRenderer::full_string(text);
}

QString wm_TextStorage::full_string() const
{
    return full_string(attributed_string());
}

QString wm_TextStorage::full_string(wm_Range range) const
{
    settle(range.end());
    return stored_markdown(range);
}

QString wm_TextStorage::stored_markdown(wm_Range range) const
{
    // Straight from the document's fragments: a long copy is made without
    // an attributed copy of the text first.
    const qsizetype len = doc_length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    wm_FullStringWriter writer(end - start);
    // A long range reads the document's text once (positions in it are the
    // document's); a short one reads only its own blocks.
    const bool whole = (end - start) * 4 >= len;
    const QString doc_text = whole ? m_doc->toRawText() : QString();
    // The writer needs only a format's object and table, read straight off
    // the format: every link has a format of its own, and building its full
    // attributes would cost more than writing it.
    static const int attachment_key = wm_text_property(WM_ATTR_ATTACHMENT);
    struct Read
    {
        QVariant attachment, table;
    };
    std::unordered_map<int, Read> reads; // by format index: the document stays as it is meanwhile
    int last_index = -1;
    const Read *read = nullptr;
    const auto read_format = [&](int index, const QTextBlock &b, const QTextFragment *frag) {
        last_index = index;
        auto it = reads.find(index);
        if (it == reads.end()) {
            const QTextFormat format = frag ? QTextFormat(frag->charFormat()) : QTextFormat(b.charFormat());
            Read r{format.property(attachment_key), format.property(table_property())};
            if (r.attachment.isValid() && format.objectType() != kAttachmentObjectType)
                r.attachment = QVariant();
            it = reads.emplace(index, std::move(r)).first;
        }
        read = &it->second;
    };
    // Fragment positions are counted on from the block's (asking each
    // fragment for its own is a search of the document), and each run of
    // one format is read once.
    for (QTextBlock b = m_doc->findBlock(int(start)); b.isValid() && b.position() < end; b = b.next()) {
        const qsizetype bpos = b.position();
        const QString block_text = whole ? QString() : b.text();
        const QStringView text = whole ? QStringView(doc_text) : QStringView(block_text);
        const qsizetype base = whole ? 0 : bpos;
        qsizetype fpos = bpos;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const qsizetype flen = frag.length();
            const qsizetype fs = std::max<qsizetype>(fpos, start);
            const qsizetype fe = std::min<qsizetype>(fpos + flen, end);
            fpos += flen;
            if (fe <= fs)
                continue;
            const int index = frag.charFormatIndex();
            if (index != last_index)
                read_format(index, b, &frag);
            writer.append(text.mid(fs - base, fe - fs), read->attachment, read->table);
        }
        const qsizetype sep = bpos + b.length() - 1;
        if (b.next().isValid() && sep >= start && sep < end) {
            const QTextBlock next = b.next();
            read_format(next.charFormatIndex(), next, nullptr);
            writer.append(u"\n", read->attachment, read->table);
        }
    }
    return writer.take();
}

wm_AttributedString wm_TextStorage::attributed_string_of_full_string(const QString &markdown) const
{
    if (m_render)
        return m_render(markdown);
    return wm_MarkdownRenderer::shared_renderer()->generate_content(markdown, wm_Range::none(), QString(), QString(),
                                                                    QString(), QString(), kLevelIndent);
}

wm_AttributedString wm_TextStorage::attributed_string_of_full_string(const QString &markdown,
                                                                    const QString &para_id) const
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(markdown, wm_Range::none(), para_id, QString(),
                                                                    QString(), QString(), kLevelIndent);
}

wm_AttributedString wm_TextStorage::attributed_string_of_lines(const QString &markdown, qsizetype from,
                                                               qsizetype to) const
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(
        from == 0 && to == markdown.size() ? markdown : markdown.mid(from, to - from), wm_Range::none(), QString(),
        QString(), QString(), line_before(markdown, from), kLevelIndent);
}

wm_AttributedString wm_TextStorage::rendered_keeping_ids(const wm_AttributedString &text, qsizetype pos) const
{
    settle(pos);
    const QString markdown = full_string(text);
    if (m_render)
        return m_render(markdown);
    LineIds ids;
    const QString &chars = text.string();
    for (qsizetype at = 0; at < chars.size();) {
        ids.add(text.attribute(WM_ATTR_PARA_ID, at).toString());
        const qsizetype nl = chars.indexOf(u'\n', at);
        if (nl < 0)
            break;
        at = nl + 1;
    }
    const QString prior_text = pos > 0 ? attributed_substring(paragraph_range(pos - 1)).string() : QString();
    return wm_MarkdownRenderer::shared_renderer()->generate_content_keeping_ids(markdown, wm_Range::none(), ids.ids,
                                                                              prior_text, kLevelIndent);
}

wm_AttributedString wm_TextStorage::attributed_string_of_full_string_range(wm_Range range) const
{
    settle(range.end());
    return attributed_string_of_full_string(full_string(range));
}

void wm_TextStorage::prepare_for_auto_inserting(const QString &text)
{
    m_auto_inserting_len = text.size();
}

void wm_TextStorage::drop_preparations()
{
    m_auto_inserting_len = 0;
    m_not_to_use_old_para_id = false;
    m_secondary_para_id.clear();
    m_not_to_process = false;
    m_processing_folded_para = false;
    m_writing_rendered_text = false;
}

// ---------------------------------------------------------------- re-render

void wm_TextStorage::contents_changed(int from, int removed, int added)
{
    if (m_guard > 0)
        return;
    // A paragraph the document broke off itself (a QTextCursor's Return or
    // newline) took a copy of its paragraph's format, and takes its id as
    // well: Qt gives the new block no id number.
    const QTextBlock last = m_doc->findBlock(from + added); // no position read per block of a long paste
    for (QTextBlock b = m_doc->findBlock(from); b.isValid(); b = b.next()) {
        if (b.userState() == wm_ParaIdTable::kNotSet && b.previous().isValid())
            b.setUserState(b.previous().userState());
        // Its cell's place likewise (none is kept on a new block).
        if (b.previous().isValid() && !wm_CellPlace::is_kept(b) && wm_CellPlace::is_kept(b.previous()) &&
            b.blockFormat().hasProperty(wm_block_property::table_id))
            wm_CellPlace::keep(b, wm_CellPlace::of(b.previous()));
        if (b == last)
            break;
    }
    m_last_render = {};
    // An edit made through the document while slices are still to come:
    // the rest is stored now, or inside a local input as far as the
    // paragraphs after the edit. It goes after the edit, at the end, so the
    // edited range stays where it is, and the edit is re-rendered with the
    // paragraphs that follow it, as it would have been in the whole text.
    settle(qsizetype(from) + added);
    ++m_guard;
    if (!m_writing_given_text)
        mend_typed_text(from, added);
    if (removed > 0)
        free_lone_table_characters(from, from + added);
    --m_guard;
    m_delta_length = qint64(added) - qint64(removed);
    process_editing(from, added);
    Q_EMIT did_process_editing();
}

QTextCharFormat wm_TextStorage::format_at(int pos) const
{
    const QTextBlock b = m_doc->findBlock(pos);
    if (!b.isValid())
        return {};
    // A block's separator carries the next block's character format.
    if (pos >= b.position() + b.length() - 1)
        return b.next().isValid() ? b.next().charFormat() : QTextCharFormat();
    // Positions counted on from the block's (each asked of a fragment is a
    // walk up the document's tree).
    int fpos = b.position();
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        fpos += f.length();
        if (pos < fpos)
            return f.charFormat();
    }
    return {};
}

void wm_TextStorage::mend_typed_text(int from, int added)
{
    if (added <= 0)
        return;
    const int end = from + added;
    const int len = m_doc->characterCount() - 1;
    const wm_TextTable *before = from > 0 ? table_of(format_at(from - 1)) : nullptr;
    const bool inside_table = before && end < len && table_of(format_at(end)) == before;
    const int attachment = wm_text_property(WM_ATTR_ATTACHMENT);
    struct Mend
    {
        int start, end;
        QTextCharFormat format;
    };
    std::vector<Mend> mends;
    std::vector<int> line_ends;
    // Qt gives typed text the format of the character before it (or of the
    // paragraph's separator): an inline object's format (Return keeps even
    // its object type), or a table's format on the empty line after the
    // table. Only an object character (U+FFFC of the object type) keeps an
    // object.
    const int provisional = wm_text_property(WM_ATTR_ND);
    auto mend = [&](QTextCharFormat f, int s, int e, bool object_char) {
        bool changed = false;
        if (f.hasProperty(provisional)) {
            f.clearProperty(provisional);
            changed = true;
        }
        if (!object_char && (f.objectType() == kAttachmentObjectType || f.hasProperty(attachment) ||
                             f.hasProperty(wm_block_property::attachment_identity))) {
            f.clearProperty(QTextFormat::ObjectType);
            f.clearProperty(attachment);
            f.clearProperty(wm_block_property::attachment_identity);
            changed = true;
        }
        if (!inside_table && (f.hasProperty(table_property()) || f.hasProperty(table_cell_property()))) {
            clear_table_properties(f);
            changed = true;
        }
        if (changed) {
            renew_look_identity(f);
            mends.push_back({s, e, f});
        }
    };
    for (QTextBlock b = m_doc->findBlock(from); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int s = std::max(f.position(), from), e = std::min(f.position() + f.length(), end);
            if (e <= s)
                continue;
            const QTextCharFormat format = f.charFormat();
            const bool object = format.objectType() == kAttachmentObjectType;
            const QString text = f.text();
            auto is_object_char = [&](int i) {
                return object && text.at(i - f.position()) == QChar::ObjectReplacementCharacter;
            };
            // Pieces of object characters and of other characters.
            for (int i = s; i < e;) {
                const bool object_char = is_object_char(i);
                int j = i + 1;
                while (j < e && is_object_char(j) == object_char)
                    ++j;
                mend(format, i, j, object_char);
                i = j;
            }
            for (int i = s; i < e; ++i)
                if (is_line_end(text.at(i - f.position())))
                    line_ends.push_back(i);
        }
        const int separator = b.position() + b.length() - 1;
        if (separator >= from && separator < end && b.next().isValid())
            mend(b.next().charFormat(), separator, separator + 1, false);
    }
    if (mends.empty() && line_ends.empty())
        return;
    QTextCursor c(m_doc);
    c.beginEditBlock();
    if (!line_ends.empty())
        ++m_character_writes;
    for (const Mend &m : mends) {
        c.setPosition(m.start);
        c.setPosition(m.end, QTextCursor::KeepAnchor);
        c.setCharFormat(m.format);
    }
    // The document keeps U+2028 and U+0085 inside a paragraph; the renderer
    // ends one at each: they become block breaks in place.
    for (int pos : line_ends) {
        c.setPosition(pos);
        c.setPosition(pos + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        const int id = c.block().userState();
        const QTextBlock before = c.block();
        c.insertBlock(c.blockFormat(), f);
        c.block().setUserState(id); // the new paragraph's format is a copy, and so are its id and place
        if (wm_CellPlace::is_kept(before))
            wm_CellPlace::keep(c.block(), wm_CellPlace::of(before));
    }
    c.endEditBlock();
}

void wm_TextStorage::free_lone_table_characters(int from, int to)
{
    constexpr int kLongRange = 4096;
    // Every displayed table has a character before its closing newline (an
    // empty cell shows a zero-width space): a table character without any
    // of its table beside it is what a deletion left of a table, most often
    // its last newline. It is no table any more, or full_string would write
    // the whole table back for it. The document may report a change wider
    // than the edit, so the whole changed range and its neighbours are read.
    const int len = m_doc->characterCount() - 1;
    const int first = std::max(0, from - 2), last = std::min(len, to + 2); // [first, last)
    // A long range (a paste) is read only when the document has a format
    // of a table at all: its formats are far fewer than its fragments.
    if (last - first > kLongRange) {
        const QList<QTextFormat> all = m_doc->allFormats();
        if (std::none_of(all.begin(), all.end(), [](const QTextFormat &f) { return table_of(f) != nullptr; }))
            return;
    }
    // The range's table characters as runs of one table, in text order: a
    // run of two or more characters of a table holds none that is alone, and
    // a run beside no run of its table is alone (characters of no table are
    // not kept: they are beside none).
    struct Piece
    {
        int start, end;
        const wm_TextTable *table;
    };
    std::vector<Piece> pieces;
    auto note_table = [&](int s, int e, const wm_TextTable *table) {
        if (!table || s >= e)
            return;
        if (!pieces.empty() && pieces.back().end == s && pieces.back().table == table)
            pieces.back().end = e; // fragments of one table that Qt kept apart
        else
            pieces.push_back({s, e, table});
    };
    // Fragment positions are counted on from the block's, and each format
    // is read once per call: a long paste alternates a handful of formats
    // over a great many fragments, and reading a format (and its table) for
    // each of them was a tenth of the paste.
    QHash<int, const wm_TextTable *> tables;
    auto note = [&](int s, int e, int lo, int hi, int index, const auto &read_format) {
        s = std::max(s, lo);
        e = std::min(e, hi);
        if (s >= e)
            return;
        auto it = tables.constFind(index);
        if (it == tables.constEnd())
            it = tables.insert(index, table_of(read_format()));
        note_table(s, e, *it);
    };
    // The document's characters of [lo, hi).
    auto read_document = [&](int lo, int hi) {
        for (QTextBlock b = m_doc->findBlock(lo); b.isValid() && b.position() < hi; b = b.next()) {
            int fpos = b.position();
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                note(fpos, fpos + f.length(), lo, hi, f.charFormatIndex(), [&] { return f.charFormat(); });
                fpos += f.length();
            }
            if (const QTextBlock next = b.next(); next.isValid())
                note(b.position() + b.length() - 1, b.position() + b.length(), lo, hi, next.charFormatIndex(),
                     [&] { return next.charFormat(); });
        }
    };
    // What a write of the storage just put in is read from the text it
    // wrote, whose runs name their tables, and the rest of the range from
    // the document (profiled: reading a long paste's fragments back one by
    // one took a tenth of the paste).
    const Written &w = m_written;
    const bool from_text = w.text && w.start >= first && w.start + w.text->length() <= last;
    if (!from_text) {
        read_document(first, last);
    } else {
        read_document(first, int(w.start));
        const quint16 key = wm_MarkdownRenderer::keys().text_table;
        for (const auto &run : w.text->runs()) {
            const QVariant *table = run.attrs.find(key);
            note_table(int(w.start + run.start), int(w.start + run.start + run.length),
                       table ? table->value<wm_TextTablePtr>().data() : nullptr);
        }
        read_document(int(w.start + w.text->length()), last);
    }
    QTextCursor c(m_doc);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &p = pieces[i];
        const int q = p.start;
        if (p.end - q != 1 || q < from - 1 || q > to || q >= len)
            continue;
        const bool beside_before = i > 0 && pieces[i - 1].end == q && pieces[i - 1].table == p.table;
        const bool beside_after = i + 1 < pieces.size() && pieces[i + 1].start == q + 1 && pieces[i + 1].table == p.table;
        if (beside_before || beside_after)
            continue;
        if (m_keeping_edited)
            m_edited.freed.emplace_back(q, attributes_at(q));
        QTextCharFormat f = format_at(q);
        clear_table_properties(f);
        renew_look_identity(f);
        c.setPosition(q);
        c.setPosition(q + 1, QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
}

void wm_TextStorage::process_editing(int from, int added)
{
    const bool keep_ids = m_keeping_para_ids && !m_render;
    m_keeping_para_ids = false;
    if (m_not_to_process) {
        m_not_to_process = false;
        return;
    }
    const qsizetype len = doc_length();
    // The edited paragraphs: from the start of the first to the end of the
    // last, newline included.
    const wm_Range first_para = paragraph_range(from);
    const qsizetype S = first_para.location;
    // An insertion at the end is reported with one character more than it
    // wrote (the document's final separator): its last character is the
    // text's. Read past it, a paste at the end rendered whole once more.
    const qsizetype last_pos = added > 0 ? std::min<qsizetype>(from + added - 1, std::max<qsizetype>(len - 1, 0)) : from;
    qsizetype L = std::max(paragraph_range(last_pos).end(), first_para.end()) - S;

    // The renderer reads the line before only for whether it opens a code
    // block or is a list item, which its head tells: a key in the
    // paragraph after a long one read all of that one too.
    const QString prior_text = S > 0 ? line_head(paragraph_range(S - 1)) : QString();

    QString last_para_id;
    if (S + L < len) {
        const QString pid = para_id_at(S + L);
        if (!pid.endsWith(QLatin1String("table"))) {
            L += paragraph_range(S + L).length;
            if (pid.endsWith(QLatin1String("unorderlist")))
                last_para_id = pid;
        }
    }

    // A rendered text announced for this edit: its edges only.
    const bool rendered = m_writing_rendered_text && m_writing_given_text && !m_render &&
                          m_auto_inserting_len == 0 && !m_processing_folded_para;
    m_writing_rendered_text = false;
    if (rendered) {
        const QString first_id = !m_not_to_use_old_para_id && S < len ? para_id_at(S) : QString();
        if (process_rendered_editing(S, S + L, last_pos, prior_text, first_id, last_para_id, keep_ids)) {
            m_not_to_use_old_para_id = false;
            m_secondary_para_id.clear();
            return;
        }
    }

    wm_AttributedString old = attributed_substring({S, L});
    const bool keep_old = m_keeping_edited && !m_edited.range.is_found();
    if (keep_old)
        m_edited.range = wm_Range(S, L);
    const QString markdown = full_string(old);
    // (The paragraph before ends with its line end: it is a paragraph.)
    if (markdown == QLatin1String("\n") && S > 0)
        m_not_to_use_old_para_id = true;

    // Only the last provisional run of the range survives.
    wm_Range provisional = wm_Range::none();
    old.for_each_attribute(WM_ATTR_ND, {0, old.length()}, [&](const QVariant &v, wm_Range r) {
        if (v.toString() == QLatin1String("1"))
            provisional = r;
    });
    // An announced insertion takes the place of any provisional text: the
    // range's own is settled by this re-render (it marks the insertion
    // only), the rest of the text's once this re-render is written. Not
    // before: settling re-renders paragraphs, this one among them, and
    // would leave the range and the text read above behind the document.
    bool settle_others = false;
    if (m_auto_inserting_len > 0) {
        settle_others = provisional.is_found();
        provisional = wm_Range(from - S, m_auto_inserting_len);
        m_auto_inserting_len = 0;
    }

    QString first_para_id;
    if (!m_not_to_use_old_para_id && S < len)
        first_para_id = para_id_at(S);
    QStringList line_ids;
    if (keep_ids) {
        line_ids = line_para_ids(S, S + L);
        if (m_not_to_use_old_para_id && !line_ids.isEmpty())
            line_ids.first().clear();
    }
    m_not_to_use_old_para_id = false;

    wm_MarkdownRenderer *renderer = wm_MarkdownRenderer::shared_renderer();
    wm_AttributedString result =
        m_render ? m_render(markdown)
        : keep_ids
            ? renderer->generate_content_keeping_ids(markdown, provisional, line_ids, prior_text, kLevelIndent)
            : renderer->generate_content(markdown, provisional, first_para_id, m_secondary_para_id, last_para_id,
                                         prior_text, kLevelIndent);
    m_secondary_para_id.clear();

    for (const auto &r : result.runs()) {
        const QVariant att = r.attrs.value(WM_ATTR_ATTACHMENT);
        if (att.isValid())
            if (auto p = att.value<wm_TextAttachmentPtr>())
                p->set_hidden(m_processing_folded_para);
    }
    m_processing_folded_para = false;

    m_last_render = {};
    if (write_rendered(S, old, result) != 0)
        m_last_render = {S, old, result};
    if (keep_old)
        m_edited.text = std::move(old);
    m_replaced_range = wm_Range(S, result.length());
    if (settle_others) {
        const qsizetype moved = settle_provisional_text(m_replaced_range);
        m_replaced_range.location += moved;
        m_last_render.start += moved;
    }
}

namespace {

// Calls f with each footnote object of text, once per character it holds.
template <typename F>
void for_each_footnote(const wm_AttributedString &text, F f)
{
    for (const auto &run : text.runs()) {
        const QVariant v = run.attrs.value(WM_ATTR_ATTACHMENT);
        if (!v.isValid())
            continue;
        if (auto *note = dynamic_cast<wm_TextAttachmentFootnote *>(v.value<wm_TextAttachmentPtr>().data()))
            for (qsizetype i = 0; i < run.length; ++i)
                f(note);
    }
}

} // namespace

void wm_TextStorage::carry_footnote_numbers(const wm_AttributedString &old, const wm_AttributedString &result)
{
    qint64 first = 0;
    for_each_footnote(old, [&](const wm_TextAttachmentFootnote *note) {
        if (first == 0)
            first = note->number();
    });
    if (first <= 0)
        return;
    for_each_footnote(result, [n = first](wm_TextAttachmentFootnote *note) mutable { note->setNumber(n++); });
}

qint64 wm_TextStorage::write_rendered(qsizetype start, const wm_AttributedString &old, const wm_AttributedString &result)
{
    // The renderer numbers the footnotes it makes from 1: those of a later
    // paragraph rendered again (a letter typed beside one) take up the
    // numbers of the ones they replace. The editor numbers the whole text
    // again only when an edit took or gave an object.
    carry_footnote_numbers(old, result);
    // A re-render of another length is an inline object or a table whose
    // flag the edit completed or broke (a footnote's "![fnt:" joined with
    // the line after it): the text takes that form too, or it would show
    // what a sheet read back from its Markdown does not. Paragraphs that
    // hold a table already are written from its model and render to their
    // own length; should they not, they are left as they are.
    const qsizetype L = old.length();
    bool holds_table = false;
    if (result.length() != L)
        for (const auto &run : old.runs())
            holds_table = holds_table || run.attrs.contains(wm_MarkdownRenderer::keys().text_table);
    if (result.length() == L && result.string() == old.string()) {
        restyle({start, L}, result, &old); // same characters: carets and selections stay put
        return 0;
    }
    if (holds_table)
        return 0;
    ++m_guard;
    write({start, L}, result);
    --m_guard;
    m_delta_length += result.length() - L;
    return result.length() - L;
}

wm_Range wm_TextStorage::paragraph_or_table_range(qsizetype pos) const
{
    const wm_Range para = paragraph_range(pos);
    QTextBlock first = m_doc->findBlock(int(para.location));
    const auto id_of = [this](const QTextBlock &b) {
        return b.blockFormat().hasProperty(wm_block_property::table_id) ? m_ids->id(b.userState()) : QString();
    };
    const QString id = first.isValid() ? id_of(first) : QString();
    if (id.isEmpty())
        return para;
    QTextBlock last = first;
    while (first.previous().isValid() && id_of(first.previous()) == id)
        first = first.previous();
    while (last.next().isValid() && id_of(last.next()) == id)
        last = last.next();
    const qsizetype end = paragraph_range(last.position()).end();
    return {first.position(), end - first.position()};
}

bool wm_TextStorage::process_rendered_editing(qsizetype S, qsizetype end, qsizetype last_pos,
                                              const QString &prior_text, const QString &first_para_id,
                                              const QString &last_para_id, bool keep_ids)
{
    const wm_Range first_para = paragraph_or_table_range(S);
    if (first_para.location != S)
        return false; // the edit starts inside a table
    // The second paragraph is rendered with the first, which the edit
    // joined to the text before it; from the third on each line reads the
    // text the renderer wrote it after.
    qsizetype head_end = first_para.end();
    if (head_end < end)
        head_end = paragraph_or_table_range(head_end).end();
    const qsizetype tail_start = paragraph_or_table_range(last_pos).location;
    if (head_end >= tail_start || tail_start >= end)
        return false;
    const wm_Range head(S, head_end - S), tail(tail_start, end - tail_start);
    const wm_AttributedString old_head = attributed_substring(head), old_tail = attributed_substring(tail);
    bool provisional = false;
    for (const wm_AttributedString *old : {&old_head, &old_tail})
        old->for_each_attribute(WM_ATTR_ND, {0, old->length()}, [&](const QVariant &v, wm_Range) {
            provisional = provisional || v.toString() == QLatin1String("1");
        });
    if (provisional)
        return false;
    // The line before the tail as the renderer would read it in the whole:
    // its Markdown.
    QString tail_prior = full_string(paragraph_or_table_range(tail_start - 1));
    if (tail_prior.endsWith(QLatin1Char('\n')))
        tail_prior.chop(1);
    wm_MarkdownRenderer *renderer = wm_MarkdownRenderer::shared_renderer();
    wm_AttributedString new_tail, new_head;
    if (keep_ids) {
        QStringList head_ids = line_para_ids(head.location, head.end());
        if (first_para_id.isEmpty() && !head_ids.isEmpty())
            head_ids.first().clear(); // the first line was to take a new id
        new_tail = renderer->generate_content_keeping_ids(full_string(old_tail), wm_Range::none(),
                                                          line_para_ids(tail.location, tail.end()), tail_prior,
                                                          kLevelIndent);
        new_head = renderer->generate_content_keeping_ids(full_string(old_head), wm_Range::none(), head_ids,
                                                          prior_text, kLevelIndent);
    } else {
        new_tail = renderer->generate_content(full_string(old_tail), wm_Range::none(), para_id_at(tail_start),
                                              QString(), last_para_id, tail_prior, kLevelIndent);
        new_head = renderer->generate_content(full_string(old_head), wm_Range::none(), first_para_id,
                                              m_secondary_para_id, QString(), prior_text, kLevelIndent);
    }
    const bool both_moved = new_tail.length() != old_tail.length() && new_head.length() != old_head.length();
    // What position_after_rendering needs when both edges changed length
    // (rare: flags completed at each end): the whole range, before and after.
    wm_AttributedString middle;
    if (both_moved)
        middle = attributed_substring({head_end, tail_start - head_end});
    // The tail first: the head's writes move it.
    const qint64 tail_delta = write_rendered(tail_start, old_tail, new_tail);
    const qint64 head_delta = write_rendered(S, old_head, new_head);
    m_last_render = {};
    if (head_delta != 0 && tail_delta != 0) {
        wm_AttributedString before = old_head, after = new_head;
        before.append(middle);
        before.append(old_tail);
        after.append(middle);
        after.append(new_tail);
        m_last_render = {S, before, after};
    } else if (head_delta != 0) {
        m_last_render = {S, old_head, new_head};
    } else if (tail_delta != 0) {
        m_last_render = {tail_start + head_delta, old_tail, new_tail};
    }
    m_replaced_range = wm_Range(S, end - S + head_delta + tail_delta);
    return true;
}

qsizetype wm_TextStorage::position_after_rendering(qsizetype pos) const
{
    const LastRender &r = m_last_render;
    const qsizetype old_len = r.before.length(), new_len = r.after.length();
    if (old_len == new_len || pos <= r.start)
        return pos;
    if (pos >= r.start + old_len)
        return pos + new_len - old_len;
    // Around the flag that became an object (or the object that became
    // text) the characters are the same before and after: a place there
    // keeps its distance from the start or the end; a place in what changed
    // goes after it.
    const QString &a = r.before.string(), &b = r.after.string();
    qsizetype head = 0;
    while (head < old_len && head < new_len && a.at(head) == b.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < old_len - head && tail < new_len - head && a.at(old_len - 1 - tail) == b.at(new_len - 1 - tail))
        ++tail;
    const qsizetype at = pos - r.start;
    if (at <= head)
        return pos;
    if (at >= old_len - tail)
        return pos + new_len - old_len;
    return r.start + new_len - tail;
}

void wm_TextStorage::determine_not_determined_text()
{
    settle();
    settle_provisional_text(wm_Range::none());
}

qsizetype wm_TextStorage::settle_provisional_text(wm_Range keep)
{
    qsizetype moved = 0;
    for (;;) {
        // The first provisional run left outside keep.
        const wm_AttributedString all = attributed_string();
        wm_Range found = wm_Range::none();
        all.for_each_attribute(WM_ATTR_ND, {0, all.length()}, [&](const QVariant &v, wm_Range r) {
            const bool kept = keep.is_found() && r.location >= keep.location + moved &&
                              r.end() <= keep.end() + moved;
            if (!found.is_found() && !kept && v.toString() == QLatin1String("1"))
                found = r;
        });
        if (!found.is_found())
            return moved;
        const QString pid = para_id_at(found.location);
        const wm_Range q = paragraph_range(found.location);
        const wm_AttributedString current = all.substring(q);
        bool holds_table = false;
        for (const auto &run : current.runs())
            holds_table = holds_table || run.attrs.contains(wm_MarkdownRenderer::keys().text_table);
        wm_AttributedString result;
        if (holds_table) {
            // A table's paragraphs render only whole, from the table's flag:
            // the run just stops being provisional.
            result = current;
            result.remove_attribute(WM_ATTR_ND, {0, result.length()});
        } else {
            QString prior_text;
            if (q.location > 0)
                prior_text = attributed_substring(paragraph_range(q.location - 1)).string();
            result = wm_MarkdownRenderer::shared_renderer()->generate_content(
                full_string(current), wm_Range::none(), pid, QString(), QString(), prior_text, kLevelIndent);
        }
        ++m_guard;
        if (result.string() == current.string())
            restyle(q, result);
        else
            write(q, result);
        --m_guard;
        if (keep.is_found() && q.location < keep.location + moved)
            moved += result.length() - q.length;
        // A render that keeps "nd" would loop: stop when nothing changed.
        if (attribute(WM_ATTR_ND, found.location).toString() == QLatin1String("1"))
            return moved;
    }
}

// ---------------------------------------------------------------- progressive rendering

void wm_TextStorage::set_full_string(const QString &markdown)
{
    cancel_rendering();
    m_progress = std::make_unique<Progress>();
    m_progress->markdown = markdown;
    m_layout->set_size_notice_interval(m_steps.size_notice_ms);
    QElapsedTimer clock;
    clock.start();
    const qsizetype stored = store_next_chunk(m_steps.head_lines, m_steps.head_chars, true, true);
    if (m_progress)
        note_piece_cost(stored, clock.nsecsElapsed());
    m_replaced_range = wm_Range::none();
    if (m_progress && m_progress->waiting)
        wait_for_table();
    else if (m_progress)
        m_slice_timer->start();
}

std::optional<QString> wm_TextStorage::head_without_storing(qsizetype chars, bool *whole) const
{
    if (!m_progress)
        return std::nullopt;
    const Progress &p = *m_progress;
    // Where the document's part still to come starts, and its Markdown: the
    // chunk being stored in pieces, from its first character (its pieces go
    // at the document's end, whatever was typed before them), else what
    // follows the last line stored, from that line's own end (held back).
    qsizetype doc_start = 0, source_from = 0;
    if (p.rendered) {
        doc_start = doc_length() - (p.written - p.held.length());
        source_from = p.from;
    } else {
        doc_start = doc_length();
        source_from = p.next - p.held.length();
    }
    if (chars - 1 < doc_start || doc_start < 0)
        return std::nullopt;
    QString head = stored_markdown(wm_Range(0, doc_start));
    if (source_from < 0) {
        // The line end held back ended the text markdown took over from.
        head += u'\n';
        source_from = 0;
    }
    // The texts still to come in turn (see Progress::later), as far as the
    // head reaches.
    const QString *md = &p.markdown;
    size_t later = 0;
    for (;;) {
        qsizetype cut = source_from;
        if (head.size() < chars && source_from < md->size()) {
            // The last character the head needs, and the line it stands in.
            const qsizetype last = std::min(md->size(), source_from + chars - head.size()) - 1;
            qsizetype line = last;
            while (line > source_from && !is_line_end(md->at(line - 1)))
                --line;
            const bool table_line = QStringView(*md).sliced(line).startsWith(QLatin1String("![tbl:"));
            cut = table_line ? last + 1 : std::min(md->size(), next_line_end(*md, last) + 1);
        }
        head += QStringView(*md).sliced(source_from, cut - source_from);
        const bool ended = cut >= md->size();
        if (!ended || later >= p.later.size() || head.size() >= chars) {
            if (whole)
                *whole = ended && later >= p.later.size();
            return head;
        }
        md = &p.later[later].text;
        source_from = p.later[later].from;
        ++later;
    }
}

void wm_TextStorage::cancel_rendering()
{
    m_progress.reset();
    m_layout->set_size_notice_interval(0);
    m_slice_timer->stop();
    m_hold_timer->stop();
    m_waiting_for_table = false;
}

void wm_TextStorage::hold_slices(int ms)
{
    if (!m_progress)
        return;
    if (ms <= 0) {
        m_hold_timer->stop();
        if (!m_slice_timer->isActive())
            m_slice_timer->start();
        return;
    }
    m_slice_timer->stop();
    m_hold_timer->start(ms);
}

bool wm_TextStorage::slices_held() const
{
    return m_progress && m_hold_timer->isActive();
}

void wm_TextStorage::settle(qsizetype through) const
{
    if (!m_progress || m_guard != 0)
        return;
    auto *self = const_cast<wm_TextStorage *>(this);
    if (m_local_inputs > 0 && through >= 0)
        self->store_through(through);
    else
        self->finish_rendering();
}

void wm_TextStorage::store_through(qsizetype pos)
{
    // The paragraph of pos and a few after it: an edit re-renders its own
    // paragraphs and the next one, and the editor's rules look a paragraph
    // or two further (list numbers, a table's end). The last paragraph
    // stored is not counted: its newline is still held back.
    constexpr int kParagraphsPast = 4;
    while (m_progress && m_guard == 0) {
        QTextBlock b = m_doc->findBlock(int(std::clamp<qsizetype>(pos, 0, doc_length())));
        for (int i = 0; i <= kParagraphsPast && b.isValid(); ++i)
            b = b.next();
        if (b.isValid() && pos < doc_length())
            return;
        store_next_chunk(m_steps.slice_lines, m_steps.slice_chars, false);
    }
}

void wm_TextStorage::store_for_edit(wm_Range range)
{
    if (!m_progress)
        return;
    const qsizetype pos = std::max(range.location, range.end());
    store_through(pos);
    // A rendering stored in pieces is stored whole before an edit reaches
    // into it: an edit of a table renders the whole table. (A read needs
    // only what it reads: the chat pane's count of the sheet's head stored
    // a large table whole before the first frame.)
    while (m_progress && m_progress->rendered && pos >= m_progress->start)
        store_next_chunk(m_steps.slice_lines, m_steps.slice_chars, false);
    // Stored before the input read anything: its length takes it in.
    m_stored_in_input = 0;
}

void wm_TextStorage::settle_for_input()
{
    if (m_local_inputs == 0)
        finish_rendering();
}

void wm_TextStorage::set_footnotes_numbered(qint64 count)
{
    if (m_progress)
        m_progress->footnotes = count;
}

wm_TextStorage::LocalInput::LocalInput(wm_TextStorage *storage) : m_storage(storage)
{
    if (m_storage && m_storage->m_local_inputs++ == 0)
        m_storage->m_stored_in_input = 0;
}

wm_TextStorage::LocalInput::~LocalInput()
{
    if (m_storage && --m_storage->m_local_inputs == 0)
        m_storage->m_stored_in_input = 0;
}

void wm_TextStorage::finish_rendering()
{
    // Inside the storage's own writes the text is mid-change: the caller
    // that started them finishes.
    if (m_guard > 0)
        return;
    constexpr qsizetype kAll = std::numeric_limits<qsizetype>::max();
    // In pieces of whole lines, as the slices store: a large table's rows
    // are rendered as the pieces reach them, and a piece's rendering goes
    // once it is written (rendered whole, a table of 100,000 cells held
    // its every cell's attributes at once, a third of what it keeps). A
    // cell rendered costs some kilobyte for one character: pieces of 256 K
    // characters held two tables of empty cells at once (eight such tables
    // peaked 150 MB higher). A piece more is a write more: a 1 MB text
    // takes 5% more instructions to store than in pieces of 256 K.
    constexpr qsizetype kPieceChars = 64 * 1024;
    while (m_progress)
        store_next_chunk(kAll, kPieceChars, false);
    // The whole text was asked for: an open input sees all of it.
    m_stored_in_input = 0;
}

void wm_TextStorage::store_next_slice()
{
    if (!m_progress || m_guard != 0)
        return;
    if (m_steps.slice_ms <= 0) {
        store_next_chunk(m_steps.slice_lines, m_steps.slice_chars, false, true);
        if (m_progress && m_progress->waiting)
            wait_for_table();
        return;
    }
    // A piece below this many characters costs more in its write than in
    // its rendering: the slice ends instead.
    constexpr qsizetype kSmallestPiece = 256;
    // Before any cost is known (a head of nothing) a piece is small.
    constexpr qsizetype kFirstPiece = 1024;
    const Progress *const progress = m_progress.get();
    const qint64 budget = qint64(m_steps.slice_ms) * 1000000;
    QElapsedTimer clock;
    clock.start();
    qint64 spent = 0;
    for (;;) {
        const double per_char = m_progress->ns_per_char;
        const qsizetype fits = per_char > 0 ? qsizetype(double(budget - spent) / per_char) : kFirstPiece;
        // The first piece of a slice goes whatever its size: the text moves on.
        if (spent > 0 && fits < kSmallestPiece)
            return;
        const qsizetype stored = store_next_chunk(m_steps.slice_lines,
                                                  std::clamp<qsizetype>(fits, 1, m_steps.slice_chars), false, true);
        const qint64 now = clock.nsecsElapsed();
        // Stored to the end, or someone told of the write gave a new text.
        if (m_progress.get() != progress)
            return;
        if (m_progress->waiting) {
            wait_for_table();
            return;
        }
        note_piece_cost(stored, now - spent);
        spent = now;
        if (spent >= budget)
            return;
    }
}

void wm_TextStorage::wait_for_table()
{
    // The slices go on when a reading ends (wm_TableReads::done), not
    // before: looked at every few milliseconds, the window woke hundreds
    // of times for a table of millions of characters.
    m_slice_timer->stop();
    m_waiting_for_table = true;
}

void wm_TextStorage::note_piece_cost(qsizetype chars, qint64 ns)
{
    if (chars <= 0)
        return;
    const double sample = double(ns) / double(chars);
    double &cost = m_progress->ns_per_char;
    // Up at once, down slowly: one cheap piece does not make the next one
    // big enough to overrun the slice.
    cost = cost <= 0 ? sample : std::max(sample, 0.75 * cost + 0.25 * sample);
}

qsizetype wm_TextStorage::store_next_chunk(qsizetype max_lines, qsizetype max_chars, bool replace_all,
                                           bool may_wait)
{
    ++m_guard;
    Progress &p = *m_progress;
    p.waiting = false;
    // The head itself stores what it can, if only to replace the old text.
    const bool may_store_nothing = may_wait && (!replace_all || p.replace_next);
    if (!p.rendered) {
        p.take_later_text();
        replace_all = replace_all || p.replace_next;
    }
    const QString &md = p.markdown;
    const qsizetype len = doc_length();
    const qsizetype limit = std::max<qsizetype>(1, max_chars);
    qsizetype stored = 0;
    if (!p.rendered) {
        const qsizetype from = p.next;
        qsizetype to = 0;
        wm_AttributedString chunk;
        for (;;) {
            to = chunk_end(QStringView(md).first(p.lines_end()), from, std::max<qsizetype>(1, max_lines), limit);
            if (may_wait) {
                // A table another thread reads (the shown sheet's, read
                // ahead at start) is not waited for: the chunk ends before
                // its line, and the slices store it once it is read. Waited
                // for, a table whose cell runs to millions of characters
                // held the first frame back for half a second.
                const qsizetype waits = line_of_table_being_read(md, from, to);
                if (waits == from && may_store_nothing) {
                    p.waiting = true;
                    --m_guard;
                    return 0;
                }
                // The slices after this chunk wait for the reading too.
                if (waits >= 0) {
                    to = waits;
                    p.waiting = true;
                }
            }
            // The renderer reads a line with the text of the line before it
            // and nothing else, so chunks cut at line ends render as the
            // whole would. A large table's rows past the first piece are
            // rendered as the pieces reach them.
            chunk = wm_MarkdownRenderer::shared_renderer()->generate_content_leaving_rows(
                from == 0 && to == md.size() ? md : md.mid(from, to - from), p.line_before_at(from), kLevelIndent,
                limit, p.rows_left);
            if (p.rows_left.cut_from < 0)
                break;
            // A table with cells past the bound is stored as its cut reads:
            // the line with the table of its cut cells ends the Markdown
            // being stored, the rest that was cut off and the text after the
            // line follow it (see Progress::later), and the chunk ends
            // before it (or, cut at its start, begins again).
            const qsizetype cut_from = from + p.rows_left.cut_from, cut_to = from + p.rows_left.cut_to;
            QString cut;
            cut.reserve(cut_from + p.rows_left.cut_line.size());
            cut += QStringView(md).first(cut_from);
            cut += p.rows_left.cut_line;
            // The line's own line end stays in the text after it, which
            // then begins with it.
            const qsizetype after = cut_to - p.rows_left.cut_line_end.size();
            if (after < md.size())
                p.later.push_front({md, after});
            if (!p.rows_left.cut->rest.isEmpty())
                p.later.push_front({p.rows_left.cut->rest, 0});
            p.rows_left.cut_line = QString();
            p.rows_left.cut.reset();
            p.markdown = std::move(cut);
            if (p.rows_left.cut_from > 0)
                break;
        }
        // Footnotes are numbered through the whole text, not per chunk.
        for_each_footnote(chunk, [&p](wm_TextAttachmentFootnote *f) { f->setNumber(++p.footnotes); });
        // A chunk with a large table's rows left out ends after the table's
        // line, one with a table's cut before the cut.
        const qsizetype end = p.rows_left.text_end >= 0 ? from + p.rows_left.text_end : to;
        if (p.rows_left.rows) {
            p.after_rows = chunk.substring({p.rows_left.at, chunk.length() - p.rows_left.at});
            chunk.remove({p.rows_left.at, chunk.length() - p.rows_left.at});
            // A block per cell of the table, the rows rendered already too.
            const wm_TableRows &rows = *p.rows_left.rows;
            m_layout->reserve_blocks(m_doc->blockCount() + 64 + rows.row_count() * rows.col_count());
        }
        p.rendered = std::make_shared<wm_AttributedString>(std::move(chunk));
        p.written = 0;
        p.dropped = 0;
        p.told = wm_AttributedString();
        p.told_table = nullptr;
        p.told_table_attrs = wm_Attributes();
        p.start = replace_all ? 0 : len + p.held.length();
        p.from = from;
        p.to = end;
        p.next = end;
        stored = end - from;
    }
    // Rows left out are rendered until the rendering reaches past the
    // piece: it then ends where a rendering of every row would end it.
    p.render_rows(limit);
    const qsizetype cut = p.dropped + piece_end(*p.rendered, p.written - p.dropped, limit);
    const bool whole = cut >= p.dropped + p.rendered->length() && !p.rows_left.rows;
    // A chunk stored in pieces costs per character stored, its rendering
    // apart (counted with its first piece, which says nothing of the next).
    if (!whole || p.written > 0)
        stored = p.written > 0 ? cut - p.written : 0;
    const bool last = whole && p.at_end();
    wm_AttributedString piece = p.written == 0 && whole
                                    ? std::move(*p.rendered)
                                    : p.rendered->substring({p.written - p.dropped, cut - p.written});
    p.tell(piece);
    wm_AttributedString text = std::move(p.held);
    if (text.is_empty())
        text = std::move(piece);
    else
        text.append(piece);
    p.written = cut;
    // The part written goes once it is most of what the rendering holds
    // (the rest, rows rendered ahead of the next piece, is copied: now and
    // then, not at every piece).
    if (!whole && p.written - p.dropped > p.rendered->length() / 2) {
        const qsizetype at = p.written - p.dropped;
        p.rendered = std::make_shared<wm_AttributedString>(p.rendered->substring({at, p.rendered->length() - at}));
        p.dropped = p.written;
    }
    wm_Attributes held_attrs;
    if (!last && !text.is_empty()) {
        p.held = text.substring({text.length() - 1, 1});
        held_attrs = p.held.runs().front().attrs;
        text.remove({text.length() - 1, 1});
    } else {
        p.held = wm_AttributedString();
    }
    const Progress *const progress = m_progress.get();
    // Appended paragraphs are laid out once shown, as those of a long edit
    // are: a slice's few paragraphs would be laid out at once, most of them
    // never seen.
    const bool deferred = m_layout->layout_deferred();
    m_layout->set_layout_deferred(deferred || !replace_all);
    write(replace_all ? wm_Range(0, len) : wm_Range(len, 0), text, p.held.is_empty() ? nullptr : &held_attrs,
          !replace_all);
    m_layout->set_layout_deferred(deferred);
    p.replace_next = replace_all && text.is_empty() && p.held.is_empty() && !last;
    if (m_local_inputs > 0)
        m_stored_in_input += doc_length() - len;
    if (whole) {
        p.rendered.reset();
        const auto told = std::make_shared<const wm_AttributedString>(std::exchange(p.told, {}));
        p.told_table = nullptr;
        p.told_table_attrs = wm_Attributes();
        Q_EMIT piece_stored(p.start, told, md, p.from, p.to);
    }
    --m_guard;
    // Someone told of the write may have given the storage a new text.
    if (last && m_progress.get() == progress) {
        cancel_rendering();
        Q_EMIT did_finish_rendering();
    }
    return stored;
}
