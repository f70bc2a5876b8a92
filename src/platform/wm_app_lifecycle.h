#pragma once

#include <QString>

// Posted on the GUI thread when the application is about to quit, before the
// event loop ends (no user-info). Whoever holds unsaved state or changed files
// on behalf of the user (the shown sheet, external sheets' archive files)
// settles it here: after this nothing runs on the event loop any more.
inline const QString WM_APP_WILL_TERMINATE_NOTIFICATION =
    QStringLiteral("WM_APP_WILL_TERMINATE_NOTIFICATION");

#include <atomic>

// Whether a quit has begun, for work on other threads that the exit waits
// for: a long reading (an imported file of megabytes) ends early instead,
// as nothing will take its result.
inline std::atomic<bool> &wm_app_quitting_flag()
{
    static std::atomic<bool> quitting{false};
    return quitting;
}
inline bool wm_app_quitting() { return wm_app_quitting_flag().load(std::memory_order_relaxed); }
inline void wm_set_app_quitting(bool quitting) { wm_app_quitting_flag().store(quitting); }
