#pragma once

#include <QtGlobal>

#include <atomic>

// The process-wide tracker of the last installed build: What's New is due
// at most once per installed build, and only for installations coming from
// build 143 or earlier. Every session start registers the running build, so
// a new sign-in never leads to What's New.
//
// GUI thread, except register_cur_ver, which the user manager calls from
// whichever thread stores the session (the store serialises the write, the
// build number is atomic).
class wm_WhatsNew
{
public:
    static wm_WhatsNew *shared_whatsnew();
    // Reads "last_installed_ver" from the store; cur_ver is this build.
    explicit wm_WhatsNew(qint64 cur_ver);

    // Reads "last_installed_ver" again: the library in use was replaced.
    void reload();
    void register_cur_ver();
    bool check_for_whatsnew();
    void whatsnew_shown() { m_should_show_whatsnew = false; }
    bool should_show_whatsnew() const { return m_should_show_whatsnew; }
    qint64 last_installed_ver() const { return m_last_installed_ver.load(); }

private:
    std::atomic<qint64> m_last_installed_ver{0};
    qint64 m_cur_ver = 0;
    bool m_should_show_whatsnew = false;
};
