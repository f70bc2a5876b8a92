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
        Transfer transfer;
        transfer.index = i;
        // The whole download, redirects and all, has this long: the transfer
        // timeout restarts with every byte, so a server dribbling the
        // picture out would hold the paste for as long as it likes.
        transfer.deadline = QDeadlineTimer(m_limits.timeout_ms);
        ++m_open;
        send(url, transfer);
    }
}

void wm_WebImageFetch::send(const QUrl &url, const Transfer &transfer)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects come back here (reply_finished), which looks at each one and
    // asks for it within the picture's own time and bytes.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const int left = int(std::max<qint64>(1, transfer.deadline.remainingTime()));
    request.setTransferTimeout(left);
    QNetworkReply *reply = m_manager->get(request);
    QTimer::singleShot(left, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    m_transfers.insert(reply, transfer);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64) { check_size(reply, received, -1); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        check_size(reply, m_transfers.value(reply).received, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { reply_finished(reply); });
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
    auto it = m_transfers.find(reply);
    if (it == m_transfers.end())
        return;
    // Counted also when the reply has all its data already (a small picture
    // comes whole in one read).
    if (received > it->received) {
        m_taken += received - it->received;
        it->received = received;
    }
    // The hops before this one count against the picture's bytes too.
    const qint64 picture = it->before + received;
    const qint64 left = m_limits.max_total_bytes - m_taken; // for this and every other picture
    if (reply->isRunning() &&
        (picture > m_limits.max_bytes || left < 0 || (announced >= 0 && it->before + announced > m_limits.max_bytes) ||
         (announced > received && announced - received > left)))
        reply->abort();
}

void wm_WebImageFetch::cancel()
{
    m_waiting.clear();
    const QList<QNetworkReply *> open = m_transfers.keys();
    for (QNetworkReply *reply : open)
        if (reply->isRunning())
            reply->abort();
}

void wm_WebImageFetch::reply_finished(QNetworkReply *reply)
{
    const Transfer transfer = m_transfers.take(reply);
    const qsizetype i = transfer.index;
    reply->deleteLater();
    QByteArray data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Bytes no progress report counted yet; a picture that takes the whole
    // past its bound is left out like one stopped on its way.
    m_taken += std::max<qint64>(0, data.size() - transfer.received);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 300 && status < 400) {
        // A redirect: followed when it leads to the web again (never to a
        // file or any other scheme), within the picture's hops, time and
        // bytes; otherwise the picture is left out.
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl to = reply->url().resolved(target);
        Transfer next = transfer;
        next.before += std::max<qint64>(data.size(), transfer.received);
        next.received = 0;
        ++next.hops;
        if (!target.isEmpty() && to.isValid() && web_scheme(to) && next.hops <= kMaxRedirects &&
            !transfer.deadline.hasExpired() && next.before <= m_limits.max_bytes &&
            m_taken < m_limits.max_total_bytes) {
            send(to, next);
            return;
        }
        data.clear();
    }
    if (!data.isEmpty() && m_taken <= m_limits.max_total_bytes) {
        const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_file();
        QSaveFile file(temp);
        if (!temp.isEmpty() && transfer.before + data.size() <= m_limits.max_bytes &&
            file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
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
