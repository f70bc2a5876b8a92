#pragma once

#include <functional>

// The one place the shell asks whether a user is signed in. The application
// answers YES while Lumra has no sign-in screen: the library is then used
// locally, the main view shows and menus and the new-sheet request act as for
// a signed-in user (the sync scheduler asks the user manager itself and sends
// nothing). Tests install other answers to run the signed-out branches.
class wm_SignInState
{
public:
    static bool signed_in();
    // An empty source restores the application's answer.
    static void set_source(std::function<bool()> source);
    // Whether the account has a session on this computer (the user
    // manager's answer, which no source overrides): what the controls and
    // the themes follow, so that the sign-in screen looks the same whatever
    // the shell was told.
    static bool session_signed_in();
};
