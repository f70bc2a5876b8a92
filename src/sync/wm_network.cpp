#include "sync/wm_network.h"
#include "sync/wm_sync_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// Transport failures as the callers know them: no connection at all (refused,
// unreachable, dropped) reads as "offline", a TLS failure as a refused
// secure connection.
qint64 transport_code(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return wm_NetReply::kTimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return wm_NetReply::kSecureConnectionFailed;
    case QNetworkReply::OperationCanceledError:
        return wm_NetReply::kCancelled;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError:
        return wm_NetReply::kBadServerResponse;
    default:
        return wm_NetReply::kNotConnected;
    }
}

// One exchange in flight, owned by the network thread.
struct Exchange
{
    // Hands out the reply once; later calls (a cancel racing a finish) do nothing.
    void finish(QThreadPool *pool, wm_NetReply out)
    {
        if (!done)
            return;
        pool->start([done = std::move(done), out = std::move(out)] { done(out); });
        done = nullptr;
    }

    QNetworkReply *reply = nullptr;
    QTimer *idle = nullptr;
    std::function<void(const wm_NetReply &)> done;
    std::function<void(qint64)> progress;
    qint64 max_bytes = 0;
    bool timed_out = false;
    bool too_large = false;
    bool abandoned = false;
};

qint64 percent(qint64 now, qint64 total)
{
    return total > 0 ? (100 * now) / total : 0;
}

// The network thread's state: its manager (made on first use, on that
// thread, as QNetworkAccessManager must be used from the thread it lives on)
// and the exchanges in flight.
QNetworkAccessManager *g_nam = nullptr;
QList<std::shared_ptr<Exchange>> g_in_flight;
// The trust list the manager's cached connections were made under.
quint64 g_nam_trust_generation = 0;

std::atomic<wm_Network *> g_shared{nullptr};

wm_NetReply cancelled_reply()
{
    wm_NetReply out;
    out.error_code = wm_NetReply::kCancelled;
    out.error_text = QStringLiteral("The application is quitting.");
    return out;
}

wm_NetReply abandoned_reply()
{
    wm_NetReply out;
    out.error_code = wm_NetReply::kCancelled;
    out.error_text = QStringLiteral("The request was cancelled.");
    return out;
}

// An exchange asked for once the layer is shut down never starts.
void refuse(QThreadPool *pool, std::function<void(const wm_NetReply &)> done)
{
    pool->start([done = std::move(done)] {
        if (done)
            done(cancelled_reply());
    });
}

} // namespace

void wm_NetAbandon::abandon()
{
    std::function<void()> abort;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_abandoned)
            return;
        m_abandoned = true;
        abort = std::move(m_abort);
    }
    if (abort)
        abort();
}

bool wm_NetAbandon::abandoned() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_abandoned;
}

bool wm_NetAbandon::arm(std::function<void()> abort)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_abandoned)
        return false;
    m_abort = std::move(abort);
    return true;
}

wm_Network *wm_Network::shared_network()
{
    static wm_Network *network = [] {
        auto *n = new wm_Network();
        g_shared = n;
        // Everything of Qt's network stack must be gone before the
        // application object and the statics it relies on (the TLS backend):
        // a reply finishing later reaches them half torn down.
        qAddPostRoutine(&wm_Network::shut_down_shared);
        return n;
    }();
    return network;
}

void wm_Network::shut_down_shared()
{
    if (wm_Network *n = g_shared.load())
        n->shut_down();
}

