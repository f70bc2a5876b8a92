#pragma once

#include "ui/controls/wm_base_view.h"

#include <QList>
#include <QPointer>

class wm_ScrollView;

// The cell view of one row of a kit list; its text follows the row's
// selection look.
class wm_ListItemView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_ListItemView(bool selected, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    virtual void update_text_color() = 0;

protected:
    bool m_selected;
};

// One row: paints the selection fill behind its item view and hands its
// selection state down to it.
class wm_ListRowView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_ListRowView(QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    wm_ListItemView *item_view() const { return m_item_view; }
    void set_item_view(wm_ListItemView *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_selected = false;
    wm_ListItemView *m_item_view = nullptr;
};

// A one-column list of rows 22 points high, as wide as the list, with a
// single selection drawn in the theme's selection colours. It is the
// document of a wm_ScrollView and grows to hold all its rows.
class wm_ListTable : public wm_BaseView
{
    Q_OBJECT
public:
    static constexpr int k_row_height = 22;

    explicit wm_ListTable(const QString &identifier, QWidget *parent = nullptr);

    QString identifier() const { return m_identifier; }
    virtual int numberOfRows() const = 0;
    double heightOfRow(int) const { return k_row_height; }
    bool shouldSelectRow(int) const { return true; }

    // Rebuilds every row view from the items.
    void reloadData();
    // The selected row (-1: none).
    int selected_row() const { return m_selected_row; }
    // Selects row alone; selection_did_change() follows only when the
    // selection changed.
    void select_row(int row);
    void deselect_all();
    QRect rect_of_row(int row) const;
    int row_at(const QPoint &pos) const;
    wm_ListRowView *row_view(int row) const;
    wm_ScrollView *enclosing_scroll_view() const;

    bool acceptsFirstResponder() const { return true; }

    // A press inside a row's item view, before the item view reacts.
    void press_row(int row);

protected:
    // The cell view of row, made new for every request.
    virtual wm_ListItemView *view_for_row(int row, bool selected) = 0;
    virtual void selection_did_change() {}

    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply_selection_look();

    QString m_identifier;
    QList<wm_ListRowView *> m_rows;
    int m_selected_row = -1;
};
