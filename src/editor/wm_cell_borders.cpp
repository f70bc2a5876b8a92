#include "editor/wm_cell_borders.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Whether v is a whole multiple of 1/65536 well inside the range where
// sums of such values are exact: the outline of a cell then lands on the
// same pixels wherever whole pixels move it.
bool exact_step(double v)
{
    const double scaled = std::ldexp(v, 16);
    return std::abs(v) < double(1 << 28) && scaled == std::floor(scaled);
}

bool whole(double v)
{
    return std::abs(v) < double(1 << 28) && v == std::floor(v);
}

QRectF outline_of(const QRectF &cell)
{
    return cell.adjusted(0.5, 0.5, -0.5, -0.5);
}

void outline_each(QPainter &painter, const QRectF *cells, qsizetype count, const QColor &color)
{
    QList<QRectF> outlines;
    outlines.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        outlines.append(outline_of(cells[i]));
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRects(outlines.constData(), int(outlines.size()));
}

// The pixels the outline of one cell covers, row by row as runs [from, to)
// across, relative to the pixel (ox, oy) of the device; empty when the
// outline is not drawn in whole pixels.
struct Pattern
{
    int ox = 0, oy = 0;
    std::vector<std::vector<std::pair<int, int>>> rows;
    bool ok = false;
};

Pattern pattern_of(const QRectF &cell, QPointF device_offset, const QColor &color)
{
    Pattern pat;
    const double dx = cell.x() + device_offset.x(), dy = cell.y() + device_offset.y();
    pat.ox = int(std::floor(dx)) - 2;
    pat.oy = int(std::floor(dy)) - 2;
    const int w = int(std::ceil(cell.width())) + 5, h = int(std::ceil(cell.height())) + 5;
    if (w > 4096 || h > 4096)
        return pat;
    QImage scratch(w, h, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        // The cell's own coordinates, moved by whole pixels only.
        p.translate(device_offset.x() - pat.ox, device_offset.y() - pat.oy);
        p.setPen(QPen(color, 1));
        p.setBrush(Qt::NoBrush);
        const QRectF outline = outline_of(cell);
        p.drawRects(&outline, 1);
    }
    pat.rows.resize(size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
        for (int x = 0; x < w;) {
            const int a = qAlpha(line[x]);
            if (a != 0 && a != 255)
                return pat;
            if (a == 0) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < w && qAlpha(line[x]) == 255)
                ++x;
            pat.rows[size_t(y)].emplace_back(from, x);
        }
    }
    pat.ok = true;
    return pat;
}

} // namespace

