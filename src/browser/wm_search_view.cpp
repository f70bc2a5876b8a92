/*
 * Turns typing in a line edit into keyword reports to a delegate. The field's signals and its
 * Escape callback both land in the surrounding box, which passes them on to its own delegate. A
 * text change only arms a delayed report, while Return goes straight to search_text; both paths
 * end there, where the field's current text is read. The m_resetting flag keeps a clear made by
 * code out of this path.
 */
#include "browser/wm_search_view.h"

#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>

// ---------------------------------------------------------------- field

wm_SearchField::wm_SearchField(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("search_field"));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(wm_system_font(13.5));
    setClearButtonEnabled(true);
    setPlaceholderText(wm_localized(QStringLiteral("search")));
}

void wm_SearchField::cancelOperation()
{
    if (auto *d = m_delegate.get())
        d->search_field_should_close(this);
}

void wm_SearchField::keyPressEvent(QKeyEvent *event)
{
    // Escape ends the search; the text stays (no clearing as a search field
    // would).
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed even when no delegate is set, so it does not reach the tree either
        // way.
        cancelOperation();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // The box lies inside the groups tree: a key the field has no use for
    // (a modifier, an arrow) would travel on to the tree and be taken for a
    // selection change there.
    event->accept();
}

// ---------------------------------------------------------------- box

wm_SearchView::wm_SearchView(QWidget *parent)
    : wm_BaseView(parent)
    , m_report(new wm_DelayedPerform(this))
{
    setObjectName(QStringLiteral("search_view"));
    init_search();
}

void wm_SearchView::init_search()
{
    m_search_field = new wm_SearchField(this);
    m_search_field->set_action_delegate(this);
    connect(m_search_field, &QLineEdit::textChanged, this, [this] {
        // setText emits textChanged before it returns, so the flag is still up while reset empties
        // the field and no report is armed.
        if (!m_resetting)
            controlTextDidChange();
    });
    connect(m_search_field, &QLineEdit::returnPressed, this, &wm_SearchView::searchFieldDidStartSearching);
    theme_changed();
}

void wm_SearchView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_SearchView::place_controls()
{
    // Leaves 3 pixels free on the right: a box 200 wide gives a field of 197, and one narrower
    // than 3 gives 0 instead of a negative width.
    m_search_field->setGeometry(0, 0, std::max(0, width() - 3), height());
}

void wm_SearchView::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    c->set_appearance_for_view(m_search_field);
    // HexArgb keeps the alpha channel of the theme colours, which a plain name() would drop.
    m_search_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 5px; padding: 0 4px; background: %2; color: %3; }")
            .arg(c->group_button_mousedown_background().name(QColor::HexArgb),
                 c->group_button_highlight_background().name(QColor::HexArgb),
                 c->group_button_text().name(QColor::HexArgb)));
}

void wm_SearchView::focus_search()
{
    m_search_field->setFocus(Qt::OtherFocusReason);
}

void wm_SearchView::reset()
{
    m_resetting = true;
    m_search_field->setText(QString());
    m_resetting = false;
}

void wm_SearchView::freeze(bool on)
{
    m_search_field->setEnabled(!on);
}

void wm_SearchView::controlTextDidChange()
{
    // The text is read when the delay ends, not when it is armed, so the report carries the latest
    // keyword.
    m_report->arm(kReportDelayMs, [this] { search_text(); });
}

void wm_SearchView::searchFieldDidStartSearching()
{
    search_text();
}

bool wm_SearchView::report_pending() const
{
    return m_report->is_pending();
}

void wm_SearchView::search_text()
{
    // Return may come while a delayed report is still waiting; without the cancel the same keyword
    // would be reported twice.
    m_report->cancel();
    if (auto *d = m_delegate.get())
        d->search_text(m_search_field->text());
}

void wm_SearchView::search_field_should_close(wm_SearchField *)
{
    if (auto *d = m_delegate.get())
        d->close_search();
}
