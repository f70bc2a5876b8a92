#pragma once

#include <QColor>
#include <QSplitter>

#include <functional>

// The main view's split view: panes side by side with thin dividers drawn
// in one colour (the editor's background, or the theme's editor_background
// while none is set).
//
// Dragging a divider goes through limits: clamp answers the allowed position
// of a divider for a proposed one (min then max, as the owner decides), both
// while dragging and after every move. A pane cannot be collapsed by dragging
// (children are not collapsible); the owner collapses a pane with
// set_divider_positions while it allows collapsing, and a divider can be
// made ungrabbable (the one beside a hidden pane).
class wm_SplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit wm_SplitView(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void set_color(const QColor &color);
    // The colour the dividers are drawn in now.
    QColor divider_color() const;

    // Proposed x of divider index (1-based, as QSplitter counts handles) →
    // allowed x, in the splitter's coordinates.
    using Clamp = std::function<int(int index, int pos)>;
    void set_clamp(Clamp clamp) { m_clamp = std::move(clamp); }
    int clamp(int index, int pos) const { return m_clamp ? m_clamp(index, pos) : pos; }

    // Places the dividers between the panes: positions[i] is the x of the
    // i-th divider's left edge. A pane left with width 0 is collapsed.
    void set_divider_positions(const QList<int> &positions);
    // The x of divider index (1-based).
    int divider_position(int index) const;

    // Whether the divider can be grabbed (a hidden pane's cannot).
    void set_divider_grabbable(int index, bool grabbable);
    bool divider_grabbable(int index) const;

protected:
    QSplitterHandle *createHandle() override;

private:
    friend class wm_SplitHandle;
    void drag_divider(int index, int pos);

    QColor m_color;
    Clamp m_clamp;
};
