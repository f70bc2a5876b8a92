#include "export/wm_web_image_fetch.h"

#include "store/wm_file_path_utils.h"
#include "store/wm_image_utils.h"

#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace {

bool web_scheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

using Subnet = std::pair<QHostAddress, int>;

QList<Subnet> subnets(std::initializer_list<const char *> texts)
{
    QList<Subnet> out;
    for (const char *t : texts)
        out.append(QHostAddress::parseSubnet(QLatin1String(t)));
    return out;
}

bool in_any(const QHostAddress &a, const QList<Subnet> &list)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const Subnet &s) { return a.isInSubnet(s); });
}

bool public_ipv4(quint32 ip)
{
    // Everything this computer's own networks, the provider's or no one
    // answers at.
    static const QList<Subnet> closed = subnets({
        "0.0.0.0/8",       // "this network"
        "10.0.0.0/8",      // private
        "100.64.0.0/10",   // shared by carrier NAT
        "127.0.0.0/8",     // loopback
        "169.254.0.0/16",  // link-local
        "172.16.0.0/12",   // private
        "192.0.0.0/24",    // protocol assignments
        "192.0.2.0/24",    // documentation
        "192.88.99.0/24",  // 6to4 relays
        "192.168.0.0/16",  // private
        "198.18.0.0/15",   // benchmarking
        "198.51.100.0/24", // documentation
        "203.0.113.0/24",  // documentation
        "224.0.0.0/4",     // multicast
        "240.0.0.0/4",     // reserved, and the broadcast address
    });
    return !in_any(QHostAddress(ip), closed);
}

// The process's address policy; null for public_address.
QMutex g_policy_lock;
wm_WebImageFetch::AddressPolicy &installed_policy()
{
    static wm_WebImageFetch::AddressPolicy policy;
    return policy;
}

} // namespace

bool wm_WebImageFetch::public_address(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return public_ipv4(ip4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    // Only global unicast (2000::/3) reaches the internet; loopback,
    // unique-local, link-local, multicast and the translation prefixes lie
    // outside it.
    static const QList<Subnet> global = subnets({"2000::/3"});
    static const QList<Subnet> closed = subnets({
        "2001::/23",     // protocol assignments (Teredo among them)
        "2001:db8::/32", // documentation
        "3fff::/20",     // documentation
    });
    if (!in_any(address, global) || in_any(address, closed))
        return false;
    // 6to4 carries an IPv4 address, which must be public too.
    static const QList<Subnet> six_to_four = subnets({"2002::/16"});
    if (in_any(address, six_to_four)) {
        const Q_IPV6ADDR a = address.toIPv6Address();
        return public_ipv4(quint32(a[2]) << 24 | quint32(a[3]) << 16 | quint32(a[4]) << 8 | quint32(a[5]));
    }
    return true;
}

void wm_WebImageFetch::set_address_policy(AddressPolicy policy)
{
    QMutexLocker lock(&g_policy_lock);
    installed_policy() = std::move(policy);
}

wm_WebImageFetch::wm_WebImageFetch(QObject *parent) : wm_WebImageFetch(Limits(), parent) {}

wm_WebImageFetch::wm_WebImageFetch(const Limits &limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_manager(new QNetworkAccessManager(this))
{
    QMutexLocker lock(&g_policy_lock);
    m_policy = installed_policy() ? installed_policy() : AddressPolicy(&wm_WebImageFetch::public_address);
}

void wm_WebImageFetch::start(const QList<QUrl> &urls)
{
    m_files = QStringList(urls.size(), QString());
    m_waiting.clear();
    m_run_deadline =
        m_limits.total_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(m_limits.total_ms);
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

QStringList wm_WebImageFetch::fetch_now(const QList<QUrl> &urls)
{
    QStringList files(urls.size(), QString());
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &wm_WebImageFetch::finished, &loop, [&](const QStringList &f) {
        files = f;
        loop.quit();
    });
    start(urls);
    // finished() may have come from start() itself (nothing to fetch).
    if (running())
        loop.exec();
    disconnect(done);
    return files;
}

QString wm_WebImageFetch::fetch_now(const QUrl &url) { return fetch_now(QList<QUrl>{url}).value(0); }

void wm_WebImageFetch::send_waiting()
{
    // The clock of a picture runs from when it is sent: the network queues
    // all but a few requests to a server, and a page's later pictures timed
    // from the paste were given up before they were ever asked for.
    while (m_open < std::max<qsizetype>(1, m_limits.parallel) && !m_waiting.isEmpty()) {
        const auto [i, url] = m_waiting.takeFirst();
        // Past the bytes of them all, or past the whole run's time: left out.
        // So is one with less than a tenth of its time left in the run, which
        // would not come in time (and the timers that end the run's first
        // downloads may fire a little before its end).
        if (m_taken >= m_limits.max_total_bytes ||
            (!m_run_deadline.isForever() && m_run_deadline.remainingTime() < std::max(1, m_limits.timeout_ms / 10)))
            continue;
        Transfer transfer;
        transfer.index = i;
        transfer.url = url;
        // The whole download, redirects and all, has this long: the transfer
        // timeout restarts with every byte, so a server dribbling the
        // picture out would hold the paste for as long as it likes.
        transfer.deadline = std::min(QDeadlineTimer(m_limits.timeout_ms), m_run_deadline);
        ++m_open;
        send(transfer);
    }
}

void wm_WebImageFetch::send(const Transfer &transfer)
{
    const QString host = transfer.url.host();
    QHostAddress literal;
    if (host.isEmpty() || literal.setAddress(host)) {
        // An address written out is checked as it stands. (Left out later,
        // from the event loop: the caller is still counting what it sent.)
        if (!host.isEmpty() && m_policy(literal))
            request(transfer, QHostAddress());
        else
            QTimer::singleShot(0, this, [this] { transfer_done(); });
        return;
    }
    const int lookup =
        QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) { resolved(info.lookupId(), info); });
    m_lookups.insert(lookup, transfer);
    // A resolver that does not answer holds the picture no longer than its
    // time (offline, each name can take the resolver's whole time-out).
    QTimer::singleShot(int(std::max<qint64>(1, transfer.deadline.remainingTime())), this, [this, lookup] {
        const auto it = m_lookups.constFind(lookup);
        if (it == m_lookups.constEnd())
            return;
        m_lookups.erase(it);
        QHostInfo::abortHostLookup(lookup);
        transfer_done();
    });
}

