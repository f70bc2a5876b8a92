/*
 * Runs a top-level window around one section's mind map: a base view with the controls, a scroll
 * view inside it, and the map view inside that. The window is the delegate of all three. The map
 * view's requests to change the sheet go on to the window's own delegate, and the edited sheet
 * comes back as a notification that updates the map. A size reported by the map passes through
 * got_prefer_size(), which may set the window's frame, then place_controls() and reset(), which
 * scrolls. Work put off to the main loop holds a guarded pointer, because the window deletes
 * itself on closing.
 */
#include "mindmap/wm_mindmap_view_controller.h"

#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "mindmap/wm_mindmap_image.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_panel_folder.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"
#include "ui/controls/wm_export_notice.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The one chooser shared by all windows, returned by reference so that the setter can replace it.
// It starts empty, and mindmap_save() then asks with the save panel.
std::function<QString(QWidget *, const QString &)> &save_path_chooser()
{
    static std::function<QString(QWidget *, const QString &)> chooser;
    return chooser;
}

} // namespace

// Applies to every window from the next save on; passing an empty function brings the save panel
// back.
void wm_MindMapViewController::set_save_path_chooser(std::function<QString(QWidget *, const QString &)> chooser)
{
    save_path_chooser() = std::move(chooser);
}

// The order matters: the base view and the scroll view come before the map view, which reports to
// this window as soon as it is being made, and the notifications come last, since their handlers
// use m_view without checking it.
wm_MindMapViewController::wm_MindMapViewController(wm_TextStorage *text_storage, const QString &para_id,
                                                   quint64 para_location, const QSet<QString> &folded_paras,
                                                   const QSet<QString> &folded_bullets, const QString &edit_para,
                                                   wm_MindMapViewControllerDelegate *delegate)
    : QWidget(nullptr, Qt::Window), m_text_storage(text_storage), m_para_id(para_id),
      m_para_location(para_location), m_edit_para(edit_para)
{
    // Closing destroys the window, so whoever keeps a pointer to it has to drop it when on_close
    // is called.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(250, 250);
    m_delegate.set(delegate);
    m_base_view = new wm_MindMapBaseView(this);
    m_base_view->set_action_delegate(this);
    m_scrollview = new wm_MindMapScrollView(m_base_view);
    m_scrollview->set_action_delegate(this);
    auto model = std::make_unique<wm_MindMap>(text_storage, para_id, qsizetype(para_location), folded_paras,
                                              folded_bullets, false);
    // m_view is still null while this constructor runs, so a size reported from inside it ends at
    // the null checks in mindmap_view_prefer_size_changed() and place_controls(). The scale report
    // uses m_base_view unchecked, so that one has to exist by now.
    m_view = new wm_MindMapView(std::move(model), this);
    m_scrollview->setWidget(m_view);
    // Laid out once, by the view: here only the scroll area takes the
    // map's colours and the controls their places.
    m_view->apply_theme_colors();
    place_controls();
    setWindowTitle(QStringLiteral("%1 \u2023 %2").arg(wm_localized(QStringLiteral("mindmap")), m_view->title()));
    m_base_view->controls_added();

    wm_NotificationCenter *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) {
        m_base_view->theme_changed();
        m_view->theme_changed();
    });
    nc->add_observer(this, WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION, [this](const wm_Notification &n) {
        // Edits of any sheet arrive here. A notification without a storage gives null, which would
        // match m_text_storage once that is null too, hence the separate test.
        QObject *storage = n.user_info.value(QStringLiteral("text_storage")).value<QObject *>();
        if (!storage || storage != m_text_storage.data())
            return;
        m_view->update_para_range(n.user_info.value(QStringLiteral("replace_range")).value<wm_Range>(),
                                  n.user_info.value(QStringLiteral("delta_length")).toLongLong());
    });
    // Only this window's own model: another map losing its section leaves
    // this one open.
    nc->add_observer(
        this, WM_MINDMAP_PARA_ID_NOT_FOUND_NOTIFICATION,
        [this](const wm_Notification &) {
            // The close waits for the main loop because the model is still posting this
            // notification, and closing leads to the deletion of the view that owns it. By then
            // the window may be gone already, which the guarded pointer tells.
            QPointer<wm_MindMapViewController> self(this);
            wm_Dispatch::main_async([self] {
                if (self)
                    self->close();
            });
        },
        m_view->mindmap());
}

