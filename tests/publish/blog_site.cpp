#include "blog_site.h"

#include "format/wm_table.h"
#include "publish/wm_wordpress_api_caller.h"
#include "stand_in.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// Both are owned by this file from start() to stop(). They stay null for a real WordPress, so code
// that uses them has to ask real() first.
QTemporaryDir *g_dir = nullptr;
e2e::StandIn *g_server = nullptr;

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}
} // namespace

bool BlogSite::real()
{
    return !env("LUMRA_WP_SITE").isEmpty();
}

bool BlogSite::start()
{
    if (real())
        return true;
    g_dir = new QTemporaryDir;
    g_server = new e2e::StandIn(g_dir->path());
    return g_server->start();
}

// The server goes before the directory it was given. For a real site both pointers are null and
// deleting them does nothing. Setting them to null lets the next suite in the same process start
// again.
void BlogSite::stop()
{
    delete g_server;
    delete g_dir;
    g_server = nullptr;
    g_dir = nullptr;
}

QString BlogSite::ca_file()
{
    return real() ? env("LUMRA_WP_CA") : g_server->ca_file();
}

// The setting is an environment variable and so holds for the whole process. A test that turns it
// on has to turn it off again, or the next one inherits it.
void BlogSite::trust(bool on)
{
    if (on)
        qputenv("LUMRA_SERVER_CA", ca_file().toUtf8());
    else
        qunsetenv("LUMRA_SERVER_CA");
}

e2e::StandIn *BlogSite::server()
{
    return g_server;
}

QString BlogSite::site()
{
    return real() ? env("LUMRA_WP_SITE") : QStringLiteral("https://%1/blog").arg(g_server->host());
}

QString BlogSite::folder_home()
{
    return real() ? env("LUMRA_WP_FOLDER_HOME") : QStringLiteral("https://%1/blog-site").arg(g_server->host());
}

QString BlogSite::folder_site()
{
    return real() ? env("LUMRA_WP_FOLDER_SITE") : folder_home() + QStringLiteral("/wp");
}

QString BlogSite::off_site()
{
    return real() ? env("LUMRA_WP_OFF_SITE") : QStringLiteral("https://%1/blog-off").arg(g_server->host());
}

QString BlogSite::admin()
{
    return real() ? env("LUMRA_WP_ADMIN") : QStringLiteral("writer");
}

QString BlogSite::admin_password()
{
    return real() ? env("LUMRA_WP_ADMIN_PASSWORD") : QStringLiteral("lumra-blog");
}

QString BlogSite::author()
{
    return real() ? env("LUMRA_WP_AUTHOR") : QStringLiteral("author");
}

QString BlogSite::author_password()
{
    return real() ? env("LUMRA_WP_AUTHOR_PASSWORD") : QStringLiteral("author-blog");
}

QString BlogSite::contributor()
{
    return real() ? env("LUMRA_WP_CONTRIBUTOR") : QStringLiteral("contributor");
}

QString BlogSite::contributor_password()
{
    return real() ? env("LUMRA_WP_CONTRIBUTOR_PASSWORD") : QStringLiteral("contributor-blog");
}

// Builds the parameters in the order WordPress expects them by position: blog id, user, password,
// then the method's own. The blog id is sent as an empty Int, merely to hold its place.
QByteArray BlogSite::request(const char *method, const QString &user, const QString &password,
                             const QStringList &more)
{
    using Caller = wm_WordPressAPICaller;
    auto doc = Caller::get_doc(QString::fromLatin1(method));
    Caller::set_xml_param(Caller::Int, QString(), doc.get());
    Caller::set_xml_param(Caller::String, user, doc.get());
    Caller::set_xml_param(Caller::String, password, doc.get());
    // A leading "#" picks the type: "#42" is sent as the Int 42, while "42" goes out as a String.
    // A text that itself begins with "#" therefore can't be passed this way.
    for (const QString &m : more)
        Caller::set_xml_param(m.startsWith(QLatin1Char('#')) ? Caller::Int : Caller::String,
                              m.startsWith(QLatin1Char('#')) ? m.mid(1) : m, doc.get());
    return Caller::serialize(doc.get());
}

// Fetches the page and returns only when it is finished, by running an event loop of its own. The
// body is returned whatever the status was, so an error page looks like any other text to the
// caller.
QString BlogSite::page(const QString &path)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(site() + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The certificate authority is set on this one request. The page can be read even while
    // trust() is off, which governs only the application's own client.
    ssl.setCaCertificates(QSslCertificate::fromPath(ca_file()));
    req.setSslConfiguration(ssl);
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}

