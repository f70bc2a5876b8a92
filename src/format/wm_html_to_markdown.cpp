#include "format/wm_html_to_markdown.h"

#include "format/wm_link_address.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"


#include <gumbo.h>

#include <QMutex>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Deeper markup is flattened before parsing; the walk stops a little deeper
// still (the parser adds the elements a page leaves out).
constexpr int kMaxNesting = 400;
constexpr int kMaxWalkDepth = 480;
// Tabs before a list item: deeper lists keep this indentation.
constexpr qsizetype kMaxListIndent = 8;

constexpr QChar kPlaceholderOpen(0xE000);
constexpr QChar kPlaceholderClose(0xE001);

const QString kCodePrefix = QStringLiteral("`` ");
// A flag's "[" in text, and in a code span, which knows no escape: the span
// ends before it and goes on after it.
constexpr QStringView kTextBracket = wm_MarkdownUtils::kEscapedFlagBracket;
constexpr QStringView kCodeSpanBracket = wm_MarkdownUtils::kCodeSpanFlagBracket;

bool is_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// a == b, told apart at once by size or first character: most names
// differ there, and each full comparison is a call into Qt (profiled: a
// sixth of the pass over a page's tags before parsing).
bool same(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.front() == b.front()) && a == b;
}

// Whether name is one of names (a handful each: a look-up table costs more).
template <size_t N> bool one_of(QStringView name, const QStringView (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [name](QStringView n) { return same(name, n); });
}

// Elements whose content is never text of the page.
bool dropped_tag(QStringView tag)
{
    static constexpr QStringView tags[] = {u"script", u"style",    u"template", u"iframe", u"object", u"embed",
                                           u"noscript", u"svg",    u"head",     u"title",  u"math",   u"frameset",
                                           u"frame",  u"applet",   u"canvas",   u"audio",  u"video"};
    return one_of(tag, tags);
}

bool void_tag(QStringView tag)
{
    static constexpr QStringView tags[] = {u"area", u"base", u"br",    u"col",    u"embed", u"hr",  u"img",   u"input",
                                           u"link", u"meta", u"param", u"source", u"track", u"wbr", u"keygen"};
    return one_of(tag, tags);
}

// Elements a following one of the same name closes without a closing tag.
bool sibling_closed_tag(QStringView tag)
{
    static constexpr QStringView tags[] = {u"p", u"li", u"dt", u"dd", u"tr", u"td", u"th", u"option"};
    return one_of(tag, tags);
}

bool raw_text_tag(QStringView tag)
{
    static constexpr QStringView tags[] = {u"script", u"style",   u"textarea", u"title",   u"xmp",
                                           u"iframe", u"noembed", u"noframes", u"noscript"};
    return one_of(tag, tags);
}

QString trim_quotes(QString s)
{
    s = s.trimmed();
    while (s.startsWith(u'"'))
        s.remove(0, 1);
    while (s.endsWith(u'"'))
        s.chop(1);
    return s;
}

QString attribute(const GumboNode *node, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

QString tag_name(const GumboNode *node)
{
    const GumboElement &e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN && e.tag < GUMBO_TAG_LAST) {
        // Every element asks: the known names are made once and shared
        // (and never destroyed, as a conversion may still run at exit).
        static const std::vector<QString> *names = [] {
            auto *all = new std::vector<QString>(static_cast<size_t>(GUMBO_TAG_LAST));
            for (int t = 0; t < GUMBO_TAG_LAST; ++t)
                (*all)[size_t(t)] = QString::fromLatin1(gumbo_normalized_tagname(GumboTag(t)));
            return all;
        }();
        return (*names)[size_t(e.tag)];
    }
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Characters a page may carry that would confuse the sheet: the object
// character of inline objects and the image placeholders.
QString without_reserved(QString s)
{
    // Most of a page's text is printable ASCII and white space, which holds
    // none of them: one look instead of four passes (a text node each).
    if (std::all_of(s.cbegin(), s.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x20 && u < 0x7F) || (u >= u'\t' && u <= u'\r');
        }))
        return s;
    s.remove(QChar::ObjectReplacementCharacter);
    s.remove(kPlaceholderOpen);
    s.remove(kPlaceholderClose);
    return wm_StringUtils::remove_zero_width_char(s);
}

// White space as a browser shows it: each run one blank.
QString collapse_spaces(const QString &s)
{
    // Most of a page's text has single blanks only: it is given back as it
    // is, uncopied.
    bool after_blank = false, changes = false;
    for (QChar c : s) {
        const bool blank = is_space(c);
        if (blank && (after_blank || c != u' ')) {
            changes = true;
            break;
        }
        after_blank = blank;
    }
    if (!changes && !s.isNull())
        return s;
    // Written into a buffer of the text's size: the result is never longer.
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    qsizetype n = 0;
    bool space = false;
    for (QChar c : s) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        if (space)
            d[n++] = u' ';
        space = false;
        d[n++] = c;
    }
    if (space)
        d[n++] = u' ';
    out.truncate(n);
    return out;
}

bool is_known_tag(const GumboNode *node)
{
    return node->v.element.tag != GUMBO_TAG_UNKNOWN && node->v.element.tag < GUMBO_TAG_LAST;
}

// What f answers for each name the parser knows, by the parser's tag, made
// once: every element asks, and comparing each element's name with every
// name a caller knows was a few per cent of converting a page (profiled).
// Elements the parser does not know are asked by name.
template <typename T, typename F> const std::vector<T> &by_known_tag(F f)
{
    // Never destroyed, as a conversion may still run at exit.
    static const std::vector<T> *table = [f] {
        auto *all = new std::vector<T>(static_cast<size_t>(GUMBO_TAG_LAST));
        for (int t = 0; t < GUMBO_TAG_LAST; ++t)
            (*all)[size_t(t)] = f(QLatin1String(gumbo_normalized_tagname(GumboTag(t))));
        return all;
    }();
    return *table;
}

bool is_dropped(const GumboNode *node, const QString &tag)
{
    if (is_known_tag(node))
        return by_known_tag<bool>(
            [](QLatin1String name) { return dropped_tag(QString(name)); })[size_t(node->v.element.tag)];
    return dropped_tag(tag);
}

