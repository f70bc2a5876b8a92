#include "format/wm_stored_end_follower.h"

#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

namespace {

wm_StoredEndFollower *follower_of(const QTextEdit *view)
{
    return view->findChild<wm_StoredEndFollower *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void wm_StoredEndFollower::follow(QTextEdit *view, wm_TextStorage *storage, std::function<void()> caret_to_end,
                                  std::function<void()> show_caret)
{
    delete follower_of(view);
    auto *follower = new wm_StoredEndFollower(view, storage, std::move(caret_to_end), std::move(show_caret));
    follower->show_end();
}

bool wm_StoredEndFollower::following(const QTextEdit *view)
{
    return follower_of(view) != nullptr;
}

wm_StoredEndFollower::wm_StoredEndFollower(QTextEdit *view, wm_TextStorage *storage,
                                           std::function<void()> caret_to_end, std::function<void()> show_caret)
    : QObject(view), m_view(view), m_storage(storage), m_caret_to_end(std::move(caret_to_end)),
      m_show_caret(std::move(show_caret))
{
    // The layout tells of the text's growth at most every few tens of
    // milliseconds while slices are stored: a look per slice would scroll
    // the view hundreds of times a second.
    connect(storage->layout_manager(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &wm_StoredEndFollower::grew);
    // Direct: an input that stored the rest at once reads the caret next.
    // The look waits for the event loop, out of the storage's own write.
    connect(storage, &wm_TextStorage::did_finish_rendering, this, [this] {
        if (!parent())
            return;
        const bool ours = caret_still_ours();
        stop();
        if (!ours)
            return;
        m_caret_to_end();
        // Twice: the first look lays out the last paragraphs, never laid out
        // before, and their heights moved the end a line further down.
        QTimer::singleShot(0, m_view, [show = m_show_caret] {
            show();
            show();
        });
    });
}

void wm_StoredEndFollower::stop()
{
    // Out of the view's children at once: following() answers for the view.
    setParent(nullptr);
    deleteLater();
}

bool wm_StoredEndFollower::caret_still_ours() const
{
    return m_storage && m_storage->document() == m_view->document() &&
           m_view->textCursor().position() >= m_caret_left;
}

void wm_StoredEndFollower::grew()
{
    // (The look itself lays out and scrolls: the layout may report the size
    // it finds from inside it.)
    if (!parent() || m_showing)
        return;
    if (!caret_still_ours() || m_view->verticalScrollBar()->value() != m_scroll_left) {
        stop();
        return;
    }
    show_end();
}

void wm_StoredEndFollower::show_end()
{
    m_showing = true;
    m_caret_to_end();
    m_show_caret();
    m_showing = false;
    m_caret_left = m_view->textCursor().position();
    m_scroll_left = m_view->verticalScrollBar()->value();
}
