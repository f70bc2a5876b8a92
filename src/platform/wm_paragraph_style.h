#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// Paragraph-level layout facts carried on displayed text (the renderer sets
// them; the layout reads them). Lengths are in points (= device-independent
// pixels here); 0 means "not set" for the line-height fields.
struct wm_ParagraphStyle
{
    enum class Alignment { Natural, Left, Center, Right, Justified };

    double head_indent = 0;              // left indent of every line but the first
    double first_line_head_indent = 0;   // left indent of the first line
    double tail_indent = 0;              // right indent (>0 from the leading edge, <=0 from the trailing edge)
    double paragraph_spacing = 0;        // space after the paragraph
    double paragraph_spacing_before = 0; // space before the paragraph
    double line_height_multiple = 0;
    double minimum_line_height = 0;
    double maximum_line_height = 0;
    double line_spacing = 0;
    double default_tab_interval = 0;
    QList<double> tab_stops;             // left-aligned tab stop locations
    Alignment alignment = Alignment::Natural;
    bool word_wrap = true;

    // Table cells (the text blocks of a paragraph style): the table the cell
    // belongs to and its place; table_id is empty outside tables.
    QString table_id;
    int table_row = -1;
    int table_col = -1;
    bool table_header = false;

    friend bool operator==(const wm_ParagraphStyle &, const wm_ParagraphStyle &) = default;
};
Q_DECLARE_METATYPE(wm_ParagraphStyle)