// What one conversion leaves for the next: blocks of the parser's memory
// and the table packer's zlib state. Made afresh, a conversion first
// touched fresh memory page by page (a few hundred page faults in a paste
// of a small page); kept, a paste after the editor's warm-up finds them
// ready. Threads take and give under a lock.
class Spares
{
public:
    static constexpr size_t kBlock = 64 * 1024;
    // A small page's parse; a large one's blocks beyond go back to the system.
    static constexpr size_t kKeptBlocks = 4;

    static Spares &shared()
    {
        // Never destroyed, as a conversion may still run at exit.
        static Spares *spares = new Spares;
        return *spares;
    }

    std::unique_ptr<char[]> take_block()
    {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_blocks.empty()) {
                std::unique_ptr<char[]> block = std::move(m_blocks.back());
                m_blocks.pop_back();
                return block;
            }
        }
        return std::unique_ptr<char[]>(new char[kBlock]); // left uninitialised
    }
    void give_blocks(std::vector<std::unique_ptr<char[]>> &blocks)
    {
        QMutexLocker lock(&m_mutex);
        while (!blocks.empty() && m_blocks.size() < kKeptBlocks) {
            m_blocks.push_back(std::move(blocks.back()));
            blocks.pop_back();
        }
    }
    // Blocks up to the kept number, their pages touched.
    void fill_blocks()
    {
        QMutexLocker lock(&m_mutex);
        while (m_blocks.size() < kKeptBlocks) {
            m_blocks.emplace_back(new char[kBlock]);
            std::fill_n(m_blocks.back().get(), kBlock, char(0));
        }
    }

    std::unique_ptr<wm_Gzip> take_gzip()
    {
        QMutexLocker lock(&m_mutex);
        return m_gzip ? std::move(m_gzip) : std::make_unique<wm_Gzip>();
    }
    void give_gzip(std::unique_ptr<wm_Gzip> gzip)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_gzip)
            m_gzip = std::move(gzip);
    }

private:
    QMutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::unique_ptr<wm_Gzip> m_gzip;
};

bool is_size_tag(const QString &s)
{
    return s == QLatin1String("small") || s == QLatin1String("medium") || s == QLatin1String("medium+") ||
           s == QLatin1String("large");
}

} // namespace

wm_HtmlToMarkdown::wm_HtmlToMarkdown(wm_HtmlConvertOptions options) : m_options(std::move(options)) {}

wm_HtmlToMarkdown::~wm_HtmlToMarkdown()
{
    if (m_gzip)
        Spares::shared().give_gzip(std::move(m_gzip));
}

QString wm_HtmlToMarkdown::image_placeholder(qsizetype n)
{
    return kPlaceholderOpen + QString::number(n) + kPlaceholderClose;
}

QString wm_HtmlToMarkdown::fill_images(const QString &markdown, const QStringList &flags)
{
    if (flags.isEmpty())
        return markdown;
    QString out;
    out.reserve(markdown.size());
    const QStringView md(markdown);
    qsizetype done = 0;
    for (qsizetype open = md.indexOf(kPlaceholderOpen); open >= 0;
         open = md.indexOf(kPlaceholderOpen, open + 1)) {
        const qsizetype close = md.indexOf(kPlaceholderClose, open + 1);
        if (close < 0)
            break;
        bool ok = false;
        const qsizetype n = md.mid(open + 1, close - open - 1).toLongLong(&ok);
        if (!ok || n < 0 || n >= flags.size())
            continue; // not a marker this conversion wrote: left as it is
        out += md.mid(done, open - done);
        out += flags.at(n);
        done = close + 1;
        open = close;
        if (!flags.at(n).isEmpty())
            continue;
        // A picture left out takes the blank after it along when nothing
        // or a blank stands before it: its line would start with a blank,
        // or its words be two blanks apart.
        if (done < md.size() && md.at(done) == u' ' && (out.isEmpty() || out.back() == u'\n' || out.back() == u' '))
            ++done;
        // A paragraph (or quote line) that held nothing but pictures left
        // out goes whole, with the empty line that set it apart.
        const qsizetype line_start = out.lastIndexOf(u'\n') + 1;
        const QStringView line = QStringView(out).mid(line_start);
        if ((line.isEmpty() || line == u"> ") && (done == md.size() || md.at(done) == u'\n')) {
            out.truncate(line_start);
            if (done < md.size())
                ++done;
            if ((out.isEmpty() || out.endsWith(QLatin1String("\n\n"))) && done < md.size() && md.at(done) == u'\n')
                ++done;
        }
    }
    out += md.mid(done);
    return out;
}

qsizetype wm_HtmlToMarkdown::end_of_tag(QStringView page, qsizetype from)
{
    QChar quote;
    qsizetype p = from;
    for (; p < page.size(); ++p) {
        const QChar c = page.at(p);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            break;
        }
    }
    return p;
}

bool wm_HtmlToMarkdown::is_void_tag(QStringView name)
{
    return void_tag(name);
}

bool wm_HtmlToMarkdown::is_safe_link(const QString &href) { return wm_LinkAddress::may_come_in(href); }

