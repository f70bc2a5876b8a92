#pragma once

// The GL context that every GL surface of the program shares: the web
// views' and the widgets' drawn through GL in the same window. Unless
// something made it first, the web engine makes it while the QApplication is
// made: the GL driver is loaded and a context created before any window can
// show, a good part of the time to the first frame on a desktop and most of
// the difference to a bare window on one that draws GL in software (about
// 2 s of 3 on a loaded machine, measured against a bare window). The main
// program puts it off: wm_defer_gl_share_context (before the QApplication)
// installs the shared context unmade, so neither the web engine nor
// QGuiApplication makes one; wm_make_gl_share_context makes it, once the
// first window has painted (wm_after_first_frame runs it ahead of the work
// it was given) and before any web view or profile exists. A context that
// cannot be made (no GL on the platform) leaves the web engine drawing
// without GL, as it did when the QApplication could not make one.
//
// Programs that use the web engine at once (the print helper) do not defer.

class QOpenGLContext;

// Before the QApplication; nothing when a shared context is already there.
void wm_defer_gl_share_context();

// Makes the deferred context on the primary screen (once; nothing when
// none was deferred or no QGuiApplication runs).
void wm_make_gl_share_context();

// A deferred context waits to be made.
bool wm_gl_share_context_waiting();
