/*
 * Speaks XML-RPC with a WordPress site over HTTP. The request builders share one path: get_doc
 * starts a libxml2 tree, common adds the login, further parameters follow by position, and
 * serialize turns the tree into bytes for send. An answer comes back through parse_reply, and a
 * reader picks its values out of the tree and calls the completion block with them. Faults,
 * unreadable bodies and network failures all reach that block as an error text. The builders and
 * readers share no mutable state, so a caller needs no order between calls; within one request,
 * the order in which parameters are added is what the site sees.
 */
#include "publish/wm_wordpress_api_caller.h"

#include "platform/wm_dispatch.h"
#include "sync/wm_network.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <cstring>
#include <limits>

#include <libxml/parser.h>
#include <libxml/tree.h>

// ---- the request tree --------------------------------------------------------------------

struct wm_WordPressAPICaller::Request
{
    // Owned here. A copied Request would free the same tree twice, so it is held by shared_ptr and
    // handed on as a plain pointer.
    xmlDocPtr doc = nullptr;
    ~Request()
    {
        // Frees the whole tree, so the nodes made by add_child need no freeing of their own once
        // they hang below the root.
        if (doc)
            xmlFreeDoc(doc);
    }
};

// Keeps the parsed answer alive. The node pointers that response_value, child and struct_of return
// point into this tree and dangle once the last shared_ptr to the Reply is gone, so a reader holds
// its reply until it has copied the texts out.
struct wm_WordPressAPICaller::Reply
{
    // Null until parse_reply has run the parser; a Reply that parse_reply returns has a tree with
    // a methodResponse root and a value in it.
    xmlDocPtr doc = nullptr;
    ~Reply()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

namespace {

// libxml2 takes its strings as unsigned bytes; the names passed here are plain ASCII, so the cast
// changes nothing in them.
const xmlChar *x(const char *s)
{
    return reinterpret_cast<const xmlChar *>(s);
}

// Returns the new node, so calls nest from the outside in: add_child(add_child(p, "param"),
// "value") gives param with value inside it. A null text makes an element without content, as the
// containers need; an empty text that is not null is still passed on as content.
xmlNodePtr add_child(xmlNodePtr parent, const char *name, const QString &text = QString())
{
    // xmlNewTextChild escapes &, < and > in the text.
    const QByteArray utf8 = wm_WordPressAPICaller::xml_text(text);
    return xmlNewTextChild(parent, nullptr, x(name), text.isNull() ? nullptr : x(utf8.constData()));
}

// Null means the type has no single element of its own. set_xml_param then writes an array, and
// set_xml_struct goes on to look for Array or IntArrays.
const char *type_element(int type)
{
    switch (type) {
    case 0:
        return "int";
    case 1:
        return "i4";
    case 2:
        return "string";
    case 3:
        return "double";
    case 4:
        return "dateTime.iso8601";
    case 5:
        return "base64";
    case 6:
        return "boolean";
    default:
        return nullptr;
    }
}

// Looks among the root's direct children only. Gives null for a null document, one without a root,
// or one without params, and the callers test for that.
xmlNodePtr params_of(xmlDocPtr doc)
{
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, x("params")))
            return c;
    }
    return nullptr;
}

// XML-RPC puts the items one level deeper than the array itself: array/data/value/string for each.
// An empty list still writes array and data, which tells the site "none" instead of leaving the
// matter open.
void add_array(xmlNodePtr value, const QStringList &items, const char *element = "string")
{
    xmlNodePtr data = add_child(add_child(value, "array"), "data");
    for (const QString &item : items)
        add_child(add_child(data, "value"), element, item);
}

// ---- reading --------------------------------------------------------------------------

bool is(xmlNodePtr n, const char *name)
{
    // Takes a null node, so the look-ups below can be chained without a test between them.
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, x(name));
}

// The first direct child of that name, or null, also for a null parent. That lets child(child(a,
// "x"), "y") fall through to null when any level is absent.
xmlNodePtr child(xmlNodePtr n, const char *name)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
        if (is(c, name))
            return c;
    }
    return nullptr;
}

// In document order, and empty for a null parent, so a loop over a struct that is not there simply
// does not run. The white space between tags is made of text nodes and is passed over.
QList<xmlNodePtr> children(xmlNodePtr n, const char *name)
{
    QList<xmlNodePtr> out;
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
        if (is(c, name))
            out << c;
    }
    return out;
}

// Skips the text nodes a site may put around the typed element for indentation; value_text would
// otherwise take the line break for the value.
xmlNodePtr first_element(xmlNodePtr n)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            return c;
    }
    return nullptr;
}

QString text_of(xmlNodePtr n)
{
    if (!n)
        return {};
    // Gathers the text of the node and of everything below it, in a buffer the caller has to
    // release with xmlFree. The text is copied into the QString first.
    xmlChar *content = xmlNodeGetContent(n);
    const QString s = content ? QString::fromUtf8(reinterpret_cast<const char *>(content)) : QString();
    xmlFree(content);
    return s;
}

// The text of an XML-RPC value: its typed element's text, or its own text
// when it has no type element (a string).
QString value_text(xmlNodePtr value)
{
    // Both <value><string>abc</string></value> and <value>abc</value> give "abc". No type is
    // checked, so a number arrives as its digits and each reader decides what it accepts.
    xmlNodePtr typed = first_element(value);
    return typed ? text_of(typed) : text_of(value);
}

// The struct of a value, or null.
xmlNodePtr struct_of(xmlNodePtr value)
{
    return child(value, "struct");
}

// methodResponse/params/param/value, or null.
xmlNodePtr response_value(xmlNodePtr root)
{
    return child(child(child(root, "params"), "param"), "value");
}

// Trimmed, because the readers compare names exactly and a site may indent its XML. A member
// without a name gives an empty text, which matches none of the names looked for.
QString member_name(xmlNodePtr member)
{
    return text_of(child(member, "name")).trimmed();
}

const QString k_unreadable = QStringLiteral("The site's answer could not be read: it is not an XML-RPC reply.");

