#pragma once

#include "ui/controls/wm_list_table.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QStringList>

class QLabel;

class wm_SimpleTableViewDelegate
{
public:
    virtual ~wm_SimpleTableViewDelegate() = default;
    virtual void simple_table_view_item_selected(qint64 index, const QString &item) = 0;
};

// The cell of a simple row: the string in 13 points, cut with an ellipsis
// when the row is too narrow.
class wm_SimpleItemView : public wm_ListItemView
{
    Q_OBJECT
public:
    wm_SimpleItemView(const QString &item, bool selected, QWidget *parent = nullptr);
    void update_text_color() override;
    QLabel *text_field() const { return m_textfield; }
    QString shown_text() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_item;
    QLabel *m_textfield;
};

// A single-selection list of strings that reports the selected index and
// string.
class wm_SimpleTableView : public wm_ListTable
{
    Q_OBJECT
public:
    explicit wm_SimpleTableView(QWidget *parent = nullptr);

    void update_items(const QStringList &items);
    QStringList items() const { return m_items; }
    int numberOfRows() const override { return static_cast<int>(m_items.size()); }

    wm_SimpleTableViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SimpleTableViewDelegate *d) { m_delegate.set(d); }

protected:
    wm_ListItemView *view_for_row(int row, bool selected) override;
    void selection_did_change() override;

private:
    QStringList m_items;
    wm_WeakDelegate<wm_SimpleTableViewDelegate> m_delegate;
};
