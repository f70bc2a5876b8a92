/*
 * Shows the prompt field with a type selector beside it and turns the typed prompt into a call on
 * the delegate. A text change is first measured by calc_input_editor_height, then place_controls
 * lays out the row and reports a new height to the delegate. text_action closes on an empty prompt
 * and otherwise commits it as brainstorm or chat, or runs a quick command. m_for_continue, set by
 * set_ai_type, changes the selector's items, the placeholder, the margins and the choice of
 * action.
 */
#include "ai/wm_ai_view.h"

#include "platform/wm_localized.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const double k_font_size = 15;
const double k_max_input_height = 300;

QString chat_type()
{
    return QStringLiteral("chat");
}

QString brainstorm_type()
{
    return QStringLiteral("brainstorm");
}

} // namespace

QString wm_AIView::quick_command(const QString &prompt)
{
    // The keys are lower case and must match the whole prompt: "Insert Image" gives insert_image,
    // while "insert image please" gives a null string and is sent as chat.
    static const QHash<QString, QString> cmds = [] {
        QHash<QString, QString> t;
        for (const char *k : {"图片", "image", "插入图片", "insert image"})
            t.insert(QString::fromUtf8(k), QStringLiteral("insert_image"));
        for (const char *k : {"链接", "link", "插入链接", "insert link"})
            t.insert(QString::fromUtf8(k), QStringLiteral("insert_link"));
        for (const char *k : {"日期", "date", "插入日期", "insert date"})
            t.insert(QString::fromUtf8(k), QStringLiteral("insert_date"));
        return t;
    }();
    return cmds.value(prompt.toLower());
}

wm_AIView::wm_AIView(const QRect &frame, QWidget *parent) : wm_BaseView(parent)
{
    setObjectName(QStringLiteral("ai_view"));
    // The real size comes from place_controls.
    setGeometry(frame.x(), frame.y(), 0, 220);
    // The order matters: text_action and set_ai_type take index 1 to be brainstorm.
    m_standard_types = {wm_localized(QStringLiteral("ask_ai")), wm_localized(QStringLiteral("ai_brainstorm"))};

    m_ai_type = new wm_Selector(this);
    m_ai_type->setObjectName(QStringLiteral("ai_type_selector"));
    m_ai_type->set_action_delegate(this);
    m_ai_type->set_items(m_standard_types, 0);

    m_input_editor = new wm_AIViewInputEditor(this);
    m_input_editor->set_action([this] { text_action(); });
    m_input_editor->set_action_delegate(this);
    set_input_text(QString());

    calc_input_editor_height();
    place_controls();
    theme_changed();
    // The window is shown and activated after it is built; focus then.
    QTimer::singleShot(300, this, [this] { focus_editor(); });
}

void wm_AIView::set_ai_type(const QString &ai_type, double width, bool for_continue)
{
    // Set before the calls below, as update_placeholder and place_controls both read it.
    m_for_continue = for_continue;
    update_placeholder();
    if (for_continue)
        m_ai_type->set_items({wm_localized(QStringLiteral("ai_more"))}, 0);
    else
        m_ai_type->set_items(m_standard_types, 0);
    m_width = width;
    // The continue mode has a single item, so its index must be 0 whatever ai_type says.
    m_ai_type->update_sel_item(!for_continue && ai_type == brainstorm_type() ? 1 : 0);
    place_controls();
}

void wm_AIView::set_input_text(const QString &text)
{
    m_input_editor->set_text(text);
    // Only measures; the caller runs place_controls to apply the new height.
    calc_input_editor_height();
}

void wm_AIView::focus_editor()
{
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
    }
    m_input_editor->setFocus(Qt::OtherFocusReason);
}

