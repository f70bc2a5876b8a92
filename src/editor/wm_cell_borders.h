#pragma once

#include <QColor>
#include <QList>
#include <QRectF>

class QPainter;

// Draws the borders of table cells: each cell's rectangle outlined half a
// pixel inside it with a pen one pixel wide, the painter's transform
// applied. Answers how many shapes it drew.
//
// Adjacent cells of whole pixels in one row (a table of 1,000 columns
// fitted to the window: one-pixel cells, some 25,000 in view) are drawn as
// the few pixel runs their outlines cover together, each run filled once:
// outlined one by one, the rectangles were most of painting such a table
// after each key. The runs are those Qt's own outline of one such cell
// covers (drawn once, aside, for each shape of row), repeated across the
// row, so the picture is the one outlining every cell gives. Any other
// cells, or a painter whose pixels could differ (a scale, smoothing, a
// colour seen through), are outlined one by one.
int wm_draw_cell_borders(QPainter &painter, const QList<QRectF> &cells, const QColor &color);
