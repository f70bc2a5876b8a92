#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class QTimer;

// Runs one PDF print in a process of its own, the print helper
// "lumra-print" built beside the program: the web engine's load of the
// page, its footnote layout, its printing and the copies of the printed
// document it hands over (megabytes, copied on the thread that asked for
// them), and the post-processing never touch the window's thread, and the
// app starts no web engine for a PDF.
//
// A job is a folder of its own in the private temporary folder (0700, the
// page 0600: it holds the sheet's text) with the page and what the printer
// must know. The helper writes the finished PDF into that folder and exits
// 0; only then is the target written, whole, with the user's umask. A
// helper that is missing, exits otherwise, crashes or runs longer than
// timeout_ms_for() its page leaves the target untouched. Deleting this
// object or quitting the application ends the helper at once, and the
// folder goes with it; a helper whose app died is ended by the kernel, and
// the folder that app left is removed by a later prepare() after a day.
//
// prepare() and the helper's own read_job() run on any thread; the object
// lives on the GUI thread.
class wm_PdfPrintHelper : public QObject
{
    Q_OBJECT

  public:
    // What the printer is told beside the page.
    struct Job
    {
        QString footer;              // drawn on every page; "" for none
        bool footnotes = false;      // the page lays out its own footnotes
        int load_timeout_ms = 30000; // per started megabyte of page
    };

    explicit wm_PdfPrintHelper(QObject *parent = nullptr);
    ~wm_PdfPrintHelper() override;

    // A job folder holding page and job; "" (nothing left) when it cannot
    // be written. Any thread.
    static QString prepare(const QByteArray &page, const Job &job);
    // Prints the job of folder (from prepare; this object removes it) into
    // target. done(ok) is called once, on the GUI thread, after the target
    // was written or when the print failed; never after this object went
    // or the application quit.
    // The helper is ended after timeout_ms.
    void start(const QString &folder, const QString &target, int timeout_ms, std::function<void(bool)> done);
    // The running helper's process id; 0 when none runs.
    qint64 process_id() const;

    // The helper beside the running program, else in the build's folder
    // (tests and benchmarks run from folders of their own); "" when there
    // is none.
    static QString program();
    // Runs path instead (a test's stand-in helper); "" goes back to
    // program()'s search.
    static void set_program(const QString &path);
    // How long a helper may run whose page may load for load_timeout_ms:
    // the load, the footnote layout (up to four loads' time) and the
    // printing (one more).
    static int timeout_ms_for(int load_timeout_ms);

    // ---- the helper's side ----
    static QString page_path(const QString &folder);
    static QString output_path(const QString &folder);
    // Reads what prepare wrote; false when the folder holds no whole job.
    static bool read_job(const QString &folder, QByteArray *page, Job *job);

  private:
    void helper_finished(int code, QProcess::ExitStatus status);
    void helper_error(QProcess::ProcessError error);
    void process_ended(bool ok);
    void finish(bool ok);
    // Kills the helper and waits for it; removes the folder.
    void end_process();

    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    QString m_folder;
    QString m_target;
    std::function<void(bool)> m_done;
    static QString s_program;
};
