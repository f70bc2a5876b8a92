#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;
class QToolButton;

// After an export: the file (or folder) shown in the desktop's file
// manager, and where there is none to show it, a bar along the bottom of
// the window the export came from that says where it went, with the path
// selectable to copy, a button that opens the folder all the same (a
// browser may show it) and one that hides the bar. Otherwise a finished
// export would confirm nothing.
//
// Exports finish in the background while the writer goes on typing, so the
// bar never takes the keyboard: it is a child of the window, drawn over its
// lower edge, and neither it nor its buttons accept the focus. A dialog
// here swallowed the keys typed as it appeared and had to be dismissed
// before writing could go on. The bar goes by itself after a while, never
// while the pointer rests on it; a newer notice in the same window takes
// the place of the older one. GUI thread.
class wm_ExportNotice : public QFrame
{
    Q_OBJECT
  public:
    // How long a notice stays when the pointer is not on it.
    static constexpr int k_linger_ms = 12000;

    // path is the written file (item) or the folder written into. parent is
    // a widget of the window the export came from; with none, the active
    // window (else any shown main window) holds the bar. Answers the bar
    // when one was shown, else null.
    static wm_ExportNotice *reveal(QWidget *parent, const QString &path, bool item);

    QString message() const;
    QString path_text() const;
    // The folder "Open Folder" opens.
    QString folder() const { return m_folder; }
    QPushButton *open_button() const { return m_open; }
    QToolButton *close_button() const { return m_close; }
    // The timer that hides the bar; running while the pointer is off it.
    QTimer *linger_timer() { return &m_linger; }

    // Hides and deletes the bar, handing the keyboard back to where it was
    // when a click on the path took it.
    void dismiss();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    wm_ExportNotice(QWidget *host, const QString &path, const QString &folder);
    static QWidget *host_for(QWidget *parent);
    void place();
    void note_focus(QWidget *old, QWidget *now);

    QString m_folder;
    QLabel *m_message;
    QLabel *m_path;
    QPushButton *m_open;
    QToolButton *m_close;
    QTimer m_linger;
    QPointer<QWidget> m_return_focus;
};
