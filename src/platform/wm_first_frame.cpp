#include "platform/wm_first_frame.h"

#include "platform/wm_gl_share_context.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>

namespace {

std::atomic<bool> g_dropping{false};
std::atomic<bool> g_signal_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool dropping() { return g_dropping.load() || g_signal_pending.load(); }

// Longer than any first frame seen (about 1.5 s after the event loop starts
// on a loaded machine); short enough that the work is not lost on a window
// the platform never exposes.
constexpr int k_longest_wait_ms = 3000;

// Watches one window until it is first exposed, then runs the work once the
// frame painted for that exposure is out.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWindow *window, QObject *context, std::function<void()> work)
        : QObject(context), m_window(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
        QTimer::singleShot(k_longest_wait_ms, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widgets paint and flush within the handling of this event: a
        // turn later the frame is on the screen, and what its painting queued
        // is run the turn after, ahead of the work.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { run(); }); });
        return false;
    }

private:
    void run()
    {
        if (m_window)
            m_window->removeEventFilter(this);
        if (auto work = std::exchange(m_work, nullptr); work && !dropping()) {
            wm_make_gl_share_context();
            work();
        }
        deleteLater();
    }

    QPointer<QWindow> m_window;
    std::function<void()> m_work;
};

} // namespace

void wm_after_first_frame(QWidget *view, QObject *context, std::function<void()> work)
{
    QPointer<QWidget> guarded(view);
    // Read at the next turn: a screen is made before its window is shown.
    QTimer::singleShot(0, context, [guarded, context, work = std::move(work)]() mutable {
        if (dropping())
            return;
        QWidget *window = guarded ? guarded->window() : nullptr;
        QWindow *handle = window ? window->windowHandle() : nullptr;
        if (!handle || !window->isVisible() || handle->isExposed()) {
            wm_make_gl_share_context();
            work();
            return;
        }
        new FirstFrameWatch(handle, context, std::move(work));
    });
}

void wm_drop_work_after_first_frame(bool drop)
{
    g_dropping.store(drop);
}

void wm_set_quit_signal_pending(bool pending)
{
    g_signal_pending.store(pending);
}
