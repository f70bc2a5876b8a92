#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

// Typing aimed at one window, kept while the place it is meant for is being
// made. A New Sheet made away from its folder takes a moment (the folder is
// shown first); a writer types on at once, and those keys must land in the
// new sheet rather than in whatever held the focus meanwhile. Only keys that
// write (text, Return, Tab, Backspace, Delete) are kept: shortcuts and
// movement go on as usual. The keys are given back in order, or dropped
// when there is nowhere for them to go.
class wm_KeyHold : public QObject
{
    Q_OBJECT

public:
    explicit wm_KeyHold(QWidget *window);
    ~wm_KeyHold() override;

    // Stops keeping keys and sends the kept ones to target in their order;
    // with no target they are dropped.
    void release_to(QWidget *target);
    int held_count() const { return int(m_held.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool aimed_at_window(QObject *receiver) const;

    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<QKeyEvent>> m_held;
    bool m_holding = true;
};
