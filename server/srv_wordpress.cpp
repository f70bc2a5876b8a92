/*
 * Answers as a small WordPress blog held in memory. A routed request reaches page(), which serves
 * an upload, an edit page or a post as HTML, or hands an XML-RPC POST to xmlrpc(). That calls
 * xmlrpc_call(), which parses the body into Value trees, checks the user and password, takes
 * m_lock and runs one method. The helpers ending in _xml build the answer from the inside out, and
 * response() or fault() wraps it. The sites set up in add_routes() share one set of posts, terms
 * and uploads. term(), term_names() and post_struct() take no lock themselves, so their caller
 * must hold m_lock.
 */
#include "srv_wordpress.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {

// One XML-RPC value as read from a request.
struct Value
{
    // Text also stands for types read_value() does not tell apart, such as string, double and
    // dateTime.iso8601. For scalars the raw text is kept whatever the kind, so an id sent as <int>
    // or as <string> reads the same through text.
    enum Kind { Text, Int, Bool, Bytes, Struct, Array } kind = Text;
    QString text;
    // Filled for base64 values only; a file sent as a plain string leaves it empty, and
    // wp.uploadFile then refuses it.
    QByteArray bytes;
    // Kept in the order sent, duplicates included; member() returns the first of a repeated name.
    QList<QPair<QString, Value>> members;
    QList<Value> items;

    // The pointer leads into this Value and holds only while it lives unchanged. Null means the
    // member was not sent, which an edit must tell apart from one sent empty. On a value that is
    // no struct the list is empty, so the answer is null too.
    const Value *member(const QString &name) const
    {
        for (const auto &m : members)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }
    // An absent member and an empty one both give an empty string here; use member() where the
    // difference matters.
    QString member_text(const QString &name) const
    {
        const Value *v = member(name);
        return v ? v->text : QString();
    }
};

// Thrown by the readers below from any depth of nesting and caught in xmlrpc_call(), which turns
// it into the -32700 fault.
class Malformed
{
};

// Moves the reader to the next start tag, which must be the named one. Text and comments on the
// way are skipped, but another start tag, any end tag or the end of the input throws. So
// <member><value> fails where "name" is expected, instead of the reader running on into a later
// member.
void expect_start(QXmlStreamReader &x, const char *name)
{
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() != QLatin1String(name))
                throw Malformed();
            return;
        }
        if (x.isEndElement())
            throw Malformed();
    }
    throw Malformed();
}

Value read_value(QXmlStreamReader &x, int depth);

// Reads the content of <value> (the start already read) up to its end.
Value read_value(QXmlStreamReader &x, int depth)
{
    // Bounds the recursion, since the nesting is chosen by the sender. A parameter starts at 0 and
    // each struct or array adds one, so depth 32 is still read and 33 throws.
    if (depth > 32)
        throw Malformed();
    Value v;
    // Text directly inside <value>. XML-RPC lets a string go without a type tag, so
    // <value>abc</value> must give "abc"; once a typed child was seen, the same text is only
    // indentation and is dropped.
    QString loose;
    bool typed = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isCharacters()) {
            loose += x.text();
        } else if (x.isEndElement()) {
            // The children consume their own end tags, so an end tag seen at this level is
            // </value> itself.
            if (!typed)
                v.text = loose;
            return v;
        } else if (x.isStartElement()) {
            typed = true;
            const QString name = x.name().toString();
            if (name == QLatin1String("struct")) {
                v.kind = Value::Struct;
                // Each round reads one <member>; the end tag that stops the loop is </struct>,
                // because the inner loop has already consumed </member>. A reader error also makes
                // atEnd() true, so broken XML throws here and cannot loop forever.
                while (true) {
                    x.readNext();
                    if (x.isEndElement())
                        break;
                    if (x.atEnd())
                        throw Malformed();
                    if (!x.isStartElement())
                        continue;
                    if (x.name() != QLatin1String("member"))
                        throw Malformed();
                    expect_start(x, "name");
                    const QString member = x.readElementText();
                    expect_start(x, "value");
                    // The nested call returns with </value> consumed, leaving the reader inside
                    // <member>.
                    v.members.append({member, read_value(x, depth + 1)});
                    // Up to </member>.
                    while (true) {
                        x.readNext();
                        if (x.atEnd() || x.isStartElement())
                            throw Malformed();
                        if (x.isEndElement())
                            break;
                    }
                }
            } else if (name == QLatin1String("array")) {
                v.kind = Value::Array;
                // The items sit in <data>, so an array has two end tags to consume: </data> stops
                // the first loop, </array> the second. Stopping after the first would make
                // </array> pass for the end of the enclosing value.
                expect_start(x, "data");
                while (true) {
                    x.readNext();
                    if (x.atEnd())
                        throw Malformed();
                    if (x.isEndElement())
                        break;
                    if (!x.isStartElement())
                        continue;
                    if (x.name() != QLatin1String("value"))
                        throw Malformed();
                    v.items.append(read_value(x, depth + 1));
                }
                // Up to </array>.
                while (true) {
                    x.readNext();
                    if (x.atEnd() || x.isStartElement())
                        throw Malformed();
                    if (x.isEndElement())
                        break;
                }
            } else {
                // A child element inside a scalar makes readElementText() raise a reader error.
                // atEnd() is then true, the outer loop ends and the throw at the bottom is
                // reached.
                const QString text = x.readElementText();
                if (name == QLatin1String("int") || name == QLatin1String("i4")) {
                    v.kind = Value::Int;
                } else if (name == QLatin1String("boolean")) {
                    v.kind = Value::Bool;
                } else if (name == QLatin1String("base64")) {
                    v.kind = Value::Bytes;
                    // Goes through Latin-1 because base64 text is plain ASCII. The text is kept as
                    // well, beside the decoded bytes.
                    v.bytes = QByteArray::fromBase64(text.toLatin1());
                }
                v.text = text;
            }
        }
    }
    // Reached only when the input ends or breaks before </value>.
    throw Malformed();
}

