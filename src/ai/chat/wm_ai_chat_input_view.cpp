/*
 * Runs the assistant's input box: it turns typed text, menu picks and recent-action buttons into
 * aichat_inputview_exec_ai() calls on the delegate. Edits go through the editor's text_changed
 * signal, which refreshes the send button and runs place_controls(); that computes the wanted
 * height and tells the delegate when it changed. Theming has to come before layout, because
 * theme_menu_button() sets the menu button's size and the layout measures from it. The delegate is
 * a plain pointer that is not owned here and may be null.
 */
#include "ai/chat/wm_ai_chat_input_view.h"

#include "ai/wm_ai.h"
#include "ai/chat/wm_ai_chat_tips_view.h"
#include "platform/wm_localized.h"
#include "store/wm_image_utils.h"
#include "store/wm_string_utils.h"
#include "textviews/wm_tiny_editor.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {
// Limits for the editor's height in the large and the compact look. Beyond 300 the box stops
// growing, however long the text is.
constexpr double kLargeMin = 64, kCompactMin = 34, kMaxEditor = 300;
constexpr int kMaxHistory = 6;

} // namespace

wm_AIChatInputView::wm_AIChatInputView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ai_chat_input"));
    m_round_corner_view = new wm_AIRoundedFrame(10, this);
    m_input_view = new wm_TinyEditor(this);
    m_input_view->setFrameShape(QFrame::NoFrame);
    m_input_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input_view->set_placeholder_text(wm_localized(QStringLiteral("chat_ai")));
    // Each edit can change the number of lines, so the layout runs again and the box can grow or
    // shrink while the user types.
    connect(m_input_view, &wm_TinyEditor::text_changed, this, [this] {
        update_send_btn_status();
        place_controls();
    });
    connect(m_input_view, &wm_TinyEditor::text_done, this, &wm_AIChatInputView::send);

    m_menu_btn = new wm_Button(this);
    m_menu_btn->setObjectName(QStringLiteral("chat_menu_button"));
    m_menu_btn->set_corner_radius(6);
    connect(m_menu_btn, &QAbstractButton::clicked, this, &wm_AIChatInputView::show_menu);

    m_send_btn = new wm_Button(this);
    m_send_btn->setObjectName(QStringLiteral("chat_send_button"));
    // The disabled state is shown by the colours chosen in update_send_btn_status(), so the button
    // must not fade as well.
    m_send_btn->set_disabled_alpha(1);
    m_send_btn->set_normal_alpha(1);
    m_send_btn->set_mouseover_alpha(0.8);
    m_send_btn->set_corner_radius(6);
    m_send_btn->resize(30, 30);
    connect(m_send_btn, &QAbstractButton::clicked, this, &wm_AIChatInputView::send);
    theme_changed();
}

void wm_AIChatInputView::set_for_empty_messages(bool on)
{
    if (on == m_for_empty_messages)
        return;
    m_for_empty_messages = on;
    // The two looks differ in colours as well as geometry, and the layout needs the sizes that
    // theming sets, hence this order.
    theme_changed();
    place_controls();
}

void wm_AIChatInputView::end_ignore_adjust_height_callback()
{
    // Begin and end calls nest; place_controls() reports a height only while the count is zero. An
    // end without a begin leaves it at zero instead of going negative.
    if (m_ignore_adjust_height_callback_count > 0)
        --m_ignore_adjust_height_callback_count;
}

QString wm_AIChatInputView::text() const
{
    return m_input_view->text();
}

void wm_AIChatInputView::set_enabled(bool on)
{
    // The read-only flag is where the enabled state lives: get_enabled() reads it back, and
    // update_send_btn_status() below depends on it, so it is set first.
    m_input_view->setReadOnly(!on);
    m_input_view->setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    m_menu_btn->set_enabled(on);
    if (on)
        update_send_btn_status();
    else
        m_send_btn->set_enabled(false);
}

bool wm_AIChatInputView::get_enabled() const
{
    return !m_input_view->isReadOnly();
}

void wm_AIChatInputView::set_focus()
{
    m_input_view->setFocus(Qt::OtherFocusReason);
}

void wm_AIChatInputView::set_text(const QString &text)
{
    // With signals blocked the text_changed handler does not run, so the send button is updated by
    // hand below and the layout is not redone here.
    const QSignalBlocker block(m_input_view);
    m_input_view->set_text(text);
    // An empty range at the end of the text puts the caret after the last character.
    m_input_view->set_selected_range_safely(wm_Range(m_input_view->storage()->length(), 0));
    update_send_btn_status();
}

