/*
 * Downloads a list of pictures from the web into temporary files and reports them together, one
 * entry per address in the order given. An entry stays empty when its address isn't http or https,
 * or its download fails. m_index remembers which entry each running reply fills, and m_open counts
 * the replies still out; the last one to end emits finished. Call start() again only after that,
 * as it replaces the list older replies write into.
 */
#include "editor/wm_web_image_fetch.h"

#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"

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

wm_WebImageFetch::wm_WebImageFetch(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

void wm_WebImageFetch::start(const QList<QUrl> &urls)
{
    m_files = QStringList(urls.size(), QString());
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (!web_scheme(urls.at(i)))
            continue;
        QNetworkRequest request(urls.at(i));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Each redirect is looked at: another scheme is never followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(kTimeoutMs);
        QNetworkReply *reply = m_manager->get(request);
        // The transfer timeout restarts with every byte: a server dribbling
        // the picture out would keep the editor frozen for as long as it
        // likes. The whole download has this long.
        QTimer::singleShot(kTimeoutMs, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
        m_index.insert(reply, i);
        ++m_open;
        // Under the user-verified policy a redirect waits for redirectAllowed, so each new address
        // passes the same scheme test as the first.
        connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
            if (web_scheme(to))
                Q_EMIT reply->redirectAllowed();
            else
                reply->abort();
        });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64) { check_size(reply, received); });
        // A declared length over the limit stops the download early. A missing header reads as 0
        // and passes, leaving the count of received bytes to catch it.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            check_size(reply, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { reply_finished(reply); });
    }
    // With no web address among urls no reply will ever end, so the answer is given here, before
    // start() returns.
    if (m_open == 0)
        Q_EMIT finished(m_files);
}

void wm_WebImageFetch::check_size(QNetworkReply *reply, qint64 received)
{
    if (received > kMaxBytes && reply->isRunning())
        reply->abort();
}

void wm_WebImageFetch::cancel()
{
    // abort() emits finished at once, and reply_finished() then takes the reply out of m_index, so
    // the loop runs over a copy of the keys.
    const QList<QNetworkReply *> open = m_index.keys();
    for (QNetworkReply *reply : open)
        if (reply->isRunning())
            reply->abort();
}

void wm_WebImageFetch::reply_finished(QNetworkReply *reply)
{
    const qsizetype i = m_index.take(reply);
    reply->deleteLater();
    // Aborted replies end up here too, but with an error set: they skip the saving and still count
    // down m_open.
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray data = reply->readAll();
        const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_file();
        QSaveFile file(temp);
        if (data.size() <= kMaxBytes && file.open(QIODevice::WriteOnly) && file.write(data) == data.size() &&
            file.commit()) {
            // The type is asked of the saved file, not of the address or the server's header. It
            // becomes the suffix: for "png", a file "a" is renamed "a.png". Without a type or a
            // successful rename the file is removed.
            const QString type = wm_ImageUtils::get_image_type(temp);
            const QString named = temp + QLatin1Char('.') + type;
            if (!type.isEmpty() && QFile::rename(temp, named))
                m_files[i] = named;
            else
                QFile::remove(temp);
        }
    }
    if (--m_open == 0)
        Q_EMIT finished(m_files);
}