void wm_AIView::calc_input_editor_height()
{
    const QFont font = wm_system_font(k_font_size);
    const QFontMetricsF fm(font);
    // The sample holds a Chinese character, a descender and capitals, so the height suits mixed
    // text.
    const double line_height = fm.boundingRect(QString::fromUtf8("我gH")).height();
    // The lower bound keeps the line width positive while the field has no width yet.
    const double width = std::max(1.0, (m_input_editor ? m_input_editor->width() : 0) - 2.0);
    int lines = 0;
    QTextLayout layout(m_input_editor ? m_input_editor->get_text() : QString(), font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // Empty, the caret stands on a line of the editor's font.
    const bool empty = !m_input_editor || m_input_editor->get_text().isEmpty();
    // Three lines at a height of 20.3 give 3 * 21 = 63; twenty would give 420 and are held at 300.
    m_input_editor_should_height =
        empty ? std::ceil(wm_AIViewInputEditor::empty_line_height())
              : std::min(std::max(lines, 1) * std::ceil(line_height), k_max_input_height);
}

void wm_AIView::place_controls()
{
    // Uses the height of the previous pass; the end of the method corrects it when H differs.
    setGeometry(x(), y(), int(m_width + 4), int(m_should_height));
    const QSize sel = m_ai_type->get_auto_size();
    const double min_h = m_for_continue ? 57 : 54;
    // The taller of field and selector plus 15, but no less than min_h: heights of 22 and 24 give
    // 39, raised to 54, while a field of 63 gives 78.
    const double H = std::max(std::max(m_input_editor_should_height, double(sel.height())) + 15, min_h);
    const double sel_x = m_for_continue ? 38 : 42;
    m_ai_type->setGeometry(int(sel_x), int(wm_round((H - sel.height()) / 2)), sel.width(), sel.height());
    m_ai_type->place_controls();
    const double field_x = sel_x + sel.width() + 5;
    const double field_w = m_width - field_x - (m_for_continue ? 90 : 86);
    const int old_field_w = m_input_editor->width();
    m_input_editor->setGeometry(int(field_x), int(wm_round((H - m_input_editor_should_height) / 2)),
                                std::max(0, int(field_w)), int(m_input_editor_should_height));
    if (m_input_editor->width() != old_field_w) {
        // A new width wraps the prompt differently: measure again.
        const double before = m_input_editor_should_height;
        calc_input_editor_height();
        if (before != m_input_editor_should_height) {
            // The field's width does not depend on its height, so the second pass finds the width
            // unchanged and the recursion ends there.
            place_controls();
            return;
        }
    }
    if (H != m_should_height) {
        // Stored before the delegate is told: if the delegate causes another layout, the heights
        // agree and it is not called again.
        m_should_height = H;
        resize(int(m_width + 4), int(H));
        if (auto *d = m_delegate.get())
            d->ai_view_should_update_size();
    }
    update();
}

void wm_AIView::paintEvent(QPaintEvent *)
{
    wm_Colors *colors = wm_Colors::shared_color();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), colors->ai_background());
    QPainterPath path;
    // The pen is 2 wide and centred on the path, so the inset of 2 keeps the border inside the
    // widget.
    path.addRoundedRect(QRectF(2, 2, width() - 4, height() - 4), 6, 6);
    QPen pen(colors->ai_border(), 2);
    pen.setDashPattern({2, 2}); // 4 on, 4 off at a line width of 2
    p.setPen(pen);
    p.setBrush(colors->ai_background());
    p.drawPath(path);
}

void wm_AIView::theme_changed()
{
    m_ai_type->theme_changed();
    m_input_editor->theme_changed();
    // The placeholder is given its colour along with its text, so a new theme has to set it again.
    update_placeholder();
    update();
}

void wm_AIView::update_placeholder()
{
    m_input_editor->set_placeholder(
        wm_localized(m_for_continue ? QStringLiteral("ai_continue") : QStringLiteral("ai_askai")),
        wm_Colors::shared_color()->editor_placeholder_text());
}

void wm_AIView::text_action()
{
    // The prompt is what the user typed, as typed: the field holds plain
    // text, and reading it as Markdown would drop or change characters
    // ("*", "#", "\") of the user's question.
    // Blanks around it are no part of the question.
    const QString prompt = m_input_editor->get_text().trimmed();
    wm_AIViewDelegate *d = m_delegate.get();
    if (prompt.isEmpty()) {
        if (d)
            d->ai_view_should_close();
        return;
    }
    // Locked before the delegate gets the prompt, so the text cannot be edited while it is acted
    // on.
    m_input_editor->disable_edit();
    if (!d)
        return;
    // Brainstorm skips the quick commands: "image" is then a topic to send, not an order to insert
    // one.
    if (!m_for_continue && m_ai_type->cur_item() == 1) {
        d->ai_view_commit(prompt, brainstorm_type());
        return;
    }
    const QString cmd = quick_command(prompt);
    if (!cmd.isEmpty())
        d->ai_view_exec(cmd);
    else
        d->ai_view_commit(prompt, chat_type());
}

void wm_AIView::aiview_input_editor_text_changed(wm_AIViewInputEditor *editor)
{
    if (editor != m_input_editor)
        return;
    calc_input_editor_height();
    // Follows the measuring, since the layout uses the height just computed.
    place_controls();
}

void wm_AIView::aiview_input_editor_cancel(wm_AIViewInputEditor *editor)
{
    if (editor != m_input_editor)
        return;
    if (auto *d = m_delegate.get())
        d->ai_view_should_close();
}

void wm_AIView::aiview_input_editor_pressed_tab(wm_AIViewInputEditor *editor)
{
    if (editor == m_input_editor)
        m_ai_type->toggle_next();
}

void wm_AIView::selector(wm_Selector *selector, qint64)
{
    if (selector != m_ai_type)
        return;
    // Changing the type discards the typed prompt. The layout runs afterwards because the field
    // starts where the selector ends, and the selector's width may have changed.
    set_input_text(QString());
    place_controls();
}
