#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit on the GUI thread:
// the handler only writes the signal number into a pipe (the one thing a
// signal handler may safely do), and a socket notifier reads it in the event
// loop and calls on_signal. One instance per process.
class wm_QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Catches the three signals from now on (call it first thing in main):
    // a signal that comes before the event loop runs waits in the pipe.
    static void install_handlers();

    explicit wm_QuitSignals(std::function<void(int signal)> on_signal, QObject *parent = nullptr);
    ~wm_QuitSignals() override;

    bool is_installed() const { return m_notifier != nullptr; }

private:
    void read_signals();

    std::function<void(int)> m_on_signal;
    QSocketNotifier *m_notifier = nullptr;
};
