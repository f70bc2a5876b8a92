#pragma once

class QWidget;
struct wm_MenuState;

// What only the window layer knows, for the menus: whether the main window
// shows, which kind of window is the main one, and which widget takes the
// menus' commands (the key window's focus) and the main window's focus.
void wm_fill_window_state(wm_MenuState &state);

// Whether window shows its library as a start leaves it: the sheet list's
// rows listed and, when the list selects one sheet, that sheet shown in the
// window's editor. A list that selects none (the muse page, an empty group)
// or several shows the library without a sheet.
bool wm_window_shows_library(const QWidget *window);
