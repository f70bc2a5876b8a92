#pragma once

#include <QObject>

#include <memory>

class QMainWindow;

// The main window's controller: owns the one main window of the process.
class wm_MainWindowController : public QObject
{
    Q_OBJECT

public:
    explicit wm_MainWindowController(QObject *parent = nullptr);
    ~wm_MainWindowController() override;

    QMainWindow *window() const { return m_window.get(); }

private:
    std::unique_ptr<QMainWindow> m_window;
};
