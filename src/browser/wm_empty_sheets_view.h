#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

class QLabel;

class wm_EmptySheetsViewDelegate
{
public:
    virtual ~wm_EmptySheetsViewDelegate() = default;
    virtual void empty_sheets_view_new_sheet() {}
};

// Stands in for the rows of a loaded list that has none: with one group
// shown a card with a plus sign that asks for a new sheet; otherwise a tall
// panel saying why nothing is listed (no group, several groups, a search
// without matches).
class wm_EmptySheetsView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_EmptySheetsView(QWidget *parent = nullptr);

    static QRect card_rect() { return {3, 10, 243, 122}; }

    void place_controls();
    void theme_changed();
    void set_groups_count(qint64 count, bool for_search);

    qint64 selected_groups_count() const { return m_selected_groups_count; }
    bool for_search() const { return m_for_search; }
    bool mouse_over() const { return m_mouse_over; }
    bool mouse_down() const { return m_mouse_down; }
    // The text line on show (empty and hidden for the plus card).
    QLabel *textview() const { return m_textview; }
    // The alpha the plus sign is drawn at now.
    double plus_alpha() const;
    // The plus card (one group, not a search) rather than the tall panel.
    bool shows_card() const { return m_selected_groups_count == 1 && !m_for_search; }

    wm_EmptySheetsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_EmptySheetsViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect m_rect;
    qint64 m_selected_groups_count = 1;
    bool m_for_search = false;
    QLabel *m_textview;
    bool m_mouse_down = false;
    bool m_mouse_over = false;
    wm_WeakDelegate<wm_EmptySheetsViewDelegate> m_delegate;
};

class wm_LoadingIndicator;

// Covers the list with a small spinning indicator while it loads.
class wm_LoadingSheetsView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_LoadingSheetsView(QWidget *parent = nullptr);

    void place_controls();
    void theme_changed();
    void start_loading();
    void end_loading();

    QWidget *loading_view() const;
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    wm_LoadingIndicator *m_loading_view;
};
