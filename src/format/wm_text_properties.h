#pragma once

#include "platform/wm_attributes.h"

#include <QTextFormat>

// How displayed-text attributes ride on a QTextDocument. Every attribute of
// wm_Attributes that has no native QTextFormat property (type, para_id,
// display, level, …) is stored as the user property UserProperty + its id,
// on the character format; paragraph-wide facts are on the block format under
// the ids below. The text storage writes them; the layout and the views read
// them.
inline int wm_text_property(quint16 attr_key)
{
    return QTextFormat::UserProperty + attr_key;
}

namespace wm_block_property {
// QString: the paragraph's para id ("<GUID>_<kind>").
inline constexpr int para_id = QTextFormat::UserProperty + 0x8000;
// QString: id of the table the block is a cell of; absent outside tables.
inline constexpr int table_id = QTextFormat::UserProperty + 0x8001;
// int: the cell's row and column (0-based; row 0 is the header) in a
// document made without the storage; the storage keeps them on the block
// (read either way by wm_CellPlace).
inline constexpr int table_row = QTextFormat::UserProperty + 0x8002;
inline constexpr int table_col = QTextFormat::UserProperty + 0x8003;
// double: line-height limits in points (0 = none), beside Qt's own line height.
inline constexpr int min_line_height = QTextFormat::UserProperty + 0x8004;
inline constexpr int max_line_height = QTextFormat::UserProperty + 0x8005;
// bool: the block's tabs are hidden syntax and must take no space.
inline constexpr int hidden_tabs = QTextFormat::UserProperty + 0x8006;
// wm_ParagraphStyle: the paragraph style the displayed text gave the paragraph.
inline constexpr int paragraph_style = QTextFormat::UserProperty + 0x8007;
// QString (character formats of inline objects): the object's identity.
// QTextFormat hashes custom values by type name only, so without it every
// object's format would land in one hash bucket.
inline constexpr int attachment_identity = QTextFormat::UserProperty + 0x8100;
// int (character formats of table cells): the cell's identity, for the same
// reason: every cell of every table has formats of its own.
inline constexpr int table_identity = QTextFormat::UserProperty + 0x8101;
// int (every character format the storage writes): a hash of the look the
// format stands for, its first property. QTextFormat's own hash adds its
// properties' hashes up and counts booleans, long integers and custom values
// by type alone, so many different looks of one sheet share a hash; each
// run written then compared its format in full with every other look of
// that hash (profiled: a fifth of storing a long sheet). With this property
// different looks hash apart and a format finds its own at once.
inline constexpr int look_identity = QTextFormat::UserProperty + 0x8102;
// QColor (character formats of runs of escapes drawn as one piece, see
// wm_MarkdownRenderer::m_escape_run_attr): the colour of the run's
// backslashes, every other character from where the run starts. Qt draws
// such a run's characters in no colour at all; the layout draws them, each
// in its own colour.
inline constexpr int escape_marks = QTextFormat::UserProperty + 0x8104;
} // namespace wm_block_property