void wm_AIChatInputView::select_all()
{
    m_input_view->selectAll();
}

// ---------------------------------------------------------------- commands

QVariantMap wm_AIChatInputView::check_ai_command() const
{
    return wm_AI::shared_ai()->check_ai_command(m_input_view->text());
}

void wm_AIChatInputView::send()
{
    // Text of blanks only is ignored, the same test that greys out the send button. Return reaches
    // this method without passing through the button, so the check is needed here too.
    if (m_input_view->text().trimmed().isEmpty())
        return;
    const QVariantMap d = check_ai_command();
    const QString feature = d.value(QStringLiteral("feature_id")).toString();
    // The typed text stays in the editor after the call; nothing here clears it.
    if (!feature.isEmpty() && m_delegate)
        m_delegate->aichat_inputview_exec_ai(feature, d.value(QStringLiteral("input_text")).toString(),
                                             d.value(QStringLiteral("command_text")).toString());
}

void wm_AIChatInputView::update_send_btn_status()
{
    const wm_Colors *colors = wm_Colors::shared_color();
    const bool has_text = !m_input_view->text().trimmed().isEmpty();
    // Clicking needs both text and an enabled box, while the colours below follow the text alone.
    // A disabled box that still holds text therefore keeps the active colours.
    m_send_btn->set_enabled(has_text && get_enabled());
    m_send_btn->set_normal_color(has_text ? colors->chat_send_btn_background()
                                          : colors->chat_send_btn_disabled_background());
    m_send_btn->set_mouseover_color(m_send_btn->normal_color());
    m_send_btn->set_mousedown_color(m_send_btn->normal_color());
    m_send_btn->set_image(wm_ImageUtils::change_image_color(
        wm_Colors::load_image(QStringLiteral("chat_send_enable")),
        has_text ? colors->chat_send_btn_arrow() : colors->chat_send_btn_disabled_arrow()));
}

void wm_AIChatInputView::update_menu(bool full_empty)
{
    wm_AI *ai = wm_AI::shared_ai();
    const QStringList items = ai->get_ai_menuitems_with_full_empty(full_empty, false, false);
    // The old menu lives on until control returns to the event loop, so a handler started from one
    // of its items can rebuild the menu without destroying it underneath itself.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("chat_ai_menu"));
    ai->create_ai_menu_in(m_menu, 0, items, [this](wm_AIMenuItem *item) {
        if (m_delegate)
            m_delegate->aichat_inputview_exec_ai(item->feature_id());
    });
    // Each time it opens, the chat-answered items follow the chat's state.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : m_menu->actions())
            if (auto *item = qobject_cast<wm_AIMenuItem *>(a))
                item->setEnabled(validate_menu_item(item));
    });
    // The recent actions depend only on this flag here, so they are rebuilt when it flips. It
    // starts as false, so a first call with false leaves the row to update_history().
    if (full_empty != m_for_empty_sheet) {
        m_for_empty_sheet = full_empty;
        update_history();
    }
}

bool wm_AIChatInputView::validate_menu_item(const wm_AIMenuItem *item) const
{
    if (!item)
        return true;
    wm_AI *ai = wm_AI::shared_ai();
    const QString feature = item->feature_id();
    const QString target =
        ai->get_result_at_by_ai_type(ai->get_ai_type_by_feature_id(feature), QStringLiteral("chat"));
    // Items answered in the chat, and brainstorming, are blocked while the assistant is still
    // thinking; other items stay available.
    if (target == QLatin1String("chat") || feature == QLatin1String("ai_brainstorm"))
        return !ai->chat_ai_is_thinking();
    return true;
}

void wm_AIChatInputView::show_menu()
{
    if (!m_menu)
        return;
    for (QAction *a : m_menu->actions())
        if (auto *item = qobject_cast<wm_AIMenuItem *>(a))
            item->setEnabled(validate_menu_item(item));
    const QSize size = m_menu->sizeHint();
    const QPoint below = m_menu_btn->mapToGlobal(QPoint(0, m_menu_btn->height() + 6));
    const QPoint above = m_menu_btn->mapToGlobal(QPoint(0, -size.height()));
    QPoint at = above;
    // The compact look always opens the menu upwards. The large one opens it downwards if it fits:
    // with 340 pixels left below the button, a menu of 300 goes below and one of 400 above. If no
    // screen is found, the assumed bottom edge makes it fit exactly.
    if (m_for_empty_messages) {
        const QScreen *screen = QGuiApplication::screenAt(below);
        const int bottom = screen ? screen->availableGeometry().bottom() : below.y() + size.height();
        at = size.height() > bottom - below.y() ? above : below;
    }
    m_menu->popup(at);
}

