#pragma once

#include <QByteArrayList>

// The program's own URL schemes.
QByteArrayList wm_url_scheme_names();

// Registers the program's own URL schemes with the web engine ("lumra" for
// the requests of its local web pages). Must run before the QApplication is
// created. A profile whose pages use them also needs their handler
// (wm_LocalSchemeHandler::install).
void wm_register_url_schemes();

// Everything the web engine needs before the QApplication is created: the
// URL schemes, GL contexts shared with the widgets, and, for a process
// running as root, Chromium's sandbox switched off (Chromium refuses to start
// as root with it, and every web view of the program would stay empty). The
// pages are the program's own local ones; an explicit
// QTWEBENGINE_DISABLE_SANDBOX in the environment is left as it is.
void wm_prepare_web_engine();
