/*
 * Shows a conversation as a stack of rows and gives each message a floating menu. The list builds
 * one widget per message or tip, and its place_controls() asks each row for its height at the
 * given width and sets the rows under one another. Adding or removing rows moves nothing by
 * itself, so the owner calls place_controls() afterwards and then reads should_height(). Pointer
 * moves, leaves and selection changes in a row end in check_menu_showing(), which decides whether
 * and where the menu shows. Menu actions go through the row's delegate to the list, which fills
 * the clipboard or passes the request on.
 */
#include "ai/chat/wm_ai_messages_view.h"

#include "ai/chat/wm_ai_chat_tips_view.h"
#include "ai/wm_ai_message.h"
#include "ai/chat/wm_ai_message_text_view.h"
#include "platform/wm_localized.h"
#include "store/wm_image_utils.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {
constexpr double kMenuHeight = 30;
// Room kept under the text: without a selection the menu hangs half its height, 15 of 30 points,
// below the text view, and 25 covers that.
constexpr double kBelowText = 25;
constexpr double kInset = 5;

} // namespace

// ---------------------------------------------------------------- message view

wm_AIMessageView::wm_AIMessageView(const QString &text, const QString &role, bool is_command, bool musing,
                                   QWidget *parent)
    : QWidget(parent), m_msg(text), m_role(role), m_is_command(is_command), m_is_musing(musing)
{
    setObjectName(QStringLiteral("ai_message"));
    setMouseTracking(true);
    m_text_view = new wm_AIMessageTextView(this);
    m_text_view->set_text(text, role, is_command);
    m_text_view->viewport()->setMouseTracking(true);
    m_text_view->viewport()->installEventFilter(this);
    connect(m_text_view, &QTextEdit::selectionChanged, this, [this] {
        m_text_view->viewport()->update();
        // A selection can change under a resting pointer, so the pointer's place is asked for here
        // instead of waiting for its next move.
        check_menu_showing(mapFromGlobal(QCursor::pos()));
    });
    create_menu();
}

void wm_AIMessageView::create_menu()
{
    const wm_Colors *colors = wm_Colors::shared_color();
    auto *frame = new wm_AIRoundedFrame(6, this);
    frame->setObjectName(QStringLiteral("ai_message_menu"));
    frame->set_colors(colors->chat_float_menu_background(), colors->chat_float_menu_border());
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setColor(colors->chat_float_menu_shadow());
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(3);
    frame->setGraphicsEffect(shadow);
    m_menu_view = frame;
    m_menu_view->hide();
    struct MenuButton
    {
        QImage image;
        const char *key;
        bool present;
    };
    const MenuButton buttons[] = {{colors->chat_copy(), "copy", true},
                          {colors->chat_paste(), "chat_paste", m_role == QLatin1String("assistant") && !m_is_musing}};
    double x = 3;
    for (const MenuButton &s : buttons) {
        if (!s.present)
            continue;
        auto *btn = new wm_Button(m_menu_view);
        // This object name is what btn_click() tells the buttons apart by.
        btn->setObjectName(QString::fromLatin1(s.key));
        btn->set_normal_color(Qt::transparent);
        btn->set_normal_alpha(1);
        btn->set_mouseover_color(colors->chat_assistant_menu_hover_background());
        btn->set_mouseover_alpha(1);
        btn->set_mousedown_color(colors->chat_assistant_menu_mousedown_background());
        btn->set_mousedown_alpha(1);
        btn->set_corner_radius(5);
        btn->set_image(wm_ImageUtils::change_image_color(s.image, colors->chat_float_menu_icon()));
        btn->set_normal_title(wm_Button::make_title(
            QStringLiteral(" %1").arg(wm_localized(QString::fromLatin1(s.key))), wm_system_font(12),
            colors->chat_float_menu_text()));
        btn->set_action_delegate(this);
        btn->sizeToFit();
        const QSize fit = btn->size();
        // Six points wider and eight taller than fitted, centred in the menu's height, with gaps
        // of 3. Fitted widths of 50 and 60 put the buttons at x 3 and 62 and make the menu 131
        // wide.
        btn->setGeometry(int(x), int((kMenuHeight - fit.height() - 8) / 2), fit.width() + 6, fit.height() + 8);
        x += fit.width() + 6 + 3;
        m_menu_buttons.append(btn);
    }
    m_menu_view->setGeometry(0, 0, int(x), int(kMenuHeight));
}

