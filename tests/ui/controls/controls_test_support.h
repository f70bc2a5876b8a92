#pragma once

#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

// Small drivers shared by the control tests.
namespace controls_test {

// Makes key the current theme for the test's lifetime.
class ThemeScope
{
public:
    explicit ThemeScope(const QString &key)
        : m_old(wm_Colors::shared_color()->cur() ? wm_Colors::shared_color()->cur()->key() : QStringLiteral("light"))
    {
        wm_Colors::shared_color()->set_cur_theme(key);
    }
    ~ThemeScope() { wm_Colors::shared_color()->set_cur_theme(m_old); }

private:
    QString m_old;
};

inline void send_enter(QWidget *w, QPointF pos = {1, 1})
{
    QEnterEvent e(pos, w->mapTo(w->window(), pos), w->mapToGlobal(pos));
    QApplication::sendEvent(w, &e);
}

inline void send_leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

inline void send_move(QWidget *w, QPointF pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Where rendered controls go: the test's temporary folder, kept when
// LUMRA_KEEP_RENDERS names a folder to look at them afterwards.
inline QString render_dir(const QString &tmp)
{
    const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
    const QString dir = keep.isEmpty() ? tmp : keep;
    QDir().mkpath(dir);
    return dir;
}

} // namespace controls_test
