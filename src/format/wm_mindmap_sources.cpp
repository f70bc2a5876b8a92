#include "format/wm_mindmap_sources.h"

#include "format/wm_attachment_source.h"
#include "store/wm_options.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

QString wm_mindmap_font_family() { return wm_Options::shared_options()->font_name(); }

// The code font the settings name when it is fixed-width, else the
// desktop's fixed-width font: where none of the code fonts the settings look
// for is installed they fall back to the plain font, and inline code on the
// map would read as plain text.
QString wm_mindmap_code_font_family()
{
    const QString family = wm_Options::shared_options()->fixedwidth_fontname();
    if (QFontInfo(QFont(family)).fixedPitch())
        return family;
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

QImage wm_mindmap_large_preview(const QString &key)
{
    wm_AttachmentSource *source = wm_AttachmentSource::shared_source();
    if (!source || !wm_AttachmentSource::is_valid_key(key))
        return QImage();
    const QString file = source->get_preview_file(key, QStringLiteral("large"));
    if (file.isEmpty() || file == QLatin1String("#"))
        return QImage();
    return QImage(file);
}