QString wm_HtmlToMarkdown::bound_nesting(const QString &html, int max_depth)
{
    // Almost every page is left as it is: nothing is copied until a tag is
    // left out (profiled: copying a large page piece by piece, and a string
    // for every tag's name, took a quarter of its conversion).
    QString out;
    qsizetype copied = 0; // html before this is in out, or is the page as it is
    const auto leave_out = [&](qsizetype from, qsizetype to) {
        if (copied == 0 && out.isNull())
            out.reserve(html.size());
        out += QStringView(html).mid(copied, from - copied);
        copied = to;
    };
    const QStringView page(html);
    // The open elements' names: views into the page, or into a lowered copy
    // kept in lowered (a QString's characters stay where they are when the
    // vector moves it).
    std::vector<QStringView> open;
    std::vector<QString> lowered;
    QHash<QString, qint64> left_out; // opening tags left out, by name
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype lt = page.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt;
        if (i + 1 < n && page.at(i + 1) == u'!' && page.mid(i, 4) == u"<!--") {
            const qsizetype end = page.indexOf(u"-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const bool closing = i + 1 < n && page.at(i + 1) == u'/';
        qsizetype p = i + (closing ? 2 : 1);
        const qsizetype name_start = p;
        while (p < n && (page.at(p).isLetterOrNumber() || page.at(p) == u'-' || page.at(p) == u':'))
            ++p;
        if (p == name_start || (!closing && !page.at(name_start).isLetter())) {
            ++i; // a lone "<" is text
            continue;
        }
        QStringView name = page.mid(name_start, p - name_start);
        if (std::any_of(name.cbegin(), name.cend(),
                        [](QChar c) { return c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'); })) {
            lowered.push_back(name.toString().toLower());
            name = lowered.back();
        }
        p = end_of_tag(page, p);
        const qsizetype tag_start = i;
        const qsizetype tag_end = std::min(p + 1, n);
        const QStringView tag = page.mid(i, tag_end - i);
        i = tag_end;
        if (closing) {
            // Nothing is left out on almost every page: no look-up then.
            if (!left_out.isEmpty()) {
                const auto skipped = left_out.find(name.toString());
                if (skipped != left_out.end() && *skipped > 0) {
                    --*skipped;
                    leave_out(tag_start, tag_end);
                    continue;
                }
            }
            const auto it =
                std::find_if(open.rbegin(), open.rend(), [name](QStringView o) { return same(o, name); });
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
            continue;
        }
        const bool self_closing = tag.size() >= 2 && tag.at(tag.size() - 2) == u'/';
        if (!void_tag(name) && !self_closing) {
            if (sibling_closed_tag(name)) {
                // "<li>a<li>b": the second item closes the first.
                for (auto it = open.rbegin(); it != open.rend(); ++it) {
                    if (same(*it, name)) {
                        open.erase(std::next(it).base(), open.end());
                        break;
                    }
                    if (same(*it, u"ul") || same(*it, u"ol") || same(*it, u"table"))
                        break;
                }
            }
            if (qsizetype(open.size()) >= max_depth) {
                ++left_out[name.toString()];
                leave_out(tag_start, tag_end);
                continue;
            }
            open.push_back(name);
        }
        if (raw_text_tag(name) && !self_closing) {
            // Its text runs to its own closing tag, whatever it holds.
            const qsizetype end = html.indexOf(QStringLiteral("</") + name.toString(), i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    if (copied == 0 && out.isNull())
        return html;
    out += page.mid(copied);
    return out;
}

namespace {

// The memory of one parse. Gumbo makes an allocation for every node, vector
// and piece of text, and frees each again when the tree is destroyed: here
// small ones are cut from large blocks and recycled by size while the parse
// runs, and the whole tree goes with the blocks at once.
class ParseArena
{
public:
    ParseArena()
    {
        m_options = kGumboDefaultOptions;
        // The parse errors a page has are never read. Recorded, each one
        // copied the stack of open elements: a page of a few hundred nested
        // elements and many stray closing tags took hundreds of megabytes,
        // and any broken page converted about a tenth slower.
        m_options.max_errors = 0;
        m_options.allocator = &ParseArena::allocate;
        m_options.deallocator = &ParseArena::deallocate;
        m_options.userdata = this;
    }
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;
    ~ParseArena()
    {
        for (void *big : m_big)
            std::free(big);
        Spares::shared().give_blocks(m_blocks);
    }
    const GumboOptions &options() const { return m_options; }

private:
    // Each allocation is preceded by its size class (kBig for one of its
    // own), in a header that keeps the 16-byte alignment malloc gives.
    static constexpr size_t kHeader = 16, kGrain = 16, kSmallest = 512, kBlock = Spares::kBlock;
    static constexpr size_t kClasses = kSmallest / kGrain;
    static constexpr size_t kBig = ~size_t(0);

    static void *allocate(void *self, size_t size)
    {
        return static_cast<ParseArena *>(self)->take(size);
    }
    static void deallocate(void *self, void *ptr)
    {
        if (ptr)
            static_cast<ParseArena *>(self)->give_back(ptr);
    }

    void *take(size_t size)
    {
        if (size == 0)
            size = 1;
        if (size > kSmallest) {
            auto *raw = static_cast<char *>(std::malloc(kHeader + size));
            if (!raw)
                std::abort(); // as gumbo's own allocator: it has no way to fail
            *reinterpret_cast<size_t *>(raw) = kBig;
            *reinterpret_cast<size_t *>(raw + sizeof(size_t)) = m_big.size();
            m_big.push_back(raw);
            return raw + kHeader;
        }
        const size_t cls = (size - 1) / kGrain; // 0 .. kClasses - 1
        if (void *recycled = m_free[cls]) {
            m_free[cls] = *static_cast<void **>(recycled);
            return recycled;
        }
        const size_t need = kHeader + (cls + 1) * kGrain;
        if (m_left < need) {
            m_blocks.push_back(Spares::shared().take_block());
            m_next = m_blocks.back().get();
            m_left = kBlock;
        }
        char *raw = m_next;
        m_next += need;
        m_left -= need;
        *reinterpret_cast<size_t *>(raw) = cls;
        return raw + kHeader;
    }

    void give_back(void *ptr)
    {
        char *raw = static_cast<char *>(ptr) - kHeader;
        const size_t cls = *reinterpret_cast<size_t *>(raw);
        if (cls == kBig) {
            const size_t at = *reinterpret_cast<size_t *>(raw + sizeof(size_t));
            m_big[at] = nullptr;
            std::free(raw);
            return;
        }
        *static_cast<void **>(ptr) = m_free[cls];
        m_free[cls] = ptr;
    }

    GumboOptions m_options;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    size_t m_left = 0;
    std::array<void *, kClasses> m_free{};
    std::vector<void *> m_big; // of their own, until freed (nullptr then)
};

void walk_node(const GumboNode *node, int depth, wm_HtmlVisitor &visitor)
{
    if (depth > kMaxWalkDepth)
        return;
    const bool body = node->v.element.tag == GUMBO_TAG_BODY;
    const QString tag = body ? QString() : tag_name(node);
    if (is_dropped(node, tag))
        return;
    const bool descend = body || visitor.open(tag, node);
    if (descend) {
        const GumboVector &children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            switch (child->type) {
            case GUMBO_NODE_ELEMENT:
                walk_node(child, depth + 1, visitor);
                break;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                visitor.text(QString::fromUtf8(child->v.text.text), tag);
                break;
            default:
                break; // comments, templates
            }
        }
    }
    if (!body)
        visitor.close(tag);
}
} // namespace

void wm_HtmlToMarkdown::walk_body(const QString &html, wm_HtmlVisitor &visitor)
{
    const QByteArray utf8 = bound_nesting(html, kMaxNesting).toUtf8();
    // The tree lives in the arena and goes with it: no walk to free it.
    ParseArena arena;
    GumboOutput *output = gumbo_parse_with_options(&arena.options(), utf8.constData(), size_t(utf8.size()));
    if (!output)
        return;
    const GumboNode *root = output->root;
    if (root && root->type == GUMBO_NODE_ELEMENT) {
        const GumboVector &children = root->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
                walk_node(child, 0, visitor);
        }
    }
}

void wm_HtmlToMarkdown::walk_children(const GumboInternalNode *node, wm_HtmlVisitor &visitor)
{
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT)
            walk_node(child, 1, visitor);
        else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                 child->type == GUMBO_NODE_CDATA)
            visitor.text(QString::fromUtf8(child->v.text.text), QStringLiteral("a"));
    }
}

QString wm_HtmlToMarkdown::attribute(const GumboInternalNode *node, const char *name)
{
    return trim_quotes(::attribute(node, name));
}

QString wm_HtmlToMarkdown::collapse_spaces(const QString &s)
{
    return ::collapse_spaces(s);
}

QString wm_HtmlToMarkdown::without_reserved(const QString &s)
{
    return ::without_reserved(s);
}

// clang-format off
enum class wm_HtmlToMarkdown::Kind : unsigned char {
    Other,
    H1, H2, H3, H4, H5, H6, // in order: a heading's level is its distance from H1, plus one
    Pre, Table, THead, Tr, Th, Td, Ol, Ul, Li, BlockCode, BlockQuote, P, Div, Br,
    Strong, B, Em, I, S, Strike, Del, Code, Hr, A, Img
};
// clang-format on

class wm_HtmlToMarkdown::Walker : public wm_HtmlVisitor
{
public:
    explicit Walker(wm_HtmlToMarkdown *c) : m_c(c) {}
    bool open(const QString &tag, const GumboInternalNode *node) override
    {
        bool skip = false;
        m_open.push_back(kind_of(node, tag));
        m_c->open_element(node, m_open.back(), &skip);
        return !skip;
    }
    void text(const QString &raw, const QString &) override
    {
        if (m_c->m_in_pre)
            m_c->pre_text(raw);
        else
            m_c->text(raw);
    }
    // Every element opened is closed, innermost first.
    void close(const QString &) override
    {
        const Kind kind = m_open.back();
        m_open.pop_back();
        m_c->close_element(kind);
    }

private:
    static Kind kind_of_name(QStringView tag)
    {
        if (tag.size() == 2 && tag.at(0) == u'h' && tag.at(1) >= u'1' && tag.at(1) <= u'6')
            return Kind(int(Kind::H1) + (tag.at(1).unicode() - u'1'));
        // clang-format off
        static constexpr std::pair<QStringView, Kind> kinds[] = {
            {u"pre", Kind::Pre}, {u"table", Kind::Table}, {u"thead", Kind::THead}, {u"tr", Kind::Tr},
            {u"th", Kind::Th}, {u"td", Kind::Td}, {u"ol", Kind::Ol}, {u"ul", Kind::Ul}, {u"li", Kind::Li},
            {u"blockcode", Kind::BlockCode}, {u"blockquote", Kind::BlockQuote}, {u"p", Kind::P},
            {u"div", Kind::Div}, {u"br", Kind::Br}, {u"strong", Kind::Strong}, {u"b", Kind::B},
            {u"em", Kind::Em}, {u"i", Kind::I}, {u"s", Kind::S}, {u"strike", Kind::Strike},
            {u"del", Kind::Del}, {u"code", Kind::Code}, {u"hr", Kind::Hr}, {u"a", Kind::A},
            {u"img", Kind::Img},
            // Blocks a browser shows on lines of their own, read as div: a
            // page built of them would otherwise run its words together.
            {u"section", Kind::Div}, {u"article", Kind::Div}, {u"header", Kind::Div},
            {u"footer", Kind::Div}, {u"main", Kind::Div}, {u"nav", Kind::Div}, {u"aside", Kind::Div},
            {u"address", Kind::Div}, {u"figure", Kind::Div}, {u"figcaption", Kind::Div},
            {u"details", Kind::Div}, {u"summary", Kind::Div}, {u"center", Kind::Div},
            {u"hgroup", Kind::Div}, {u"fieldset", Kind::Div}, {u"legend", Kind::Div},
            {u"dl", Kind::Div}, {u"dt", Kind::Div}, {u"dd", Kind::Div}};
        // clang-format on
        for (const auto &[name, kind] : kinds)
            if (tag == name)
                return kind;
        return Kind::Other;
    }

    static Kind kind_of(const GumboNode *node, const QString &tag)
    {
        if (is_known_tag(node))
            return by_known_tag<Kind>(
                [](QLatin1String name) { return kind_of_name(QString(name)); })[size_t(node->v.element.tag)];
        return kind_of_name(tag);
    }

    wm_HtmlToMarkdown *m_c;
    std::vector<Kind> m_open;
};

void wm_HtmlToMarkdown::warm_up()
{
    static bool warmed = false;
    if (warmed)
        return;
    warmed = true;
    // One of each kind of block and mark the converter writes.
    wm_HtmlToMarkdown(wm_HtmlConvertOptions())
        .convert(QStringLiteral("<h2>a</h2><p>a <b>b</b> <i>c</i> <s>d</s> a_b <a href=\"https://a.org\">a</a></p>"
                                "<ul><li>a <code>b</code><ol><li>c</li></ol></li></ul><blockquote><p>a</p></blockquote>"
                                "<table><tr><th>a</th></tr><tr><td>b</td></tr></table><pre><code>a\nb</code></pre>"));
    Spares::shared().fill_blocks();
}

QString wm_HtmlToMarkdown::convert(const QString &html)
{
    Walker walker(this);
    walk_body(html, walker);
    if (m_in_a)
        close_link();
    if (m_table)
        close_table();
    return wm_StringUtils::trim_right(m_result);
}

// ---------------------------------------------------------------- output

QStringView wm_HtmlToMarkdown::flag_bracket() const
{
    // The lines of a code block show every character as it is: there only
    // leaving the "!" out keeps a flag from being read.
    if (m_options.insert_in_codeblock || (m_in_codeblock && !m_options.ignore_format))
        return {};
    return m_in_code > 0 && !no_markup() ? kCodeSpanBracket : kTextBracket;
}

QString *wm_HtmlToMarkdown::target()
{
    if (m_in_cell)
        return &m_cell_content;
    if (m_table)
        return nullptr; // text between a table's cells is dropped
    return &m_result;
}

QString wm_HtmlToMarkdown::escaped(const QString &text) const
{
    if (m_options.insert_in_codeblock)
        return text;
    const auto special = [](QStringView word) {
        return std::any_of(word.begin(), word.end(), [](QChar c) {
            return c == u'\\' || c == u'_' || c == u'*' || c == u'`' || c == u'~' || c == u'+' || c == u':';
        });
    };
    // Most text has nothing to escape: it is given back as it is.
    if (!special(text))
        return text;
    // Addresses stay as they are: the renderer shows them as written.
    QString out;
    out.reserve(text.size() + 8);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = text.indexOf(u' ', i);
        if (j < 0)
            j = text.size();
        const QStringView word = QStringView(text).mid(i, j - i);
        if (!special(word) || word.contains(QLatin1String("://")))
            out += word;
        else
            out += wm_MarkdownRenderer::__do_escape_text(word.toString(), false);
        if (j < text.size())
            out += u' ';
        i = j + 1;
    }
    return out;
}

