#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QThreadPool;
class QObject;

// How the one who started an exchange gives it up (a Cancel button): the
// reply is aborted and the completion receives kCancelled, unless it ran
// already. What was sent may still be carried out by the server: abandoning
// only stops waiting for its answer. Any thread; abandoning twice, or an
// exchange that ended, does nothing.
class wm_NetAbandon
{
public:
    void abandon();
    bool abandoned() const;

private:
    friend class wm_Network;
    // On the network thread, once the exchange started: how to abort it, or
    // false when it was abandoned before it could start.
    bool arm(std::function<void()> abort);

    mutable std::mutex m_lock;
    bool m_abandoned = false;
    std::function<void()> m_abort;
};

// One HTTP exchange as the server client hands it to the network layer.
struct wm_NetRequest
{
    QUrl url;
    QByteArray method = "GET"; // "GET", "POST" or "HEAD"
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    void add_header(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
    // Milliseconds without any bytes moving before the exchange is given up.
    static constexpr int k_default_timeout_ms = 600 * 1000;
    int timeout_ms = k_default_timeout_ms;
    // Replies longer than this are refused (a failure, code 1103).
    qint64 max_reply_bytes = qint64(64) * 1024 * 1024;
    // Upload and download progress in percent; called on the network thread.
    std::function<void(qint64)> progress;
    // Set by a caller that may give the exchange up (wm_NetAbandon).
    std::shared_ptr<wm_NetAbandon> abandon;
};

// What came back: either an HTTP status with its body, or a transport
// failure code (the system's URL error codes, without their minus sign).
struct wm_NetReply
{
    enum : qint64 {
        kCancelled = 999,
        kTimedOut = 1001,
        kBadServerResponse = 1011,
        kNotConnected = 1009,
        kTooLarge = 1103,
        kSecureConnectionFailed = 1200,
    };
    int http_status = 0; // 0 when no HTTP reply arrived
    qint64 error_code = 0; // 0 when an HTTP reply arrived
    QByteArray body;
    // The reply's headers as they came (names as the server spelled them).
    QList<QPair<QByteArray, QByteArray>> headers;
    QString error_text;
};

// The server client's network layer: one QNetworkAccessManager living on a
// thread of its own, so requests can be started from any thread and no
// exchange ever waits for the GUI thread. Replies are never cached, redirects
// are not followed, HTTP/2 is off. TLS trusts the system's certificate
// authorities plus those in the PEM file named by LUMRA_SERVER_CA, nothing
// else, and a TLS error always fails the exchange. Completions run on the
// layer's own completion pool, never on the network thread.
// At quit (shut_down) every exchange still in flight is cancelled and its
// completion runs, so no caller waits forever and nothing of Qt's network
// stack outlives the application object.
class wm_Network
{
public:
    static wm_Network *shared_network();
    // Shuts the shared layer down if it was ever started (at quit).
    static void shut_down_shared();

    // Starts the exchange; done receives the reply on the completion pool.
    // After shut_down, done receives kCancelled at once.
    void send(wm_NetRequest request, std::function<void(const wm_NetReply &)> done);

    // Cancels the exchanges in flight (each completion receives kCancelled),
    // destroys the network objects on their own thread, ends that thread and
    // waits for every completion to finish; later calls only wait for the
    // completions. GUI thread only (never from a completion).
    void shut_down();
    bool is_shut_down() const { return m_shut_down.load(); }

    // The certificate authorities exchanges are checked against: the system's
    // and those of LUMRA_SERVER_CA (read again when the setting changes).
    // Reading the system's list costs a few hundred milliseconds and Qt does
    // not keep it, so it is read once per run, and exchanges read it on the
    // network thread, never the caller's.
    QList<QSslCertificate> trusted_cas();
    // How often the system's list was read in this run, and on which thread
    // (nullptr before the first read).
    int system_list_reads() const { return m_system_reads.load(); }
    QThread *system_list_reader() const { return m_system_reader.load(); }

    QThreadPool *completion_pool() const { return m_completion_pool.get(); }

    // How many exchanges got an HTTP reply, of any status, since start: it
    // moves whenever a server could be reached.
    quint64 replies() const { return m_replies.load(); }

  private:
    wm_Network();
    void start_on_thread(const wm_NetRequest &request, std::function<void(const wm_NetReply &)> done,
                         const QString &ca_file);
    // The trust list under the given LUMRA_SERVER_CA file, loaded if needed;
    // *generation receives the list's generation.
    QList<QSslCertificate> trust_for(const QString &ca_file, quint64 *generation = nullptr);
    // On the network thread: cancels what is in flight and deletes the manager.
    void cancel_all_on_thread();

    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread
    std::atomic<bool> m_shut_down{false};
    std::unique_ptr<QThreadPool> m_completion_pool;
    std::mutex m_trust_lock;
    QString m_trust_file;
    bool m_trust_loaded = false;
    // The system's authorities, read at the first exchange.
    bool m_system_loaded = false;
    QList<QSslCertificate> m_system_cas;
    std::atomic<int> m_system_reads{0};
    std::atomic<QThread *> m_system_reader{nullptr};
    // Moves each time the trust list is read anew.
    quint64 m_trust_generation = 0;
    QList<QSslCertificate> m_trust;
    std::atomic<quint64> m_replies{0};
};
