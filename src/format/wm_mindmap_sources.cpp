/*
 * Looks up the editor font and loads attachment previews through shared objects, asking them
 * afresh on each call and caching nothing here.
 */
#include "format/wm_mindmap_sources.h"

#include "format/wm_attachment_source.h"
#include "store/wm_options.h"

QString wm_mindmap_font_family() { return wm_Options::shared_options()->font_name(); }

QImage wm_mindmap_large_preview(const QString &key)
{
    wm_AttachmentSource *source = wm_AttachmentSource::shared_source();
    if (!source || !wm_AttachmentSource::is_valid_key(key))
        return QImage();
    const QString file = source->get_preview_file(key, QStringLiteral("large"));
    // An empty path and "#" both count as no preview, so neither reaches QImage as a file name.
    if (file.isEmpty() || file == QLatin1String("#"))
        return QImage();
    return QImage(file);
}
