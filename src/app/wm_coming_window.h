#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// A small window that stands where a screen of Lumra is still to come: it
// names the screen and says what it will offer. One per screen: asking again
// brings the open one to the front.
class wm_ComingWindow : public QWidget
{
    Q_OBJECT

public:
    // screen: the id of the screen ("about", "settings", "mindmap", ...).
    static wm_ComingWindow *show_for(const QString &screen, QWidget *over = nullptr);
    // The open window for screen, or null.
    static wm_ComingWindow *find(const QString &screen);

    QString screen() const { return m_screen; }
    QString text() const;

private:
    wm_ComingWindow(const QString &screen, QWidget *over);

    QString m_screen;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
};