// The handlers hold a plain pointer to this window, so they must be gone before it is.
wm_MindMapViewController::~wm_MindMapViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// The size is chosen while the window is still hidden, which is what lets got_prefer_size() set
// the frame, and without the delayed reset, so the map is already scrolled into place when it
// appears. The widget passed in only decides the screen.
void wm_MindMapViewController::show_window(QWidget *over)
{
    m_over = over;
    got_prefer_size(m_view->map_size(), false);
    show();
    raise();
    activateWindow();
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void wm_MindMapViewController::got_prefer_size(QSizeF size, bool async_reset)
{
    // The map's size chooses the window's frame as it opens; from then on
    // the window stays where the user put it, at the size they gave it (a
    // new style re-centres the root in it instead).
    // A window still at the size it opened with (the user never resized
    // it) takes the size of a new style's map too: a Balanced or Timeline
    // map, wider than the map it opened with, was cut at its edges.
    const bool untouched = isVisible() && !isFullScreen() && !isMaximized() && this->size() == m_opened_size;
    if ((!isFullScreen() && !isVisible()) || untouched) {
        QScreen *screen = m_over && m_over->screen() ? m_over->screen() : this->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // At most nine tenths of the screen's free area: on 1440 by 900 that is 1296 by 810, so a
        // map 2000 wide opens in a window 1296 wide and is scrolled.
        const QRect v = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        // The map is shown below the toolbar's strip: the window is that
        // much taller, so a map that fits the screen opens whole.
        const QSize s(int(std::min(0.9 * v.width(), size.width())),
                      int(std::min(0.9 * v.height(), size.height() + wm_MindMapBaseView::kToolbarHeight)));
        // Raised to the minimum here rather than left to resize(), so that m_opened_size is the
        // size the window really gets; otherwise a small map's window would look resized by the
        // user from the start.
        const QSize fitted = s.expandedTo(minimumSize());
        if (!untouched) {
            resize(fitted);
            move(v.topLeft() + QPoint((v.width() - fitted.width()) / 2, (v.height() - fitted.height()) / 2));
        } else if (fitted != this->size()) {
            // Grown about its centre, and kept on the screen.
            QRect g(QPoint(0, 0), fitted);
            g.moveCenter(geometry().center());
            // The upper bound is never below the lower, as std::clamp requires: a window wider
            // than the screen keeps its left edge at the screen's. With a screen from 0 to 1439
            // and a window 1296 wide, the left edge stays between 0 and 143.
            g.moveLeft(std::clamp(g.left(), v.left(), std::max(v.left(), v.right() - g.width())));
            g.moveTop(std::clamp(g.top(), v.top(), std::max(v.top(), v.bottom() - g.height())));
            setGeometry(g);
        }
        m_opened_size = fitted;
    }
    if (!async_reset) {
        reset();
        return;
    }
    // Asked for by the map view's own report, so the scrolling waits until that report has
    // returned and has placed the controls for the new size.
    QPointer<wm_MindMapViewController> self(this);
    wm_Dispatch::main_async([self] {
        if (self)
            self->reset();
    });
}

// Gives the scroll position for one axis. The spans go from the most wanted to the least, and the
// first that fits with 20 points on both sides is centred. With a viewport of 400, the span 60 to
// 860 needs 840 and is passed over; 300 to 600 needs 340 and gives (300 + 600 - 400) / 2 = 250. If
// the last were 300 to 700, it would not fit either and the result would be 280.
int wm_MindMapViewController::scroll_to_show(const QList<std::pair<double, double>> &spans, int viewport)
{
    constexpr double margin = 20;
    for (const auto &[start, end] : spans)
        if (end - start + 2 * margin <= viewport)
            return int(std::floor((start + end - viewport) / 2));
    // Not even the last fits: its start is shown.
    return spans.isEmpty() ? 0 : int(std::floor(spans.back().first - margin));
}

void wm_MindMapViewController::reset()
{
    // Comes first because a scroll bar cuts a value to its present range: the map view must have
    // its new size before the positions are set, and the viewport read below must be the final
    // one.
    place_controls();
    // Centring the root's corner, as this once did, put a wide root half
    // past the right edge of a small window and its branches further.
    const wm_MindMapNode *root = m_view->root();
    if (!root)
        return;
    // Node frames are in map coordinates, while the scroll bars count in the view's, where the map
    // starts one margin in.
    const QPointF off(wm_MindMapView::kMargin, wm_MindMapView::kMargin);
    const QRectF map = QRectF(QPointF(0, 0), root->full_size).translated(off);
    const QRectF root_frame = root->frame.translated(off);
    const wm_MindMapNode *sel = m_view->sel_node();
    // The second choice when the whole map does not fit: the root together with the selected node.
    // Without a selection it is the root alone, the same as the third choice.
    const QRectF keep = sel ? root_frame | sel->frame.translated(off) : root_frame;
    const QSize vp = m_scrollview->viewport()->size();
    // Each axis chooses for itself, so a wide, low map can be centred whole vertically and on its
    // root horizontally. A map smaller than the viewport can give a negative position, which the
    // bar raises to its minimum: 60 to 260 in 400 gives -40.
    m_scrollview->horizontalScrollBar()->setValue(
        scroll_to_show({{map.left(), map.right()}, {keep.left(), keep.right()}, {root_frame.left(), root_frame.right()}},
                       vp.width()));
    m_scrollview->verticalScrollBar()->setValue(
        scroll_to_show({{map.top(), map.bottom()}, {keep.top(), keep.bottom()}, {root_frame.top(), root_frame.bottom()}},
                       vp.height()));
}

// Fits everything to the window's present size, from the outside in. It can be called at any time
// and is, from the constructor, resizing, showing, reset() and the map's reports.
void wm_MindMapViewController::place_controls()
{
    if (!m_view)
        return; // the map view reports its size while it is being made
    m_base_view->setGeometry(rect());
    m_scrollview->setGeometry(m_base_view->rect());
    // Set before the viewport is measured, since the toolbar's strip is taken off it and the map
    // view's size is worked out from what remains.
    m_scrollview->set_top_inset(wm_MindMapBaseView::kToolbarHeight);
    const QSize vp = m_scrollview->viewport()->size();
    m_view->resize(m_view->size_in(vp));
    m_base_view->place_controls();
    if (!m_edit_para.isEmpty()) {
        // Cleared before the selection is queued, so that the many later calls don't select the
        // paragraph again; the queued call carries its own copy.
        const QString para = m_edit_para;
        m_edit_para.clear();
        QPointer<wm_MindMapViewController> self(this);
        wm_Dispatch::main_async([self, para] {
            if (self)
                self->m_view->select_node(para);
        });
    }
}

void wm_MindMapViewController::resizeEvent(QResizeEvent *)
{
    place_controls();
}

void wm_MindMapViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Laid out while hidden, the scroll view still had its first size: the
    // map took that size and scrolled in a window that could show it whole.
    place_controls();
}

