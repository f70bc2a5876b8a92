#pragma once

#include "platform/wm_range.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

// The plain records one overlay pass of a Markdown text view collects and
// its drawing paints: guide lines beside nested list items, filled blocks
// (quote, code and comment backgrounds, inline code and marked text), table
// cells, and the paragraph that may lead a list (a heading). They live for
// one pass; geometry is in the view's content coordinates (layout
// rectangles with the text-container inset), y growing downward. The
// read-only version view builds and paints the same records.

struct wm_LineRec
{
    QPointF start;
    QPointF end;
};

struct wm_BlockRec
{
    QRectF rect;
    QColor color;
    bool round_corner = false;
};

struct wm_TableCellRec
{
    QRectF cell_rect;
    QColor drawing_background_color; // invalid: no background
    bool first_cell = false;
    bool last_cell = false;
    bool first_row = false;
};

struct wm_LeadingParaRec
{
    QString para_id;
    QRectF para_rect;
    qsizetype para_loc = 0;
};

// An AI region laid out in the editor: a pending request ("ait" flag) or,
// as wm_AIConfirmRec, an answer waiting to be kept or discarded ("aic").
struct wm_AIRec
{
    virtual ~wm_AIRec() = default;
    QString key;
    QRectF full_rect;
    wm_Range full_range = wm_Range::none();
    bool got_result = false;
    double btn_x = 0;
    bool in_unorderlist = false;
    bool hidden = false;
};

struct wm_AIConfirmRec : wm_AIRec
{
    QString cur_msg;
    wm_Range cur_msg_range = wm_Range::none();
    // The one character of the "aic" flag, after the answer text.
    wm_Range flag_range = wm_Range::none();
    QString attr_user_msg;
    QRectF user_msg_draw_rect;
};