void wm_HtmlToMarkdown::end_line(bool two)
{
    QString *t = target();
    if (!t || t->isEmpty())
        return; // nothing opens with empty lines
    m_mark_target = nullptr;
    m_line_ended_by_br = false;
    two = two || std::exchange(m_image_paragraph, false);
    // The current line: a prefix with nothing after it goes, and so do
    // blanks at its end.
    const qsizetype line_start = t->lastIndexOf(u'\n') + 1;
    // Read in place: every block ends a line, and copying the line was over
    // a third of ending it (profiled).
    QStringView rest = QStringView(*t).mid(line_start);
    if (rest.size() > 2 && rest.startsWith(u"> "))
        rest = rest.mid(2); // a quoted item's marker
    while (rest.startsWith(u'\t'))
        rest = rest.mid(1);
    static constexpr QStringView bare[] = {u"> ", u"`` ", u"%% ", u"- "};
    const bool dangling = one_of(rest, bare) || (rest.endsWith(u". ") && rest.size() > 2 &&
                                                 std::all_of(rest.begin(), rest.end() - 2,
                                                             [](QChar c) { return c.isDigit(); })) ||
                          (rest.endsWith(u' ') && rest.size() > 1 &&
                           std::all_of(rest.begin(), rest.end() - 1, [](QChar c) { return c == u'#'; }));
    if (dangling)
        t->truncate(line_start);
    while (!t->isEmpty() && (t->back() == u' ' || t->back() == u'\t') && t->size() > line_start)
        t->chop(1);
    if (t->isEmpty())
        return;
    if (m_in_quote)
        m_quote_flagged = false;
    if (m_in_codeblock)
        m_codeblock_flagged = false;
    if (t->endsWith(QLatin1String("\n\n")))
        return;
    if (t->endsWith(u'\n'))
        *t += u'\n';
    else
        *t += two ? QStringLiteral("\n\n") : QStringLiteral("\n");
}

