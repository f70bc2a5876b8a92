/*
 * Turns pasted HTML into Markdown for two kinds of field and hands the results back in the order
 * the pastes were made. walk_body reports elements and text to a Visitor, which sends them to the
 * footnote or the tiny rules and appends to one string; the spacing helpers look at the end of
 * that string to decide what may follow. convert runs this in one go, while convert_async takes a
 * ticket, converts on the work pool and queues the result to the context's thread. There
 * deliver_in_order holds a result back until those with lower tickets have gone in.
 */
#include "textviews/wm_small_html_to_markdown.h"
#include "platform/wm_dispatch.h"

#include "format/wm_html_to_markdown.h"
#include "format/wm_markdown_renderer.h"
#include "store/wm_string_utils.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <map>
#include <unordered_map>

namespace {

bool is_heading(const QString &t)
{
    return t.size() == 2 && t[0] == u'h' && t[1] >= u'1' && t[1] <= u'6';
}

// The mark an inline element writes, "" for others.
QString mark_of(const QString &t)
{
    // close_mark writes the same string as open_mark did, so a mark has to read the same at both
    // ends.
    if (t == QLatin1String("strong") || t == QLatin1String("b"))
        return QStringLiteral("**");
    if (t == QLatin1String("em") || t == QLatin1String("i"))
        return QStringLiteral("*");
    if (t == QLatin1String("s") || t == QLatin1String("strike") || t == QLatin1String("del"))
        return QStringLiteral("~~");
    if (t == QLatin1String("code"))
        return QStringLiteral("`");
    return QString();
}

} // namespace

// Serves a single conversion, as the open lists, the counters and the result live in it. What
// open_tiny counts up, close_tiny counts down again.
class wm_SmallHtmlToMarkdown::Visitor : public wm_HtmlVisitor
{
public:
    // m_plain is read by the footnote paths alone; a Tiny conversion comes out the same with or
    // without ignore_format.
    Visitor(Kind kind, bool ignore_format) : m_kind(kind), m_plain(ignore_format) {}

    bool open(const QString &t, const GumboInternalNode *node) override
    {
        return m_kind == Footnote ? open_footnote(t, node) : open_tiny(t, node);
    }

    void text(const QString &raw, const QString &parent) override
    {
        QString s = raw;
        s.remove(u'\t');
        s.remove(u'\r');
        if (m_kind == Tiny && parent.isEmpty()) {
            // Text right in the body keeps its lines and leading blanks.
            write(wm_HtmlToMarkdown::without_reserved(s));
            return;
        }
        s = wm_HtmlToMarkdown::without_reserved(wm_HtmlToMarkdown::collapse_spaces(s));
        if (s.isEmpty())
            return;
        // Comes after the test for empty text, so that empty text does not use up an item's
        // marker.
        if (m_tiny_li_pending)
            tiny_list_marker();
        // Escapes the page's own text before it is written; the marks and link objects go through
        // write and stay as they are.
        if (m_kind == Footnote && !m_plain)
            s = wm_MarkdownRenderer::escape_text(s, false);
        write_inline(s);
    }

    void close(const QString &t) override
    {
        if (m_kind == Footnote)
            close_footnote(t);
        else
            close_tiny(t);
    }

    wm_SmallHtmlResult result;

private:
    // ---- output
    void write(const QString &s) { result.markdown += s; }
    bool at_line_start() const { return result.markdown.isEmpty() || result.markdown.endsWith(u'\n'); }
    // Collapsed inline text: no blank at a line start, none doubled, and a
    // blank right after a mark just opened goes before the mark.
    void write_inline(QString s)
    {
        QString &r = result.markdown;
        if (s.startsWith(u' ')) {
            if (at_line_start() || r.endsWith(u' ')) {
                s.remove(0, 1);
            } else if (m_open_mark_end == r.size() && !m_open_mark.isEmpty()) {
                // With "a**" written and " b" coming, the blank goes in before the two stars and
                // the result is "a **b". Markdown does not open bold at a mark followed by a
                // blank.
                r.insert(r.size() - m_open_mark.size(), u' ');
                s.remove(0, 1);
            }
        }
        // Text now follows the mark, so close_mark no longer takes the run for an empty one.
        m_open_mark_end = -1;
        r += s;
    }
    void open_mark(const QString &mark)
    {
        write(mark);
        m_open_mark = mark;
        // While this equals the size of the result, nothing has been written since the mark.
        m_open_mark_end = result.markdown.size();
    }
    // A blank before a closing mark goes after it ("**b **" is no bold).
    void close_mark(const QString &mark)
    {
        QString &r = result.markdown;
        if (m_open_mark_end == r.size() && r.endsWith(mark)) {
            r.chop(mark.size()); // an empty run: no marks at all
            m_open_mark_end = -1;
            return;
        }
        // "**b " loses its blank, gets the mark and then the blank again: "**b** ", so the next
        // word stays apart.
        const bool blank = r.endsWith(u' ');
        if (blank)
            r.chop(1);
        r += mark;
        if (blank)
            r += u' ';
    }
    void trim_line_end()
    {
        QString &r = result.markdown;
        while (r.endsWith(u' '))
            r.chop(1);
    }
    // Ends the current line once: a p in a div asks for two breaks and gets one. Two br elements
    // write theirs directly and so leave an empty line.
    void block_break()
    {
        trim_line_end();
        if (!at_line_start())
            write(QStringLiteral("\n"));
    }

