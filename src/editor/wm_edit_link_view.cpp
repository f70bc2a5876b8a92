/*
 * Lays out three labelled fields for a link's parts and hands their contents to a delegate. The
 * static opener fills a new view, puts it in a popover that deletes itself on closing, shows that
 * and then asks for the keyboard. Return in a field runs done(), which reads the fields through
 * the getters, so the delegate receives text without line breaks. Rows are placed again at each
 * resize.
 */
#include "editor/wm_edit_link_view.h"

#include "platform/wm_localized.h"
#include "ui/controls/wm_popover.h"
#include "ui/themes/wm_colors.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kFieldHeight = 25;
constexpr int kGap = 10;

QFont small_system_font()
{
    QFont f;
    f.setPixelSize(12);
    return f;
}

} // namespace

wm_EditLinkView::wm_EditLinkView(QWidget *parent) : QWidget(parent)
{
    auto *colors = wm_Colors::shared_color();
    auto make_label = [&](const char *key) {
        auto *label = new wm_Label(this);
        label->setFont(small_system_font());
        label->setTextColor(colors->group_button_text());
        label->setString(wm_localized(QString::fromLatin1(key)));
        label->sizeToFit();
        return label;
    };
    auto make_field = [&] {
        auto *field = new QLineEdit(this);
        field->setFont(small_system_font());
        field->setTextMargins(5, 0, 5, 0);
        // All three fields lead to the same slot, so Return passes on the whole link whichever
        // field holds the caret.
        connect(field, &QLineEdit::returnPressed, this, &wm_EditLinkView::done);
        return field;
    };
    m_text_label = make_label("url_text");
    m_text_field = make_field();
    m_url_label = make_label("url_title");
    m_url_field = make_field();
    m_title_label = make_label("link_title");
    m_title_field = make_field();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors->editor_background());
    setPalette(pal);
    setAutoFillBackground(false);
    resize(kWidth, kHeight);
    // Qt holds back the resize event of a widget not shown yet, so the rows are placed here rather
    // than left to resizeEvent().
    place_controls();
}

void wm_EditLinkView::place_controls()
{
    const int W = width();
    // The widest label sets the column for all rows. With L = 60 and a width of 400, labels end at
    // x = 80 and fields run from 85 to 370; the rows start at y = 20, 55 and 90. In a view
    // narrower than L + 55 the field width stops at 0 instead of going negative.
    const int L = std::max({m_text_label->width(), m_url_label->width(), m_title_label->width()});
    int y = 20;
    for (auto [label, field] : {std::pair{m_text_label, m_text_field}, std::pair{m_url_label, m_url_field},
                                std::pair{m_title_label, m_title_field}}) {
        field->setGeometry(25 + L, y, std::max(0, W - 55 - L), kFieldHeight);
        label->move(20 + L - label->width(), y + (kFieldHeight - label->height()) / 2);
        y += kFieldHeight + kGap;
    }
}

void wm_EditLinkView::set_text(const QString &text, const QString &url, const QString &title)
{
    m_text_field->setText(text);
    m_url_field->setText(url);
    m_title_field->setText(title);
}

namespace {

// A field is one line, and shows each line break pasted into it as a
// blank; the link takes it as shown. Kept, the breaks split the link's text
// in the sheet: its chip showed the first line alone, sized for all of it.
QString as_shown(QString field_text)
{
    // Each break is replaced one for one, so the length stays the same and a "\r\n" pair becomes
    // two blanks.
    for (const QChar line_break : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        field_text.replace(line_break, QLatin1Char(' '));
    return field_text;
}

} // namespace

QString wm_EditLinkView::get_text() const { return as_shown(m_text_field->text()); }
QString wm_EditLinkView::get_url() const { return as_shown(m_url_field->text()); }
QString wm_EditLinkView::get_title() const { return as_shown(m_title_field->text()); }

void wm_EditLinkView::focus_edit()
{
    m_text_field->setFocus(Qt::OtherFocusReason);
}

void wm_EditLinkView::done()
{
    // With no delegate to be had, Return does nothing and the typed text stays in the fields.
    if (auto *d = m_delegate.get())
        d->edit_link_view(this, get_text(), get_url(), get_title());
}

void wm_EditLinkView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

// Paints directly on the given widget, so call it only from that widget's own paintEvent().
void wm_EditLinkView::paint_face(QWidget *view)
{
    // The popover's whole face takes the editor's background, a little
    // lighter in a light theme.
    QPainter p(view);
    auto *colors = wm_Colors::shared_color();
    p.setOpacity(colors->is_dark_theme() ? 1.0 : 0.8);
    p.fillRect(view->rect(), colors->editor_background());
}

void wm_EditLinkView::paintEvent(QPaintEvent *)
{
    paint_face(this);
}

wm_Popover *wm_EditLinkView::open_popover(QWidget *view, const QRect &anchor, wm_Range range, const QString &text,
                                          const QString &url, const QString &title, wm_EditLinkViewDelegate *delegate,
                                          wm_PopoverDelegate *closer)
{
    auto *link_view = new wm_EditLinkView;
    link_view->set_action_delegate(delegate);
    link_view->set_link_range(range);
    link_view->set_text(text, url, title);
    auto *popover = new wm_Popover(view);
    // The popover is deleted once it closes: a caller keeping the returned pointer must not use it
    // after that.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->set_content_view(link_view);
    popover->set_content_size(QSize(kWidth, kHeight));
    popover->set_action_delegate(closer);
    wm_Colors::shared_color()->set_appearance_for_popover(popover);
    popover->show_relative_to(anchor, view);
    // Comes after showing, as Qt gives the keyboard only to a visible widget.
    link_view->focus_edit();
    return popover;
}