void wm_MindMapViewController::closeEvent(QCloseEvent *event)
{
    // A second close event must not report the window twice. The editor is closed before on_close,
    // so that whatever its closing sends still passes through a window its owner knows.
    if (!m_closed) {
        m_closed = true;
        m_view->close_node_editor();
        if (on_close)
            on_close(this);
    }
    QWidget::closeEvent(event);
}

void wm_MindMapViewController::changeEvent(QEvent *event)
{
    // The menus follow the active window's map.
    if (event->type() == QEvent::ActivationChange && on_activation_change)
        on_activation_change(this);
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- the shell's commands

void wm_MindMapViewController::update_folded_paras(const QSet<QString> &folded_paras,
                                                   const QSet<QString> &folded_bullets)
{
    m_view->update_folded_paras(folded_paras, folded_bullets);
}

void wm_MindMapViewController::select_node(const QString &para_id)
{
    m_view->select_node(para_id);
}

void wm_MindMapViewController::insert_topic()
{
    m_view->insert_topic();
}

void wm_MindMapViewController::insert_subtopic()
{
    m_view->insert_subtopic();
}

void wm_MindMapViewController::zoom_def()
{
    m_view->reset_scale();
}

void wm_MindMapViewController::zoom_inc()
{
    m_base_view->zoom_in();
}

void wm_MindMapViewController::zoom_dec()
{
    m_base_view->zoom_out();
}

void wm_MindMapViewController::fold_subtopic()
{
    m_view->fold_subtopic();
}

void wm_MindMapViewController::select_style(int style)
{
    // Takes the same way as the window's own style control, so that on_activation_change is called
    // here too.
    mindmap_style_selected(style);
}

void wm_MindMapViewController::ext_node()
{
    // Goes through the base view, which is told about the selection in
    // mindmap_view_select_para_id().
    m_base_view->ext_node();
}

void wm_MindMapViewController::gen_article()
{
    m_base_view->gen_article();
}

bool wm_MindMapViewController::selected_node() const
{
    return m_view->selected_node();
}

bool wm_MindMapViewController::can_fold_subtopic(bool *folded) const
{
    return m_view->can_fold_subtopic(folded);
}

int wm_MindMapViewController::get_style() const
{
    return m_view->get_style();
}

// ---------------------------------------------------------------- the map view's reports

void wm_MindMapViewController::mindmap_view_prefer_size_changed(QSizeF size, bool change_size)
{
    if (!m_view)
        return;
    // Only a change of size may touch the window's frame, but the controls are placed either way,
    // because the map view's own size follows the map's.
    if (change_size)
        got_prefer_size(size, true);
    place_controls();
}

void wm_MindMapViewController::mindmap_view_foldbtn_clicked(const QString &para_id, wm_Range para_range)
{
    if (auto *d = m_delegate.get())
        d->mindmap_viewcontroller_foldbtn_clicked(this, para_id, para_range);
}

void wm_MindMapViewController::mindmap_view_select_para_id(const QString &para_id, wm_Range para_range)
{
    if (!m_base_view)
        return;
    // An empty id means that nothing is selected any more. The base view has to hear that as well;
    // the window's delegate is told only about real paragraphs.
    m_base_view->selected_node(para_id, para_range);
    if (para_id.isEmpty())
        return;
    if (auto *d = m_delegate.get())
        d->mindmap_viewcontroller_select_para_id(this, para_id, para_range);
}

// The answer says whether the request was carried out, and without a delegate it is false. The
// requests below that return a bool follow the same rule.
bool wm_MindMapViewController::mindmap_view_delete_para_id(const QString &para_id, wm_Range para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_delete_para_id(this, para_id, para_range);
}

void wm_MindMapViewController::mindmap_view_scale_changed(double scale)
{
    m_base_view->scale_updated(scale);
}

bool wm_MindMapViewController::mindmap_view_apply_node_text(const QString &text, const QString &para_id,
                                                            wm_Range para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_apply_node_text(this, text, para_id, para_range);
}

QString wm_MindMapViewController::mindmap_view_get_node_text_for_para_id(const QString &para_id,
                                                                         wm_Range para_range)
{
    auto *d = m_delegate.get();
    return d ? d->mindmap_viewcontroller_get_node_text_for_para_id(this, para_id, para_range) : QString();
}

bool wm_MindMapViewController::mindmap_view_insert_topic(const QString &text, const QString &sel_para_id,
                                                         wm_Range para_range, bool at_last)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_insert_topic(this, text, sel_para_id, para_range, at_last);
}

