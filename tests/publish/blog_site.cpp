#include "blog_site.h"

#include "format/wm_table.h"
#include "publish/wm_wordpress_api_caller.h"
#include "stand_in.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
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

QByteArray BlogSite::request(const char *method, const QString &user, const QString &password,
                             const QStringList &more)
{
    using Caller = wm_WordPressAPICaller;
    auto doc = Caller::get_doc(QString::fromLatin1(method));
    Caller::set_xml_param(Caller::Int, QString(), doc.get());
    Caller::set_xml_param(Caller::String, user, doc.get());
    Caller::set_xml_param(Caller::String, password, doc.get());
    for (const QString &m : more)
        Caller::set_xml_param(m.startsWith(QLatin1Char('#')) ? Caller::Int : Caller::String,
                              m.startsWith(QLatin1Char('#')) ? m.mid(1) : m, doc.get());
    return Caller::serialize(doc.get());
}

QString BlogSite::page(const QString &path)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(site() + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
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
    cv.wait_for(l, std::chrono::seconds(60), [&] { return done; });
    return body;
}

QString tool_table_flag()
{
    wm_Table t{QString()};
    const QStringList cells = {QStringLiteral("Tool"), QStringLiteral("Use"), QStringLiteral("saw"), QStringLiteral("cut")};
    t.set_size(2, 2);
    t.set_has_row_header(true);
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / 2, i % 2, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}
