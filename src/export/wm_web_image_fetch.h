#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads web pictures, each into a temporary file named with its sniffed
// picture type, for one pasted page or one import. Only http and https are
// spoken, also on redirects, and a download that is no picture is thrown
// away. Redirects are followed here, up to kMaxRedirects for a picture,
// each looked at before it is asked for; the hops share the picture's time
// and bytes.
//
// Nothing a server does can hold on or fill memory for long: each download
// has kTimeoutMs in all (the transfer timeout alone restarts with every
// byte, so a server sending a byte now and then would never be given up),
// and is stopped once it brings, or its Content-Length announces, more than
// kMaxBytes. One paste or import fetches at most kMaxCount pictures and
// kMaxTotalBytes together, counted over every start() of this object;
// pictures beyond them are left out. The bounds are generous: a page with a
// hundred photographs goes in whole.
//
// start() runs the downloads side by side (kParallel at a time, each timed
// from when it is sent) on this thread's event loop and returns at once; finished() reports the files in the order of the
// addresses, an empty name for each that failed or was left out. fetch_now()
// waits for one picture in a local event loop, for callers on a worker
// thread (the importers). The caller removes the files.
class wm_WebImageFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr qsizetype kMaxCount = 100;
    static constexpr qint64 kMaxTotalBytes = 200 * 1024 * 1024;
    // Downloads under way at once (what the network sends to one server).
    static constexpr qsizetype kParallel = 6;
    // Redirects followed for one picture.
    static constexpr int kMaxRedirects = 5;

    struct Limits
    {
        int timeout_ms = kTimeoutMs;
        qint64 max_bytes = kMaxBytes;
        qsizetype max_count = kMaxCount;
        qint64 max_total_bytes = kMaxTotalBytes;
    };

    explicit wm_WebImageFetch(QObject *parent = nullptr);
    wm_WebImageFetch(const Limits &limits, QObject *parent = nullptr);

    void start(const QList<QUrl> &urls);
    // Downloads one picture and waits for it; its file, or "".
    QString fetch_now(const QUrl &url);
    // Stops every download; finished() follows with what was done.
    void cancel();
    bool running() const { return m_open > 0; }
    // Downloads begun and bytes received so far, over every start().
    qsizetype started() const { return m_started; }
    qint64 taken() const { return m_taken; }

Q_SIGNALS:
    void finished(const QStringList &files);

private:
    // One picture's request under way: where it goes in m_files, the
    // redirects followed so far, when its time ends, and the bytes the hops
    // before this one and this one brought.
    struct Transfer
    {
        qsizetype index = 0;
        int hops = 0;
        QDeadlineTimer deadline;
        qint64 before = 0;
        qint64 received = 0;
    };

    // Sends waiting downloads while fewer than kParallel are under way.
    void send_waiting();
    // Asks for url as one hop of a picture's download.
    void send(const QUrl &url, const Transfer &transfer);
    void reply_finished(QNetworkReply *reply);
    void check_size(QNetworkReply *reply, qint64 received, qint64 announced);

    Limits m_limits;
    QNetworkAccessManager *m_manager;
    QHash<QNetworkReply *, Transfer> m_transfers;
    QStringList m_files;
    QList<std::pair<qsizetype, QUrl>> m_waiting; // index in m_files, address
    qsizetype m_open = 0;
    qsizetype m_started = 0; // downloads begun, over every start()
    qint64 m_taken = 0;      // bytes received, over every start()
};