// A text of the site's to show in a window: on one line, without control
// characters, cut with an ellipsis at the length kept.
QString site_text(const QString &text)
{
    const qsizetype max = wm_WordPressAPICaller::k_max_site_text;
    QString out;
    // Room for the characters kept plus the ellipsis; a very long text from the site does not make
    // a buffer of its own size.
    out.reserve(std::min(text.size(), max + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before a character is added, so a text of exactly the limit stays whole. With a
        // limit of 5, "abcde" is unchanged and "abcdefg" becomes "abcde…".
        if (out.size() >= max) {
            // A pair is not cut in two.
            if (out.back().isHighSurrogate())
                out.chop(1);
            // Comes on top of the limit, so the result may be one character longer than
            // k_max_site_text.
            out += QChar(0x2026);
            break;
        }
        const char16_t u = text.at(i).unicode();
        // Each control character, and the Unicode line and paragraph separators, become one space,
        // so words on two lines do not run together. Trimming at the end removes those left at
        // either edge.
        out += u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 ? QChar(QLatin1Char(' '))
                                                                                  : text.at(i);
    }
    return out.trimmed();
}

// Whether a tag of the body carries an attribute. XML-RPC has none, and
// libxml2 compares every attribute of a tag with every other: a megabyte of
// them held a pool thread for minutes. One pass over the bytes, skipping
// the declaration, comments and character data, whose text may look like
// tags.
bool has_attributes(const QByteArray &body)
{
    const char *d = body.constData();
    const qsizetype n = body.size();
    // Gives the position just after the end mark, or the end of the body when the mark never
    // comes; the loop then stops instead of searching again from the same place.
    auto skip_to = [&](qsizetype from, const char *end) {
        const qsizetype at = body.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(qstrlen(end));
    };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Tests the remaining length first, so a body that ends in "<!" is not read past its end.
    auto opens = [&](qsizetype i, const char *w) {
        const qsizetype len = qsizetype(qstrlen(w));
        return n - i >= len && std::memcmp(d + i, w, size_t(len)) == 0;
    };
    // Every branch moves i past the "<" it stands on, so the scan goes forward through the body
    // once, however many tags there are.
    for (qsizetype i = body.indexOf('<'); i >= 0 && i < n; i = body.indexOf('<', i)) {
        if (opens(i, "<!--")) {
            // Starts after the opening mark, so that its own dashes are not taken for part of the
            // closing one.
            i = skip_to(i + 4, "-->");
        } else if (opens(i, "<![CDATA[")) {
            i = skip_to(i + 9, "]]>");
        } else if (i + 1 < n && d[i + 1] == '?') {
            i = skip_to(i + 2, "?>");
        } else {
            // For <a b="1"> k passes the name, then the blank, and stops on b, which is neither
            // the end of the tag nor a slash: an attribute. For <nil /> it stops on the slash, and
            // for </name > on the closing bracket, so neither counts as one.
            qsizetype k = i + 1;
            if (k < n && d[k] == '/')
                ++k;
            while (k < n && !blank(d[k]) && d[k] != '>' && d[k] != '/' && d[k] != '<')
                ++k;
            while (k < n && blank(d[k]))
                ++k;
            if (k < n && d[k] != '>' && d[k] != '/' && d[k] != '<')
                return true;
            // Goes on from where the tag's scan stopped, not after it: that character may itself
            // be the "<" of the next tag.
            i = k;
        }
        if (i >= n)
            break;
    }
    return false;
}

} // namespace

// Makes any text fit for an XML document: characters XML 1.0 does not allow, and the controls from
// 0x7f to 0x9f, become the replacement character. One such character would otherwise make the
// site's parser refuse the whole request. Escaping is not done here but by xmlNewTextChild.
QByteArray wm_WordPressAPICaller::xml_text(const QString &text)
{
    auto forbidden = [&](qsizetype i) {
        const char16_t u = text.at(i).unicode();
        // Tab, line feed and carriage return are the only characters below a space that XML
        // allows.
        if (u < 0x20)
            return u != 0x09 && u != 0x0a && u != 0x0d;
        if (u >= 0x7f && u <= 0x9f)
            return true;
        if (u == 0xfffe || u == 0xffff)
            return true;
        // Half of a surrogate pair alone has no UTF-8 form. A high one needs a low one right after
        // it, and a low one needs a high one right before it.
        if (QChar::isHighSurrogate(u))
            return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
        if (QChar::isLowSurrogate(u))
            return i == 0 || !text.at(i - 1).isHighSurrogate();
        return false;
    };
    // Most texts hold none: checked in place, copied only when one is there.
    qsizetype first = 0;
    // For "a", 0x01, "b" this stops at 1, and the copy below is checked from there on, since what
    // stands before is known to be good.
    while (first < text.size() && !forbidden(first))
        ++first;
    if (first == text.size())
        return text.toUtf8();
    QString clean = text;
    // The test reads the original text while the copy changes, so replacing one unit does not
    // alter the verdict on its neighbour. One unit replaces one unit, which keeps the positions in
    // both the same.
    for (qsizetype i = first; i < clean.size(); ++i) {
        if (forbidden(i))
            clean[i] = QChar(QChar::ReplacementCharacter);
    }
    return clean.toUtf8();
}

wm_WordPressAPICaller *wm_WordPressAPICaller::shared_caller()
{
    // Made on the first call and kept until the program ends; C++ guarantees that two threads
    // calling at once get one object. The pointer is not the caller's to delete.
    static wm_WordPressAPICaller caller;
    return &caller;
}

// Starts a call with its method name and an empty params element. set_xml_param and set_xml_struct
// look for that element and append to it, so it has to exist before them.
std::shared_ptr<wm_WordPressAPICaller::Request> wm_WordPressAPICaller::get_doc(const QString &method)
{
    auto request = std::make_shared<Request>();
    request->doc = xmlNewDoc(x("1.0"));
    xmlNodePtr root = xmlNewNode(nullptr, x("methodCall"));
    // From here on the document owns the root, and the nodes added under it are freed with it.
    xmlDocSetRootElement(request->doc, root);
    add_child(root, "methodName", method);
    add_child(root, "params");
    return request;
}

// Appends one positional parameter. The site tells parameters apart by their place alone, so the
// order of these calls is part of the request. Returns false, with nothing added, when there is no
// document or no params element.
bool wm_WordPressAPICaller::set_xml_param(int type, const QString &value, Request *doc)
{
    xmlNodePtr params = doc ? params_of(doc->doc) : nullptr;
    if (!params)
        return false;
    xmlNodePtr v = add_child(add_child(params, "param"), "value");
    // A null value is turned into an empty text first, because add_child would leave the content
    // out altogether for null.
    if (const char *element = type_element(type))
        add_child(v, element, value.isNull() ? QStringLiteral("") : value);
    else
        add_array(v, value.split(QLatin1Char(',')));
    return true;
}

