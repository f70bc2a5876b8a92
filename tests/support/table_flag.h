#pragma once

#include "format/wm_table.h"

#include <QString>

namespace lumra_test {

// A table of rows x cols cells "cell <row> <col>", as its flag.
inline QString table_flag(int rows, int cols)
{
    wm_Table t;
    t.set_size(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

} // namespace lumra_test