// ---------------------------------------------------------------- history

void wm_AIChatInputView::clear_history()
{
    for (wm_Button *b : std::as_const(m_history_buttons)) {
        // Deletion is deferred, so the buttons are hidden first to vanish at once. Clearing the
        // list afterwards keeps later loops from touching dead pointers.
        b->hide();
        b->deleteLater();
    }
    m_history_buttons.clear();
}

void wm_AIChatInputView::update_history()
{
    clear_history();
    // For an empty sheet the row just stays cleared.
    if (!m_for_empty_sheet) {
        wm_AI *ai = wm_AI::shared_ai();
        const QColor color = wm_Colors::shared_color()->chat_assistant_menu_text();
        for (const QString &feature : ai->get_history()) {
            if (feature.isEmpty())
                continue;
            const QString command = ai->get_command_by_feature_id(feature);
            if (!command.isEmpty()) {
                auto *b = new wm_Button(this);
                b->set_corner_radius(6);
                b->setObjectName(feature);
                b->setProperty("identifier", feature);
                b->set_normal_title(wm_Button::make_title(command, wm_system_font(13), color));
                b->set_action_delegate(this);
                // Buttons start hidden; place_controls() shows the ones that fit.
                b->hide();
                b->sizeToFit();
                b->resize(b->width() + 12, b->height());
                m_history_buttons.append(b);
            }
            // The limit counts buttons made, so entries skipped for an empty id or a missing
            // command do not use up a place.
            if (m_history_buttons.size() >= kMaxHistory)
                break;
        }
    }
    theme_changed();
    place_controls();
}

void wm_AIChatInputView::btn_click(wm_Button *btn)
{
    // The feature id was stored on the button by update_history(); the command text is not passed
    // on.
    const QString id = btn->property("identifier").toString();
    if (!id.isEmpty() && m_delegate)
        m_delegate->aichat_inputview_exec_ai(id);
}

void wm_AIChatInputView::disable_menu()
{
    // Covers the recent actions too, whereas disable_history() leaves the menu button as it is.
    // Only buttons existing now are affected, so a later update_history() brings in new ones this
    // call has not touched.
    m_menu_btn->set_enabled(false);
    for (wm_Button *b : std::as_const(m_history_buttons))
        b->set_enabled(false);
}

void wm_AIChatInputView::enable_menu()
{
    m_menu_btn->set_enabled(true);
    for (wm_Button *b : std::as_const(m_history_buttons))
        b->set_enabled(true);
}

void wm_AIChatInputView::disable_history()
{
    for (wm_Button *b : std::as_const(m_history_buttons))
        b->set_enabled(false);
}

// ---------------------------------------------------------------- layout and colours

