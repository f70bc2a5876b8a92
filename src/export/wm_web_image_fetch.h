#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <utility>

class QHostInfo;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads web pictures, each into a temporary file named with its sniffed
// picture type, for one pasted page or one import. Only http and https are
// spoken, also on redirects, and a download that is no picture is thrown
// away. Redirects are followed here, up to kMaxRedirects for a picture,
// each looked at before it is asked for; the hops share the picture's time
// and bytes.
//
// Only public addresses are asked: a page or a file from elsewhere must not
// make this computer send requests into its own network (a router's admin
// page, a service on loopback). Each host's name is resolved here and every
// address it resolves to is checked by the address policy (public_address()
// unless set_address_policy() says otherwise); the request then goes to the
// address that was checked, with the name in its Host header and its
// certificate checked for the name, so a name that resolves differently a
// moment later (DNS rebinding) cannot lead the connection elsewhere. Every
// redirect's host is checked the same way before it is asked for.
//
// Nothing a server does can hold on or fill memory for long: each download
// has kTimeoutMs in all (the transfer timeout alone restarts with every
// byte, so a server sending a byte now and then would never be given up),
// and is stopped once it brings, or its Content-Length announces, more than
// kMaxBytes. One paste or import fetches at most kMaxCount pictures and
// kMaxTotalBytes together, counted over every start() of this object;
// pictures beyond them are left out. With Limits::total_ms set, a start()
// ends within that time whatever its pictures do: those not yet there are
// left out. The bounds are generous: a page with a hundred photographs goes
// in whole.
//
// start() runs the downloads side by side (Limits::parallel at a time, each
// timed from when it is sent) on this thread's event loop and returns at once;
// finished() reports the files in the order of the addresses, an empty name
// for each that failed or was left out. fetch_now() waits for its pictures
// in a local event loop, for callers on a worker thread (the importers). The
// caller removes the files.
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
        // The whole of one start(), from its call; below 0: no bound beyond
        // each picture's own.
        int total_ms = -1;
        // Downloads under way at once.
        qsizetype parallel = kParallel;
    };

    // Whether a picture may be asked for at an address.
    using AddressPolicy = std::function<bool(const QHostAddress &address)>;
    // An address on the public internet: not loopback, unspecified,
    // private, shared (carrier NAT), link-local, multicast, reserved or for
    // documentation, in IPv4 or IPv6 (an IPv4 address inside IPv6 is read as
    // the IPv4 one).
    static bool public_address(const QHostAddress &address);
    // The policy of fetchers made from now on, in this process (null:
    // public_address). Tests that serve pictures on loopback set it.
    static void set_address_policy(AddressPolicy policy);

    explicit wm_WebImageFetch(QObject *parent = nullptr);
    wm_WebImageFetch(const Limits &limits, QObject *parent = nullptr);

    void start(const QList<QUrl> &urls);
    // Downloads pictures and waits for them; their files, "" for each that
    // failed or was left out.
    QStringList fetch_now(const QList<QUrl> &urls);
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
    // address asked for (the name, not the address it was sent to), the
    // redirects followed so far, when its time ends, and the bytes the hops
    // before this one and this one brought.
    struct Transfer
    {
        qsizetype index = 0;
        QUrl url;
        int hops = 0;
        QDeadlineTimer deadline;
        qint64 before = 0;
        qint64 received = 0;
    };

    // Sends waiting downloads while fewer than Limits::parallel are under way.
    void send_waiting();
    // Asks for a transfer's url as one hop of its picture's download: the
    // host resolved and checked first.
    void send(const Transfer &transfer);
    void resolved(int lookup, const QHostInfo &info);
    // Sends the request to the checked address.
    void request(const Transfer &transfer, const QHostAddress &address);
    void reply_finished(QNetworkReply *reply);
    void check_size(QNetworkReply *reply, qint64 received, qint64 announced);
    // One picture's download ended (its file in m_files, or left out).
    void transfer_done();

    Limits m_limits;
    AddressPolicy m_policy;
    QNetworkAccessManager *m_manager;
    QHash<QNetworkReply *, Transfer> m_transfers;
    QHash<int, Transfer> m_lookups; // by lookup id
    QStringList m_files;
    QList<std::pair<qsizetype, QUrl>> m_waiting; // index in m_files, address
    QDeadlineTimer m_run_deadline;               // of the current start()
    qsizetype m_open = 0;
    qsizetype m_started = 0; // downloads begun, over every start()
    qint64 m_taken = 0;      // bytes received, over every start()
};
