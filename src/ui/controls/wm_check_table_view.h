#pragma once

#include "ui/controls/wm_list_table.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;

// One row of a check list; rows are told apart by identity, not text. id is
// the owner's key of the row (two rows may share a text), level how far the
// row is indented under the one it belongs to.
struct wm_CheckItem
{
    bool checked = false;
    QString text;
    QString id;
    int level = 0;
};
using wm_CheckItemPtr = std::shared_ptr<wm_CheckItem>;

class wm_CheckTableViewDelegate
{
public:
    virtual ~wm_CheckTableViewDelegate() = default;
    virtual void check_table_view_checked_items_changed() = 0;
};

class wm_CheckItemViewDelegate
{
public:
    virtual ~wm_CheckItemViewDelegate() = default;
    virtual void check_updated(const wm_CheckItemPtr &item, bool checked) = 0;
    virtual void clicked_item(const wm_CheckItemPtr &item) = 0;
};

// The cell of a check row: a check box titled with the item's text, indented
// by its level (deeper levels than a few show at the deepest indent, so that
// a long chain stays in the row).
class wm_CheckItemView : public wm_ListItemView
{
    Q_OBJECT
public:
    static constexpr int k_indent = 16;
    static constexpr int k_max_indented_levels = 6;

    wm_CheckItemView(const wm_CheckItemPtr &item, bool selected, QWidget *parent = nullptr);

    void update_text_color() override;
    void checkbtn_click();
    void toggle_checked();
    QCheckBox *check_button() const { return m_checkbtn; }
    wm_CheckItemPtr item() const { return m_item; }

    wm_CheckItemViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_CheckItemViewDelegate *d) { m_delegate.set(d); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    wm_CheckItemPtr m_item;
    QCheckBox *m_checkbtn;
    wm_WeakDelegate<wm_CheckItemViewDelegate> m_delegate;
};

// A list of check boxes that reports every change of a box and answers the
// checked texts.
class wm_CheckTableView : public wm_ListTable, public wm_CheckItemViewDelegate
{
    Q_OBJECT
public:
    explicit wm_CheckTableView(QWidget *parent = nullptr);

    void update_items(const QStringList &items, const QStringList &checked_items);
    // The rows as given, each with its check, key and level.
    void update_items(const std::vector<wm_CheckItem> &items);
    QStringList checked_items() const;
    void make_item_selected(const QString &text);
    void make_row_selected(int row);
    void make_selected_item_visible(bool animated);
    const std::vector<wm_CheckItemPtr> &items() const { return m_items; }
    int numberOfRows() const override { return static_cast<int>(m_items.size()); }
    wm_CheckItemView *item_view(int row) const;

    void check_updated(const wm_CheckItemPtr &item, bool checked) override;
    void clicked_item(const wm_CheckItemPtr &item) override;

    wm_CheckTableViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_CheckTableViewDelegate *d) { m_delegate.set(d); }

protected:
    wm_ListItemView *view_for_row(int row, bool selected) override;

private:
    std::vector<wm_CheckItemPtr> m_items;
    wm_WeakDelegate<wm_CheckTableViewDelegate> m_delegate;
};
