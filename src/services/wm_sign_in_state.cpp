/*
 * Answers from a replaceable callback kept behind a lock, or directly from the user manager's
 * session.
 */
#include "services/wm_sign_in_state.h"

#include "sync/wm_user_mgr.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::function<bool()> g_source;

} // namespace

bool wm_SignInState::signed_in()
{
    // The copy is called after the lock is released, so a source may itself call set_source
    // without deadlock.
    std::function<bool()> source;
    {
        std::lock_guard lock(g_lock);
        source = g_source;
    }
    return source ? source() : true;
}

bool wm_SignInState::session_signed_in()
{
    return wm_UserMgr::shared_mgr()->signed_in();
}

void wm_SignInState::set_source(std::function<bool()> source)
{
    std::lock_guard lock(g_lock);
    g_source = std::move(source);
}