bool wm_MindMapViewController::mindmap_view_insert_subtopic(const QString &text, const QString &sel_para_id,
                                                            wm_Range para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_insert_subtopic(this, text, sel_para_id, para_range);
}

// Scrolls until the node shows with 50 points to its left and above and 150 to its right and
// below. ensureVisible() takes a centre and a reach to each side: a node at x 100, 80 wide, gives
// a rectangle from 110 to 390, so centre 250 and reach 140.
void wm_MindMapViewController::mindmap_view_make_selected_node_visible(wm_MindMapNode *node)
{
    if (!node)
        return;
    const QRectF f = node->frame;
    const QRectF r(f.x() - 50 + wm_MindMapView::kMargin, f.y() - 50 + wm_MindMapView::kMargin, f.width() + 200,
                   f.height() + 200);
    m_scrollview->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2), int(r.height() / 2));
}

bool wm_MindMapViewController::mindmap_view_move_para_to_parent(const QString &para_id, wm_Range para_range,
                                                                const QString &parent_para_id,
                                                                wm_Range parent_para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_move_para_to_parent(this, para_id, para_range, parent_para_id,
                                                              parent_para_range);
}

bool wm_MindMapViewController::mindmap_view_move_para_above(const QString &para_id, wm_Range para_range,
                                                            const QString &above_para_id, wm_Range above_para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_move_para_above(this, para_id, para_range, above_para_id, above_para_range);
}

bool wm_MindMapViewController::mindmap_view_move_para_below(const QString &para_id, wm_Range para_range,
                                                            const QString &below_para_id, wm_Range below_para_range)
{
    auto *d = m_delegate.get();
    return d && d->mindmap_viewcontroller_move_para_below(this, para_id, para_range, below_para_id, below_para_range);
}

void wm_MindMapViewController::mindmap_view_undo()
{
    if (auto *d = m_delegate.get())
        d->mindmap_viewcontroller_undo(this);
}

void wm_MindMapViewController::mindmap_view_redo()
{
    if (auto *d = m_delegate.get())
        d->mindmap_viewcontroller_redo(this);
}

// Runs the request at once and compares the document's revision before and after, so an edit made
// only after the request has returned does not count. The storage is tested again afterwards in
// case it went away meanwhile; without one the answer is false.
bool wm_MindMapViewController::sheet_changes(const std::function<void()> &request)
{
    const int before = m_text_storage ? m_text_storage->document()->revision() : 0;
    request();
    return m_text_storage && m_text_storage->document()->revision() != before;
}

