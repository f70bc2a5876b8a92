#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMainWindow;

// Starts and ends the application: registers the store's recovery, opens the
// store and shows the main window.
class wm_AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit wm_AppDelegate(QObject *parent = nullptr);
    ~wm_AppDelegate() override;

    void application_did_finish_launching();

    // WM_DBFILE_ERR_NOTIFICATION: the library file is not a database under
    // our key. The file is moved aside (never deleted: it may be the user's
    // only copy of the library, keyed otherwise) and a new library is created.
    void db_err();

    // The application quits (QCoreApplication::aboutToQuit): posts
    // WM_APP_WILL_TERMINATE_NOTIFICATION once, then gives back every file
    // still made read-only.
    void application_will_terminate();

    // Path the unreadable file was moved to by the last db_err (empty if none).
    QString last_unreadable_path() const { return m_last_unreadable; }

    QMainWindow *main_window() const { return m_window.get(); }

private:
    std::unique_ptr<QMainWindow> m_window;
    QString m_last_unreadable;
    bool m_terminating = false;
};
