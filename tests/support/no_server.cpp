#include "no_server.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumra_test {

QByteArray no_server_host()
{
    // Bound but never listening: connections are refused at once, and no
    // other program can take the port while this one runs.
    static const QByteArray host = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            qFatal("lumra tests: cannot reserve a local port for the server setting");
        return QByteArray("127.0.0.1:") + QByteArray::number(ntohs(addr.sin_port));
    }();
    return host;
}

void use_no_server()
{
    qputenv("LUMRA_SERVER", no_server_host());
}

} // namespace lumra_test