void wm_HtmlToMarkdown::ensure_prefix()
{
    if (target() != &m_result || no_markup())
        return;
    if (!m_result.isEmpty() && !m_result.endsWith(u'\n'))
        return;
    if (m_in_li > 0 && !m_li_flagged && !m_lists.empty()) {
        // A line holds one block prefix: an item of a quoted list is a
        // quote line that starts with the item's marker, as a quote pasted
        // into the sheet keeps its lines' markers. (A quote inside an item
        // stays the item's text.)
        if (m_lists.back().quoted) {
            m_result += QStringLiteral("> ");
            m_quote_flagged = true;
        }
        const List &list = m_lists.back();
        const QString indent(std::min<qsizetype>(qsizetype(m_lists.size()) - 1, kMaxListIndent), u'\t');
        if (list.ordered) {
            ++m_lists.back().number;
            m_result += indent + QString::number(m_lists.back().number) + QStringLiteral(". ");
        } else {
            m_result += indent + QStringLiteral("- ");
        }
        m_li_flagged = true;
        return;
    }
    if (m_in_codeblock && !m_codeblock_flagged) {
        m_result += kCodePrefix;
        m_codeblock_flagged = true;
        return;
    }
    if (m_in_quote > 0 && !m_quote_flagged) {
        m_result += QStringLiteral("> ");
        m_quote_flagged = true;
        return;
    }
    if (m_heading > 0 && m_in_li == 0)
        m_result += QString(m_heading, u'#') + u' ';
}

