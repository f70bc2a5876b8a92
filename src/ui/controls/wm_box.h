#pragma once

#include <QFrame>

// A plain box; vibrancy has no Qt counterpart, so it only keeps the name the
// panels are written against.
class wm_Box : public QFrame
{
    Q_OBJECT
public:
    explicit wm_Box(QWidget *parent = nullptr);
    bool allowsVibrancy() const { return true; }
};
