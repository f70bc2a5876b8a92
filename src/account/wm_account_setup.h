#pragma once

// Registers the account screens with the application: the preferences panes
// "acc" and "pri" and the dialogs opened by name. Called once at start.
void wm_account_install();