// Appends all the members as one struct parameter. An empty list adds no parameter, which would
// move any later one a place forward, and still returns true; only a null document returns false.
bool wm_WordPressAPICaller::set_xml_struct(const QList<wm_WordPressPost> &members, Request *doc)
{
    if (!doc)
        return false;
    xmlNodePtr params = params_of(doc->doc);
    if (members.isEmpty() || !params)
        return true;
    xmlNodePtr st = add_child(add_child(add_child(params, "param"), "value"), "struct");
    for (const wm_WordPressPost &m : members) {
        xmlNodePtr member = add_child(st, "member");
        add_child(member, "name", m.name);
        xmlNodePtr v = add_child(member, "value");
        if (const char *element = type_element(m.type)) {
            // A single value, with null made empty as in set_xml_param.
            add_child(v, element, m.value.isNull() ? QStringLiteral("") : m.value);
        } else if (m.type == Array || m.type == IntArrays) {
            // A struct of lists, one for each entry of value_list: the entry "category" with "3"
            // and "7" becomes a member named category holding an array of two ints. Array writes
            // its items as strings and IntArrays as ints.
            xmlNodePtr inner = add_child(v, "struct");
            for (const auto &entry : m.value_list) {
                xmlNodePtr im = add_child(inner, "member");
                add_child(im, "name", entry.first);
                add_array(add_child(im, "value"), entry.second, m.type == Array ? "string" : "int");
            }
        }
    }
    return true;
}

// Writes the tree from the root down, without indentation and without an XML declaration; the
// character set is named by the Content-Type header that send adds. No document or no root gives
// an empty array.
QByteArray wm_WordPressAPICaller::serialize(const Request *doc)
{
    xmlNodePtr root = doc && doc->doc ? xmlDocGetRootElement(doc->doc) : nullptr;
    if (!root)
        return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc->doc, root, 0, 0);
    // Copies the bytes, since the buffer they lie in is freed on the next line.
    const QByteArray bytes(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return bytes;
}

namespace {

// The three parameters the calls here begin with, in the order WordPress expects: an int for the
// blog, the user name and the password. What a builder adds afterwards takes the fourth place and
// on, so nothing may be added before this.
std::shared_ptr<wm_WordPressAPICaller::Request> common(const char *method, const QString &username,
                                                       const QString &password)
{
    auto doc = wm_WordPressAPICaller::get_doc(QString::fromLatin1(method));
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QStringLiteral(""), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, username, doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, password, doc.get());
    return doc;
}

} // namespace

// Asks for just the three options read_auth looks at; an option it is to read has to be added to
// this list too.
QByteArray wm_WordPressAPICaller::auth_request(const QString &username, const QString &password)
{
    auto doc = common("wp.getOptions", username, password);
    set_xml_param(Array, QStringLiteral("blog_title,home_url,default_comment_status"), doc.get());
    return serialize(doc.get());
}

// The fourth parameter names the taxonomy whose terms are wanted. The answer is an array of
// structs, taken apart by read_categories.
QByteArray wm_WordPressAPICaller::categories_request(const QString &username, const QString &password)
{
    auto doc = common("wp.getTerms", username, password);
    set_xml_param(String, QStringLiteral("category"), doc.get());
    return serialize(doc.get());
}

QByteArray wm_WordPressAPICaller::new_post_request(const QString &username, const QString &password,
                                                   const QString &title, const QString &html_content,
                                                   const QString &feature_image, bool draft, bool comment_open,
                                                   const QStringList &categories, const QStringList &tags)
{
    // An empty post id is what makes edit_post_request build a new post, so both kinds of request
    // share one list of members.
    return edit_post_request(username, password, QString(), title, html_content, feature_image, draft, comment_open,
                             categories, tags);
}

QByteArray wm_WordPressAPICaller::edit_post_request(const QString &username, const QString &password,
                                                    const QString &post_id, const QString &title,
                                                    const QString &html_content, const QString &feature_image,
                                                    bool draft, bool comment_open, const QStringList &categories,
                                                    const QStringList &tags, const QString &if_not_modified_since)
{
    // Decides more than the method name: with an id, the terms and the featured image are sent
    // even when empty, and the time check is allowed.
    const bool edit = !post_id.isEmpty();
    auto doc = common(edit ? "wp.editPost" : "wp.newPost", username, password);
    // wp.editPost takes the post's id before the struct of fields, so it has to be added ahead of
    // set_xml_struct; wp.newPost has no such parameter.
    if (edit)
        set_xml_param(Int, post_id, doc.get());
    // The title goes as typed: the XML writer escapes it once, and the site
    // stores what it reads (an escaped title showed its entities).
    QList<wm_WordPressPost> members = {
        {QStringLiteral("post_type"), String, QStringLiteral("post"), {}},
        {QStringLiteral("post_status"), String, draft ? QStringLiteral("draft") : QStringLiteral("publish"), {}},
        {QStringLiteral("post_title"), String, title, {}},
        {QStringLiteral("post_content"), String, html_content, {}},
    };
    // False leaves the member out. It does not ask the site to close comments, so the site's own
    // setting stands.
    if (comment_open)
        members.append({QStringLiteral("comment_status"), String, QStringLiteral("open"), {}});
    // Categories go by their term ids: a name may be two categories (one
    // under each of two parents), and by name the site took the first. An
    // edited post always says its categories, so that one unticked leaves it.
    if (!categories.isEmpty() || edit)
        members.append({QStringLiteral("terms"), IntArrays, QString(), {{QStringLiteral("category"), categories}}});
    // Tags go by name, unlike the categories. Without any, the member is left out of an edit as
    // well, so the request says nothing about the tags the post has.
    if (!tags.isEmpty())
        members.append({QStringLiteral("terms_names"), Array, QString(), {{QStringLiteral("post_tag"), tags}}});
    // An edited post without a featured image loses the one it had (an
    // empty id removes it); a new one simply has none.
    if (!feature_image.isEmpty() || edit)
        members.append({QStringLiteral("post_thumbnail"), Int, feature_image, {}});
    // The site compares it as a date: a text in its place stops the site's
    // script with an error instead of a fault.
    if (edit && !if_not_modified_since.isEmpty())
        members.append({QStringLiteral("if_not_modified_since"), DateTime, if_not_modified_since, {}});
    set_xml_struct(members, doc.get());
    return serialize(doc.get());
}

