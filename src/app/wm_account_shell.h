#pragma once

#include <QString>

class QWidget;
class wm_MainViewController;
struct wm_SessionHooks;

// Where the shell meets the account screens.
namespace wm_account_shell {

// Once at start: the sign-in state and session come from the user manager;
// the preferences panes and account dialogs are registered.
void install(wm_MainViewController *main_vc);
// The sign-in screen for the main window (after a deletion with its
// account-deleted panel).
QWidget *make_login_view(wm_MainViewController *owner, bool account_deleted);
// Opens the account screen of a segue with the owner's hand-over fields;
// NO for segues that are not the account's.
bool open_segue(wm_MainViewController *owner, const QString &identifier);

} // namespace wm_account_shell