// Escapes <, >, & and the double quote, which serves both XML text and the HTML pages. A single
// quote stays as it is, so attributes filled with it must use double quotes.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// value_xml is inserted as it is and must already be XML from one of the helpers below; plain text
// has to go through string_xml() first.
QByteArray response(const QString &value_xml)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><params><param><value>%1"
                          "</value></param></params></methodResponse>")
        .arg(value_xml)
        .toUtf8();
}

// Takes plain text and escapes it here, unlike response(), so callers must not escape it
// beforehand.
QByteArray fault(int code, const QString &text)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><fault><value><struct>"
                          "<member><name>faultCode</name><value><int>%1</int></value></member>"
                          "<member><name>faultString</name><value><string>%2</string></value></member>"
                          "</struct></value></fault></methodResponse>")
        .arg(code)
        .arg(esc(text))
        .toUtf8();
}

// The name is escaped, the value is taken as finished XML. Both go in through one arg() call,
// which fills the places in a single pass, so a "%2" inside a name is not mistaken for a place to
// fill.
QString member_xml(const QString &name, const QString &value_xml)
{
    return QStringLiteral("<member><name>%1</name><value>%2</value></member>").arg(esc(name), value_xml);
}

QString string_xml(const QString &s)
{
    return QStringLiteral("<string>%1</string>").arg(esc(s));
}

srv_Reply xml_reply(const QByteArray &body, int status = 200)
{
    return srv_Reply::bytes("text/xml; charset=UTF-8", body, status);
}

// WordPress sends a fault with its code as the HTTP status when the code is
// one (403, 404, 405, …), with 200 otherwise.
srv_Reply fault_reply(int code, const QString &text)
{
    return xml_reply(fault(code, text), code >= 400 && code < 600 ? code : 200);
}

QString int_xml(qint64 n)
{
    return QStringLiteral("<int>%1</int>").arg(n);
}

// Takes strings made by member_xml(); an empty list gives an empty struct.
QString struct_xml(const QStringList &members)
{
    return QStringLiteral("<struct>%1</struct>").arg(members.join(QString()));
}

// WordPress's form of a time: "20240501T10:00:00", UTC.
QString date_xml(const QDateTime &utc)
{
    return QStringLiteral("<dateTime.iso8601>%1</dateTime.iso8601>")
        .arg(utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")));
}

// Reads the dashed and the compact form alike by dropping dashes, colons and a final Z:
// "2024-05-01T10:00:00Z" and "20240501T10:00:00" both become "20240501T100000". Text that does not
// fit gives an invalid QDateTime.
QDateTime read_date(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char(':'));
    if (digits.endsWith(QLatin1Char('Z')))
        digits.chop(1);
    QDateTime t = QDateTime::fromString(digits, QStringLiteral("yyyyMMdd'T'HHmmss"));
    // fromString() yields a local time; setting the zone keeps the clock reading and declares it
    // UTC. Converting with toUTC() instead would shift it by the machine's offset.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// Now, to the second, as the site's database keeps it.
QDateTime now_utc()
{
    // Whole seconds matter because date_xml() sends no fractions. A post modified at 10:00:05.4
    // would go out as 10:00:05, and a client sending that back as if_not_modified_since would be
    // told that a newer revision exists.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
}

// Each entry must be finished XML for one value; its <value> wrapper is added here. An empty list
// gives an array with no items.
QString array_xml(const QStringList &values)
{
    QString items;
    for (const QString &v : values)
        items += QStringLiteral("<value>%1</value>").arg(v);
    return QStringLiteral("<array><data>%1</data></array>").arg(items);
}

// Alternatives for the expressions in autop(), to be placed inside a group. The "h[1-6]" part
// makes it a pattern, so it must not be escaped or compared as plain names.
const QString k_blocks = QStringLiteral("table|thead|tfoot|caption|col|colgroup|tbody|tr|td|th|div|dl|dd|dt|ul|ol|li|"
                                        "pre|form|map|area|blockquote|address|math|style|p|h[1-6]|hr|fieldset|"
                                        "legend|section|article|aside|hgroup|header|footer|nav|figure|figcaption|"
                                        "details|menu|summary");

} // namespace

// The configured categories become top-level terms (parent 0), with ids rising in the order of the
// configuration.
srv_WordPress::srv_WordPress(srv_Context &ctx) : m_ctx(ctx)
{
    for (const QString &name : ctx.config.blog_categories)
        m_terms.append({m_next_term_id++, 0, name});
}