namespace {

// A call about one post or file, named by its id.
QByteArray id_request(const char *method, const QString &username, const QString &password, const QString &id)
{
    // wp.deletePost and wp.getMediaItem both take the id as the fourth parameter and nothing after
    // it.
    auto doc = common(method, username, password);
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, id, doc.get());
    return wm_WordPressAPICaller::serialize(doc.get());
}

} // namespace

QByteArray wm_WordPressAPICaller::delete_post_request(const QString &username, const QString &password,
                                                      const QString &post_id)
{
    return id_request("wp.deletePost", username, password, post_id);
}

// The picture travels inside the XML as base64, which makes 4 characters of every 3 bytes: 3 MB of
// image is about 4 MB of text, held in memory next to the original while the request is built.
QByteArray wm_WordPressAPICaller::upload_request(const QString &username, const QString &password,
                                                 const QString &original_name, const QByteArray &image_data)
{
    auto doc = common("wp.uploadFile", username, password);
    set_xml_struct({{QStringLiteral("name"), String, original_name, {}},
                    {QStringLiteral("type"), String, image_type(original_name), {}},
                    {QStringLiteral("bits"), Base64, QString::fromLatin1(image_data.toBase64()), {}},
                    {QStringLiteral("overwrite"), Boolean, QStringLiteral("0"), {}}},
                   doc.get());
    return serialize(doc.get());
}

// The part after the last dot in lower case: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". No
// dot, or a dot at the very end, gives an empty text.
QString wm_WordPressAPICaller::get_image_ext(const QString &file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (file_name.isEmpty() || dot < 0)
        return QStringLiteral("");
    return file_name.mid(dot + 1).toLower();
}

QString wm_WordPressAPICaller::image_type(const QString &file_name)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},  {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpe"), QStringLiteral("image/jpeg")},  {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},   {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},   {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")}, {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("avif"), QStringLiteral("image/avif")}, {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
    };
    // An extension missing from the table, the empty one included, is sent as plain binary data.
    return types.value(get_image_ext(file_name), QStringLiteral("application/octet-stream"));
}

// Replaces the angle brackets only. An ampersand stays as it is, so an entity already in the text
// is not escaped a second time: "&amp; <b>" becomes "&amp; &lt;b&gt;".
QString wm_WordPressAPICaller::escape_string(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString s = text;
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;")).replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return s;
}

// Turns the entities of a site's text into the characters they stand for, in one pass from left to
// right. What a replacement produces is not looked at again, so "&amp;lt;" becomes "&lt;" and not
// "<".
QString wm_WordPressAPICaller::decode_html_entities(const QString &text)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0xa0))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("rsquo"), QString(QChar(0x2019))},
        {QStringLiteral("lsquo"), QString(QChar(0x2018))}, {QStringLiteral("rdquo"), QString(QChar(0x201d))},
        {QStringLiteral("ldquo"), QString(QChar(0x201c))},
    };
    // Only these forms, ended by a semicolon, are taken for entities; a bare "&" as in "R&D"
    // passes through. The limits on the digits keep the number within an unsigned int.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString body = m.captured(1);
        // The entity as written is the default, so an unknown name or a number that is no
        // character stays visible in the text. Names are matched with their case.
        QString replacement = m.captured(0);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // For "&#8211;" the body is "#8211" and the code 8211; for "&#x2013;" the digits start
            // one place later and are read in base 16, which gives the same dash.
            const uint code = body.at(1).toLower() == QLatin1Char('x') ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok);
            // Zero, the surrogate range and anything above the last Unicode code point are no
            // characters and are left as typed.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else if (named.contains(body)) {
            replacement = named.value(body);
        }
        out += replacement;
        last = m.capturedEnd();
    }
    // The rest after the last entity, or the whole text when there was none.
    out += QStringView(text).mid(last);
    return out;
}

// Turns what a user typed as the site into the address requests go to. "host/blog/" becomes https,
// host and /blog/xmlrpc.php; an address that says http keeps it. Empty means that no usable
// address was given, and send and read_auth test for that.
QString wm_WordPressAPICaller::endpoint(const QString &site)
{
    QString address = site.trimmed();
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("https://")) && !lower.startsWith(QLatin1String("http://")))
        address = QStringLiteral("https://") + address;
    QUrl url(address, QUrl::StrictMode);
    // An address can parse and still have no host; nothing could be sent to it.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // QUrl lowers scheme and host; the path keeps its case.
    url.setUserInfo(QString());
    // Neither a name and password in the address nor a query or fragment belongs to the service's
    // address; the login goes in the request body.
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    // An address typed with its "xmlrpc.php" already names the service.
    if (!path.endsWith(QLatin1String("/xmlrpc.php")))
        path += path.endsWith(QLatin1Char('/')) ? QStringLiteral("xmlrpc.php") : QStringLiteral("/xmlrpc.php");
    url.setPath(path);
    return url.toString(QUrl::FullyEncoded);
}

QString wm_WordPressAPICaller::site_address(const QString &site)
{
    // Goes through endpoint so that different spellings of one site, with or without the slash or
    // "xmlrpc.php", come out the same: "host/blog/" gives https, host and /blog. An invalid
    // address stays empty, as there is nothing to chop.
    QString address = endpoint(site);
    // "…/xmlrpc.php" loses its last part and the slash before it.
    address.chop(int(qstrlen("/xmlrpc.php")));
    return address;
}

namespace {

// Whether the body is a well-formed methodResponse fault.
bool is_fault(const QByteArray &body)
{
    // A quick look at the bytes, which spares parsing an ordinary HTML error page.
    if (!body.contains("<methodResponse") || !body.contains("<fault"))
        return false;
    QString error;
    // parse_reply returns null both for a fault and for a body it cannot read; the text tells them
    // apart. A fault gives the site's message or a general refusal, and the two texts excluded
    // here belong to bodies without a readable fault.
    return !wm_WordPressAPICaller::parse_reply(body, &error) && !error.isEmpty() && error != k_unreadable &&
           error != QLatin1String("The site sent an empty answer.");
}

} // namespace