int wm_draw_cell_borders(QPainter &painter, const QList<QRectF> &cells, const QColor &color)
{
    if (cells.isEmpty())
        return 0;
    painter.save();
    const QTransform world = painter.worldTransform(), device = painter.deviceTransform();
    const QPointF offset(device.dx(), device.dy());
    // What moves the painter's pixels from the world's (a widget's place in
    // its window): whole pixels, or the runs are not where they are drawn.
    const QPointF redirect(device.dx() - world.dx(), device.dy() - world.dy());
    const bool plain = color.alpha() == 255 && device.type() <= QTransform::TxTranslate &&
                       !painter.testRenderHint(QPainter::Antialiasing) &&
                       painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0 &&
                       exact_step(offset.x()) && exact_step(offset.y()) && whole(redirect.x()) && whole(redirect.y());
    if (!plain) {
        outline_each(painter, cells.constData(), cells.size(), color);
        painter.restore();
        return int(cells.size());
    }
    int shapes = 0;
    // Cells outlined one by one are drawn as given, the runs filled in the
    // device's pixels. Those outlined are gathered and drawn in one call
    // (the pixels of one colour drawn over each other are the same in any
    // order): a call per cell of a table whose columns are not whole pixels
    // wide was most of the instructions of painting it.
    qsizetype pending_from = 0, pending_to = 0;
    const auto draw_pending = [&] {
        if (pending_to <= pending_from)
            return;
        painter.setWorldTransform(world);
        outline_each(painter, cells.constData() + pending_from, pending_to - pending_from, color);
        shapes += int(pending_to - pending_from);
        pending_from = pending_to;
    };
    const auto outline = [&](qsizetype from, qsizetype to) {
        if (from != pending_to) {
            draw_pending();
            pending_from = from;
        }
        pending_to = to;
    };
    QHash<QString, Pattern> patterns;
    for (qsizetype i = 0; i < cells.size();) {
        const QRectF &c = cells[i];
        // A run of cells of one row: the same top, height and whole width,
        // each where the one before it ends, at whole pixels across.
        qsizetype end = i + 1;
        const bool shaped = whole(c.x() + offset.x()) && whole(c.width()) && c.width() >= 1 && exact_step(c.y()) &&
                            exact_step(c.height());
        if (shaped) {
            while (end < cells.size() && cells[end].y() == c.y() && cells[end].height() == c.height() &&
                   cells[end].width() == c.width() && cells[end].x() == cells[end - 1].x() + c.width())
                ++end;
        }
        if (!shaped || end - i < 2) {
            outline(i, end);
            i = end;
            continue;
        }
        // The outline's pixels depend on where it stands within a pixel
        // and on its size, not on which whole pixel it starts at.
        const double fy = c.y() + offset.y() - std::floor(c.y() + offset.y());
        const QString key = QStringLiteral("%1 %2 %3").arg(c.width(), 0, 'g', 17).arg(fy, 0, 'g', 17).arg(c.height(), 0, 'g', 17);
        auto known = patterns.constFind(key);
        if (known == patterns.cend())
            known = patterns.insert(key, pattern_of(c, offset, color));
        const Pattern &pat = *known;
        if (!pat.ok) {
            outline(i, end);
            i = end;
            continue;
        }
        const int n = int(end - i), step = int(c.width());
        // The pattern's place for the run's first cell.
        const int ox = int(std::floor(c.x() + offset.x())) - 2 - int(redirect.x());
        const int oy = int(std::floor(c.y() + offset.y())) - 2 - int(redirect.y());
        std::vector<std::pair<int, int>> runs, last;
        std::vector<QRect> fills;
        int last_from_row = -1;
        auto flush = [&](int row_end) {
            for (const auto &[a, b] : last)
                fills.emplace_back(ox + a, oy + last_from_row, b - a, row_end - last_from_row);
        };
        for (int y = 0; y <= int(pat.rows.size()); ++y) {
            runs.clear();
            if (y < int(pat.rows.size())) {
                for (const auto &[a, b] : pat.rows[size_t(y)]) {
                    if (b - a >= step) {
                        runs.emplace_back(a, b + (n - 1) * step);
                    } else {
                        for (int k = 0; k < n; ++k)
                            runs.emplace_back(a + k * step, b + k * step);
                    }
                }
                std::sort(runs.begin(), runs.end());
                std::vector<std::pair<int, int>> merged;
                for (const auto &r : runs) {
                    if (!merged.empty() && r.first <= merged.back().second)
                        merged.back().second = std::max(merged.back().second, r.second);
                    else
                        merged.push_back(r);
                }
                runs.swap(merged);
            }
            // Rows alike are filled as one.
            if (last_from_row >= 0 && runs == last)
                continue;
            if (last_from_row >= 0)
                flush(y);
            last = runs;
            last_from_row = y;
        }
        // Cells a few pixels wide or more keep their outlines apart: the
        // runs are then more shapes than the cells.
        if (fills.size() >= size_t(n)) {
            outline(i, end);
        } else {
            draw_pending();
            painter.resetTransform();
            for (const QRect &r : fills)
                painter.fillRect(r, color);
            shapes += int(fills.size());
        }
        i = end;
    }
    draw_pending();
    painter.restore();
    return shapes;
}