void wm_WebImageFetch::resolved(int lookup, const QHostInfo &info)
{
    const auto it = m_lookups.constFind(lookup);
    if (it == m_lookups.constEnd())
        return;
    const Transfer transfer = *it;
    m_lookups.erase(it);
    const QList<QHostAddress> addresses = info.addresses();
    // A name with any address the policy refuses is refused whole: the
    // network would be free to pick that one.
    if (info.error() != QHostInfo::NoError || addresses.isEmpty() ||
        !std::all_of(addresses.cbegin(), addresses.cend(), [this](const QHostAddress &a) { return m_policy(a); }) ||
        transfer.deadline.hasExpired()) {
        transfer_done();
        return;
    }
    // IPv4 first where there is one: it reaches more networks than IPv6.
    const auto v4 = std::find_if(addresses.cbegin(), addresses.cend(), [](const QHostAddress &a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    request(transfer, v4 != addresses.cend() ? *v4 : addresses.first());
}

void wm_WebImageFetch::request(const Transfer &transfer, const QHostAddress &address)
{
    QUrl target = transfer.url;
    QNetworkRequest request;
    if (!address.isNull()) {
        // Sent to the address that was checked, never to whatever the name
        // resolves to when the network looks it up again: the server still
        // learns the name (Host) and proves it (the certificate is checked
        // for the name, which TLS also sends).
        target.setHost(address.toString());
        QByteArray host = QUrl::toAce(transfer.url.host());
        if (transfer.url.port() >= 0)
            host += ':' + QByteArray::number(transfer.url.port());
        request.setRawHeader("Host", host);
        request.setPeerVerifyName(transfer.url.host());
        // HTTP/2 names the server by the request's address, not by Host.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    request.setUrl(target);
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
    const QList<int> lookups = m_lookups.keys();
    for (int lookup : lookups) {
        QHostInfo::abortHostLookup(lookup);
        m_lookups.remove(lookup);
        transfer_done();
    }
    const QList<QNetworkReply *> open = m_transfers.keys();
    for (QNetworkReply *reply : open)
        if (reply->isRunning())
            reply->abort();
}

void wm_WebImageFetch::transfer_done()
{
    --m_open;
    send_waiting();
    if (m_open == 0)
        Q_EMIT finished(m_files);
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
        // bytes; otherwise the picture is left out. Its host is checked
        // like the first one's (send), and a relative target is read
        // against the name asked for, not the address it was sent to.
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        Transfer next = transfer;
        next.url = transfer.url.resolved(target);
        next.before += std::max<qint64>(data.size(), transfer.received);
        next.received = 0;
        ++next.hops;
        if (!target.isEmpty() && next.url.isValid() && web_scheme(next.url) && next.hops <= kMaxRedirects &&
            !transfer.deadline.hasExpired() && next.before <= m_limits.max_bytes &&
            m_taken < m_limits.max_total_bytes) {
            send(next);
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
    transfer_done();
}
