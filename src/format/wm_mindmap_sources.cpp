#include "format/wm_mindmap_sources.h"

#include <QFontDatabase>
#include <QGuiApplication>

// Least form until the settings store and the attachment store are in the
// tree: the application font and the system's fixed font stand in for the
// editor fonts, and no preview is found.
QString wm_mindmap_font_family() { return QGuiApplication::font().family(); }

QString wm_mindmap_code_font_family() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

QImage wm_mindmap_large_preview(const QString &) { return QImage(); }
