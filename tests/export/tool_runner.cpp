#include "tool_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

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
    // A profile of its own, so a running office or an earlier run's profile
    // never answers instead.
    QTemporaryDir profile;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
             QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), out_dir, document});
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    const QString pdf = out_dir + QLatin1Char('/') + QFileInfo(document).completeBaseName() + QStringLiteral(".pdf");
    return QFileInfo::exists(pdf) ? pdf : QString();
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
