#include "export/wm_export_pdf_helper.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_private_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <limits>
#include <utility>

#include <sys/prctl.h>
#include <unistd.h>

QString wm_PdfPrintHelper::s_program;

namespace {

const QString kHelperName = QStringLiteral("lumra-print");

QString job_path(const QString &folder)
{
    return folder + QStringLiteral("/job.json");
}

const QString kJobPrefix = QStringLiteral("pdf-print-");

// An app killed mid-print (its helper goes with it) leaves its job folder
// behind. One untouched for a day is nobody's: the longest print allowed
// (six load timeouts a megabyte) takes hours even for a huge sheet.
void remove_stale_jobs(const QString &temp)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList jobs = QDir(temp).entryInfoList({kJobPrefix + QLatin1Char('*')},
                                                        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &job : jobs)
        if (job.lastModified() < limit)
            QDir(job.absoluteFilePath()).removeRecursively();
}

} // namespace

wm_PdfPrintHelper::wm_PdfPrintHelper(QObject *parent) : QObject(parent)
{
    // Quitting while a PDF prints ends its helper: the app's exit does not
    // wait for it, and its half-made file is in the job folder only.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &wm_PdfPrintHelper::end_process);
}

wm_PdfPrintHelper::~wm_PdfPrintHelper()
{
    end_process();
}

QString wm_PdfPrintHelper::page_path(const QString &folder)
{
    return folder + QStringLiteral("/page.html");
}

QString wm_PdfPrintHelper::output_path(const QString &folder)
{
    return folder + QStringLiteral("/printed.pdf");
}

QString wm_PdfPrintHelper::prepare(const QByteArray &page, const Job &job)
{
    const QString temp = wm_PrivateFiles::temp_folder();
    if (temp.isEmpty()) {
        wm_PrivateFiles::report_no_temp_folder();
        return QString();
    }
    remove_stale_jobs(temp);
    QTemporaryDir dir(temp + kJobPrefix + QStringLiteral("XXXXXX")); // 0700
    if (!dir.isValid())
        return QString();
    const QJsonObject facts{{QStringLiteral("footer"), job.footer},
                            {QStringLiteral("footnotes"), job.footnotes},
                            {QStringLiteral("load_timeout_ms"), job.load_timeout_ms}};
    if (!wm_PrivateFiles::write_file(page_path(dir.path()), page) ||
        !wm_PrivateFiles::write_file(job_path(dir.path()),
                                     QJsonDocument(facts).toJson(QJsonDocument::Compact)))
        return QString(); // the folder goes with dir
    dir.setAutoRemove(false);
    return dir.path();
}

bool wm_PdfPrintHelper::read_job(const QString &folder, QByteArray *page, Job *job)
{
    QFile facts_file(job_path(folder));
    QFile page_file(page_path(folder));
    if (!facts_file.open(QIODevice::ReadOnly) || !page_file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject facts = QJsonDocument::fromJson(facts_file.readAll()).object();
    if (facts.isEmpty())
        return false;
    job->footer = facts.value(QStringLiteral("footer")).toString();
    job->footnotes = facts.value(QStringLiteral("footnotes")).toBool();
    job->load_timeout_ms = facts.value(QStringLiteral("load_timeout_ms")).toInt(job->load_timeout_ms);
    *page = page_file.readAll();
    return !page->isEmpty();
}

QString wm_PdfPrintHelper::program()
{
    if (!s_program.isEmpty())
        return s_program;
    QStringList folders{QCoreApplication::applicationDirPath()};
#ifdef LUMRA_PRINT_HELPER_DIR
    folders << QStringLiteral(LUMRA_PRINT_HELPER_DIR);
#endif
    for (const QString &folder : folders) {
        const QFileInfo helper(folder + QLatin1Char('/') + kHelperName);
        if (helper.isFile() && helper.isExecutable())
            return helper.absoluteFilePath();
    }
    return QString();
}

void wm_PdfPrintHelper::set_program(const QString &path)
{
    s_program = path;
}

int wm_PdfPrintHelper::timeout_ms_for(int load_timeout_ms)
{
    return int(std::min<qint64>(qint64(load_timeout_ms) * 6, std::numeric_limits<int>::max()));
}

qint64 wm_PdfPrintHelper::process_id() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

void wm_PdfPrintHelper::start(const QString &folder, const QString &target, int timeout_ms,
                              std::function<void(bool)> done)
{
    m_folder = folder;
    m_target = target;
    m_done = std::move(done);
    const QString helper = program();
    if (helper.isEmpty()) {
        qWarning("lumra: the PDF print helper %s is missing", qPrintable(kHelperName));
        finish(false);
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(helper);
    m_process->setArguments({folder});
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel); // its warnings reach the terminal
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")); // it never shows anything
    m_process->setProcessEnvironment(env);
    // A helper outliving an app that crashed or was killed would go on
    // printing for nobody: the kernel ends it with the app (the thread that
    // started it, the GUI thread, lasts as long as the app).
    const pid_t app = ::getpid();
    m_process->setChildProcessModifier([app] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != app)
            ::_exit(1);
    });
    connect(m_process, &QProcess::finished, this, &wm_PdfPrintHelper::helper_finished);
    connect(m_process, &QProcess::errorOccurred, this, &wm_PdfPrintHelper::helper_error);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, m_process, &QProcess::kill); // then finished, as a crash
    m_timer->start(timeout_ms);
    m_process->start();
}

void wm_PdfPrintHelper::helper_finished(int code, QProcess::ExitStatus status)
{
    process_ended(status == QProcess::NormalExit && code == 0);
}

void wm_PdfPrintHelper::helper_error(QProcess::ProcessError error)
{
    // Other errors end in finished().
    if (error == QProcess::FailedToStart)
        process_ended(false);
}

void wm_PdfPrintHelper::process_ended(bool ok)
{
    if (m_timer)
        m_timer->stop();
    if (!ok || m_folder.isEmpty()) {
        finish(false);
        return;
    }
    // The PDF is megabytes: read and written off the GUI thread, the target
    // through a temporary file that replaces it only once whole.
    QPointer<wm_PdfPrintHelper> self(this);
    wm_Dispatch::global_async([self, folder = std::exchange(m_folder, QString()), target = m_target] {
        QFile printed(output_path(folder));
        const QByteArray pdf = printed.open(QIODevice::ReadOnly) ? printed.readAll() : QByteArray();
        printed.close();
        QSaveFile file(target);
        const bool written = !pdf.isEmpty() && file.open(QIODevice::WriteOnly) &&
                             file.write(pdf) == pdf.size() && file.commit();
        QDir(folder).removeRecursively();
        wm_Dispatch::main_async([self, written] {
            if (self)
                self->finish(written);
        });
    });
}

void wm_PdfPrintHelper::finish(bool ok)
{
    if (!m_folder.isEmpty())
        QDir(std::exchange(m_folder, QString())).removeRecursively();
    if (auto done = std::exchange(m_done, nullptr))
        done(ok);
}

void wm_PdfPrintHelper::end_process()
{
    m_done = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000); // a killed process is gone in moments
        }
    }
    if (!m_folder.isEmpty())
        QDir(std::exchange(m_folder, QString())).removeRecursively();
}