// Must run before should_height() is read. The text view gets the frame and the row adds the room
// below it, so text 40 high gives a frame of 55 and a row of 80.
void wm_AIMessageView::place_controls(double W)
{
    QTextDocument *doc = m_text_view->document();
    wm_LayoutManager *layout = m_text_view->text_storage()->layout_manager();
    auto lay_out_at = [&](double width) {
        doc->setTextWidth(width);
        layout->invalidate_all();
        return m_text_view->used_text_size();
    };
    QRectF frame;
    // Only a question can be a bubble: measured unwrapped first, it keeps
    // the width of its text when that is short enough.
    const QSizeF natural = m_role == QLatin1String("user") ? lay_out_at(std::numeric_limits<float>::max()) : QSizeF();
    // A bubble is 20 points wider than its text. In a row 400 wide, text 100 wide gives a bubble
    // of 120 at x 280; text of 380 or more no longer fits and takes the full width.
    if (m_role == QLatin1String("user") && W - 20 > natural.width()) {
        const double bw = std::ceil(natural.width()) + 20;
        frame = QRectF(W - bw, 0, bw, std::ceil(lay_out_at(bw).height()) + 15);
    } else {
        frame = QRectF(0, 0, W, std::ceil(lay_out_at(W).height()) + 15);
    }
    // A new size runs the decoration pass from the text view's resize.
    if (m_text_view->geometry() == frame.toRect())
        m_text_view->refresh_editor();
    else
        m_text_view->setGeometry(frame.toRect());
    m_should_height = frame.height() + kBelowText;
}

void wm_AIMessageView::theme_changed()
{
    m_text_view->set_text(m_msg, m_role, m_is_command);
}

QRect wm_AIMessageView::visible_rect() const
{
    // The part of the view its scroll area shows (all of it without one).
    QRect r = rect();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            // The viewport's rectangle in this view's coordinates: for a row whose top is scrolled
            // 100 points above a viewport 200 high, it covers y 100 to 299.
            const QRect shown(mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
            return r.intersected(shown);
        }
    }
    return r;
}

QPoint wm_AIMessageView::select_text_point() const
{
    const QTextCursor c = m_text_view->textCursor();
    if (!c.hasSelection())
        return {0, 0};
    QTextCursor end(m_text_view->document());
    end.setPosition(c.selectionEnd());
    const QRect cr = m_text_view->cursorRect(end);
    const int mw = m_menu_view->width(), mh = m_menu_view->height();
    int x = m_text_view->x() + cr.right();
    if (x + mw > m_text_view->geometry().right())
        x = m_text_view->geometry().right() - mw;
    // With a menu 30 high its top lands 25 points below the caret's bottom; past the visible
    // bottom it moves up to end there. A caret bottom at 100 gives 125, but 80 when the visible
    // part ends at 110.
    int y = m_text_view->y() + cr.bottom() - 5 + mh;
    const int vb = visible_rect().bottom();
    if (y > vb)
        y = vb - mh;
    return {x, y};
}

void wm_AIMessageView::check_menu_showing(const QPoint &m)
{
    // The menu's own area counts as well, so that the pointer can cross from the text to the part
    // hanging below it without the menu vanishing.
    if (!m_menu_view->geometry().contains(m) && !m_text_view->geometry().contains(m)) {
        m_menu_view->hide();
        return;
    }
    QPoint origin;
    if (m_text_view->textCursor().hasSelection()) {
        origin = select_text_point();
    } else {
        const QRect tv = m_text_view->geometry();
        // Right edges line up and the menu straddles the text's lower edge: text 300 high at y 0
        // puts it at 284. When the visible part ends at 200 it sits at 170 instead, so that a long
        // answer has its menu in view.
        origin = QPoint(tv.x() + tv.width() - m_menu_view->width(), tv.bottom() - m_menu_view->height() / 2);
        const int vb = visible_rect().bottom();
        if (tv.height() + 15 > vb)
            origin.setY(vb - m_menu_view->height());
    }
    m_menu_view->move(origin);
    m_menu_view->show();
    m_menu_view->raise();
    if (m_menu_view->geometry().contains(m))
        setCursor(Qt::ArrowCursor);
    else
        unsetCursor();
}

// Returns the base class's result, so the events watched here still reach the text view. Leaving
// the text is checked like a move, since the pointer may have gone onto the menu, which then must
// stay.
bool wm_AIMessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text_view->viewport()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
            check_menu_showing(mapFromGlobal(QCursor::pos()));
        else if (event->type() == QEvent::Leave)
            check_menu_showing(mapFromGlobal(QCursor::pos()));
    }
    return QWidget::eventFilter(watched, event);
}

