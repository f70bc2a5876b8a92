#pragma once

#include <functional>

class QObject;
class QWidget;

// Work that must not hold back a window's first frame: the web engine's
// start (some 0.4-0.6 s on the GUI thread) or anything else a screen wants
// soon but not before the user sees it. wm_after_first_frame runs the work on
// the GUI thread once the window of view has painted for the first time;
// when that window is not going to paint (not shown when the event loop
// comes round), or has painted already, the work runs at that turn. A window
// that stays unpainted for long does not hold the work back for ever. The
// work is dropped when context goes first. The GL context the web views
// share, when the start put it off, is made before the first work runs
// (wm_make_gl_share_context): such work is what starts the web engine.
void wm_after_first_frame(QWidget *view, QObject *context, std::function<void()> work);

// A quit under way: work still waiting for a first frame is dropped, and so
// is work asked for later, until a new start lowers the flag again. The
// sign-in screen's web engine started after the first frame even when a
// quit had come before it (a session ending right after a start): the quit
// waited for that start, half a second on a quiet machine and many seconds
// on a busy one, for a page nobody would see.
void wm_drop_work_after_first_frame(bool drop);

// A quit signal was caught: work waiting for a first frame is dropped from
// then on, before the event loop has read the signal and begun the quit
// (a signal that came while the window was being made sat in its pipe
// while the first frame's work could take its turn ahead of it). Set from
// the signal handler, which may only store a flag; lowered when the
// signals are no longer caught (the process's next start, in tests).
void wm_set_quit_signal_pending(bool pending);
