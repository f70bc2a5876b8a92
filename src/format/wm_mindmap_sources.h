#pragma once

#include <QImage>
#include <QString>

// What the mind-map parser takes from the settings store and the attachment
// store: the editor font family and an image's large preview (the code
// font is wm_code_font_family()).
QString wm_mindmap_font_family();
// The "large" preview of the attachment, a null image when there is none.
QImage wm_mindmap_large_preview(const QString &key);
