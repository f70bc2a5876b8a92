#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// What the sync client reports to the features above it: the fate of queued
// AI requests, a change of the stored publishing accounts and the start of a
// session. The shell installs the handlers at start (wm_app_wiring); a report
// without its handler goes nowhere.
struct wm_SyncHandlers
{
    // ---- AI requests (any thread; the AI manager posts its notices on the main queue) ----
    // Answers stored for updated; requests the server no longer knows.
    std::function<void(const QStringList &updated, const QStringList &not_exists)> ai_downloaded;
    // The server refused AI requests for now.
    std::function<void(const QString &key, bool for_subscripted)> ai_pending;
    std::function<void(const QString &key)> ai_rate_limited;
    // The request failed for good.
    std::function<void(const QString &key)> ai_err;

    // The profile fetch stored the account's AI presets anew (any thread):
    // the list as stored, so that nobody reads it back from the store.
    std::function<void(const QVariantList &presets)> ai_presets_changed;

    // The stored publishing accounts changed: the list reloads at once (GUI
    // thread) or on the main queue.
    std::function<void(bool at_once)> publishing_accounts_changed;
    // A session started on this build (the profile was stored with its token).
    std::function<void()> session_started;

    // Any thread; installed once at start, before the sync client runs.
    static void install(wm_SyncHandlers handlers);
    static wm_SyncHandlers current();
};
