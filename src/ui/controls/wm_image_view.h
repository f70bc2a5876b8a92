#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

// An image view that runs an action per mouse state: released (0), pressed
// (1), entered (2) and left (3).
class wm_ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_ImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void set_image(const QImage &image);

    // Registers action for state, replacing an earlier one; a state outside
    // 0..3 stores nothing. The action runs only while target lives.
    void add_target(QObject *target, std::function<void()> action, int state);
    static void do_action(QObject *target, const std::function<void()> &action);
    bool has_action(int state) const { return m_actions.contains(state); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QObject> target;
        std::function<void()> action;
    };
    void perform(int state);

    QImage m_image;
    QHash<int, Entry> m_actions;
};