wm_WordPressCall wm_WordPressAPICaller::send(const QString &site, const QByteArray &body,
                                             std::function<void(int, const QString &, const QByteArray &)> done)
{
    // Shared by the caller and the request, so the caller can give the request up while it runs.
    // It is returned on the failing path too, and the caller never gets null.
    auto call = std::make_shared<wm_NetAbandon>();
    const QString address = endpoint(site);
    if (address.isEmpty()) {
        // Like every completion, never on the caller's thread.
        wm_Dispatch::global_async([done] { done(-1, QStringLiteral("The site address is not valid."), {}); });
        return call;
    }
    wm_NetRequest request;
    request.url = QUrl(address);
    request.method = "POST";
    request.body = body;
    request.add_header("Content-Type", "text/xml; charset=utf-8");
    request.add_header("User-Agent", "Lumra/XMLRPC");
    // The limit after which the network layer gives up on a reply; it then comes back as kTooLarge
    // and gets its text below.
    request.max_reply_bytes = k_max_reply_bytes;
    request.abandon = call;
    // Runs after send has returned, so done is captured by value. Its code is 0 with a body to
    // read, above 0 for an HTTP status without a readable fault, and otherwise stands for a
    // request that got no answer.
    wm_Network::shared_network()->send(request, [done](const wm_NetReply &reply) {
        // WordPress answers a fault with its code as the HTTP status (403 for
        // a wrong password, 405 when XML-RPC is turned off): the fault is
        // read as the site's answer, like one that came with 200.
        if (reply.http_status == 200 || (reply.http_status != 0 && is_fault(reply.body))) {
            // Code 0 says that the site answered, not that it agreed. The reader parses the body
            // again and finds the fault, if it is one.
            done(0, QString(), reply.body);
            return;
        }
        // Texts of our own: the network layer's may repeat the address.
        QString text;
        // Reached only when the 404 page carried no fault: a WordPress fault about a missing post
        // may come with the same status and has been handed on above.
        if (reply.http_status == 404) {
            text = QStringLiteral("No XML-RPC service answers at this address. If WordPress lives in a folder of its "
                                  "own, give the address of that folder.");
        } else if (reply.http_status != 0) {
            text = QStringLiteral("The site answered with HTTP status %1.").arg(reply.http_status);
        } else if (reply.error_code == wm_NetReply::kSecureConnectionFailed) {
            text = QStringLiteral("The site's certificate could not be verified.");
        } else if (reply.error_code == wm_NetReply::kTimedOut) {
            text = QStringLiteral("The site did not answer in time.");
        } else if (reply.error_code == wm_NetReply::kTooLarge) {
            text = QStringLiteral("The site's answer is too large.");
        } else if (reply.error_code == wm_NetReply::kCancelled) {
            text = QStringLiteral("The request was cancelled.");
        } else {
            text = QStringLiteral("The site could not be reached.");
        }
        // An HTTP status is passed as it is, a network error with its sign turned. send_post
        // relies on that sign to tell a refusal from silence.
        done(reply.http_status ? reply.http_status : int(-reply.error_code), text, {});
    });
    return call;
}

// Parses a body and returns the tree only if it is a methodResponse with a value. In every other
// case it returns null and puts a text fit for a window into error. A fault counts as failure
// here, so a reader that gets a reply can go straight to the value. Both error and fault_code may
// be null.
std::shared_ptr<wm_WordPressAPICaller::Reply> wm_WordPressAPICaller::parse_reply(const QByteArray &body,
                                                                                  QString *error, int *fault_code)
{
    // Reset first, so the code stays 0 for success and for an unreadable body, and is set only
    // from a fault that carries one.
    if (fault_code)
        *fault_code = 0;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::shared_ptr<Reply>();
    };
    // Told apart from an unreadable answer, since a blank page has a text of its own.
    if (body.trimmed().isEmpty())
        return fail(QStringLiteral("The site sent an empty answer."));
    // A document type may declare entities; an XML-RPC reply never has one.
    if (body.contains("<!DOCTYPE") || body.contains("<!doctype") || body.contains("<!ENTITY"))
        return fail(k_unreadable);
    // Has to come before xmlReadMemory, as it is the parser's own work on the attributes that
    // takes the time.
    if (has_attributes(body))
        return fail(k_unreadable);
    // The network layer refused longer replies; the parser takes an int length.
    if (body.size() > std::numeric_limits<int>::max())
        return fail(k_unreadable);
    auto reply = std::make_shared<Reply>();
    // The flags forbid the parser to fetch anything from the network and keep it from printing its
    // messages; a malformed body shows itself by the null document.
    reply->doc = xmlReadMemory(body.constData(), int(body.size()), "reply.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reply->doc)
        return fail(k_unreadable);
    // The same rule as for the document type above, this time judged by the parsed tree and not by
    // how the bytes spell it.
    if (reply->doc->intSubset || reply->doc->extSubset)
        return fail(k_unreadable);
    xmlNodePtr root = xmlDocGetRootElement(reply->doc);
    if (!is(root, "methodResponse"))
        return fail(k_unreadable);
    // Looked for before the value, because a fault has no params and would otherwise be reported
    // as unreadable.
    if (xmlNodePtr fault = child(root, "fault")) {
        // faultCode, faultString: the second member's text is the site's message.
        QStringList entries;
        for (xmlNodePtr member : children(struct_of(child(fault, "value")), "member")) {
            entries << value_text(child(member, "value"));
            // For a member faultCode holding 403 this stores 403. Text that is no number gives 0,
            // the same as no code.
            if (fault_code && member_name(member) == QLatin1String("faultCode"))
                *fault_code = entries.last().trimmed().toInt();
        }
        const QString message = entries.size() > 1 ? site_text(entries.at(1)) : QString();
        return fail(message.isEmpty() ? QStringLiteral("The site refused the request.") : message);
    }
    // After this test the readers may use response_value without checking it; whether it holds a
    // struct, an array or a plain text is for them to find out.
    if (!response_value(root))
        return fail(k_unreadable);
    return reply;
}

