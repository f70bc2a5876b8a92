#include "blog_site.h"

#include "stand_in.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace {
QTemporaryDir *g_dir = nullptr;
e2e::StandIn *g_server = nullptr;
} // namespace

bool BlogSite::start()
{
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

void BlogSite::trust(bool on)
{
    if (on)
        qputenv("LUMRA_SERVER_CA", g_server->ca_file().toUtf8());
    else
        qunsetenv("LUMRA_SERVER_CA");
}

e2e::StandIn *BlogSite::server()
{
    return g_server;
}

QString BlogSite::site()
{
    return QStringLiteral("https://%1/blog").arg(g_server->host());
}

QString BlogSite::page(const QString &path)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(site() + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(g_server->ca_file()));
    req.setSslConfiguration(ssl);
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}