    // ---- footnote
    bool open_footnote(const QString &t, const GumboInternalNode *node)
    {
        if (t == QLatin1String("br")) {
            trim_line_end();
            write(QStringLiteral("\n"));
        } else if (t == QLatin1String("p") || t == QLatin1String("div") || t == QLatin1String("li") || is_heading(t)) {
            block_break();
        } else if (!m_plain && !mark_of(t).isEmpty()) {
            open_mark(mark_of(t));
        } else if (!m_plain && t == QLatin1String("a")) {
            // link gathers the element's content itself, so the answer is false here and true for
            // other elements. With m_plain this branch is passed over and the words arrive through
            // text.
            link(node);
            return false;
        }
        return true;
    }

    void close_footnote(const QString &t)
    {
        if (!m_plain && !mark_of(t).isEmpty())
            close_mark(mark_of(t));
        else if (t == QLatin1String("p") || t == QLatin1String("div") || t == QLatin1String("li") || is_heading(t))
            block_break();
    }

    void link(const GumboInternalNode *node)
    {
        const QString href = wm_HtmlToMarkdown::attribute(node, "href").trimmed();
        const QString title = wm_HtmlToMarkdown::attribute(node, "title").trimmed();
        PlainText plain;
        // A visitor of its own collects the words, so bold or code inside a link leaves no marks
        // in its text.
        wm_HtmlToMarkdown::walk_children(node, plain);
        const QString text = wm_HtmlToMarkdown::collapse_spaces(plain.out).trimmed();
        // Only addresses of the web and mail become links; the text stays.
        const bool safe = !href.isEmpty() && wm_HtmlToMarkdown::is_safe_link(href);
        if (!safe) {
            if (!text.isEmpty())
                write_inline(wm_MarkdownRenderer::escape_text(text, false));
            return;
        }
        // The three fields are base64, so a bracket or question mark in a title cannot end its
        // field early. A link without text carries its address as the text.
        write(QStringLiteral("![lnk:%1?%2?%3]")
                  .arg(wm_StringUtils::base64_encode(text.isEmpty() ? href : text),
                       wm_StringUtils::base64_encode(href), wm_StringUtils::base64_encode(title)));
    }

    // The plain text of an element's content (a link's text).
    class PlainText : public wm_HtmlVisitor
    {
    public:
        bool open(const QString &t, const GumboInternalNode *) override
        {
            if (t == QLatin1String("br"))
                out += u'\n';
            return true;
        }
        void text(const QString &raw, const QString &) override { out += wm_HtmlToMarkdown::without_reserved(raw); }
        void close(const QString &) override {}
        QString out;
    };

    // ---- tiny
    bool open_tiny(const QString &t, const GumboInternalNode *node)
    {
        if (is_heading(t)) {
            ++m_heading;
            block_break();
        } else if (t == QLatin1String("ol")) {
            m_lists.append(true);
        } else if (t == QLatin1String("ul")) {
            m_lists.append(false);
        } else if (t == QLatin1String("li")) {
            block_break();
            // The marker waits for the item's first text or mark. Written here, it would lose its
            // blank to the block_break of a p inside the item and stand alone on its line.
            m_tiny_li_pending = true;
        } else if (t == QLatin1String("pre") || t == QLatin1String("blockquote")) {
            ++m_block;
            block_break();
        } else if (t == QLatin1String("p") || t == QLatin1String("div")) {
            // In a heading, pre or blockquote the outer element has already begun the line, so a
            // paragraph there adds no break.
            if (m_heading == 0 && m_block == 0)
                block_break();
        } else if (t == QLatin1String("br")) {
            trim_line_end();
            write(QStringLiteral("\n"));
        } else if (!mark_of(t).isEmpty()) {
            // The marker has to stand before the mark, as in "- **a**".
            if (m_tiny_li_pending)
                tiny_list_marker();
            open_mark(mark_of(t));
        }
        Q_UNUSED(node);
        return true;
    }

    void close_tiny(const QString &t)
    {
        if (is_heading(t)) {
            m_heading = std::max(0, m_heading - 1);
            block_break();
        } else if ((t == QLatin1String("ol") || t == QLatin1String("ul")) && !m_lists.isEmpty()) {
            m_lists.removeLast();
        } else if (t == QLatin1String("li")) {
            // Drops a marker that nothing has used, or it would land on the text after an empty
            // item.
            m_tiny_li_pending = false;
        } else if (t == QLatin1String("pre") || t == QLatin1String("blockquote")) {
            m_block = std::max(0, m_block - 1);
        } else if (!mark_of(t).isEmpty()) {
            close_mark(mark_of(t));
        }
    }