bool wm_MindMapViewController::mindmap_view_ai_confirm(const QString &ai_key)
{
    auto *d = m_delegate.get();
    // The delegate's own answer is not used here; the sheet's revision decides. The lambda may
    // capture by reference because it is run before sheet_changes() returns.
    return d && sheet_changes([&] { d->mindmap_viewcontroller_ai_confirm(this, ai_key); });
}

bool wm_MindMapViewController::mindmap_view_ai_discard(const QString &ai_key)
{
    auto *d = m_delegate.get();
    return d && sheet_changes([&] { d->mindmap_viewcontroller_ai_discard(this, ai_key); });
}

// ---------------------------------------------------------------- the window's controls

void wm_MindMapViewController::mindmap_style_selected(qint64 style)
{
    m_view->set_style(int(style));
    // Activation has not changed, but what follows the active window's map also has to learn of
    // its new style.
    if (on_activation_change)
        on_activation_change(this);
}

bool wm_MindMapViewController::mindmap_gen_article()
{
    // The section's leading paragraph where it is now: text typed above it
    // since the window opened has moved it.
    auto *d = m_delegate.get();
    const bool asked =
        d && d->mindmap_viewcontroller_gen_article(this, m_para_id, quint64(m_view->mindmap()->para_loc()));
    // The request's flag is the sheet's newest edit: a step of the window.
    if (asked)
        m_view->register_undo_step(false);
    return asked;
}

// The section is named by its id and present location, the node by its own id and range. Only an
// accepted request becomes an undo step: each step of the map undoes one of the editor's, so a
// step for a refused request would take back some other edit.
bool wm_MindMapViewController::mindmap_ext_node(const QString &para_id, wm_Range para_range)
{
    auto *d = m_delegate.get();
    const bool asked = d && d->mindmap_viewcontroller_ext_node(this, m_para_id, quint64(m_view->mindmap()->para_loc()),
                                                               para_id, para_range);
    if (asked)
        m_view->register_undo_step(false);
    return asked;
}

bool wm_MindMapViewController::mindmap_check_ai_privacy(const QString &ai_type)
{
    auto *d = m_delegate.get();
    // Without a delegate to ask, the answer is no.
    return d && d->mindmap_viewcontroller_check_ai_privacy(ai_type);
}

void wm_MindMapViewController::mindmap_scrollview_zooming(double factor)
{
    // Around the pointer: the point under it stays under it.
    m_view->set_scale_delta(factor, m_view->mapFromGlobal(QCursor::pos()));
}

void wm_MindMapViewController::alert(const QString &text, bool critical)
{
    // open() returns at once, so the box lives on the heap and deletes itself when closed. It
    // blocks this window only, not the others.
    auto *box = new QMessageBox(critical ? QMessageBox::Critical : QMessageBox::Warning, QString(), text,
                                QMessageBox::NoButton, this);
    box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Builds a second, undisplayed map in the window's current style at scale 1, whatever the zoom on
// screen, and turns it into a JPEG. The window's own map, with its folds and selection, is left as
// it is.
void wm_MindMapViewController::mindmap_save()
{
    // A model of its own, every branch open; from where the section is now.
    auto model = std::make_unique<wm_MindMap>(m_text_storage.data(), m_para_id, m_view->mindmap()->para_loc(),
                                              QSet<QString>(), QSet<QString>(), true);
    std::shared_ptr<wm_MindMapView> image_view = wm_MindMapView::for_saving_image(std::move(model), 1.0,
                                                                                  m_view->get_style());
    // Tested before a path is asked for, so the user does not choose a name for an image that
    // cannot be made.
    if (!wm_MindMapImage::fits(image_view->map_size())) {
        alert(wm_localized(QStringLiteral("mindmap_cannot_save")), true);
        return;
    }
    const QString proposed = wm_MindMapImage::proposed_name(image_view->title());
    QString path;
    if (save_path_chooser()) {
        path = save_path_chooser()(this, proposed);
    } else {
        path = wm_panel_save_path(this, proposed);
    }
    // No path means the user cancelled, which ends the save without a message.
    if (path.isEmpty())
        return;
    // Rendered at the pixel density of the screen the window is on, with the footer as the options
    // have it at this moment.
    const QImage image =
        wm_MindMapImage::render(image_view.get(), wm_Options::shared_options()->export_footer(), devicePixelRatioF());
    QString error;
    if (!wm_MindMapImage::save_jpeg(image, path, &error)) {
        alert(wm_localized(QStringLiteral("mindmap_save_failed")).arg(error), false);
        return;
    }
    wm_ExportNotice::reveal(this, path, true);
}
