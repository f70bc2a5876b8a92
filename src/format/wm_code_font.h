#pragma once

#include <QString>

// The family inline code and code blocks are set in: the settings' code
// font when it is fixed-width, else the desktop's fixed-width font. Where
// none of the code fonts the settings look for is installed they name the
// plain font, and code would read as ordinary text; the editor and the mind
// map both take their code font from here so they agree.
QString wm_code_font_family();

// Whether family sets every character in one width: Qt's flag, or, where
// fontconfig gave the family none, the widths of its glyphs.
bool wm_is_fixed_width_family(const QString &family);