void wm_AIMessageView::mouseMoveEvent(QMouseEvent *event)
{
    check_menu_showing(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void wm_AIMessageView::leaveEvent(QEvent *event)
{
    check_menu_showing(mapFromGlobal(QCursor::pos()));
    QWidget::leaveEvent(event);
}

void wm_AIMessageView::btn_click(wm_Button *btn)
{
    if (btn->objectName() == QLatin1String("copy"))
        menu_copy();
    else
        menu_paste();
}

void wm_AIMessageView::menu_copy()
{
    bool html = false;
    const QString text = m_text_view->get_text(&html);
    if (m_delegate)
        m_delegate->ai_message_view_copied(text, html);
}

void wm_AIMessageView::menu_paste()
{
    bool html = false;
    const QString text = m_text_view->get_text(&html);
    if (m_delegate)
        m_delegate->ai_message_view_insert_to_sheet(text, html);
}

void wm_AIMessageView::menu_clear()
{
    if (m_delegate)
        m_delegate->ai_message_view_clear_chat();
}

QMenu *wm_AIMessageView::context_menu_at(const QPoint &p)
{
    if (m_text_view->geometry().contains(p))
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ai_message_context_menu"));
    menu->addAction(wm_localized(QStringLiteral("clear_chat")), this, &wm_AIMessageView::menu_clear);
    return menu;
}

void wm_AIMessageView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = context_menu_at(event->pos())) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    // Accepted even without a menu, so that the event does not go on to the chat pane, which has a
    // menu of its own.
    event->accept();
}

// ---------------------------------------------------------------- the list

wm_AIMessagesView::wm_AIMessagesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ai_messages"));
}

void wm_AIMessagesView::set_messages(const QList<wm_AIMessage> &messages, bool is_muse)
{
    clear();
    for (const wm_AIMessage &m : messages) {
        if (m.role() == QLatin1String("tip"))
            add_tip(m.chat_content());
        else
            add_message(m.chat_content(), m.role(), m.is_command(), is_muse);
    }
}

void wm_AIMessagesView::add_message(const QString &text, const QString &role, bool is_command, bool is_muse)
{
    auto *v = new wm_AIMessageView(text, role, is_command, is_muse, this);
    v->set_action_delegate(this);
    v->show();
    m_msgviews.append(v);
}

void wm_AIMessagesView::add_tip(const QString &text)
{
    auto *v = new wm_AIChatTipsView(text, this);
    v->show();
    m_msgviews.append(v);
}

void wm_AIMessagesView::clear()
{
    for (QWidget *v : std::as_const(m_msgviews)) {
        // Rows vanish at once but are deleted later, since a row's own Clear Chat action may be
        // what led here and its handler still has to return.
        v->hide();
        v->deleteLater();
    }
    m_msgviews.clear();
}

void wm_AIMessagesView::start_thinking()
{
    // A second call keeps the running line; a new one stays hidden until place_controls() gives it
    // a place.
    if (m_thinking_view)
        return;
    m_thinking_view = new wm_AIChatThinkingView(this);
    m_thinking_view->hide();
}

void wm_AIMessagesView::stop_thinking()
{
    if (!m_thinking_view)
        return;
    // The line and its timer go now, not at the next event loop turn.
    delete m_thinking_view.data();
    m_thinking_view = nullptr;
}

void wm_AIMessagesView::place_controls(double W)
{
    double H = 0;
    for (QWidget *v : std::as_const(m_msgviews)) {
        double h = 0;
        if (auto *m = qobject_cast<wm_AIMessageView *>(v)) {
            m->place_controls(W - 10);
            h = m->should_height();
        } else if (auto *t = qobject_cast<wm_AIChatTipsView *>(v)) {
            t->place_controls(W - 10);
            h = t->should_height();
        }
        v->setGeometry(QRectF(5, H, W - 10, h).toRect());
        // Adds the rounded height the row really has, so that rows meet without gaps or overlaps.
        H += v->height();
    }
    if (m_thinking_view) {
        m_thinking_view->place_controls(W - 20);
        m_thinking_view->setGeometry(QRectF(10, H, W - 20, m_thinking_view->should_height()).toRect());
        m_thinking_view->show();
        H += m_thinking_view->height() + 5;
    }
    m_should_height = H;
}

void wm_AIMessagesView::theme_changed()
{
    for (QWidget *v : std::as_const(m_msgviews)) {
        if (auto *m = qobject_cast<wm_AIMessageView *>(v))
            m->theme_changed();
        else if (auto *t = qobject_cast<wm_AIChatTipsView *>(v))
            t->theme_changed();
    }
    if (m_thinking_view)
        m_thinking_view->theme_changed();
}

void wm_AIMessagesView::ai_message_view_copied(const QString &text, bool html)
{
    // The Markdown as plain text; a table's HTML also as plain text, so
    // that a program that takes no HTML still gets the answer.
    auto *mime = new QMimeData;
    if (html) {
        mime->setHtml(text);
        mime->setText(QTextDocumentFragment::fromHtml(text).toPlainText());
    } else {
        mime->setText(text);
    }
    QApplication::clipboard()->setMimeData(mime);
}

void wm_AIMessagesView::ai_message_view_insert_to_sheet(const QString &text, bool html)
{
    if (m_delegate && !text.isEmpty())
        m_delegate->ai_messages_view_insert_to_sheet(text, html);
}

void wm_AIMessagesView::ai_message_view_clear_chat()
{
    if (m_delegate)
        m_delegate->ai_messages_view_clear_chat();
}
