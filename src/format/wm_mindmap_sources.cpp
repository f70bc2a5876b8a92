#include "format/wm_mindmap_sources.h"

#include "store/wm_options.h"

QString wm_mindmap_font_family() { return wm_Options::shared_options()->font_name(); }

QString wm_mindmap_code_font_family() { return wm_Options::shared_options()->fixedwidth_fontname(); }

// Least form until the attachment store is in the tree: no preview is found,
// so images leave node texts.
QImage wm_mindmap_large_preview(const QString &) { return QImage(); }
