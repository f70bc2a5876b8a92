#pragma once

#include "format/wm_table.h"

#include <QString>

namespace chat_fixtures {

// An answer's table as the chat stores it: a table flag with a header row.
inline QString table_flag()
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, "Name");
    t.set_cell(0, 1, "Size");
    t.set_cell(1, 0, "apple");
    t.set_cell(1, 1, "3");
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

} // namespace chat_fixtures
