#include "platform/wm_user_files.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask as the kernel reports it: umask(2) can only be read
// by setting it, which races with other threads creating files.
mode_t current_umask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

} // namespace

bool wm_UserFiles::copy(const QString &src, const QString &dest)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Opened new, the file takes 0666 less the umask; QFile::copy would
    // give it the source's mode.
    QFile out(dest);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    while (ok) {
        const qint64 n = in.read(block.data(), block.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.write(block.constData(), n) == n;
    }
    ok = ok && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok)
        QFile::remove(dest);
    return ok;
}

bool wm_UserFiles::give_user_mode(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0666 & ~current_umask()) == 0;
}
