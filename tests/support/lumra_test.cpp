/*
 * Helpers the tests share: a throwaway library, sign-in, waits, renders of widgets and small
 * pictures. TempLibrary moves XDG_DATA_HOME before it recreates the store and reloads the shared
 * managers last, so it has to exist before a test touches the library. The waits run the calling
 * thread's event loop, so callbacks queued to that thread arrive inside them. while_read_ahead
 * instead races a plain thread and reports whether the overlap it wanted took place.
 */
#include "lumra_test.h"

#include "account/wm_whats_new.h"
#include "format/wm_table.h"
#include "store/wm_db.h"
#include "sync/wm_user_mgr.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTextEdit>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>

namespace lumra_test {

TempLibrary::TempLibrary()
{
    // Kept apart from the value: qgetenv gives an empty array for an unset variable and for an
    // empty one, and the destructor has to tell the two apart.
    m_had_old = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    wm_DB::recreate_db();
    // The signed-in state follows the new, empty library.
    wm_UserMgr::shared_mgr()->reload();
    wm_WhatsNew::shared_whatsnew()->reload();
}

TempLibrary::~TempLibrary()
{
    if (m_had_old)
        qputenv("XDG_DATA_HOME", m_old);
    else
        qunsetenv("XDG_DATA_HOME");
}

void sign_in(bool on)
{
    wm_UserMgr::shared_mgr()->save_token(on ? QStringLiteral("t0ken") : QString());
}

bool while_read_ahead(const std::function<TableSheet(int attempt)> &make,
                      const std::function<void(const TableSheet &)> &act,
                      const std::function<void(const TableSheet &)> &then)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const TableSheet sheet = make(attempt);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            wm_Table::read_ahead(sheet.md);
            done = true;
        });
        // Ends on either sign. Without the look at done, a worker that finished before it was seen
        // in the table would leave this loop spinning for ever.
        while (!done && !wm_Table::is_being_read_elsewhere(sheet.table_text))
            std::this_thread::yield();
        act(sheet);
        // Read before the join, since done is true after it in every case.
        const bool under_way = !done;
        worker.join();
        if (under_way) {
            then(sheet);
            return true;
        }
    }
    return false;
}

bool wait_until(const std::function<bool()> &pred, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        // One last look, as pred may have come true since the loop tested it.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void drain_events()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString long_sheet_around(const QString &line, int before, int after)
{
    QString text;
    for (int i = 0; i < before; ++i)
        text += QStringLiteral("paragraph %1 of a long sheet\n").arg(i);
    text += line + QLatin1Char('\n');
    for (int i = 0; i < after; ++i)
        text += QStringLiteral("after %1\n").arg(i);
    return text;
}

bool save_render(QWidget *widget, const QString &folder, const QString &name)
{
    QImage shot(widget->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    widget->render(&shot);
    const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
    // Only the copy in folder decides the answer; a failed save here goes unreported.
    if (!keep.isEmpty())
        shot.save(QDir(keep).filePath(name));
    return shot.save(QDir(folder).filePath(name));
}

std::string caret_out_of_view(QTextEdit *view)
{
    view->viewport()->repaint();
    const QRect caret = view->cursorRect();
    if (view->viewport()->rect().contains(caret))
        return {};
    return QStringLiteral("caret %1..%2, view height %3")
        .arg(caret.top())
        .arg(caret.bottom())
        .arg(view->viewport()->height())
        .toStdString();
}

bool has_pixel_near(const QImage &image, const QColor &colour, int tolerance)
{
    // In this format each scan line is an array of QRgb, which the cast below relies on.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
                std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
                std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                return true;
    }
    return false;
}

QByteArray png_bytes(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ShowWatch::ShowWatch(std::function<void(QWidget *)> on_show) : m_on_show(std::move(on_show))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ShowWatch::~ShowWatch() { QCoreApplication::instance()->removeEventFilter(this); }

bool ShowWatch::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Show && o->isWidgetType())
        m_on_show(static_cast<QWidget *>(o));
    // False lets the event go on to the widget, so watching changes nothing for it.
    return false;
}

} // namespace lumra_test