// Reads the options auth_request asked for. The last argument of done is true throughout, as there
// was a body to read; auth_user passes false when send reported a failure. It tells a caller
// whether to blame the login or the connection.
void wm_WordPressAPICaller::read_auth(const QByteArray &body, const AuthBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    if (!reply) {
        done(false, error, {}, {}, false, true);
        return;
    }
    QString title, home;
    bool comment_open = false, has_home = false;
    xmlNodePtr options = struct_of(response_value(xmlDocGetRootElement(reply->doc)));
    // The value is a struct of options, each of them a struct again: blog_title holds members such
    // as desc and value.
    for (xmlNodePtr option : children(options, "member")) {
        const QString name = member_name(option);
        for (xmlNodePtr field : children(struct_of(child(option, "value")), "member")) {
            // This is the member named "value" within the option's struct; the child of the same
            // name two lines on is the XML element around its content.
            if (member_name(field) != QLatin1String("value"))
                continue;
            const QString v = value_text(child(field, "value"));
            if (name == QLatin1String("blog_title"))
                title = site_text(decode_html_entities(v));
            else if (name == QLatin1String("home_url")) {
                home = v.trimmed();
                has_home = true;
            } else if (name == QLatin1String("default_comment_status"))
                comment_open = v == QLatin1String("open");
        }
    }
    // An account needs the address the site calls home.
    if (!has_home || home.isEmpty() || wm_WordPressAPICaller::endpoint(home).isEmpty()) {
        done(false, QStringLiteral("The site did not tell its address."), {}, {}, false, true);
        return;
    }
    done(true, QString(), title, home, comment_open, true);
}

void wm_WordPressAPICaller::read_categories(const QByteArray &body, const CategoriesBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    if (!reply) {
        done(false, error, {});
        return;
    }
    xmlNodePtr array = child(response_value(xmlDocGetRootElement(reply->doc)), "array");
    // A readable reply of another shape is an error, while an empty array is a valid answer and
    // leads to success with no terms.
    if (!array) {
        done(false, k_unreadable, {});
        return;
    }
    // Each by its id and parent: names repeat under different parents.
    QList<wm_WordPressCategories::Category> terms;
    for (xmlNodePtr term : children(child(array, "data"), "value")) {
        // Members may come in any order, and those not named here are ignored. One that is absent
        // leaves its field empty, and the term is passed to from_site all the same.
        wm_WordPressCategories::Category c;
        for (xmlNodePtr member : children(struct_of(term), "member")) {
            const QString name = member_name(member);
            if (name == QLatin1String("name"))
                c.name = decode_html_entities(value_text(child(member, "value")));
            else if (name == QLatin1String("term_id"))
                c.id = value_text(child(member, "value")).trimmed();
            else if (name == QLatin1String("parent"))
                c.parent = value_text(child(member, "value")).trimmed();
        }
        terms.append(c);
    }
    done(true, QString(), wm_WordPressCategories::from_site(terms));
}

void wm_WordPressAPICaller::read_post(const QByteArray &body, const PostBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    if (!reply) {
        done(false, error, {});
        return;
    }
    // The answer to wp.newPost is one bare value, the id of the new post, sent as text or number.
    const QString id = value_text(response_value(xmlDocGetRootElement(reply->doc))).trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The id is kept to address the post later, so anything but digits is refused here and not
    // sent back to the site in a later request.
    if (!digits.match(id).hasMatch()) {
        done(false, QStringLiteral("The site did not tell the new post's number."), {});
        return;
    }
    done(true, QString(), id);
}

// For calls that answer with a boolean. XML-RPC writes true as 1; the word is accepted as well,
// and any other value counts as not done, even though the site answered without a fault.
void wm_WordPressAPICaller::read_done(const QByteArray &body, const DoneBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    if (!reply) {
        done(false, error);
        return;
    }
    xmlNodePtr value = response_value(xmlDocGetRootElement(reply->doc));
    const QString v = value_text(value).trimmed();
    if (v != QLatin1String("1") && v != QLatin1String("true")) {
        done(false, QStringLiteral("The site did not take the change."));
        return;
    }
    done(true, QString());
}

void wm_WordPressAPICaller::read_upload(const QByteArray &body, const UploadBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    if (!reply) {
        done(false, {}, error, {}, {}, {});
        return;
    }
    QString url, id, width, height;
    // A std::function, since a lambda held in auto could not call itself. It captures the texts
    // and itself by reference and is used only within this call.
    std::function<void(xmlNodePtr)> sizes = [&](xmlNodePtr st) {
        for (xmlNodePtr member : children(st, "member")) {
            const QString name = member_name(member);
            xmlNodePtr value = child(member, "value");
            if (name == QLatin1String("width"))
                width = value_text(value).trimmed();
            else if (name == QLatin1String("height"))
                height = value_text(value).trimmed();
            else if (xmlNodePtr inner = struct_of(value))
                sizes(inner);
        }
    };
    for (xmlNodePtr member : children(struct_of(response_value(xmlDocGetRootElement(reply->doc))), "member")) {
        const QString name = member_name(member);
        xmlNodePtr value = child(member, "value");
        // Either name is taken for the id of the uploaded file.
        if (name == QLatin1String("attachment_id") || name == QLatin1String("id"))
            id = value_text(value).trimmed();
        else if (name == QLatin1String("url"))
            url = value_text(value).trimmed();
        else if (name == QLatin1String("metadata"))
            sizes(struct_of(value));
    }
    const QUrl file(url);
    const QString scheme = file.scheme().toLower();
    // Without an id the file cannot be the featured image, and without a web address it cannot be
    // shown in the post, so both are needed. Width and height may be missing and are passed on
    // empty.
    if (id.isEmpty() || file.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        done(false, {}, QStringLiteral("The site did not tell where the uploaded image is."), {}, {}, {});
        return;
    }
    done(true, url, QString(), id, width, height);
}

void wm_WordPressAPICaller::auth_user(const QString &url, const QString &username, const QString &password,
                                      AuthBlock complete_block)
{
    // The handle send returns is dropped, so this request cannot be given up by the caller.
    // get_categories and delete_post do the same.
    send(url, auth_request(username, password), [complete_block](int code, const QString &error, const QByteArray &r) {
        if (code != 0)
            complete_block(false, error, {}, {}, false, false);
        else
            read_auth(r, complete_block);
    });
}

void wm_WordPressAPICaller::get_categories(const QString &url, const QString &username, const QString &password,
                                           CategoriesBlock complete_block)
{
    send(url, categories_request(username, password),
         [complete_block](int code, const QString &error, const QByteArray &r) {
             if (code != 0)
                 complete_block(false, error, {});
             else
                 read_categories(r, complete_block);
         });
}

