#include "tool_runner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace tool_runner {

Result run(const QString &program, const QStringList &args, int timeout_ms)
{
    Result r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeout_ms))
        return r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString office_to_pdf(const QString &document, const QString &out_dir)
{
    // A profile of its own in a folder of its own, so that neither a running
    // office, an earlier run's profile nor a test beside this one (ctest
    // runs them in parallel) answers instead or locks it; HOME follows, for
    // what the office keeps outside its profile.
    QTemporaryDir profile;
    if (!profile.isValid())
        return QString();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile.path());
    p.setProcessEnvironment(env);
    // A group of its own: the launcher starts the office as a child, which a
    // kill of the launcher alone would leave running on the deleted profile.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
             QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
             QStringLiteral("pdf"), QStringLiteral("--outdir"), out_dir, document});
    // It is waited for until it ends. It takes some 15 s of processor time
    // to start; on a machine loaded at several times its cores that passed
    // 180 s of wall time, hence a bound far above it (the export tests'
    // CTest limit is set above this one).
    constexpr int kOfficeBoundMs = 600000;
    QElapsedTimer clock;
    clock.start();
    const bool ended = p.waitForStarted(kOfficeBoundMs) &&
                       p.waitForFinished(int(std::max<qint64>(1, kOfficeBoundMs - clock.elapsed())));
    if (!ended) {
        if (p.processId() > 0)
            ::kill(-pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    const QString pdf = out_dir + QLatin1Char('/') + QFileInfo(document).completeBaseName() + QStringLiteral(".pdf");
    if (ended && QFileInfo::exists(pdf))
        return pdf;
    std::fprintf(stderr, "soffice %s after %lld ms (exit %d):\n%s%s\n", ended ? "failed" : "did not end",
                 qint64(clock.elapsed()), p.exitCode(), p.readAllStandardOutput().constData(),
                 p.readAllStandardError().constData());
    return QString();
}

QString render_page(const QString &pdf, int page, const QString &out_dir, const QString &name, int dpi)
{
    const QString prefix = out_dir + QLatin1Char('/') + name;
    const Result r = run(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                          QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-singlefile"), pdf, prefix});
    return r.code == 0 && QFileInfo::exists(prefix + QStringLiteral(".png")) ? prefix + QStringLiteral(".png")
                                                                              : QString();
}

int page_count(const QString &pdf)
{
    const Result r = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace tool_runner
