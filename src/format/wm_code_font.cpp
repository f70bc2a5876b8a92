#include "format/wm_code_font.h"

#include "store/wm_options.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <mutex>

bool wm_is_fixed_width_family(const QString &family)
{
    const QFont font(family);
    if (QFontInfo(font).fixedPitch())
        return true;
    // Qt takes the flag from fontconfig, which leaves it off for monospace
    // families that also carry glyphs of other widths (combining marks, wide
    // symbols): those still set text in one width, which the glyphs show.
    const QFontMetricsF m(font);
    const qreal w = m.horizontalAdvance(u'M');
    return w > 0 && m.horizontalAdvance(u'i') == w && m.horizontalAdvance(u'.') == w &&
           m.horizontalAdvance(u'W') == w;
}

QString wm_code_font_family()
{
    const QString family = wm_Options::shared_options()->fixedwidth_fontname();
    // Asking whether a family is fixed-pitch loads its font, and every
    // thread that measures map texts asks once: the answer is kept for the
    // setting's value.
    static std::mutex lock;
    static QString asked, answer;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!answer.isEmpty() && asked == family)
            return answer;
    }
    QString resolved = family;
    if (!wm_is_fixed_width_family(family)) {
        resolved = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        // The desktop's choice may itself be one Qt does not flag; the
        // generic family is the last resort.
        if (!wm_is_fixed_width_family(resolved)) {
            QFont generic(QStringLiteral("monospace"));
            generic.setStyleHint(QFont::Monospace);
            const QString g = QFontInfo(generic).family();
            if (wm_is_fixed_width_family(g))
                resolved = g;
        }
    }
    std::lock_guard<std::mutex> g(lock);
    asked = family;
    answer = resolved;
    return resolved;
}