void wm_WordPressAPICaller::new_post(const QString &url, const QString &username, const QString &password,
                                     const QString &title, const QString &html_content, const QString &feature_image,
                                     bool draft, bool comment_open, const QStringList &categories,
                                     const QStringList &tags, PostBlock complete_block)
{
    // Uses send_post with an empty id and no time to compare. Whether the site answered at all is
    // dropped here; a caller that has to know calls send_post itself.
    send_post(url, username, password, QString(), title, html_content, feature_image, draft, comment_open, categories,
              tags, QString(),
              [complete_block](bool succ, const QString &error, const QString &id, bool) {
                  complete_block(succ, error, id);
              });
}

wm_WordPressCall wm_WordPressAPICaller::upload_image(const QString &url, const QString &username,
                                                     const QString &password, const QString &original_name,
                                                     const QByteArray &image_data, UploadBlock complete_block)
{
    // Returns the handle, as an upload may take long and the caller may want to give it up.
    return send(url, upload_request(username, password, original_name, image_data),
         [complete_block](int code, const QString &error, const QByteArray &r) {
             if (code != 0)
                 complete_block(false, {}, error, {}, {}, {});
             else
                 read_upload(r, complete_block);
         });
}

void wm_WordPressAPICaller::edit_post(const QString &url, const QString &username, const QString &password,
                                      const QString &post_id, const QString &title, const QString &html_content,
                                      const QString &feature_image, bool draft, bool comment_open,
                                      const QStringList &categories, const QStringList &tags, PostBlock complete_block)
{
    // Like new_post but with the id, and without a time, so this edit goes through whatever was
    // changed on the site since. On success the block gets back the id it passed in.
    send_post(url, username, password, post_id, title, html_content, feature_image, draft, comment_open, categories,
              tags, QString(),
              [complete_block](bool succ, const QString &error, const QString &id, bool) {
                  complete_block(succ, error, id);
              });
}

void wm_WordPressAPICaller::delete_post(const QString &url, const QString &username, const QString &password,
                                        const QString &post_id, DoneBlock complete_block)
{
    send(url, delete_post_request(username, password, post_id),
         [complete_block](int code, const QString &error, const QByteArray &r) {
             // A deletion the site answers with anything but true is reported as failed by
             // read_done.
             if (code != 0)
                 complete_block(false, error);
             else
                 read_done(r, complete_block);
         });
}

// ---- the state of posts and files ----------------------------------------------------------

wm_WordPressCall wm_WordPressAPICaller::send_post(const QString &url, const QString &username,
                                                  const QString &password, const QString &post_id,
                                                  const QString &title, const QString &html_content,
                                                  const QString &feature_image, bool draft, bool comment_open,
                                                  const QStringList &categories, const QStringList &tags,
                                                  const QString &if_not_modified_since, SentPostBlock complete_block)
{
    // Sends a new post when post_id is empty and an edit otherwise. The last argument of
    // complete_block says whether the site answered, which matters after a failure: an unanswered
    // send may still have made or changed the post, and sending again could make a second one.
    return send(url,
                edit_post_request(username, password, post_id, title, html_content, feature_image, draft, comment_open,
                                  categories, tags, if_not_modified_since),
                [complete_block, post_id](int code, const QString &error, const QByteArray &r) {
                    // Below 0 the answer never came; an HTTP error is the
                    // site's answer, if not its word.
                    if (code != 0) {
                        // A time-out gives false here. HTTP status 500 gives true, with the text
                        // send made for it.
                        complete_block(false, error, {}, code > 0);
                        return;
                    }
                    // Holds complete_block by reference, which works because read_post and
                    // read_done call their block before they return.
                    auto done = [&](bool succ, const QString &e, const QString &id) {
                        complete_block(succ, e, id, true);
                    };
                    // The two calls answer differently: a new post with its id, an edit with true.
                    // The edit's id is therefore filled in from the request, and left empty when
                    // it failed.
                    if (post_id.isEmpty())
                        read_post(r, done);
                    else
                        read_done(r, [&](bool succ, const QString &e) { done(succ, e, succ ? post_id : QString()); });
                });
}

QByteArray wm_WordPressAPICaller::get_post_request(const QString &username, const QString &password,
                                                   const QString &post_id)
{
    auto doc = common("wp.getPost", username, password);
    set_xml_param(Int, post_id, doc.get());
    // The fields post_state_of reads, and the same list as in recent_posts_request; a field added
    // to one belongs in the other and in post_state_of.
    set_xml_param(Array, QStringLiteral("post_title,post_status,post_modified_gmt,post_date_gmt,link"), doc.get());
    return serialize(doc.get());
}

QByteArray wm_WordPressAPICaller::recent_posts_request(const QString &username, const QString &password, int number)
{
    auto doc = common("wp.getPosts", username, password);
    // The filter comes before the list of fields, as wp.getPosts takes them by position. Sorting
    // by date, newest first, makes the number pick the latest posts.
    set_xml_struct({{QStringLiteral("post_type"), String, QStringLiteral("post"), {}},
                    {QStringLiteral("number"), Int, QString::number(number), {}},
                    {QStringLiteral("orderby"), String, QStringLiteral("date"), {}},
                    {QStringLiteral("order"), String, QStringLiteral("DESC"), {}}},
                   doc.get());
    set_xml_param(Array, QStringLiteral("post_title,post_status,post_modified_gmt,post_date_gmt,link"), doc.get());
    return serialize(doc.get());
}

QByteArray wm_WordPressAPICaller::media_item_request(const QString &username, const QString &password,
                                                     const QString &attachment_id)
{
    return id_request("wp.getMediaItem", username, password, attachment_id);
}

// Reads a time as UTC in either form a site may use: "20240501T12:30:00" and
// "2024-05-01T12:30:00Z" both become "20240501T123000" before parsing. A time with an offset or
// fractions of a second does not fit the pattern and gives an invalid QDateTime.
QDateTime wm_WordPressAPICaller::site_time(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char(':'));
    if (digits.endsWith(QLatin1Char('Z')))
        digits.chop(1);
    QDateTime time = QDateTime::fromString(digits, QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!time.isValid())
        return {};
    // Sets the zone without moving the clock: 12:30 was parsed as local time and becomes 12:30
    // UTC. A conversion such as toUTC would shift it by the computer's offset.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// The opposite of site_time, in the form that goes into if_not_modified_since. 14:30 at two hours
// ahead of UTC becomes "20240501T12:30:00" for that day. An invalid time gives an empty text, and
// edit_post_request then leaves the check out.
QString wm_WordPressAPICaller::site_time_text(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
}

