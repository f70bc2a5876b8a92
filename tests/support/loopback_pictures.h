#pragma once

#include "export/wm_web_image_fetch.h"

#include <QByteArray>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

// While alive, web pictures may also be fetched from this computer's
// loopback addresses, where the tests' servers listen: the fetcher asks
// only public addresses otherwise. Every fetcher made meanwhile, the
// editor's and the importers' included, follows it.
class LoopbackPictures
{
public:
    LoopbackPictures()
    {
        wm_WebImageFetch::set_address_policy(
            [](const QHostAddress &a) { return a.isLoopback() || wm_WebImageFetch::public_address(a); });
    }
    ~LoopbackPictures() { wm_WebImageFetch::set_address_policy(nullptr); }
    LoopbackPictures(const LoopbackPictures &) = delete;
    LoopbackPictures &operator=(const LoopbackPictures &) = delete;
};

// A web server on the loopback address that answers every request with one
// picture (set_picture) and counts the connections and the paths asked for
// (the network layer may ask again on a new connection: a picture asked
// twice is still one picture).
class LoopbackPictureServer
{
public:
    explicit LoopbackPictureServer(QByteArray png = QByteArray()) : m_png(std::move(png))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->peek(4096).contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> request_line = socket->readAll().split('\n').value(0).split(' ');
                    paths.insert(QString::fromLatin1(request_line.value(1)));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // What every request is answered with from now on.
    void set_picture(const QByteArray &png) { m_png = png; }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    int connections = 0;
    QSet<QString> paths;

private:
    QTcpServer m_server;
    QByteArray m_png;
};
