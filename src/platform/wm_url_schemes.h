#pragma once

#include "platform/wm_web.h"

#include <QByteArrayList>
#include <QList>

// The program's own URL schemes: "lumra" for the requests of its local web
// pages, "lumra-export-image" for the image-export page's files. The web
// module registers them before its first profile (wm_web::engine()).
QList<wm_WebScheme> wm_url_schemes();
QByteArrayList wm_url_scheme_names();

// Everything the web engine needs before the QApplication is created: GL
// contexts shared with the widgets, and, for a process running as root,
// Chromium's sandbox switched off (Chromium refuses to start as root with
// it, and every web view of the program would stay empty). The pages are
// the program's own local ones; an explicit QTWEBENGINE_DISABLE_SANDBOX in
// the environment is left as it is. Loads nothing of the engine.
void wm_prepare_web_engine();
