#pragma once

// Reading the column texts of wm_Rows (every value arrives as text, NULL as "").

#include <QString>

#include <cstdlib>

namespace wm_db_columns {

// The leading integer of the text; "" and text without digits read 0.
inline qint64 int_of(const QString &text)
{
    return std::strtoll(text.toLatin1().constData(), nullptr, 10);
}

// The leading decimal number of the text (always with "." as the point,
// whatever the process locale says; strtod would follow LC_NUMERIC).
inline double double_of(const QString &text)
{
    qsizetype i = 0, n = text.size();
    while (i < n && text[i].isSpace())
        ++i;
    qsizetype start = i;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    while (i < n && text[i].isDigit())
        ++i;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit())
            ++i;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype e = i + 1;
        if (e < n && (text[e] == u'-' || text[e] == u'+'))
            ++e;
        if (e < n && text[e].isDigit()) {
            while (e < n && text[e].isDigit())
                ++e;
            i = e;
        }
    }
    return text.mid(start, i - start).toDouble();
}

// A flag column: true when its text reads as a non-zero number.
inline bool flag_of(const QString &text)
{
    return double_of(text) != 0.0;
}

} // namespace wm_db_columns