void wm_HtmlToMarkdown::append(const QString &text)
{
    if (text.isEmpty())
        return;
    if (QString *t = target(); !t || (text == QLatin1String(" ") && (t->isEmpty() || t->endsWith(u'\n'))))
        return; // white space between blocks
    ensure_prefix();
    QString *t = target();
    QString piece = text;
    const bool at_line_start = t->isEmpty() || t->endsWith(u'\n') || t->endsWith(u' ') || t->endsWith(u'\t');
    const bool after_mark = m_mark_target == t && m_mark_end == t->size();
    // A mark holding only white space (an office page's "<b> </b>", often
    // a no-break space) stays empty: the blank goes before it.
    if (after_mark && piece.trimmed().isEmpty())
        piece = QStringLiteral(" ");
    if (piece.startsWith(u' ')) {
        if (after_mark) {
            // "a <b> b" keeps the blank outside the mark.
            const qsizetype mark_start = t->size() - 1;
            qsizetype s = mark_start;
            while (s > 0 && (t->at(s - 1) == u'*' || t->at(s - 1) == u'~' || t->at(s - 1) == u'`'))
                --s;
            if (s > 0 && t->at(s - 1) != u' ' && t->at(s - 1) != u'\n') {
                t->insert(s, u' ');
                ++m_mark_end; // the mark is still open and empty
            }
            piece.remove(0, 1);
        } else if (at_line_start) {
            piece.remove(0, 1);
        }
    }
    const qsizetype before = t->size();
    *t += piece;
    wm_MarkdownUtils::clean_and_defuse_flags(t, before, flag_bracket());
    if (!piece.isEmpty())
        m_mark_target = nullptr;
}

void wm_HtmlToMarkdown::open_mark(const QString &mark)
{
    ensure_prefix();
    QString *t = target();
    if (!t)
        return;
    *t += mark;
    m_mark_target = t;
    m_mark_end = t->size();
}

void wm_HtmlToMarkdown::close_mark(const QString &mark)
{
    QString *t = target();
    if (!t)
        return;
    if (m_mark_target == t && m_mark_end == t->size() && t->endsWith(mark)) {
        t->chop(mark.size()); // an empty mark writes nothing
        m_mark_target = nullptr;
        return;
    }
    // "b </b>c" keeps the blank outside the mark.
    const bool blank = t->endsWith(u' ');
    if (blank)
        t->chop(1);
    *t += mark;
    if (blank)
        *t += u' ';
    m_mark_target = nullptr;
}

// ---------------------------------------------------------------- elements

void wm_HtmlToMarkdown::open_element(const GumboNode *node, Kind kind, bool *skip_children)
{
    const bool has_children = node->v.element.children.length > 0;
    if (kind >= Kind::H1 && kind <= Kind::H6) {
        if (m_in_li == 0)
            end_line(true);
        m_heading = int(kind) - int(Kind::H1) + 1;
        if (no_markup())
            m_heading = 0;
        return;
    }
    if (kind == Kind::Pre) {
        m_in_pre = true;
        m_in_codeblock = true;
        end_line(false);
        m_codeblock_flagged = false;
        return;
    }
    if (kind == Kind::Table) {
        if (++m_table_depth > 1)
            return; // a table in a cell is read as the cell's text
        if (m_in_a)
            close_link();
        m_table.emplace();
        m_table_rows.clear();
        m_cur_row = m_cur_col = -1;
        m_in_thead = false;
        m_in_cell = false;
        return;
    }
    if (m_table && m_table_depth > 1 && m_in_cell) {
        // A table in a cell is read as text: a line for each of its rows,
        // a blank between its cells.
        if (kind == Kind::Tr) {
            end_line(false);
            return;
        }
        if ((kind == Kind::Th || kind == Kind::Td) && !m_cell_content.isEmpty() &&
            !m_cell_content.back().isSpace())
            m_cell_content += u' ';
    }
    if (m_table && m_table_depth == 1) {
        if (kind == Kind::THead) {
            m_in_thead = true;
            return;
        }
        if (kind == Kind::Tr) {
            m_table_rows.emplace_back();
            ++m_cur_row;
            m_cur_col = -1;
            return;
        }
        if (kind == Kind::Th || kind == Kind::Td) {
            if (m_cur_row < 0) {
                m_table_rows.emplace_back();
                m_cur_row = 0;
            }
            ++m_cur_col;
            QStringList &row = m_table_rows[size_t(m_cur_row)];
            while (row.size() <= m_cur_col)
                row.append(QString());
            const bool th = kind == Kind::Th;
            if (m_in_thead)
                m_table->set_has_row_header(true);
            else if (th && m_cur_row == 0 && m_cur_col >= 1)
                m_table->set_has_row_header(true);
            else if (th && m_cur_col == 0 && m_cur_row >= 1)
                m_table->set_has_col_header(true);
            m_in_cell = true;
            m_cell_content.clear();
            return;
        }
    }
    if (kind == Kind::Ol || kind == Kind::Ul) {
        List list;
        list.ordered = kind == Kind::Ol;
        if (list.ordered) {
            bool ok = false;
            const qint64 start = attribute(node, "start").trimmed().toLongLong(&ok);
            // A sheet's list may count from 0 too; below that it counts from 1.
            list.number = (ok && start >= 0 && start < 1000000000 ? start : 1) - 1;
        }
        list.quoted = m_in_quote > 0;
        m_list_ended = m_list_ended || m_lists.empty(); // a list stands apart from what came before
        m_lists.push_back(list);
        // A list inside an item starts on a line of its own.
        end_line(false);
        return;
    }
    if (kind == Kind::Li) {
        ++m_in_li;
        end_line(false);
        // Items of one list keep together; a new list stands apart.
        if (target() == &m_result && m_result.endsWith(QLatin1String("\n\n")) && !m_list_ended)
            m_result.chop(1);
        m_list_ended = false;
        m_li_flagged = false;
        return;
    }
    if (kind == Kind::BlockCode) {
        m_in_codeblock = true;
        end_line(false);
        m_codeblock_flagged = false;
        return;
    }
    if (kind == Kind::BlockQuote) {
        ++m_in_quote;
        end_line(false);
        m_quote_flagged = false;
        return;
    }
    if (kind == Kind::P || kind == Kind::Div) {
        if (has_children && m_in_li == 0)
            end_line(false);
        return;
    }
    if (kind == Kind::Br) {
        end_line(false);
        m_line_ended_by_br = true;
        if (m_in_code > 0 && !no_markup())
            open_mark(QStringLiteral("`"));
        return;
    }
    const bool in_code = m_in_code > 0 || m_in_codeblock;
    if (kind == Kind::Strong || kind == Kind::B) {
        if (!no_markup() && m_heading == 0 && !in_code)
            open_mark(QStringLiteral("**"));
        return;
    }
    if (kind == Kind::Em || kind == Kind::I) {
        if (!no_markup() && !in_code)
            open_mark(QStringLiteral("*"));
        return;
    }
    if (kind == Kind::S || kind == Kind::Strike || kind == Kind::Del) {
        if (!no_markup() && !in_code)
            open_mark(QStringLiteral("~~"));
        return;
    }
    if (kind == Kind::Code) {
        if (m_in_pre)
            return; // the pre is the code block
        ++m_in_code;
        if (!no_markup() && m_in_code == 1 && !m_in_codeblock)
            open_mark(QStringLiteral("`"));
        return;
    }
    if (kind == Kind::Hr) {
        if (!no_markup()) {
            end_line(false);
            ensure_prefix();
            if (QString *t = target(); t == &m_result)
                *t += QStringLiteral("---\n");
        }
        return;
    }
    if (kind == Kind::A) {
        if (m_in_a)
            close_link();
        m_in_a = true;
        m_a_href = trim_quotes(attribute(node, "href"));
        m_a_title = trim_quotes(attribute(node, "title"));
        m_a_text.clear();
        return;
    }
    if (kind == Kind::Img) {
        if (!m_options.ignore_attachments && !m_options.ignore_format)
            image(node);
        *skip_children = true;
        return;
    }
}

