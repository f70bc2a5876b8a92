#include "export/wm_web_image_fetch.h"

#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace {
bool web_scheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}
} // namespace

wm_WebImageFetch::wm_WebImageFetch(QObject *parent) : wm_WebImageFetch(Limits(), parent) {}

wm_WebImageFetch::wm_WebImageFetch(const Limits &limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_manager(new QNetworkAccessManager(this))
{
}

void wm_WebImageFetch::start(const QList<QUrl> &urls)
{
    m_files = QStringList(urls.size(), QString());
    m_waiting.clear();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (!web_scheme(urls.at(i)) || m_started >= m_limits.max_count)
            continue;
        ++m_started;
        m_waiting.append({i, urls.at(i)});
    }
    send_waiting();
    if (m_open == 0)
        Q_EMIT finished(m_files);
}

void wm_WebImageFetch::send_waiting()
{
    // The clock of a picture runs from when it is sent: the network queues
    // all but a few requests to a server, and a page's later pictures timed
    // from the paste were given up before they were ever asked for.
    while (m_open < kParallel && !m_waiting.isEmpty()) {
        const auto [i, url] = m_waiting.takeFirst();
        if (m_taken >= m_limits.max_total_bytes)
            continue;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Each redirect is looked at: another scheme is never followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(m_limits.timeout_ms);
        QNetworkReply *reply = m_manager->get(request);
        // The transfer timeout restarts with every byte: a server dribbling
        // the picture out would hold the paste for as long as it likes. The
        // whole download has this long.
        QTimer::singleShot(m_limits.timeout_ms, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
        m_index.insert(reply, i);
        m_received.insert(reply, 0);
        ++m_open;
        connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
            if (web_scheme(to))
                Q_EMIT reply->redirectAllowed();
            else
                reply->abort();
        });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64) { check_size(reply, received, -1); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            check_size(reply, m_received.value(reply), length.isValid() ? length.toLongLong() : -1);
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { reply_finished(reply); });
    }
}

QString wm_WebImageFetch::fetch_now(const QUrl &url)
{
    QStringList files;
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &wm_WebImageFetch::finished, &loop, [&](const QStringList &f) {
        files = f;
        loop.quit();
    });
    start({url});
    // finished() may have come from start() itself (nothing to fetch).
    if (running())
        loop.exec();
    disconnect(done);
    return files.value(0);
}

void wm_WebImageFetch::check_size(QNetworkReply *reply, qint64 received, qint64 announced)
{
    auto it = m_received.find(reply);
    if (it == m_received.end())
        return;
    // Counted also when the reply has all its data already (a small picture
    // comes whole in one read).
    if (received > *it) {
        m_taken += received - *it;
        *it = received;
    }
    const qint64 left = m_limits.max_total_bytes - m_taken; // for this and every other picture
    if (reply->isRunning() && (received > m_limits.max_bytes || left < 0 || announced > m_limits.max_bytes ||
                               (announced > received && announced - received > left)))
        reply->abort();
}

void wm_WebImageFetch::cancel()
{
    m_waiting.clear();
    const QList<QNetworkReply *> open = m_index.keys();
    for (QNetworkReply *reply : open)
        if (reply->isRunning())
            reply->abort();
}

void wm_WebImageFetch::reply_finished(QNetworkReply *reply)
{
    const qsizetype i = m_index.take(reply);
    const qint64 counted = m_received.take(reply);
    reply->deleteLater();
    const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Bytes no progress report counted yet; a picture that takes the whole
    // past its bound is left out like one stopped on its way.
    m_taken += std::max<qint64>(0, data.size() - counted);
    if (!data.isEmpty() && m_taken <= m_limits.max_total_bytes) {
        const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_file();
        QSaveFile file(temp);
        if (data.size() <= m_limits.max_bytes && file.open(QIODevice::WriteOnly) &&
            file.write(data) == data.size() && file.commit()) {
            const QString type = wm_ImageUtils::get_image_type(temp);
            const QString named = temp + QLatin1Char('.') + type;
            if (!type.isEmpty() && QFile::rename(temp, named))
                m_files[i] = named;
            else
                QFile::remove(temp);
        }
    }
    --m_open;
    send_waiting();
    if (m_open == 0)
        Q_EMIT finished(m_files);
}
