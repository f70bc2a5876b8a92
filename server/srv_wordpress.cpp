#include "srv_wordpress.h"

#include <QMutexLocker>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {

// One XML-RPC value as read from a request.
struct Value
{
    enum Kind { Text, Int, Bool, Bytes, Struct, Array } kind = Text;
    QString text;
    QByteArray bytes;
    QList<QPair<QString, Value>> members;
    QList<Value> items;

    const Value *member(const QString &name) const
    {
        for (const auto &m : members)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }
    QString member_text(const QString &name) const
    {
        const Value *v = member(name);
        return v ? v->text : QString();
    }
};

class Malformed
{
};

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
    if (depth > 32)
        throw Malformed();
    Value v;
    QString loose;
    bool typed = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isCharacters()) {
            loose += x.text();
        } else if (x.isEndElement()) {
            if (!typed)
                v.text = loose;
            return v;
        } else if (x.isStartElement()) {
            typed = true;
            const QString name = x.name().toString();
            if (name == QLatin1String("struct")) {
                v.kind = Value::Struct;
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
                const QString text = x.readElementText();
                if (name == QLatin1String("int") || name == QLatin1String("i4")) {
                    v.kind = Value::Int;
                } else if (name == QLatin1String("boolean")) {
                    v.kind = Value::Bool;
                } else if (name == QLatin1String("base64")) {
                    v.kind = Value::Bytes;
                    v.bytes = QByteArray::fromBase64(text.toLatin1());
                }
                v.text = text;
            }
        }
    }
    throw Malformed();
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QByteArray response(const QString &value_xml)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><params><param><value>%1"
                          "</value></param></params></methodResponse>")
        .arg(value_xml)
        .toUtf8();
}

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

QString member_xml(const QString &name, const QString &value_xml)
{
    return QStringLiteral("<member><name>%1</name><value>%2</value></member>").arg(esc(name), value_xml);
}

QString string_xml(const QString &s)
{
    return QStringLiteral("<string>%1</string>").arg(esc(s));
}

srv_Reply xml_reply(const QByteArray &body)
{
    return srv_Reply::bytes("text/xml; charset=UTF-8", body);
}

} // namespace

srv_WordPress::srv_WordPress(srv_Context &ctx) : m_ctx(ctx) {}

void srv_WordPress::add_routes(srv_Router &router)
{
    srv_Route route;
    route.methods = srv_Methods::any;
    route.path = QStringLiteral("/blog/");
    route.prefix = true;
    route.signed_in = false;
    route.raw_body = true;
    route.handler = [this](srv_Request &r) { return blog(r); };
    router.add(route);
    // The blog's own page ("/blog/?p=<id>") is the prefix itself.
    for (const QString &path : {QStringLiteral("/blog/"), QStringLiteral("/blog")}) {
        route.path = path;
        route.prefix = false;
        router.add(route);
    }
}

QList<srv_WordPress::Post> srv_WordPress::posts() const
{
    QMutexLocker lock(&m_lock);
    return m_posts;
}

int srv_WordPress::uploads() const
{
    QMutexLocker lock(&m_lock);
    return int(m_uploads.size());
}

QString srv_WordPress::base_url(const srv_Request &r) const
{
    const QString host = r.host.isEmpty() ? QStringLiteral("localhost:%1").arg(m_ctx.config.port) : r.host;
    return QStringLiteral("https://%1/blog").arg(host);
}