void wm_HtmlToMarkdown::close_element(Kind kind)
{
    if (kind >= Kind::H1 && kind <= Kind::H6) {
        m_heading = 0;
        if (m_in_li == 0)
            end_line(false);
        else
            append(QStringLiteral(" ")); // the item's next block is no part of this word
        return;
    }
    if (kind == Kind::Pre) {
        end_line(false);
        m_in_pre = false;
        m_in_codeblock = false;
        m_codeblock_flagged = false;
        return;
    }
    if (kind == Kind::Table) {
        if (m_table_depth > 0 && --m_table_depth == 0 && m_table)
            close_table();
        return;
    }
    if (m_table && m_table_depth == 1) {
        if (kind == Kind::THead) {
            m_in_thead = false;
            return;
        }
        if (kind == Kind::Th || kind == Kind::Td) {
            if (m_in_a)
                close_link();
            if (m_in_cell && m_cur_row >= 0 && m_cur_col >= 0 && m_cur_col < m_table_rows[size_t(m_cur_row)].size())
                m_table_rows[size_t(m_cur_row)][m_cur_col] = m_cell_content.trimmed();
            m_in_cell = false;
            m_cell_content.clear();
            return;
        }
    }
    if (kind == Kind::Ol || kind == Kind::Ul) {
        if (!m_lists.empty())
            m_lists.pop_back();
        m_list_ended = m_lists.empty();
        return;
    }
    if (kind == Kind::Li) {
        m_in_li = std::max<qint64>(0, m_in_li - 1);
        end_line(false);
        if (!m_result.isEmpty() && m_result.endsWith(QLatin1String("\n\n")) && target() == &m_result)
            m_result.chop(1);
        m_li_flagged = false;
        return;
    }
    if (kind == Kind::BlockCode) {
        end_line(false);
        m_in_codeblock = false;
        m_codeblock_flagged = false;
        return;
    }
    if (kind == Kind::BlockQuote) {
        end_line(false);
        m_in_quote = std::max(0, m_in_quote - 1);
        m_quote_flagged = false;
        return;
    }
    if (kind == Kind::P || kind == Kind::Div) {
        // A list item stays one line: its paragraphs join, each its own
        // words ("<li><p>one</p><p>two</p>" is "one two", not "onetwo").
        if (m_in_li == 0)
            end_line(false);
        else
            append(QStringLiteral(" "));
        m_quote_flagged = false;
        if (!m_in_pre)
            m_codeblock_flagged = false;
        return;
    }
    const bool in_code = m_in_code > 0 || m_in_codeblock;
    if (kind == Kind::Strong || kind == Kind::B) {
        if (!no_markup() && m_heading == 0 && !in_code)
            close_mark(QStringLiteral("**"));
        return;
    }
    if (kind == Kind::Em || kind == Kind::I) {
        if (!no_markup() && !in_code)
            close_mark(QStringLiteral("*"));
        return;
    }
    if (kind == Kind::S || kind == Kind::Strike || kind == Kind::Del) {
        if (!no_markup() && !in_code)
            close_mark(QStringLiteral("~~"));
        return;
    }
    if (kind == Kind::Code) {
        if (m_in_pre)
            return;
        m_in_code = std::max(0, m_in_code - 1);
        if (!no_markup() && m_in_code == 0 && !m_in_codeblock)
            close_mark(QStringLiteral("`"));
        return;
    }
    if (kind == Kind::A) {
        if (m_in_a)
            close_link();
        return;
    }
}

// ---------------------------------------------------------------- text

void wm_HtmlToMarkdown::text(const QString &raw)
{
    const QString t = collapse_spaces(without_reserved(raw));
    if (t.isEmpty())
        return;
    if (m_in_a) {
        m_a_text += t;
        return;
    }
    append_text(t);
}

void wm_HtmlToMarkdown::append_text(const QString &text)
{
    // Pasted as plain text, code is ordinary text: its characters would
    // otherwise turn into marks.
    const bool code = !m_options.ignore_format && (m_in_codeblock || m_in_code > 0);
    if (m_options.insert_in_codeblock || (code && (m_in_codeblock || !text.contains(u'`')))) {
        append(text);
        return;
    }
    if (!code) {
        append(escaped(text));
        return;
    }
    // A code span ends at its next backquote, and the sheet has no longer
    // fence nor an escape inside code: each backquote of the code stands
    // escaped between two spans, so the text reads as it was.
    QString *out = target();
    const QStringList pieces = text.split(u'`');
    append(pieces.front());
    for (qsizetype i = 1; out && i < pieces.size(); ++i) {
        if (m_mark_target == out && m_mark_end == out->size() && out->endsWith(u'`'))
            out->chop(1); // the span just opened holds nothing
        else
            *out += u'`';
        *out += QStringLiteral("\\``");
        m_mark_target = out; // the next span, empty until text comes
        m_mark_end = out->size();
        if (!pieces.at(i).isEmpty()) {
            const qsizetype before = out->size();
            *out += pieces.at(i);
            wm_MarkdownUtils::clean_and_defuse_flags(out, before, kCodeSpanBracket);
            m_mark_target = nullptr;
        }
    }
}