void wm_Network::shut_down()
{
    if (m_shut_down.exchange(true)) {
        wm_wait_for_pool_on_gui_thread(m_completion_pool.get());
        return;
    }
    if (m_thread->isRunning())
        QMetaObject::invokeMethod(m_worker, [this] { cancel_all_on_thread(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Completions may still be running (a job waiting for its reply).
    wm_wait_for_pool_on_gui_thread(m_completion_pool.get());
}

void wm_Network::cancel_all_on_thread()
{
    const QList<std::shared_ptr<Exchange>> in_flight = std::exchange(g_in_flight, {});
    for (const auto &ex : in_flight) {
        if (ex->reply)
            ex->reply->abort();
        ex->finish(m_completion_pool.get(), cancelled_reply());
    }
    // Its own threads (HTTP, host lookup) end with it.
    delete g_nam;
    g_nam = nullptr;
}

wm_Network::wm_Network() : m_completion_pool(std::make_unique<QThreadPool>())
{
    m_completion_pool->setMaxThreadCount(8);
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("org.lumra.network"));
    m_worker = new QObject();
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

QList<QSslCertificate> wm_Network::trusted_cas()
{
    return trust_for(qEnvironmentVariable("LUMRA_SERVER_CA"));
}

QList<QSslCertificate> wm_Network::trust_for(const QString &ca_file, quint64 *generation)
{
    std::lock_guard<std::mutex> guard(m_trust_lock);
    if (!m_trust_loaded || ca_file != m_trust_file) {
        if (!m_system_loaded) {
            m_system_cas = QSslConfiguration::systemCaCertificates();
            m_system_loaded = true;
            ++m_system_reads;
            m_system_reader = QThread::currentThread();
        }
        m_trust = m_system_cas;
        if (!ca_file.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(ca_file, QSsl::Pem);
            if (extra.isEmpty())
                qWarning("lumra: no certificate could be read from LUMRA_SERVER_CA (%s)", qPrintable(ca_file));
            m_trust += extra;
        }
        m_trust_file = ca_file;
        m_trust_loaded = true;
        ++m_trust_generation;
    }
    if (generation)
        *generation = m_trust_generation;
    return m_trust;
}

void wm_Network::send(wm_NetRequest request, std::function<void(const wm_NetReply &)> done)
{
    // The setting is read here, on the caller's thread, so a changed one
    // takes effect for the next exchange; the list itself is read on the
    // network thread.
    QString ca_file = qEnvironmentVariable("LUMRA_SERVER_CA");
    if (m_shut_down.load()) {
        refuse(m_completion_pool.get(), std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this, request = std::move(request), done = std::move(done), ca_file = std::move(ca_file)]() mutable {
            start_on_thread(request, std::move(done), ca_file);
        },
        Qt::QueuedConnection);
}

void wm_Network::start_on_thread(const wm_NetRequest &request, std::function<void(const wm_NetReply &)> done,
                                 const QString &ca_file)
{
    // A request queued just before the shutdown arrives after it.
    if (m_shut_down.load()) {
        refuse(m_completion_pool.get(), std::move(done));
        return;
    }
    if (!g_nam) {
        g_nam = new QNetworkAccessManager(m_worker);
        g_nam->setCookieJar(nullptr);
    }
    QNetworkAccessManager *nam = g_nam;

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    quint64 generation = 0;
    ssl.setCaCertificates(trust_for(ca_file, &generation));
    // The manager keeps a host's connection, with the TLS settings it was
    // opened with, for the requests after: one verified under an authority
    // no longer trusted would carry on, and one refused under the old list
    // would go on refusing a certificate now trusted. A new list starts
    // from new connections. Clearing also ends the manager's HTTP thread, so
    // it waits until no exchange is in flight (those would never finish).
    if (generation != g_nam_trust_generation && g_in_flight.isEmpty()) {
        nam->clearConnectionCache();
        g_nam_trust_generation = generation;
    }

    QNetworkRequest r(request.url);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &h : request.headers)
        r.setRawHeader(h.first, h.second);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    r.setSslConfiguration(ssl);

    auto ex = std::make_shared<Exchange>();
    ex->done = std::move(done);
    if (request.abandon) {
        // The abort runs on this thread, where the reply lives; a reply that
        // finished meanwhile is gone from the exchange and nothing happens.
        QObject *worker = m_worker;
        const std::weak_ptr<Exchange> weak = ex;
        const bool armed = request.abandon->arm([worker, weak] {
            QMetaObject::invokeMethod(
                worker,
                [weak] {
                    if (const auto ex = weak.lock(); ex && ex->reply) {
                        ex->abandoned = true;
                        ex->reply->abort();
                    }
                },
                Qt::QueuedConnection);
        });
        if (!armed) {
            ex->finish(m_completion_pool.get(), abandoned_reply());
            return;
        }
    }
    ex->progress = request.progress;
    ex->max_bytes = request.max_reply_bytes;
    g_in_flight.append(ex);
    if (request.method == "GET")
        ex->reply = nam->get(r);
    else if (request.method == "HEAD")
        ex->reply = nam->head(r);
    else
        ex->reply = nam->sendCustomRequest(r, request.method, request.body);

    // An idle timer rather than a total limit: a large upload that keeps
    // moving is never cut off, a stalled one is after timeout_ms.
    ex->idle = new QTimer(ex->reply);
    ex->idle->setSingleShot(true);
    ex->idle->setInterval(request.timeout_ms);
    QObject::connect(ex->idle, &QTimer::timeout, ex->reply, [ex] {
        ex->timed_out = true;
        ex->reply->abort();
    });
    ex->idle->start();

    QObject::connect(ex->reply, &QNetworkReply::uploadProgress, ex->reply, [ex](qint64 sent, qint64 total) {
        ex->idle->start();
        if (ex->progress)
            ex->progress(percent(sent, total));
    });
    // A reply that announces more than it may carry is refused with its
    // headers: its body's progress may not be reported before it has all come.
    QObject::connect(ex->reply, &QNetworkReply::metaDataChanged, ex->reply, [ex] {
        const QVariant length = ex->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > ex->max_bytes) {
            ex->too_large = true;
            ex->reply->abort();
        }
    });
    // Without an announced length (chunked, or read until the site closes)
    // the body is measured as it comes. Its progress signal is held back to a
    // few a second, so a burst past the limit followed by silence would go
    // unseen until the idle limit: every arrival is counted instead. Nothing
    // is read before the end, so what is available is all that came.
    QObject::connect(ex->reply, &QNetworkReply::readyRead, ex->reply, [ex] {
        ex->idle->start();
        if (ex->reply->bytesAvailable() > ex->max_bytes) {
            ex->too_large = true;
            ex->reply->abort();
        }
    });
    QObject::connect(ex->reply, &QNetworkReply::downloadProgress, ex->reply, [ex](qint64 got, qint64 total) {
        if (ex->too_large)
            return;
        ex->idle->start();
        if (ex->progress)
            ex->progress(percent(got, total));
    });
    QObject::connect(ex->reply, &QNetworkReply::finished, ex->reply, [this, ex] {
        ex->idle->stop();
        wm_NetReply out;
        const QVariant status = ex->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (ex->abandoned) {
            out = abandoned_reply();
        } else if (ex->timed_out) {
            out.error_code = wm_NetReply::kTimedOut;
        } else if (ex->too_large) {
            out.error_code = wm_NetReply::kTooLarge;
        } else if (status.isValid() && status.toInt() > 0) {
            ++m_replies;
            out.http_status = status.toInt();
            out.body = ex->reply->readAll();
            out.headers = ex->reply->rawHeaderPairs();
            if (out.body.size() > ex->max_bytes) {
                out.http_status = 0;
                out.body.clear();
                out.error_code = wm_NetReply::kTooLarge;
            }
        } else {
            out.error_code = transport_code(ex->reply->error());
        }
        if (out.error_code != 0 && out.error_text.isEmpty())
            out.error_text = ex->reply->errorString();
        ex->reply->deleteLater();
        ex->reply = nullptr;
        g_in_flight.removeOne(ex);
        ex->finish(m_completion_pool.get(), std::move(out));
    });
}
