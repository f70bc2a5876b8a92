#include "format/wm_code_font.h"

#include "store/wm_options.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include <mutex>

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
    const QString resolved = QFontInfo(QFont(family)).fixedPitch()
                                 ? family
                                 : QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    std::lock_guard<std::mutex> g(lock);
    asked = family;
    answer = resolved;
    return resolved;
}