// Turns the caller's asynchronous send into a blocking call. The status and the error text are
// dropped; a caller sees only the body.
QByteArray BlogSite::call(const QString &site, const QByteArray &request)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    QByteArray body;
    wm_WordPressAPICaller::send(site, request, [&](int, const QString &, const QByteArray &b) {
        std::lock_guard<std::mutex> l(m);
        body = b;
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    // The flag is tested under the lock, so an answer that arrived before the wait began isn't
    // missed and a spurious wake-up doesn't end it early.
    cv.wait_for(l, std::chrono::seconds(60), [&] { return done; });
    return body;
}

// The result is returned right after read_categories, so this relies on its callback having run by
// then. The success flag is ignored: a refused request yields whatever list the callback is given.
wm_WordPressCategories BlogSite::categories(const QString &site)
{
    auto doc = wm_WordPressAPICaller::get_doc(QStringLiteral("wp.getTerms"));
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QString(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin_password(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, QStringLiteral("category"), doc.get());
    wm_WordPressCategories out;
    wm_WordPressAPICaller::read_categories(call(site, wm_WordPressAPICaller::serialize(doc.get())),
                                           [&](bool, const QString &, const wm_WordPressCategories &c) { out = c; });
    return out;
}

// The comparison is exact, including case. When two parents each have a child of this name, the
// first in the list's order is returned.
QString BlogSite::category_id(const QString &site, const QString &name)
{
    const wm_WordPressCategories all = categories(site);
    for (const auto &c : all.items()) {
        if (c.name == name)
            return c.id;
    }
    return {};
}

QString BlogSite::add_category(const QString &site, const QString &name, const QString &parent_id)
{
    auto doc = wm_WordPressAPICaller::get_doc(QStringLiteral("wp.newTerm"));
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QString(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin_password(), doc.get());
    QList<wm_WordPressPost> members = {{QStringLiteral("name"), wm_WordPressAPICaller::String, name, {}},
                                       {QStringLiteral("taxonomy"), wm_WordPressAPICaller::String,
                                        QStringLiteral("category"), {}}};
    // The parent is sent only when there is one; otherwise the category is created at the top
    // level.
    if (!parent_id.isEmpty())
        members.append({QStringLiteral("parent"), wm_WordPressAPICaller::Int, parent_id, {}});
    wm_WordPressAPICaller::set_xml_struct(members, doc.get());
    const QByteArray reply = call(site, wm_WordPressAPICaller::serialize(doc.get()));
    QString id;
    // The text handed over counts as an id only when the call succeeded, so a refusal gives an
    // empty id.
    wm_WordPressAPICaller::read_post(reply, [&](bool s, const QString &, const QString &i) { id = s ? i : QString(); });
    return id;
}

bool BlogSite::rename_category(const QString &site, const QString &id, const QString &name)
{
    auto doc = wm_WordPressAPICaller::get_doc(QStringLiteral("wp.editTerm"));
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QString(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin_password(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, id, doc.get());
    wm_WordPressAPICaller::set_xml_struct(
        {{QStringLiteral("name"), wm_WordPressAPICaller::String, name, {}},
         {QStringLiteral("taxonomy"), wm_WordPressAPICaller::String, QStringLiteral("category"), {}}},
        doc.get());
    bool ok = false;
    wm_WordPressAPICaller::read_done(call(site, wm_WordPressAPICaller::serialize(doc.get())),
                                     [&](bool s, const QString &) { ok = s; });
    return ok;
}

QStringList BlogSite::post_category_ids(const QString &site, const QString &post_id)
{
    auto doc = wm_WordPressAPICaller::get_doc(QStringLiteral("wp.getPost"));
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QString(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, admin_password(), doc.get());
    wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, post_id, doc.get());
    const QString reply = QString::fromUtf8(call(site, wm_WordPressAPICaller::serialize(doc.get())));
    // The terms' structs: each its term_id and its taxonomy.
    const QString terms = reply.section(QStringLiteral("<name>terms</name>"), 1);
    // The lazy match ends at the first closing tag, which fits term structs that hold no struct
    // themselves. The dot has to match line breaks too, since a struct may run over several lines.
    static const QRegularExpression term(QStringLiteral("<struct>(.*?)</struct>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // Accepts the number inside a string tag, inside an int tag or bare in the value, as XML-RPC
    // servers may write any of these.
    static const QRegularExpression id(QStringLiteral("<name>term_id</name>\\s*<value>\\s*(?:<string>|<int>)?(\\d+)"));
    QStringList ids;
    for (auto it = term.globalMatch(terms); it.hasNext();) {
        const QString t = it.next().captured(1);
        // A post's terms also include its tags, so only those of the category taxonomy are taken.
        if (t.contains(QLatin1String("<string>category</string>")))
            ids << id.match(t).captured(1);
    }
    // This sorts as text, so "12" comes before "9". Expected lists in tests have to be written in
    // that order.
    ids.sort();
    return ids;
}

QString tool_table_flag()
{
    wm_Table t{QString()};
    const QStringList cells = {QStringLiteral("Tool"), QStringLiteral("Use"), QStringLiteral("saw"), QStringLiteral("cut")};
    t.set_size(2, 2);
    t.set_has_row_header(true);
    // The index runs row by row over two columns: 3 gives row 1, column 1, the cell "cut". The
    // size has to be set before the cells are filled.
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / 2, i % 2, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}