    void tiny_list_marker()
    {
        m_tiny_li_pending = false;
        if (m_lists.isEmpty())
            return;
        block_break();
        if (!m_lists.last()) {
            // Counts the unordered lists alone: a ul in a ul gives 2 and so one tab, a ul in an ol
            // gives 1 and no tab.
            qsizetype unordered = 0;
            for (bool ordered : m_lists)
                unordered += ordered ? 0 : 1;
            write(QString(std::max<qsizetype>(0, unordered - 1), u'\t') + QStringLiteral("- "));
        } else {
            write(QStringLiteral("%1. ").arg(++m_number));
        }
    }

    Kind m_kind;
    bool m_plain;
    QString m_open_mark;
    qsizetype m_open_mark_end = -1;
    // tiny state, one conversion's own
    int m_heading = 0, m_block = 0;
    QList<bool> m_lists; // open lists, innermost last; true: ordered
    bool m_tiny_li_pending = false;
    qint64 m_number = 0;
};

wm_SmallHtmlToMarkdown::wm_SmallHtmlToMarkdown(Kind kind, bool ignore_format)
    : m_kind(kind), m_ignore_format(ignore_format)
{
}

wm_SmallHtmlResult wm_SmallHtmlToMarkdown::convert(const QString &html)
{
    Visitor visitor(m_kind, m_ignore_format);
    wm_HtmlToMarkdown::walk_body(html, visitor);
    wm_SmallHtmlResult out = std::move(visitor.result);
    // Breaks from closing blocks or a final br would otherwise leave an empty line after the
    // pasted text.
    while (out.markdown.endsWith(u' ') || out.markdown.endsWith(u'\n'))
        out.markdown.chop(1);
    return out;
}

namespace {

// Pastes into one field are converted side by side on the pool and may
// finish in any order: a field's results go in in the order its pastes were
// made, or two quick pastes would land the wrong way round.
struct ResultOrder
{
    // issued is the next ticket to hand out, next the one whose turn it is. Each ticket has to be
    // delivered: one that is not holds up the later ones of its field, which stay in ready.
    quint64 issued = 0, next = 0;
    std::map<quint64, std::function<void()>> ready;
};

// The map has no lock. issue_ticket runs on the thread that calls convert_async and
// deliver_in_order on the context's, so these have to be one and the same thread for all contexts.
std::unordered_map<const QObject *, ResultOrder> &result_orders()
{
    static std::unordered_map<const QObject *, ResultOrder> orders;
    return orders;
}

quint64 issue_ticket(QObject *context)
{
    auto &orders = result_orders();
    auto it = orders.find(context);
    if (it == orders.end()) {
        it = orders.emplace(context, ResultOrder()).first;
        // Without this, a new object at the same address would take over the old counters and wait
        // for tickets that never come.
        QObject::connect(context, &QObject::destroyed, [context] { result_orders().erase(context); });
    }
    return it->second.issued++;
}

void deliver_in_order(const QObject *context, quint64 ticket, std::function<void()> insert)
{
    auto it = result_orders().find(context);
    if (it == result_orders().end())
        return;
    // If ticket 1 is done before ticket 0, it is stored and the loop stops, as next is 0. When 0
    // arrives it runs, next becomes 1, and ticket 1 follows in the same loop.
    it->second.ready.emplace(ticket, std::move(insert));
    while (true) {
        // Looked up again each time: an insertion may start another paste.
        it = result_orders().find(context);
        if (it == result_orders().end() || it->second.ready.empty() ||
            it->second.ready.begin()->first != it->second.next)
            break;
        // Taken out and counted before it runs, since the insertion may delete the field and with
        // it this entry.
        auto node = it->second.ready.extract(it->second.ready.begin());
        ++it->second.next;
        node.mapped()();
    }
}

} // namespace

void wm_SmallHtmlToMarkdown::convert_async(const QString &html, Kind kind, bool ignore_format, QObject *context,
                                           std::function<void(const wm_SmallHtmlResult &)> done)
{
    QPointer<QObject> target(context);
    // Drawn before the job starts, so tickets follow the order of the calls and not that of the
    // workers.
    const quint64 ticket = issue_ticket(context);
    wm_Dispatch::work_pool()->start([html, kind, ignore_format, target, ticket, done = std::move(done)] {
        wm_SmallHtmlResult result = wm_SmallHtmlToMarkdown(kind, ignore_format).convert(html);
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, ticket, done, result = std::move(result)] {
                if (target)
                    deliver_in_order(target.data(), ticket, [done, result] { done(result); });
            },
            Qt::QueuedConnection);
    });
}