namespace {

wm_WordPressPostState post_state_of(xmlNodePtr st)
{
    // Fields the struct lacks stay empty, and a null struct gives a post with nothing in it. The
    // callers decide which fields they cannot do without.
    wm_WordPressPostState post;
    for (xmlNodePtr member : children(st, "member")) {
        const QString name = member_name(member);
        const QString v = value_text(child(member, "value")).trimmed();
        if (name == QLatin1String("post_id"))
            post.post_id = v;
        else if (name == QLatin1String("post_title"))
            post.title = v;
        else if (name == QLatin1String("post_status"))
            post.status = v;
        else if (name == QLatin1String("post_modified_gmt"))
            post.modified_gmt = v;
        else if (name == QLatin1String("post_date_gmt"))
            post.date_gmt = v;
        else if (name == QLatin1String("link"))
            post.link = v;
    }
    return post;
}

// The struct a reply answers (reply keeps it), or null after failed was
// told why and whether the site said there is no such post or file.
xmlNodePtr answered_struct(const QByteArray &body, std::shared_ptr<wm_WordPressAPICaller::Reply> *reply,
                           const std::function<void(const QString &error, bool gone)> &failed)
{
    QString error;
    int fault = 0;
    *reply = wm_WordPressAPICaller::parse_reply(body, &error, &fault);
    if (!*reply) {
        // WordPress gives 404 as the fault code when the post or file does not exist. An
        // unreadable body leaves the code at 0 and so is never taken for a deleted post.
        failed(error, fault == 404);
        return nullptr;
    }
    // May be null even though the reply was read, when the value is no struct; failed has not been
    // called then. So callers test reply, not this pointer, to know whether the failure was
    // reported.
    return struct_of(response_value(xmlDocGetRootElement((*reply)->doc)));
}

} // namespace

void wm_WordPressAPICaller::read_post_state(const QByteArray &body, const PostStateBlock &done)
{
    std::shared_ptr<Reply> reply;
    // The reply is declared outside because the struct returned lies in its tree.
    xmlNodePtr answer = answered_struct(body, &reply, [&](const QString &e, bool gone) { done(false, e, gone, {}); });
    if (!reply)
        return;
    const wm_WordPressPostState post = post_state_of(answer);
    // Without these nothing can be said about the post.
    if (post.status.isEmpty() || !site_time(post.modified_gmt).isValid()) {
        done(false, k_unreadable, false, {});
        return;
    }
    done(true, QString(), false, post);
}

void wm_WordPressAPICaller::read_posts(const QByteArray &body, const PostsBlock &done)
{
    QString error;
    auto reply = parse_reply(body, &error);
    xmlNodePtr array = reply ? child(response_value(xmlDocGetRootElement(reply->doc)), "array") : nullptr;
    if (!array) {
        // With no reply the error from parse_reply is passed on; with one that holds no array the
        // body was readable XML-RPC but not a list of posts.
        done(false, reply ? k_unreadable : error, {});
        return;
    }
    QList<wm_WordPressPostState> posts;
    for (xmlNodePtr value : children(child(array, "data"), "value")) {
        const wm_WordPressPostState post = post_state_of(struct_of(value));
        // An entry without an id could not be addressed later and is dropped, without failing the
        // rest. No posts at all is still success.
        if (!post.post_id.isEmpty())
            posts << post;
    }
    done(true, QString(), posts);
}

void wm_WordPressAPICaller::read_media_item(const QByteArray &body, const MediaBlock &done)
{
    std::shared_ptr<Reply> reply;
    xmlNodePtr answer = answered_struct(body, &reply, [&](const QString &e, bool gone) { done(false, e, gone, {}); });
    if (!reply)
        return;
    // The id only proves that the answer is about a file; what is handed on is the address, which
    // may be empty.
    QString id, url;
    for (xmlNodePtr member : children(answer, "member")) {
        const QString name = member_name(member);
        if (name == QLatin1String("attachment_id"))
            id = value_text(child(member, "value")).trimmed();
        else if (name == QLatin1String("link"))
            url = value_text(child(member, "value")).trimmed();
    }
    if (id.isEmpty()) {
        done(false, k_unreadable, false, {});
        return;
    }
    done(true, QString(), false, url);
}

namespace {

// One request whose answer read takes, or whose failure to come (or HTTP
// error) failed reports.
wm_WordPressCall send_and_read(const QString &url, const QByteArray &request,
                               std::function<void(const QByteArray &)> read,
                               std::function<void(const QString &)> failed)
{
    return wm_WordPressAPICaller::send(url, request, [read, failed](int code, const QString &error, const QByteArray &r) {
        // Failure here covers no answer and an HTTP error without a fault. Faults arrive with code
        // 0 and go to read.
        if (code != 0)
            failed(error);
        else
            read(r);
    });
}

} // namespace

wm_WordPressCall wm_WordPressAPICaller::get_post(const QString &url, const QString &username,
                                                 const QString &password, const QString &post_id,
                                                 PostStateBlock complete_block)
{
    // A failed request is reported with gone as false: an HTTP 404 without a fault speaks of the
    // service's address, not of the post. Only a fault with code 404, seen by read_post_state,
    // says that the post is gone.
    return send_and_read(
        url, get_post_request(username, password, post_id),
        [complete_block](const QByteArray &r) { read_post_state(r, complete_block); },
        [complete_block](const QString &error) { complete_block(false, error, false, {}); });
}

wm_WordPressCall wm_WordPressAPICaller::get_recent_posts(const QString &url, const QString &username,
                                                         const QString &password, int number,
                                                         PostsBlock complete_block)
{
    return send_and_read(
        url, recent_posts_request(username, password, number),
        [complete_block](const QByteArray &r) { read_posts(r, complete_block); },
        [complete_block](const QString &error) { complete_block(false, error, {}); });
}

wm_WordPressCall wm_WordPressAPICaller::get_media_item(const QString &url, const QString &username,
                                                       const QString &password, const QString &attachment_id,
                                                       MediaBlock complete_block)
{
    // As in get_post, a connection that failed does not count as the file being gone, so a caller
    // does not take a network problem for a deleted picture.
    return send_and_read(
        url, media_item_request(username, password, attachment_id),
        [complete_block](const QByteArray &r) { read_media_item(r, complete_block); },
        [complete_block](const QString &error) { complete_block(false, error, false, {}); });
}