void wm_HtmlToMarkdown::pre_text(const QString &raw)
{
    QString t = without_reserved(raw);
    t.remove(u'\r');
    if (t.isEmpty())
        return;
    if (m_in_a) {
        m_a_text += collapse_spaces(t);
        return;
    }
    const QStringList lines = t.split(u'\n');
    QString *out = target();
    if (!out)
        return;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            *out += u'\n';
            m_codeblock_flagged = false;
        }
        const QString &line = lines.at(i);
        // An empty last line after content is the break alone.
        if (line.isEmpty() && i == lines.size() - 1)
            break;
        ensure_prefix();
        const qsizetype before = out->size();
        // Pasted as plain text, a code block is ordinary text.
        *out += m_options.ignore_format ? escaped(line) : line;
        wm_MarkdownUtils::clean_and_defuse_flags(out, before, flag_bracket());
    }
    m_mark_target = nullptr;
}

void wm_HtmlToMarkdown::close_link()
{
    m_in_a = false;
    QString text = m_a_text;
    const QString href = m_a_href, title = m_a_title;
    m_a_text.clear();
    if (m_table && !m_in_cell)
        return;
    const QString trimmed = text.trimmed();
    const bool as_flag = !trimmed.isEmpty() && is_safe_link(href) && (trimmed != href || !title.isEmpty()) &&
                         !m_options.ignore_format && !m_options.ignore_attachments && !m_options.insert_in_codeblock;
    if (!as_flag) {
        append_text(text);
        return;
    }
    // A blank around the text stays outside the link.
    if (text.startsWith(u' '))
        append(QStringLiteral(" "));
    ensure_prefix();
    const QString flag = QStringLiteral("![lnk:%1?%2?%3]")
                             .arg(wm_StringUtils::base64_encode(trimmed), wm_StringUtils::base64_encode(href.trimmed()),
                                  wm_StringUtils::base64_encode(title));
    // Inside a table the link goes before the table: a cell holds text.
    QString *t = m_table ? &m_result : target();
    if (!t)
        return;
    if (m_table && !m_result.isEmpty() && !m_result.endsWith(u'\n') && !m_result.endsWith(u' '))
        m_result += u' ';
    *t += flag;
    m_mark_target = nullptr;
    if (text.endsWith(u' ') && text.size() > 1)
        append(QStringLiteral(" "));
}

void wm_HtmlToMarkdown::close_table()
{
    // A table stands apart from the paragraph before it by an empty line,
    // as it does from the one after it.
    if (!m_result.isEmpty() && !m_result.endsWith(QLatin1String("\n\n")))
        m_result += u'\n';
    const qint64 rows = qint64(m_table_rows.size());
    qint64 cols = 0;
    for (const QStringList &row : m_table_rows)
        cols = std::max<qint64>(cols, row.size());
    bool made = false;
    if (rows > 0 && cols > 0 && wm_Table::fits(rows, cols)) {
        m_table->set_size(rows, cols);
        for (qint64 r = 0; r < rows; ++r) {
            const QStringList &row = m_table_rows[size_t(r)];
            for (qsizetype c = 0; c < row.size(); ++c)
                if (!row[c].isNull())
                    m_table->set_cell(r, c, row[c]);
        }
        // Nor is a grid whose text could not be read back.
        made = m_table->readable();
        if (made) {
            if (!m_gzip)
                m_gzip = Spares::shared().take_gzip();
            m_result += QStringLiteral("![tbl:") + m_table->get_table_text(*m_gzip) + QStringLiteral("]\n");
        }
    }
    if (!made && cols > 0) {
        // Too large a grid for a table: its rows are read as text, as a
        // table in a cell is (a line for each row, a blank between cells).
        for (const QStringList &row : m_table_rows) {
            QString line;
            for (const QString &cell : row) {
                if (cell.isEmpty())
                    continue;
                if (!line.isEmpty())
                    line += u' ';
                line += cell;
            }
            if (!line.isEmpty())
                m_result += line + u'\n';
        }
    }
    m_table.reset();
    m_table_rows.clear();
    m_table_depth = 0;
    m_in_cell = false;
    m_in_thead = false;
    m_cell_content.clear();
}

void wm_HtmlToMarkdown::image(const GumboNode *node)
{
    // A page's pictures come from the web or not at all: a "file:" picture
    // (or any path) is left out unread, as one of another scheme is.
    const QString src = trim_quotes(attribute(node, "src")).trimmed();
    if (!wm_LinkAddress::picture_may_come_in(src))
        return;
    const QString size = attribute(node, "showingsize");
    m_images.append({src, is_size_tag(size) ? size : m_options.default_size_tag});
    // A picture between two blocks is a paragraph of its own, as the blocks
    // are: left out, it leaves the empty line they have without it.
    if (target() == &m_result && !m_table && m_in_li == 0 && m_in_quote == 0 && !m_in_codeblock &&
        !m_line_ended_by_br && m_result.endsWith(u'\n') && !m_result.endsWith(QLatin1String("\n\n"))) {
        m_result += u'\n';
        m_image_paragraph = true;
    }
    // Images go to the result also from a table cell: a cell holds text.
    if (target() == &m_result)
        ensure_prefix();
    if (m_table && !m_result.isEmpty() && !m_result.endsWith(u'\n') && !m_result.endsWith(u' '))
        m_result += u' ';
    m_result += image_placeholder(m_images.size() - 1);
    m_mark_target = nullptr;
}
