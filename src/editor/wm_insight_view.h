#pragma once

#include "store/wm_stack.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// What the command popup's view tells its owner.
class wm_InsightViewDelegate
{
public:
    virtual ~wm_InsightViewDelegate() = default;
    // An entry without sub-entries was run (also with nothing highlighted).
    virtual void insight_view_done() {}
    // Escape in the main list.
    virtual void insight_view_should_close() {}
    // A layout pass changed should_height.
    virtual void insight_view_should_update_size() {}
};

// Where the popup's AI entries come from. The defaults ask wm_AI; tests
// install their own lists.
struct wm_InsightAIHooks
{
    // The AI entries offered for a caret context ("ask_ai" included).
    std::function<QStringList(bool full_empty, bool at_empty)> menu_items;
    // The sub-entries of an entry ("-" is a separator line; empty: none).
    std::function<QStringList(const QString &key)> sub_items;
    // The chat's AI is answering.
    std::function<bool()> chat_ai_is_thinking;
    // Where the answer of the entry's AI type goes when asked from the
    // editor ("chat" or "editor"; "" for a key that is no AI command).
    std::function<QString(const QString &key)> result_at;

    static wm_InsightAIHooks defaults();
};

// The command popup's content: from top to bottom a few AI entries for the
// caret's context (left out in the without-AI form), a grid of seventeen
// formatting icons and five insert commands; an AI entry with sub-entries
// opens them in place of the main list. A highlight moves with the arrow
// keys, Home and End (forwarded by the editor, which keeps the keyboard) or
// follows the mouse; Return or a click runs the highlighted entry, Escape
// leaves a sub-list or asks to close. The view only chooses: the owner reads
// cur_selected_feature when told insight_view_done.
//
// Every change of highlight, context or list lays the view out again
// (place_controls): the selectable entries with their rectangles land in
// item_areas (display order), which the keyboard rules walk, and a list of
// shapes that paintEvent draws in the current theme's colours.
//
// Item keys are at the same time the entries' text keys and icon names
// (":/images/<key>.svg", "<key>_w" for the white variant).
class wm_InsightView : public QWidget
{
    Q_OBJECT

public:
    struct ItemArea
    {
        QString key;
        QRectF rect;
    };

    explicit wm_InsightView(const QRect &frame, QWidget *parent = nullptr);
    ~wm_InsightView() override;

    wm_InsightViewDelegate *action_delegate() const { return m_action_delegate.get(); }
    void set_action_delegate(wm_InsightViewDelegate *d) { m_action_delegate.set(d); }

    // The caret context; shows the AI entries and highlights "lumra_ai".
    void update_at_empty(bool at_empty, bool full_empty, bool enough);
    // Hides the AI entries and highlights "kb_heading1".
    void update_without_ai();

    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void key_home();
    void key_end();
    void key_confirm() { selected_item(); }
    void key_cancel() { cancel(); }
    void theme_changed();

    bool without_ai() const { return m_without_ai; }
    // The highlighted key; null when nothing is highlighted.
    QString cur_selected_feature() const { return m_cur_sel_key; }
    bool mouse_moving() const { return m_mouse_moving; }
    double should_width() const { return m_should_width; }
    double should_height() const { return m_should_height; }
    const QList<ItemArea> &item_areas() const { return m_item_areas; }
    // Sub-lists open (0: the main list).
    qsizetype open_menus() const { return m_menus_stack.count(); }

    bool item_enable(const QString &key) const;
    void place_controls();

    // The entries' fixed tables.
    static const QStringList &grid_keys();
    static const QStringList &insert_keys();
    // The hint at the right end of a row: "kb_next", "kb_enter" or "".
    static QString hint_for(const QString &key);

    // Process-wide source of the AI entries (new views read it when made).
    static void set_ai_hooks(wm_InsightAIHooks hooks);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shape
    {
        enum Kind { Fill, Line, Image, Text } kind;
        QRectF rect;
        double radius = 0;
        QColor color;
        QImage image;
        double opacity = 1;
        QString text;
    };

    void set_sel_key(const QString &key, const QStringList &other_selects);
    void selected_item();
    void cancel();
    void mouse_down(const QPointF &p);
    QString default_key() const { return m_without_ai ? QStringLiteral("kb_heading1") : QStringLiteral("lumra_ai"); }
    QStringList sub_items(const QString &key) const;
    QStringList context_ai_items() const;
    qsizetype index_of_sel() const;
    bool is_grid(qsizetype i) const;
    bool enabled_at(qsizetype i) const { return item_enable(m_item_areas.at(i).key); }
    // The nearest enabled entry from i walking by step (i itself first); -1 for none.
    qsizetype nearest_enabled(qsizetype i, int step) const;
    void select_index(qsizetype i);
    void wrap_up();
    void wrap_down();
    void after_key();

    void place_list(const QStringList &keys, double &y);
    void place_separator(double &y);
    void place_grid(double &y);
    QImage icon(const QString &name, bool white) const;

    QList<ItemArea> m_item_areas;
    QList<Shape> m_shapes;
    QStringList m_ai_items, m_ai_items_full_empty, m_ai_items_at_empty, m_ai_items_enough;
    wm_InsightAIHooks m_hooks;
    wm_Stack<QStringList> m_menus_stack;
    bool m_at_empty = false, m_full_empty = false, m_enough = false;
    bool m_without_ai = false;
    QString m_cur_sel_key;
    bool m_mouse_moving = false;
    double m_should_width = 220, m_should_height = 0;
    wm_WeakDelegate<wm_InsightViewDelegate> m_action_delegate;
    ulong m_last_monitored_press = 0;
};
