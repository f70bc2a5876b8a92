#include "format/wm_code_font.h"

#include "store/wm_options.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

QString wm_code_font_family()
{
    const QString family = wm_Options::shared_options()->fixedwidth_fontname();
    if (QFontInfo(QFont(family)).fixedPitch())
        return family;
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}