// The pointer leads into m_terms, so appending or removing a term can leave it dangling; use it
// before the list changes. Null when no term has the id.
srv_WordPress::Term *srv_WordPress::term(int id)
{
    for (Term &t : m_terms) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

// Ids are compared as text, so they must be in the plain form QString::number() gives, which is
// how posts store them. An id whose term was deleted adds nothing. The names come back unescaped.
QString srv_WordPress::term_names(const QStringList &ids) const
{
    QStringList names;
    for (const QString &id : ids) {
        for (const Term &t : m_terms) {
            if (QString::number(t.id) == id)
                names << t.name;
        }
    }
    return names.join(QStringLiteral(", "));
}

void srv_WordPress::add_routes(srv_Router &router)
{
    // The second site keeps WordPress in a folder of its own, so its home and WordPress addresses
    // differ; the third has XML-RPC switched off.
    const Site sites[] = {
        {QStringLiteral("/blog"), QStringLiteral("/blog"), true},
        {QStringLiteral("/blog-site"), QStringLiteral("/blog-site/wp"), true},
        {QStringLiteral("/blog-off"), QStringLiteral("/blog-off"), false},
    };
    for (const Site &site : sites) {
        srv_Route route;
        // Takes every method so that page() itself can answer 405 to a GET of xmlrpc.php.
        route.methods = srv_Methods::any;
        // The slash belongs to the prefix: without it "/blog" would also be a prefix of
        // "/blog-site" and "/blog-off".
        route.path = site.home + QLatin1Char('/');
        route.prefix = true;
        // XML-RPC calls bring their own user and password as parameters, which xmlrpc_call()
        // checks.
        route.signed_in = false;
        route.raw_body = true;
        // The site is captured by copy because the array is gone once add_routes() returns.
        route.handler = [this, site](srv_Request &r) { return page(r, site, r.tail); };
        router.add(route);
        // The site's own page ("<home>/?p=<id>") is the prefix itself.
        for (const QString &path : {site.home + QLatin1Char('/'), site.home}) {
            route.path = path;
            route.prefix = false;
            route.handler = [this, site](srv_Request &r) { return page(r, site, QString()); };
            router.add(route);
        }
    }
}

// Builds absolute links from the host the client used, so they lead back to the same address.
// Without a host it falls back to localhost and the configured port. The scheme is https in both
// cases.
QString srv_WordPress::origin(const srv_Request &r) const
{
    const QString host = r.host.isEmpty() ? QStringLiteral("localhost:%1").arg(m_ctx.config.port) : r.host;
    return QStringLiteral("https://%1").arg(host);
}

// Block content brings its own paragraphs, so only its comments are removed; other content gets
// its paragraphs from autop(). Running autop() on block markup as well would add breaks the post
// does not have.
QString srv_WordPress::shown_content(const QString &content)
{
    // Matches opening, closing and self-closing comments: "<!-- wp:image {"id":7} -->", "<!--
    // /wp:image -->", "<!-- wp:separator /-->". The attributes match lazily but must be followed
    // by the comment's end, so nested braces are taken whole.
    static const QRegularExpression block(QStringLiteral("<!-- /?wp:[a-z][a-z0-9/-]*( \\{.*?\\})? /?-->"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // As the site decides it: any block comment opening.
    if (!content.contains(QLatin1String("<!-- wp:")))
        return autop(content);
    QString shown = content;
    shown.remove(block);
    return shown;
}

// Turns blank lines into paragraphs and single line ends into <br />. "a\nb\n\nc" is split into
// "a\nb" and "c" and comes out as "<p>a<br />\nb</p>\n<p>c</p>\n". The steps rely on their order:
// <pre> is set aside first and put back last, and block tags are unwrapped before line ends are
// judged.
QString srv_WordPress::autop(const QString &content)
{
    // <pre> keeps its lines as they are.
    QStringList pres;
    QString text = content;
    static const QRegularExpression pre(QStringLiteral("<pre[^>]*>.*?</pre>"),
                                        QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    for (auto it = pre.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QStringLiteral("<pre wp-pre-tag-%1></pre>").arg(pres.size());
        pres << m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    text = out;
    // Must come before the carriage return is used as a marker further down.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QRegularExpression open(QStringLiteral("(<(?:%1)[\\s/>])").arg(k_blocks),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression close(QStringLiteral("(</(?:%1)>)").arg(k_blocks), QRegularExpression::CaseInsensitiveOption);
    // Blank lines around block tags make each block a chunk of its own, even when running text
    // touches it. The character required after the name keeps "<p" from matching the start of
    // "<pre" or "<param".
    text.replace(open, QStringLiteral("\n\n\\1"));
    text.replace(close, QStringLiteral("\\1\n\n"));
    static const QRegularExpression gaps(QStringLiteral("\n\\s*\n"));
    QString result;
    // A run of blank lines counts as one gap, and chunks of white space alone give no paragraph.
    for (const QString &chunk : text.split(gaps, Qt::SkipEmptyParts)) {
        if (!chunk.trimmed().isEmpty())
            result += QStringLiteral("<p>%1</p>\n").arg(chunk.trimmed());
    }
    // These two take away the paragraph that the loop wrapped around a block. A text that already
    // had its own "<p>a</p>" became "<p><p>a</p></p>" and returns to "<p>a</p>".
    const QRegularExpression p_before(QStringLiteral("<p>\\s*(</?(?:%1)[^>]*>)").arg(k_blocks),
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression p_after(QStringLiteral("(</?(?:%1)[^>]*>)\\s*</p>").arg(k_blocks),
                                     QRegularExpression::CaseInsensitiveOption);
    // A quote's text is a paragraph inside it.
    static const QRegularExpression quote_in(QStringLiteral("<p><blockquote([^>]*)>"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Has to run before p_before, which would strip the <p> in front of the quote and leave its
    // text without one. "<p><blockquote>Hi</blockquote></p>" becomes
    // "<blockquote><p>Hi</p></blockquote>".
    result.replace(quote_in, QStringLiteral("<blockquote\\1><p>"));
    result.replace(QStringLiteral("</blockquote></p>"), QStringLiteral("</p></blockquote>"));
    result.replace(p_before, QStringLiteral("\\1"));
    result.replace(p_after, QStringLiteral("\\1"));
    // A line break left inside running text shows as one; after or before a
    // block element it is only layout.
    const QRegularExpression after_block(QStringLiteral("(</?(?:%1)[^>]*>)\\s*\n").arg(k_blocks),
                                         QRegularExpression::CaseInsensitiveOption);
    // A carriage return marks a line end that is only layout, which hides it from the <br /> step;
    // all of them turn back into newlines afterwards.
    result.replace(after_block, QStringLiteral("\\1\r"));
    const QRegularExpression before_block(QStringLiteral("\n(\\s*</?(?:%1)[\\s/>])").arg(k_blocks),
                                          QRegularExpression::CaseInsensitiveOption);
    result.replace(before_block, QStringLiteral("\r\\1"));
    // The look-behind leaves alone a line end that directly follows a <br /> the text already has,
    // so it is not doubled.
    static const QRegularExpression line(QStringLiteral("(?<!<br />)\\s*\n"));
    result.replace(line, QStringLiteral("<br />\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.remove(QStringLiteral("<p></p>"));
    // Put back only now, so the line ends inside <pre> have met none of the steps above.
    for (int i = 0; i < pres.size(); ++i)
        result.replace(QStringLiteral("<pre wp-pre-tag-%1></pre>").arg(i), pres.at(i));
    return result;
}

// Picks the answer from the path below the site's home. The WordPress paths are tried first, then
// the home itself, and whatever is left gets a 404. m_lock is taken in each branch rather than at
// the top, because xmlrpc() takes it on its own.
srv_Reply srv_WordPress::page(srv_Request &r, const Site &site, const QString &tail)
{
    const QString home_tail = tail;
    // Parts of WordPress's own folder, under the home or beside it.
    QString wp_tail;
    // For "/blog" both addresses are equal and mid() past the end gives an empty string. For
    // "/blog-site/wp" it gives "wp", so the tail "wp/xmlrpc.php" becomes "xmlrpc.php", while
    // "xmlrpc.php" directly under that home leaves wp_tail empty and ends in the 404.
    const QString wp_folder = site.wordpress.mid(site.home.size() + 1); // "" or "wp"
    if (wp_folder.isEmpty())
        wp_tail = home_tail;
    else if (home_tail.startsWith(wp_folder + QLatin1Char('/')))
        wp_tail = home_tail.mid(wp_folder.size() + 1);
    if (wp_tail == QLatin1String("xmlrpc.php")) {
        if (r.method != QHttpServerRequest::Method::Post)
            return srv_Reply::bytes("text/plain", "XML-RPC server accepts POST requests only.", 405);
        if (!site.xmlrpc_on)
            return fault_reply(405, QStringLiteral("XML-RPC services are disabled on this site."));
        return xmlrpc(r, site);
    }
    if (wp_tail.startsWith(QLatin1String("wp-content/uploads/"))) {
        const QString name = wp_tail.mid(int(qstrlen("wp-content/uploads/")));
        QMutexLocker lock(&m_lock);
        // Looked up by its exact stored name in memory; no path on disk is involved.
        const auto it = m_uploads.constFind(name);
        if (it == m_uploads.constEnd())
            return srv_Reply::http_error(404, QStringLiteral("no such file"));
        return srv_Reply::bytes(it->type.toLatin1(), it->bytes);
    }
    if (wp_tail == QLatin1String("wp-admin/post.php")) {
        const int id = r.query.queryItemValue(QStringLiteral("post")).toInt();
        QMutexLocker lock(&m_lock);
        if (!m_posts.contains(id))
            return srv_html_page(QStringLiteral("Edit Post"), QStringLiteral("<p class=err>No such post.</p>"), 404);
        return srv_html_page(QStringLiteral("Edit Post"),
                             QStringLiteral("<p>Editing the draft <b>%1</b>.</p>").arg(esc(m_posts.value(id).title)));
    }
    if (home_tail.isEmpty()) {
        // A missing or unreadable "p" becomes 0. When no post is found, 0 means the front page was
        // asked for and is answered with 200, while any other number is a 404.
        const int id = r.query.queryItemValue(QStringLiteral("p")).toInt();
        QMutexLocker lock(&m_lock);
        const auto it = m_posts.constFind(id);
        // A post in the trash is not shown, as on WordPress.
        if (it == m_posts.constEnd() || it->type != QLatin1String("post") || it->status == QLatin1String("trash"))
            return srv_html_page(QStringLiteral("Lumra Test Blog"),
                                 QStringLiteral("<p>%1 posts.</p>").arg(m_posts.size()), id ? 404 : 200);
        const Post &p = *it;
        // The featured image heads the post, as a blog's theme shows it.
        QString featured;
        // The thumbnail holds an attachment id as text. A post whose image has since been deleted
        // is shown without one. The file name is percent-encoded for the address and then escaped
        // for the attribute.
        if (const auto file = m_posts.constFind(p.thumbnail.toInt()); !p.thumbnail.isEmpty() && file != m_posts.constEnd())
            featured = QStringLiteral("<p><img class=\"featured\" src=\"%1/wp-content/uploads/%2\"></p>")
                           .arg(site.wordpress, esc(QString::fromUtf8(QUrl::toPercentEncoding(file->file))));
        // The stand-in shows the content as WordPress would; its own policy keeps scripts out.
        return srv_html_page(p.title, QStringLiteral("<p><i>%1</i> · %2</p>%3<div class=\"entry-content\">%4</div>")
                                          .arg(esc(p.status), esc(term_names(p.categories)), featured,
                                               shown_content(p.content)),
                             200, "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
    }
    return srv_html_page(QStringLiteral("Page not found"), QStringLiteral("<p>Nothing here.</p>"), 404);
}

// Runs the call and then applies a delay armed by lumra.holdReply for that method. The work is
// already done by then and only the answer waits, so a client can meet a slow reply to a change
// that took effect.
srv_Reply srv_WordPress::xmlrpc(srv_Request &r, const Site &site)
{
    QString method;
    srv_Reply reply = xmlrpc_call(r, site, &method);
    // xmlrpc_call() has released its own lock by returning, so this does not lock twice.
    QMutexLocker lock(&m_lock);
    // The name is filled in before the login is checked, so a refused call uses up the hold as
    // well. A body that breaks before its method name leaves it empty.
    if (const auto hold = m_hold_ms.constFind(method); hold != m_hold_ms.constEnd()) {
        reply.delay_ms = *hold;
        // A hold serves one reply; the next call of the same method is answered at once.
        m_hold_ms.erase(hold);
        ++m_held_waiting;
        // Runs later, outside this call, so it takes the lock again. Counting down here is what
        // lets lumra.heldReplies tell how many held answers are still outstanding.
        reply.held_done = [this](bool) {
            QMutexLocker held(&m_lock);
            --m_held_waiting;
        };
    }
    return reply;
}

// The link is passed in because it depends on the host of the request, which a stored post does
// not know.
QString srv_WordPress::post_struct(int id, const Post &post, const QString &link)
{
    QStringList terms;
    // Ids whose term was deleted are left out. The name is escaped twice, once as HTML and once
    // for XML, so the client reads "A &amp; B" for a category called "A & B", as in wp.getTerms.
    for (const QString &c : std::as_const(post.categories)) {
        if (const Term *t = term(c.toInt()))
            terms << struct_xml({member_xml(QStringLiteral("term_id"), string_xml(c)),
                                 member_xml(QStringLiteral("name"), string_xml(esc(t->name))),
                                 member_xml(QStringLiteral("taxonomy"), string_xml(QStringLiteral("category"))),
                                 member_xml(QStringLiteral("parent"), string_xml(QString::number(t->parent)))});
    }
    // post_thumbnail changes its type: an empty array without a featured image, a struct with the
    // attachment id otherwise. Clients have to accept both.
    return struct_xml(
        {member_xml(QStringLiteral("post_id"), string_xml(QString::number(id))),
         member_xml(QStringLiteral("post_title"), string_xml(post.title)),
         member_xml(QStringLiteral("post_date_gmt"), date_xml(post.date)),
         member_xml(QStringLiteral("post_modified_gmt"), date_xml(post.modified)),
         member_xml(QStringLiteral("post_status"), string_xml(post.status)),
         member_xml(QStringLiteral("post_type"), string_xml(post.type)),
         member_xml(QStringLiteral("post_content"), string_xml(post.content)),
         member_xml(QStringLiteral("link"), string_xml(link)),
         member_xml(QStringLiteral("post_thumbnail"),
                    post.thumbnail.isEmpty()
                        ? array_xml({})
                        : struct_xml({member_xml(QStringLiteral("attachment_id"), string_xml(post.thumbnail))})),
         member_xml(QStringLiteral("terms"), array_xml(terms))});
}

// Works in stages: parse, known method, parameter count, login, then one branch per method, each
// ending in a return. method_out is set as soon as the name is read, so the caller has it for most
// faults too.
srv_Reply srv_WordPress::xmlrpc_call(srv_Request &r, const Site &site, QString *method_out)
{
    // Refuses document type and entity declarations before the parser sees them. The raw bytes are
    // searched, so a post that mentions a doctype passes as long as its markup is escaped in the
    // usual way.
    if (r.body.contains("<!DOCTYPE") || r.body.contains("<!ENTITY"))
        return fault_reply(-32700, QStringLiteral("parse error. not well formed"));
    QString &method = *method_out;
    QList<Value> params;
    try {
        QXmlStreamReader x(r.body);
        expect_start(x, "methodCall");
        expect_start(x, "methodName");
        method = x.readElementText().trimmed();
        expect_start(x, "params");
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement() && x.name() == QLatin1String("params"))
                break;
            if (x.isStartElement() && x.name() == QLatin1String("param")) {
                expect_start(x, "value");
                params.append(read_value(x, 0));
            }
        }
        // A body cut off inside <params> ends the loop without an exception; the reader's error is
        // the only sign of it.
        if (x.hasError())
            throw Malformed();
    } catch (const Malformed &) {
        return fault_reply(-32700, QStringLiteral("parse error. not well formed"));
    }
    // A method needs an entry here and a branch below. Whatever has no branch falls through to the
    // end and is handled as wp.newPost.
    static const QStringList known = {
        QStringLiteral("wp.getOptions"),      QStringLiteral("wp.getTerms"),      QStringLiteral("wp.deleteTerm"),
        QStringLiteral("wp.newTerm"),         QStringLiteral("wp.editTerm"),
        QStringLiteral("wp.uploadFile"),      QStringLiteral("wp.newPost"),       QStringLiteral("wp.editPost"),
        QStringLiteral("wp.getPost"),         QStringLiteral("wp.deletePost"),    QStringLiteral("wp.getMediaLibrary"),
        QStringLiteral("wp.getMediaItem"),    QStringLiteral("wp.getPosts"),      QStringLiteral("lumra.holdReply"),
        QStringLiteral("lumra.heldReplies"),  QStringLiteral("lumra.uploadsWritable")};
    if (!known.contains(method))
        return fault_reply(-32601, QStringLiteral("server error. requested method %1 does not exist.").arg(method));
    // Every method begins with blog id, user and password. The blog id is not looked at, since the
    // address already chose the site.
    if (params.size() < 3)
        return fault_reply(-32700, QStringLiteral("parse error. not well formed"));
    const QString user = params.at(1).text, password = params.at(2).text;
    // Three accounts with falling rights: the admin may do everything, the author works on own
    // posts and uploads files, the contributor can neither upload nor publish.
    const bool admin = user == m_ctx.config.blog_user && password == m_ctx.config.blog_password;
    const bool author = user == m_ctx.config.blog_author && password == m_ctx.config.blog_author_password;
    const bool contributor =
        user == m_ctx.config.blog_contributor && password == m_ctx.config.blog_contributor_password;
    if (!admin && !author && !contributor)
        return fault_reply(403, QStringLiteral("Incorrect username or password."));
    const QString home = origin(r) + site.home, wordpress = origin(r) + site.wordpress;
    auto ok = [](const QString &value_xml) { return xml_reply(response(value_xml)); };
    // Held until the return, so each method sees and changes the posts, terms and uploads as one
    // step. Parsing and login need only the request and the configuration and stay outside it.
    QMutexLocker lock(&m_lock);

    if (method == QLatin1String("wp.getOptions")) {
        // The title already holds an HTML entity and string_xml() escapes it once more, so after
        // XML decoding the client still reads "&amp;" and has to decode it itself.
        const QList<QPair<QString, QPair<QString, QString>>> options = {
            {QStringLiteral("blog_title"), {QStringLiteral("Site Title"), QStringLiteral("Lumra Test Blog &amp; Notes")}},
            {QStringLiteral("home_url"), {QStringLiteral("Site Address (URL)"), home}},
            {QStringLiteral("blog_url"), {QStringLiteral("WordPress Address (URL)"), wordpress}},
            {QStringLiteral("default_comment_status"),
             {QStringLiteral("Allow people to post comments on new articles"), QStringLiteral("open")}},
        };
        QStringList wanted;
        if (params.size() > 3)
            for (const Value &v : params.at(3).items)
                wanted << v.text;
        QStringList members;
        for (const auto &o : options) {
            // No list, or an empty one, asks for all options; unknown names are passed over
            // without a fault.
            if (!wanted.isEmpty() && !wanted.contains(o.first))
                continue;
            members << member_xml(o.first, struct_xml({member_xml(QStringLiteral("desc"), string_xml(o.second.first)),
                                                       member_xml(QStringLiteral("readonly"),
                                                                  QStringLiteral("<boolean>1</boolean>")),
                                                       member_xml(QStringLiteral("value"), string_xml(o.second.second))}));
        }
        return ok(struct_xml(members));
    }
    if (method == QLatin1String("wp.newTerm") || method == QLatin1String("wp.editTerm")) {
        const bool edit = method == QLatin1String("wp.editTerm");
        // An edit has the term id at 3 and the struct at 4; a new term has the struct at 3.
        const int data_at = edit ? 4 : 3;
        if (params.size() <= data_at || params.at(data_at).kind != Value::Struct)
            return fault_reply(-32700, QStringLiteral("parse error. not well formed"));
        const Value &data = params.at(data_at);
        if (data.member_text(QStringLiteral("taxonomy")) != QLatin1String("category"))
            return fault_reply(403, QStringLiteral("Invalid taxonomy."));
        if (!admin)
            return fault_reply(401, edit ? QStringLiteral("Sorry, you are not allowed to edit this term.")
                                         : QStringLiteral("Sorry, you are not allowed to create terms in this taxonomy."));
        // For a new term, parameter 3 is the struct, whose text is empty, so the id is 0.
        const int id = params.value(3).text.trimmed().toInt();
        if (edit && !term(id))
            return fault_reply(404, QStringLiteral("Invalid term ID."));
        // An edit starts from the stored term, so members that were not sent keep their values.
        // Working on a copy leaves the stored term as it was when a check below refuses the
        // change.
        Term changed = edit ? *term(id) : Term{};
        if (const Value *name = data.member(QStringLiteral("name")))
            changed.name = name->text.trimmed();
        if (const Value *parent = data.member(QStringLiteral("parent")))
            changed.parent = parent->text.trimmed().toInt();
        if (changed.name.isEmpty())
            return fault_reply(403, QStringLiteral("The term name cannot be empty."));
        // Parent 0 means top level and needs no term behind it.
        if (changed.parent && (!term(changed.parent) || changed.parent == id))
            return fault_reply(403, QStringLiteral("Parent term does not exist."));
        for (const Term &t : std::as_const(m_terms)) {
            // Names are unique among siblings only; the same name may exist under another parent.
            // Skipping the term's own id lets an edit keep its name.
            if (t.id != id && t.parent == changed.parent && t.name == changed.name)
                return fault_reply(500, QStringLiteral("A term with the name provided already exists with this parent."));
        }
        if (edit) {
            *term(id) = changed;
            return ok(QStringLiteral("<boolean>1</boolean>"));
        }
        changed.id = m_next_term_id++;
        m_terms.append(changed);
        return ok(string_xml(QString::number(changed.id)));
    }
    if (method == QLatin1String("wp.getTerms") || method == QLatin1String("wp.deleteTerm")) {
        if (params.size() < 4 || params.at(3).text != QLatin1String("category"))
            return fault_reply(403, QStringLiteral("Invalid taxonomy."));
        if (method == QLatin1String("wp.deleteTerm")) {
            if (!admin)
                return fault_reply(401, QStringLiteral("Sorry, you are not allowed to delete this term."));
            const int id = params.value(4).text.trimmed().toInt();
            for (qsizetype i = 0; i < m_terms.size(); ++i) {
                if (m_terms.at(i).id == id) {
                    // Its children move up to its parent, as WordPress moves them.
                    for (Term &t : m_terms) {
                        // Done before the removal, while the deleted term's parent can still be
                        // read. With 1 over 2 over 3, deleting 2 puts 3 under 1.
                        if (t.parent == id)
                            t.parent = m_terms.at(i).parent;
                    }
                    // Shifts the later terms down by one, so the index is no longer valid; the
                    // return right after it ends the loop.
                    m_terms.removeAt(i);
                    return ok(QStringLiteral("<boolean>1</boolean>"));
                }
            }
            return fault_reply(404, QStringLiteral("Invalid term ID."));
        }
        // Names go HTML-escaped, as WordPress stores them.
        QStringList items;
        for (const Term &t : std::as_const(m_terms))
            items << struct_xml({member_xml(QStringLiteral("term_id"), string_xml(QString::number(t.id))),
                                 member_xml(QStringLiteral("name"), string_xml(esc(t.name))),
                                 member_xml(QStringLiteral("taxonomy"), string_xml(QStringLiteral("category"))),
                                 member_xml(QStringLiteral("parent"), string_xml(QString::number(t.parent)))});
        return ok(array_xml(items));
    }
    // The name is percent-encoded so that a space or "#" in it still makes one valid address.
    auto upload_url = [&](const QString &file) {
        return wordpress + QStringLiteral("/wp-content/uploads/") + QString::fromUtf8(QUrl::toPercentEncoding(file));
    };
    if (method.startsWith(QLatin1String("lumra."))) {
        if (!admin)
            return fault_reply(401, QStringLiteral("Sorry, you are not allowed to do that."));
        if (method == QLatin1String("lumra.heldReplies"))
            return ok(int_xml(m_held_waiting));
        // Takes a method name and a number of seconds: "wp.newPost" and 3 hold the next wp.newPost
        // answer for 3000 ms. The else branch is lumra.uploadsWritable, so another method with
        // this prefix needs a branch of its own before it.
        if (method == QLatin1String("lumra.holdReply"))
            m_hold_ms.insert(params.value(3).text.trimmed(), params.value(4).text.trimmed().toInt() * 1000);
        else
            m_uploads_writable = params.value(3).text.trimmed() == QLatin1String("1");
        return ok(QStringLiteral("<boolean>1</boolean>"));
    }
    auto post_link = [&](int id) { return QStringLiteral("%1/?p=%2").arg(home).arg(id); };
    if (method == QLatin1String("wp.getPosts")) {
        // Without a fourth parameter this is an empty Value, and the defaults below apply: all
        // statuses but the trash, ten posts.
        const Value filter = params.value(3);
        QStringList statuses = filter.member_text(QStringLiteral("post_status"))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString &status : statuses)
            status = status.trimmed();
        // WordPress's list of recent posts: all but the trash, unless asked.
        if (statuses.isEmpty())
            statuses = {QStringLiteral("draft"), QStringLiteral("publish"), QStringLiteral("future"),
                        QStringLiteral("pending"), QStringLiteral("private")};
        const int number = filter.member(QStringLiteral("number"))
                               ? filter.member_text(QStringLiteral("number")).trimmed().toInt()
                               : 10;
        QList<int> ids;
        for (auto it = m_posts.constBegin(); it != m_posts.constEnd(); ++it) {
            // Attachments live in m_posts too and are kept out by type. Users other than the admin
            // are shown their own posts only.
            if (it->type == QLatin1String("post") && statuses.contains(it->status) && (admin || it->author == user))
                ids << it.key();
        }
        std::sort(ids.begin(), ids.end(), [&](int a, int b) {
            const Post &pa = m_posts[a], &pb = m_posts[b];
            // Newest first. Dates have whole seconds, so posts made within one second are common,
            // and the higher id, which was given later, goes first.
            return pa.date != pb.date ? pa.date > pb.date : a > b;
        });
        QStringList items;
        for (int id : std::as_const(ids).mid(0, number))
            items << post_struct(id, m_posts.value(id), post_link(id));
        return ok(array_xml(items));
    }
    if (method == QLatin1String("wp.getMediaItem")) {
        if (contributor)
            return fault_reply(403, QStringLiteral("Sorry, you are not allowed to upload files."));
        // Attachments and posts share one run of ids, so the type must be checked: the id of a
        // post is no valid attachment id.
        const auto it = m_posts.constFind(params.value(3).text.trimmed().toInt());
        if (it == m_posts.constEnd() || it->type != QLatin1String("attachment"))
            return fault_reply(404, QStringLiteral("Invalid attachment ID."));
        return ok(struct_xml({member_xml(QStringLiteral("attachment_id"), string_xml(QString::number(it.key()))),
                              member_xml(QStringLiteral("date_created_gmt"), date_xml(it->date)),
                              member_xml(QStringLiteral("link"), string_xml(upload_url(it->file))),
                              member_xml(QStringLiteral("title"), string_xml(it->title)),
                              member_xml(QStringLiteral("type"), string_xml(m_uploads.value(it->file).type))}));
    }
    if (method == QLatin1String("wp.getMediaLibrary")) {
        QStringList items;
        for (auto it = m_posts.constBegin(); it != m_posts.constEnd(); ++it) {
            // m_posts holds posts and attachments together; the content type comes from the stored
            // upload of the same file name.
            if (it->type == QLatin1String("attachment"))
                items << struct_xml({member_xml(QStringLiteral("attachment_id"), string_xml(QString::number(it.key()))),
                                     member_xml(QStringLiteral("link"), string_xml(upload_url(it->file))),
                                     member_xml(QStringLiteral("title"), string_xml(it->title)),
                                     member_xml(QStringLiteral("type"), string_xml(m_uploads.value(it->file).type))});
        }
        return ok(array_xml(items));
    }
    // The rest name a post, or carry one.
    const int id = params.value(3).text.trimmed().toInt();
    auto mine = [&](const Post &p) { return admin || p.author == user; };
    if (method == QLatin1String("wp.getPost") || method == QLatin1String("wp.deletePost")) {
        auto it = m_posts.find(id);
        if (it == m_posts.end())
            return fault_reply(404, QStringLiteral("Invalid post ID."));
        if (method == QLatin1String("wp.deletePost")) {
            if (!mine(*it))
                return fault_reply(401, QStringLiteral("Sorry, you are not allowed to delete this post."));
            // A post goes to the trash first, for good only from there.
            if (it->type == QLatin1String("post") && it->status != QLatin1String("trash")) {
                it->status = QStringLiteral("trash");
                it->modified = now_utc();
                return ok(QStringLiteral("<boolean>1</boolean>"));
            }
            // An attachment skips the trash and takes its stored bytes with it. This has to come
            // before the erase, which makes the iterator invalid.
            if (it->type == QLatin1String("attachment"))
                m_uploads.remove(it->file);
            m_posts.erase(it);
            return ok(QStringLiteral("<boolean>1</boolean>"));
        }
        if (!mine(*it))
            return fault_reply(401, QStringLiteral("Sorry, you are not allowed to edit this post."));
        return ok(post_struct(id, *it, post_link(id)));
    }
    const bool edit = method == QLatin1String("wp.editPost");
    const int data_at = edit ? 4 : 3;
    if (params.size() <= data_at || params.at(data_at).kind != Value::Struct)
        return fault_reply(-32700, QStringLiteral("parse error. not well formed"));
    const Value &data = params.at(data_at);
    if (method == QLatin1String("wp.uploadFile")) {
        const Value *bits = data.member(QStringLiteral("bits"));
        // Keeps what follows the last slash: "a/b/pic.png" gives "pic.png". Backslashes are then
        // dropped, so "..\x.png" becomes "..x.png" and is refused for its leading dot.
        QString name = data.member_text(QStringLiteral("name")).section(QLatin1Char('/'), -1);
        name.remove(QLatin1Char('\\'));
        if (contributor)
            return fault_reply(401, QStringLiteral("Sorry, you are not allowed to upload files."));
        if (!bits || bits->bytes.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')))
            return fault_reply(500, QStringLiteral("Could not write file."));
        // Lets a client meet a server whose upload folder cannot be written; switched by
        // lumra.uploadsWritable.
        if (!m_uploads_writable)
            return fault_reply(500, QStringLiteral("Could not write file %1 (Could not write file "
                                                   "wp-content/uploads/%1).")
                                        .arg(name));
        QString stored = name;
        // An existing file is never overwritten. A second "pic.png" is stored as "1-pic.png" and a
        // third as "2-pic.png", so the client must use the name in the answer rather than the one
        // it sent.
        for (int n = 1; m_uploads.contains(stored); ++n)
            stored = QStringLiteral("%1-%2").arg(n).arg(name);
        m_uploads.insert(stored, {data.member_text(QStringLiteral("type")), bits->bytes});
        const int new_id = m_next_id++;
        Post file;
        file.type = QStringLiteral("attachment");
        file.author = user;
        // The part before the first dot: "a.b.png" gives "a".
        file.title = name.section(QLatin1Char('.'), 0, 0);
        file.status = QStringLiteral("inherit");
        file.file = stored;
        file.date = file.modified = now_utc();
        m_posts.insert(new_id, file);
        return ok(struct_xml(
            {member_xml(QStringLiteral("attachment_id"), string_xml(QString::number(new_id))),
             member_xml(QStringLiteral("url"), string_xml(upload_url(stored))),
             member_xml(QStringLiteral("file"), string_xml(stored)),
             member_xml(QStringLiteral("type"), string_xml(data.member_text(QStringLiteral("type")))),
             member_xml(QStringLiteral("metadata"), struct_xml({member_xml(QStringLiteral("width"), int_xml(1)),
                                                                member_xml(QStringLiteral("height"), int_xml(1))}))}));
    }
    // wp.newPost, wp.editPost
    Post post;
    // The change is built in a copy and stored at the very end, so a refusal on the way leaves the
    // stored post as it was.
    if (edit) {
        const auto it = m_posts.constFind(id);
        if (it == m_posts.constEnd() || it->type != QLatin1String("post"))
            return fault_reply(404, QStringLiteral("Invalid post ID."));
        // Asked before anything else of the change, as WordPress does.
        if (const Value *since = data.member(QStringLiteral("if_not_modified_since"))) {
            // An equal time passes: a post modified at 10:00:05 accepts 10:00:05 and answers 409
            // to 10:00:04.
            if (it->modified > read_date(since->text))
                return fault_reply(409, QStringLiteral("There is a revision of this post that is more recent."));
        }
        if (!mine(*it))
            return fault_reply(401, QStringLiteral("Sorry, you are not allowed to edit this post."));
        post = *it;
    } else {
        post.author = user;
        post.date = now_utc();
    }
    // Overwrites a field only when its member was sent. Sent empty, it clears the field, which is
    // how a featured image is taken off; not sent, an edit keeps the old value.
    auto take = [&](const char *name, QString *field) {
        if (const Value *v = data.member(QString::fromLatin1(name)))
            *field = v->text;
    };
    take("post_title", &post.title);
    take("post_content", &post.content);
    take("post_status", &post.status);
    take("post_thumbnail", &post.thumbnail);
    if (const Value *c = data.member(QStringLiteral("comment_status")))
        post.comments_open = c->text == QLatin1String("open");
    if (!post.thumbnail.isEmpty() && !m_posts.contains(post.thumbnail.toInt()))
        return fault_reply(404, QStringLiteral("Invalid attachment ID."));
    // Looks at the status after the change, so a contributor is also refused an edit that leaves
    // an already published post published.
    if (contributor && post.status == QLatin1String("publish"))
        return fault_reply(401, QStringLiteral("Sorry, you are not allowed to publish posts in this post type."));
    post.modified = now_utc();
    // Filed by ids, by names, or both (WordPress adds them up).
    QStringList filed;
    // Tells "no categories mentioned" from "an empty list sent": the first keeps the post's
    // categories, the second clears them.
    bool files = false;
    if (const Value *terms = data.member(QStringLiteral("terms"))) {
        if (const Value *cats = terms->member(QStringLiteral("category"))) {
            files = true;
            for (const Value &c : cats->items) {
                if (!term(c.text.trimmed().toInt()))
                    return fault_reply(403, QStringLiteral("Invalid term ID."));
                // Stored in plain form, so " 07 " becomes "7". term_names() and removeDuplicates()
                // compare these as text and would otherwise miss it.
                filed << QString::number(c.text.trimmed().toInt());
            }
        }
    }
    if (const Value *terms = data.member(QStringLiteral("terms_names"))) {
        if (const Value *cats = terms->member(QStringLiteral("category"))) {
            files = true;
            for (const Value &c : cats->items) {
                QList<int> named;
                for (const Term &t : std::as_const(m_terms)) {
                    if (t.name == c.text)
                        named << t.id;
                }
                // Possible because a name may repeat under different parents; choosing one of them
                // silently could file the post wrongly.
                if (named.size() > 1)
                    return fault_reply(401, QStringLiteral("Ambiguous term name used in a hierarchical taxonomy. "
                                                           "Please use term ID instead."));
                if (named.isEmpty()) {
                    if (!admin)
                        return fault_reply(401, QStringLiteral("Sorry, you are not allowed to add a term to one of "
                                                               "the given taxonomies."));
                    // An unknown name becomes a new top-level category, for the admin only. The
                    // number is used for the term and then raised, so both lines speak of the same
                    // id.
                    m_terms.append({m_next_term_id, 0, c.text});
                    named << m_next_term_id++;
                }
                filed << QString::number(named.first());
            }
        }
    }
    if (files) {
        // The same category may arrive by id and by name; it is filed once, at its first place.
        filed.removeDuplicates();
        post.categories = filed;
    }
    if (edit) {
        // Replaces the stored post under its id. The lock has been held since the post was looked
        // up, so no other call can have changed it in between.
        m_posts.insert(id, post);
        return ok(QStringLiteral("<boolean>1</boolean>"));
    }
    // Drawn from the same counter as attachments, which keeps ids unique across both.
    const int new_id = m_next_id++;
    m_posts.insert(new_id, post);
    return ok(string_xml(QString::number(new_id)));
}