void wm_AIChatInputView::place_controls()
{
    const double W = width(), H = height();
    const double mh = m_menu_btn->height();
    double row_end = 0;
    if (m_for_empty_messages) {
        m_round_corner_view->setGeometry(0, 0, int(W), int(H));
        // The width is applied before should_height() is asked, so that the answer is for the
        // width the text will really have.
        m_input_view->resize(int(W - 10), m_input_view->height());
        const double h = std::round(std::clamp<double>(m_input_view->should_height(), kLargeMin, kMaxEditor));
        m_input_view->setGeometry(5, 6, int(W - 10), int(h));
        // At the minimum, with the 30-pixel menu button, this is 64 + 30 + 20 = 114.
        m_should_height = h + mh + 20;
        m_menu_btn->set_draw_border(false);
        m_menu_btn->move(10, int(H - 10 - mh));
        m_send_btn->setGeometry(int(W - mh - 10), m_menu_btn->y(), int(mh), int(mh));
        row_end = m_send_btn->x() - 10;
    } else {
        m_menu_btn->set_draw_border(true);
        m_menu_btn->move(0, 10);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. A 30-pixel button
        // at 10 ends at 39, so the frame starts at 50 and the smallest wanted height is 50 + 34 +
        // 12 = 96.
        const double y0 = m_menu_btn->geometry().bottom() + 1 + 10;
        m_round_corner_view->setGeometry(0, int(y0), int(W), int(std::max(0.0, H - y0)));
        // The text runs from 5 points inside the frame to 50 short of its
        // right edge, leaving room for the send button.
        m_input_view->resize(int(W - 55), m_input_view->height());
        const double h =
            std::round(std::clamp<double>(m_input_view->should_height(), kCompactMin, kMaxEditor));
        m_input_view->setGeometry(5, int(y0 + 6), int(W - 55), int(h));
        m_should_height = y0 + h + 12;
        m_send_btn->setGeometry(int(W - mh - 8), int(H - mh - 8), int(mh), int(mh));
        row_end = W;
    }
    m_input_view->raise();
    m_send_btn->raise();
    // Reporting only real changes ends the cycle in which the delegate resizes the box and layout
    // runs again. The height is recorded even while callbacks are ignored, so a change made in
    // that time is not reported afterwards.
    if (m_should_height != m_last_height) {
        m_last_height = m_should_height;
        if (m_delegate && m_ignore_adjust_height_callback_count == 0)
            m_delegate->aichat_inputview_should_adjust_height();
    }
    double x = m_menu_btn->geometry().right() + 1 + 10;
    for (wm_Button *b : std::as_const(m_history_buttons)) {
        // A button that does not fit is skipped without advancing x, so a narrower one after it
        // may still get the space. From x = 120 with row_end 300, widths 100, 90 and 60 show the
        // first and third.
        if (x + b->width() > row_end) {
            b->hide();
            continue;
        }
        b->set_draw_border(!m_for_empty_messages);
        b->setGeometry(int(x), m_menu_btn->y(), b->width(), int(mh));
        b->show();
        x += b->width() + 10;
    }
}

void wm_AIChatInputView::theme_menu_button(wm_Button *btn, bool with_image)
{
    const wm_Colors *c = wm_Colors::shared_color();
    const bool large = m_for_empty_messages;
    const QColor text = large ? c->chat_assistant_menu_new_text() : c->chat_assistant_menu_text();
    const QColor hover = large ? c->chat_assistant_menu_new_text() : c->chat_assistant_menu_hover_text();
    // A recent action keeps its own title, read back from the button, so only its colours change;
    // its size is left alone too.
    const QString title = with_image ? QStringLiteral(" %1").arg(wm_localized(QStringLiteral("chat_sheet")))
                                     : btn->normal_title().string();
    btn->set_normal_title(wm_Button::make_title(title, wm_system_font(13), text));
    btn->set_mouseover_title(wm_Button::make_title(title, wm_system_font(13), hover));
    btn->set_normal_color(large ? c->chat_assistant_menu_new_background() : c->chat_assistant_menu_background());
    btn->set_mouseover_color(large ? c->chat_assistant_menu_new_hover_background()
                                   : c->chat_assistant_menu_hover_background());
    btn->set_mousedown_color(large ? c->chat_assistant_menu_new_mousedown_background()
                                   : c->chat_assistant_menu_mousedown_background());
    btn->set_border_color(c->chat_assistant_menu_border());
    if (with_image) {
        btn->set_image(wm_ImageUtils::change_image_color(c->chat_ai(), text));
        btn->sizeToFit();
        btn->resize(btn->width() + 20, 30);
    }
}

void wm_AIChatInputView::theme_changed()
{
    const wm_Colors *c = wm_Colors::shared_color();
    // The cast holds because the constructor creates this view as a wm_AIRoundedFrame; the header
    // knows it only as a QWidget.
    static_cast<wm_AIRoundedFrame *>(m_round_corner_view)->set_colors(c->chat_input_background(),
                                                                     c->chat_input_border());
    QPalette pal = m_input_view->palette();
    pal.setColor(QPalette::Base, c->chat_input_background());
    m_input_view->setPalette(pal);
    m_input_view->set_placeholder_color(c->chat_input_placeholder());
    m_input_view->theme_changed();
    theme_menu_button(m_menu_btn, true);
    for (wm_Button *b : std::as_const(m_history_buttons))
        theme_menu_button(b, false);
    // The send button's colours and tinted arrow depend on theme and text together, so they are
    // worked out again here.
    update_send_btn_status();
}
