#include "app/wm_split_view.h"

#include "ui/themes/wm_colors.h"

#include <QMouseEvent>
#include <QPainter>

// A divider that paints itself in the split view's colour and passes every
// drag position through the split view's limits before it moves.
class wm_SplitHandle : public QSplitterHandle
{
public:
    wm_SplitHandle(Qt::Orientation o, wm_SplitView *parent) : QSplitterHandle(o, parent), m_view(parent) {}

    bool grabbable = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_view->divider_color());
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (!grabbable || e->button() != Qt::LeftButton) {
            e->ignore();
            return;
        }
        // A thin divider's widget is wider than the line it draws (Qt adds
        // a grabbing margin on each side); positions are the line's.
        const int margin = (width() - m_view->handleWidth()) / 2;
        m_offset = e->position().toPoint().x() - margin;
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_pressed || !grabbable)
            return;
        const int pos = m_view->mapFromGlobal(e->globalPosition().toPoint()).x() - m_offset;
        m_view->drag_divider(m_view->indexOf(this), pos);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_pressed = false;
        e->accept();
    }
    void enterEvent(QEnterEvent *e) override
    {
        setCursor(grabbable ? Qt::SplitHCursor : Qt::ArrowCursor);
        QSplitterHandle::enterEvent(e);
    }

private:
    wm_SplitView *m_view;
    int m_offset = 0;
    bool m_pressed = false;
};

wm_SplitView::wm_SplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

void wm_SplitView::set_color(const QColor &color)
{
    m_color = color;
    for (int i = 1; i < count(); ++i)
        handle(i)->update();
}

QColor wm_SplitView::divider_color() const
{
    return m_color.isValid() ? m_color : wm_Colors::shared_color()->editor_background();
}

QSplitterHandle *wm_SplitView::createHandle()
{
    return new wm_SplitHandle(orientation(), this);
}

void wm_SplitView::drag_divider(int index, int pos)
{
    if (index <= 0 || index >= count())
        return;
    moveSplitter(clamp(index, pos), index);
    // The splitter itself may have moved the divider to a pane's minimum;
    // bring it back within the limits.
    const int now = divider_position(index);
    const int allowed = clamp(index, now);
    if (allowed != now)
        moveSplitter(allowed, index);
}

void wm_SplitView::set_divider_positions(const QList<int> &positions)
{
    const int n = count();
    if (n == 0)
        return;
    const int total = width();
    QList<int> sizes;
    int left = 0;
    for (int i = 0; i < n; ++i) {
        const int right = i < positions.size() ? positions.at(i) : total;
        const int start = i == 0 ? 0 : left + handleWidth();
        sizes << qMax(0, right - start);
        left = right;
    }
    // A pane without width collapses (the only way a pane gets 0: QSplitter
    // keeps a non-collapsible pane at its minimum).
    for (int i = 0; i < n; ++i)
        setCollapsible(i, sizes.at(i) == 0);
    setSizes(sizes);
    for (int i = 0; i < n; ++i)
        setCollapsible(i, false);
}

int wm_SplitView::divider_position(int index) const
{
    if (index <= 0 || index >= count())
        return 0;
    const QList<int> s = sizes();
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += s.value(i) + (i > 0 ? handleWidth() : 0);
    return x;
}

void wm_SplitView::set_divider_grabbable(int index, bool grabbable)
{
    if (index <= 0 || index >= count())
        return;
    auto *h = static_cast<wm_SplitHandle *>(handle(index));
    h->grabbable = grabbable;
    h->setCursor(grabbable ? Qt::SplitHCursor : Qt::ArrowCursor);
}

bool wm_SplitView::divider_grabbable(int index) const
{
    if (index <= 0 || index >= count())
        return false;
    return static_cast<wm_SplitHandle *>(handle(index))->grabbable;
}