srv_Reply srv_WordPress::blog(srv_Request &r)
{
    const QString tail = r.tail;
    if (tail == QLatin1String("xmlrpc.php") || tail.endsWith(QLatin1String("/xmlrpc.php"))) {
        if (r.method != QHttpServerRequest::Method::Post)
            return srv_Reply::bytes("text/plain", "XML-RPC server accepts POST requests only.", 405);
        return xmlrpc(r);
    }
    if (tail.startsWith(QLatin1String("wp-content/uploads/"))) {
        const QString name = tail.mid(int(qstrlen("wp-content/uploads/")));
        QMutexLocker lock(&m_lock);
        const auto it = m_uploads.constFind(name);
        if (it == m_uploads.constEnd())
            return srv_Reply::http_error(404, QStringLiteral("no such file"));
        return srv_Reply::bytes(it->type.toLatin1(), it->bytes);
    }
    if (tail == QLatin1String("wp-admin/post.php")) {
        const int id = r.query.queryItemValue(QStringLiteral("post")).toInt();
        QMutexLocker lock(&m_lock);
        if (id < 1 || id > m_posts.size())
            return srv_html_page(QStringLiteral("Edit Post"), QStringLiteral("<p class=err>No such post.</p>"), 404);
        return srv_html_page(QStringLiteral("Edit Post"),
                             QStringLiteral("<p>Editing the draft <b>%1</b>.</p>").arg(esc(m_posts.at(id - 1).title)));
    }
    if (tail.isEmpty()) {
        const int id = r.query.queryItemValue(QStringLiteral("p")).toInt();
        QMutexLocker lock(&m_lock);
        if (id < 1 || id > m_posts.size())
            return srv_html_page(QStringLiteral("Lumra Test Blog"),
                                 QStringLiteral("<p>%1 posts.</p>").arg(m_posts.size()));
        const Post &p = m_posts.at(id - 1);
        // The featured image heads the post, as a blog's theme shows it.
        QString featured;
        if (const auto file = m_attachments.constFind(p.thumbnail); file != m_attachments.constEnd())
            featured = QStringLiteral("<p><img class=\"featured\" src=\"wp-content/uploads/%1\"></p>")
                           .arg(esc(QString::fromUtf8(QUrl::toPercentEncoding(*file))));
        // The stand-in shows the content as sent; its own policy keeps scripts out.
        return srv_html_page(p.title, QStringLiteral("<p><i>%1</i> · %2</p>%3%4")
                                          .arg(esc(p.status), esc(p.categories.join(QStringLiteral(", "))), featured,
                                               p.content),
                             200, "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
    }
    return srv_Reply::http_error(404, QStringLiteral("no such page"));
}

srv_Reply srv_WordPress::xmlrpc(srv_Request &r)
{
    if (r.body.contains("<!DOCTYPE") || r.body.contains("<!ENTITY"))
        return xml_reply(fault(-32700, QStringLiteral("parse error. not well formed")));
    QString method;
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
        if (x.hasError())
            throw Malformed();
    } catch (const Malformed &) {
        return xml_reply(fault(-32700, QStringLiteral("parse error. not well formed")));
    }
    static const QStringList known = {QStringLiteral("wp.getOptions"), QStringLiteral("wp.getTerms"),
                                      QStringLiteral("wp.uploadFile"), QStringLiteral("wp.newPost")};
    if (!known.contains(method))
        return xml_reply(fault(-32601, QStringLiteral("server error. requested method %1 does not exist.").arg(method)));
    if (params.size() < 3)
        return xml_reply(fault(-32700, QStringLiteral("parse error. not well formed")));
    if (params.at(1).text != m_ctx.config.blog_user || params.at(2).text != m_ctx.config.blog_password)
        return xml_reply(fault(403, QStringLiteral("Incorrect username or password.")));
    const QString home = base_url(r);
    if (method == QLatin1String("wp.getOptions")) {
        auto option = [](const QString &name, const QString &desc, const QString &value) {
            return member_xml(name, QStringLiteral("<struct>%1%2%3</struct>")
                                        .arg(member_xml(QStringLiteral("desc"), string_xml(desc)),
                                             member_xml(QStringLiteral("readonly"), QStringLiteral("<boolean>1</boolean>")),
                                             member_xml(QStringLiteral("value"), string_xml(value))));
        };
        return xml_reply(response(QStringLiteral("<struct>%1%2%3</struct>")
                                      .arg(option(QStringLiteral("blog_title"), QStringLiteral("Site Title"),
                                                  QStringLiteral("Lumra Test Blog &amp; Notes")),
                                           option(QStringLiteral("home_url"), QStringLiteral("Site URL"), home),
                                           option(QStringLiteral("default_comment_status"),
                                                  QStringLiteral("Allow people to post comments on new articles"),
                                                  QStringLiteral("open")))));
    }
    if (method == QLatin1String("wp.getTerms")) {
        if (params.size() < 4 || params.at(3).text != QLatin1String("category"))
            return xml_reply(fault(403, QStringLiteral("Invalid taxonomy.")));
        QString items;
        int id = 1;
        for (const QString &c : m_ctx.config.blog_categories) {
            items += QStringLiteral("<value><struct>%1%2%3</struct></value>")
                         .arg(member_xml(QStringLiteral("term_id"), string_xml(QString::number(id++))),
                              member_xml(QStringLiteral("name"), string_xml(esc(c))),
                              member_xml(QStringLiteral("taxonomy"), string_xml(QStringLiteral("category"))));
        }
        return xml_reply(response(QStringLiteral("<array><data>%1</data></array>").arg(items)));
    }
    if (params.size() < 4 || params.at(3).kind != Value::Struct)
        return xml_reply(fault(-32700, QStringLiteral("parse error. not well formed")));
    const Value &data = params.at(3);
    if (method == QLatin1String("wp.uploadFile")) {
        const Value *bits = data.member(QStringLiteral("bits"));
        QString name = data.member_text(QStringLiteral("name")).section(QLatin1Char('/'), -1);
        name.remove(QLatin1Char('\\'));
        if (!bits || bits->bytes.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')))
            return xml_reply(fault(500, QStringLiteral("Could not write file.")));
        QMutexLocker lock(&m_lock);
        QString stored = name;
        for (int n = 1; m_uploads.contains(stored); ++n)
            stored = QStringLiteral("%1-%2").arg(n).arg(name);
        m_uploads.insert(stored, {data.member_text(QStringLiteral("type")), bits->bytes});
        const QString id = QString::number(1000 + m_uploads.size());
        m_attachments.insert(id, stored);
        const QString url = home + QStringLiteral("/wp-content/uploads/") + QString::fromUtf8(QUrl::toPercentEncoding(stored));
        return xml_reply(response(QStringLiteral("<struct>%1%2%3%4</struct>")
                                      .arg(member_xml(QStringLiteral("attachment_id"), string_xml(id)),
                                           member_xml(QStringLiteral("url"), string_xml(url)),
                                           member_xml(QStringLiteral("file"), string_xml(stored)),
                                           member_xml(QStringLiteral("metadata"),
                                                      QStringLiteral("<struct>%1%2</struct>")
                                                          .arg(member_xml(QStringLiteral("width"), QStringLiteral("<int>1</int>")),
                                                               member_xml(QStringLiteral("height"), QStringLiteral("<int>1</int>")))))));
    }
    // wp.newPost
    Post post;
    post.title = data.member_text(QStringLiteral("post_title"));
    post.content = data.member_text(QStringLiteral("post_content"));
    post.status = data.member_text(QStringLiteral("post_status"));
    post.comments_open = data.member_text(QStringLiteral("comment_status")) == QLatin1String("open");
    post.thumbnail = data.member_text(QStringLiteral("post_thumbnail"));
    if (const Value *terms = data.member(QStringLiteral("terms_names"))) {
        if (const Value *cats = terms->member(QStringLiteral("category")))
            for (const Value &c : cats->items)
                post.categories << c.text;
    }
    QMutexLocker lock(&m_lock);
    m_posts.append(post);
    return xml_reply(response(string_xml(QString::number(m_posts.size()))));
}
