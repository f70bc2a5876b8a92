/*
 * Edits one footnote's text in a child editor and hands the result to a delegate. The editor comes
 * from a factory when one is set, otherwise it is a plain-text wm_TextView. An editor that also
 * implements wm_FootnoteTextEditor exchanges markdown and reports its own finish and its changes,
 * which refit the height; with any other editor, text passes as plain text and the height stays as
 * it is. Escape, or Enter with a modifier, finishes the edit through the event filter in both
 * cases.
 */
#include "editor/wm_edit_footnote_view.h"

#include "editor/wm_edit_link_view.h"
#include "format/wm_text_view.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {
wm_EditFootnoteView::EditorFactory &editor_factory()
{
    // Built on first use, so a factory can be set even during static initialization. It is read
    // only in the constructor: views that already exist keep their editor.
    static wm_EditFootnoteView::EditorFactory factory;
    return factory;
}
} // namespace

void wm_EditFootnoteView::set_editor_factory(EditorFactory factory)
{
    editor_factory() = std::move(factory);
}

wm_EditFootnoteView::wm_EditFootnoteView(QWidget *parent) : QWidget(parent)
{
    if (editor_factory()) {
        m_editor = editor_factory()(this);
        if (auto *footnote = dynamic_cast<wm_FootnoteTextEditor *>(m_editor)) {
            footnote->footnote_done = [this] { text_done(); };
            footnote->footnote_changed = [this] { fit_to_text(); };
        }
        m_editor->installEventFilter(this);
        resize(kWidth, kHeight);
        // Called directly because Qt holds back the resize event of a hidden widget until it is
        // shown.
        place_controls();
        return;
    }
    auto *colors = wm_Colors::shared_color();
    m_editor = new wm_TextView(this);
    m_editor->setAcceptRichText(false);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_editor->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, colors->editor_text());
    m_editor->setPalette(pal);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->installEventFilter(this);
    resize(kWidth, kHeight);
    place_controls();
}

void wm_EditFootnoteView::place_controls()
{
    m_editor->setGeometry(kMargin, kMargin, std::max(0, width() - 2 * kMargin), std::max(0, height() - 2 * kMargin));
}

void wm_EditFootnoteView::fit_to_text()
{
    auto *footnote = dynamic_cast<wm_FootnoteTextEditor *>(m_editor);
    const int needed = footnote ? footnote->footnote_should_height() : -1;
    // Negative means there is no height to fit, as for an editor without the footnote interface.
    if (needed < 0)
        return;
    const int h = std::min(kHeight, needed + 2 * kMargin);
    if (h == height())
        return;
    // The window is the view's frame when the view is all it holds.
    QWidget *frame = parentWidget();
    // Must run before the view's own resize: the frame follows only while its height still equals
    // the view's old one.
    if (frame && frame->isWindow() && frame->height() == height())
        frame->resize(frame->width(), h);
    resize(width(), h);
}

void wm_EditFootnoteView::set_text(const QString &text)
{
    if (auto *footnote = dynamic_cast<wm_FootnoteTextEditor *>(m_editor)) {
        footnote->set_footnote_markdown(text);
        fit_to_text();
        return;
    }
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
}

QString wm_EditFootnoteView::get_text() const
{
    if (auto *footnote = dynamic_cast<const wm_FootnoteTextEditor *>(m_editor))
        return footnote->footnote_markdown();
    return m_editor->toPlainText();
}

void wm_EditFootnoteView::focus_edit()
{
    focus_and_scroll_edit();
    // The window may take the keyboard only once it is shown.
    QTimer::singleShot(0, this, &wm_EditFootnoteView::focus_and_scroll_edit);
}

void wm_EditFootnoteView::focus_and_scroll_edit()
{
    if (!m_editor->window()->isVisible())
        return;
    m_editor->window()->activateWindow();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->ensureCursorVisible();
}

void wm_EditFootnoteView::text_done()
{
    // Without a delegate the edit is dropped. The view neither hides nor closes itself here.
    if (auto *d = m_delegate.get())
        d->edit_footnote_view(this, get_text());
}

bool wm_EditFootnoteView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift is not among these, so Enter and Shift+Enter still reach the editor, while
        // Ctrl+Enter finishes and is consumed.
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_Escape || (enter && command)) {
            text_done();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void wm_EditFootnoteView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

void wm_EditFootnoteView::paintEvent(QPaintEvent *)
{
    wm_EditLinkView::paint_face(this);
    // A window of its own has no popover frame: a faint edge instead.
    QPainter p(this);
    p.setPen(QPen(QColor(128, 128, 128, 90), 1));
    // Half a pixel in, the one-pixel pen stays inside the widget: at width 200 its centre runs
    // from 0.5 to 199.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
