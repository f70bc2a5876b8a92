// wm_Editor: the selected inline object's small editors. A link's text,
// address and title are edited in a popover below the link (Return or a
// click outside applies, Escape leaves the link alone); a footnote's text in
// a window of its own below the footnote, which a click elsewhere in the
// editor's window, Escape or Ctrl+Return applies and closes. An image opens
// in the desktop's viewer.
#include "editor/wm_editor.h"

#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_edit_link_view.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "ui/controls/wm_popover.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

namespace {

// Puts the footnote's window below the footnote, or above it when the
// screen has no room below, and again each time it grows with its text: a
// text pasted in grew it past the screen's bottom, with the caret.
class FootnoteWindowPlacer : public QObject
{
public:
    FootnoteWindowPlacer(QWidget *window, QWidget *view, const QRect &anchor)
        : QObject(window), m_window(window), m_view(view), m_anchor(anchor)
    {
        place();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place() const
    {
        if (!m_view)
            return;
        QPoint at = m_view->mapToGlobal(QPoint(m_anchor.center().x() - m_window->width() / 2, m_anchor.bottom() + 1));
        if (const QScreen *screen = m_view->screen()) {
            const QRect avail = screen->availableGeometry();
            if (at.y() + m_window->height() > avail.bottom())
                at.setY(m_view->mapToGlobal(m_anchor.topLeft()).y() - m_window->height());
            at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - m_window->width())));
            at.setY(std::max(at.y(), avail.top()));
        }
        m_window->move(at);
    }

    QWidget *m_window;
    QPointer<QWidget> m_view;
    QRect m_anchor;
};

} // namespace

// The link popover's delegate: a close other than Escape applies the
// fields; Escape puts the caret after the link.
class wm_Editor::PopoverCloser : public wm_PopoverDelegate
{
public:
    explicit PopoverCloser(wm_Editor *editor) : m_editor(editor) {}
    bool popover_should_close(wm_Popover *popover) override
    {
        if (popover != m_editor->m_edit_attachment_popover)
            return true;
        m_editor->remove_edit_attachment_popover_event_monitor();
        auto *view = qobject_cast<wm_EditLinkView *>(popover->content_view());
        if (popover->cancelled()) {
            if (view)
                m_editor->select_after(view->link_range());
        } else if (!m_editor->m_closing_edit_attachment_popover) {
            m_editor->apply_edit_attachment_popover_update();
        }
        return true;
    }

private:
    wm_Editor *m_editor;
};

// Watches the presses of the editor's window while the footnote window is
// open: the first one applies the footnote and closes the window, and is
// then handled as usual. Presses in other windows leave it open.
class wm_Editor::PopoverMonitor : public QObject
{
public:
    explicit PopoverMonitor(wm_Editor *editor) : m_editor(editor) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        QWidget *popover = m_editor->m_edit_attachment_popover;
        if (!widget || !popover || widget->window() != m_editor->window() || popover->isAncestorOf(widget) ||
            widget == popover)
            return false;
        m_editor->apply_and_close_edit_attachment_popover();
        return false;
    }

private:
    wm_Editor *m_editor;
};

void wm_Editor::install_edit_attachment_popover_event_monitor()
{
    remove_edit_attachment_popover_event_monitor();
    m_popover_monitor = new PopoverMonitor(this);
    qApp->installEventFilter(m_popover_monitor);
}

void wm_Editor::remove_edit_attachment_popover_event_monitor()
{
    if (!m_popover_monitor)
        return;
    qApp->removeEventFilter(m_popover_monitor);
    // It may be the one filtering now.
    m_popover_monitor->deleteLater();
    m_popover_monitor = nullptr;
}

void wm_Editor::select_after(wm_Range object_range)
{
    if (!object_range.is_found())
        return;
    const wm_Range after(object_range.location + 1, 0);
    set_selected_range(text_view_will_change_selection(selected_range(), after));
}

QRect wm_Editor::popover_anchor(const QRectF &frame) const
{
    // The object's cell and a little more: the popover opens just below the
    // drawn object, not below its line's spacing.
    double height = frame.height();
    if (const auto object = selected_attachment(selected_range()))
        height = wm_TextAttachmentCell::cell_for(*object).cell_size(*object).height();
    return QRectF(content_to_viewport(frame.topLeft()), QSizeF(frame.width(), height + 4)).toAlignedRect();
}

wm_Editor::ViewPlace wm_Editor::view_place() const
{
    return {QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size(),
            m_should_width};
}

void wm_Editor::edit_link()
{
    close_edit_attachment_popover();
    QRectF frame;
    auto object = selected_link(&frame);
    auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data());
    if (!link)
        return;
    if (!m_popover_closer)
        m_popover_closer = std::make_shared<PopoverCloser>(this);
    m_edit_attachment_popover =
        wm_EditLinkView::open_popover(viewport(), popover_anchor(frame), selected_range(), link->text, link->url,
                                      link->title, this, m_popover_closer.get());
    m_popover_view_place = view_place();
}

void wm_Editor::edit_link_view(wm_EditLinkView *view, const QString &text, const QString &url, const QString &title)
{
    set_selected_range(text_view_will_change_selection(selected_range(), view->link_range()));
    apply_link_update(text, url, title);
    close_edit_attachment_popover();
}

void wm_Editor::edit_footnote()
{
    close_edit_attachment_popover();
    QRectF frame;
    auto object = selected_footnote(&frame);
    auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(object.data());
    if (!footnote)
        return;
    // A frameless tool window rather than a popup: it keeps the keyboard
    // while the user types and stays open until the editor closes it.
    auto *window = new QWidget(this->window(), Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(wm_EditFootnoteView::kWidth, wm_EditFootnoteView::kHeight);
    auto *view = new wm_EditFootnoteView(window);
    view->setObjectName(QStringLiteral("footnote_view"));
    view->set_action_delegate(this);
    view->set_footnote_range(selected_range());
    view->set_text(footnote->text);
    wm_Colors::shared_color()->set_appearance_for_view(window);
    new FootnoteWindowPlacer(window, viewport(), popover_anchor(frame));
    m_edit_attachment_popover = window;
    m_popover_view_place = view_place();
    window->show();
    install_edit_attachment_popover_event_monitor();
    view->focus_edit();
}

void wm_Editor::edit_footnote_view(wm_EditFootnoteView *view, const QString &text)
{
    set_selected_range(text_view_will_change_selection(selected_range(), view->footnote_range()));
    apply_footnote_update(text);
    close_edit_attachment_popover();
}

void wm_Editor::apply_edit_attachment_popover_update()
{
    QWidget *open = m_edit_attachment_popover;
    if (!open)
        return;
    if (auto *popover = qobject_cast<wm_Popover *>(open)) {
        auto *view = qobject_cast<wm_EditLinkView *>(popover->content_view());
        if (popover->cancelled() || !view)
            return;
        const QString text = view->get_text(), url = view->get_url(), title = view->get_title();
        set_selected_range(text_view_will_change_selection(selected_range(), view->link_range()));
        apply_link_update(text, url, title);
    } else if (auto *view = open->findChild<wm_EditFootnoteView *>()) {
        const QString text = view->get_text();
        set_selected_range(text_view_will_change_selection(selected_range(), view->footnote_range()));
        apply_footnote_update(text);
    }
}

void wm_Editor::open_image()
{
    const auto image = selected_image();
    if (!image)
        return;
    const QString path = wm_Attachments::shared_attachments()->get_temp_file(image->key());
    if (!path.isEmpty() && QFileInfo::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
