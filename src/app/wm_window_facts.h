#pragma once

struct wm_MenuState;

// What only the window layer knows, for the menus: whether the main window
// shows, which kind of window is the main one, and which widget takes the
// menus' commands (the key window's focus) and the main window's focus.
void wm_fill_window_state(wm_MenuState &state);
