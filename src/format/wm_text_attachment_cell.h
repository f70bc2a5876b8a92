#pragma once

#include "format/wm_text_attachment.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;
class wm_AttachmentHost;

// How an inline object looks: its size, its baseline and its drawing, and
// what a click on it does. One cell class per kind of object; the cells keep
// no state (the footnote number lives on its object).
class wm_TextAttachmentCell
{
public:
    virtual ~wm_TextAttachmentCell() = default;

    // The cell of an object (shared, stateless instances).
    static const wm_TextAttachmentCell &cell_for(const wm_TextAttachment &object);

    // Size and baseline offset (y of the cell's bottom below the baseline,
    // negative when the cell reaches under it). Hidden objects: 0 x 0.
    QSizeF cell_size(const wm_TextAttachment &object) const;
    QPointF cell_baseline_offset(const wm_TextAttachment &object) const;
    void draw(QPainter *painter, const QRectF &frame, const wm_TextAttachment &object,
              const wm_AttachmentHost *host, qsizetype position) const;
    // A press on the object: selects it in the main editor, a double click
    // opens its editor. Always handled.
    bool track_mouse(const wm_TextAttachment &object, const QRectF &frame, wm_AttachmentHost *host,
                     int click_count) const;

    // Shared rules.
    static QFont text_font(const wm_TextAttachment &object, const QFont *own, qint64 heading_level);
    // The renderer's font of a paragraph at a heading level (0: normal text).
    static QFont paragraph_font_for_level(qint64 heading_level);
    static double available_width(double para_left_indent);
    static bool is_focused(const QRectF &frame, const wm_AttachmentHost *host);
    static double line_height(const QFont &font);

protected:
    virtual QSizeF _size(const wm_TextAttachment &object) const { return {}; }
    virtual QPointF _baseline(const wm_TextAttachment &object, const QSizeF &size) const;
    virtual void _draw(QPainter *, const QRectF &, const wm_TextAttachment &, const wm_AttachmentHost *,
                       qsizetype) const {}
    virtual void _double_click(wm_AttachmentHost *host) const {}
    static QPointF chip_baseline(const QFont &font, const QSizeF &size, bool single_line);
    static void draw_chip_text(QPainter *painter, const QRectF &chip, double x, double width, const QString &text,
                               const QFont &font, const QColor &color, Qt::Alignment align);
};

class wm_TextAttachmentCellLink : public wm_TextAttachmentCell
{
protected:
    QSizeF _size(const wm_TextAttachment &object) const override;
    QPointF _baseline(const wm_TextAttachment &object, const QSizeF &size) const override;
    void _draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object, const wm_AttachmentHost *host,
               qsizetype position) const override;
    void _double_click(wm_AttachmentHost *host) const override;
};

// AI placeholders take room only; the editor draws their regions. An answer
// flag is the bar under the answer (the editor's width, 55 high); a request
// is a box 75 high, or a short chip inside a list.
class wm_TextAttachmentCellAI : public wm_TextAttachmentCell
{
protected:
    QSizeF _size(const wm_TextAttachment &object) const override;
};

class wm_TextAttachmentCellFootnote : public wm_TextAttachmentCell
{
public:
    static QFont paragraph_font(const wm_TextAttachmentFootnote &object);
    static QFont footnote_font(const wm_TextAttachmentFootnote &object);
    static bool is_selected(const wm_TextAttachmentFootnote &object, const QRectF &frame,
                            const wm_AttachmentHost *host, qsizetype position);

protected:
    QSizeF _size(const wm_TextAttachment &object) const override;
    QPointF _baseline(const wm_TextAttachment &object, const QSizeF &size) const override;
    void _draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object, const wm_AttachmentHost *host,
               qsizetype position) const override;
    void _double_click(wm_AttachmentHost *host) const override;
};

class wm_TextAttachmentCellImage : public wm_TextAttachmentCell
{
public:
    // The displayed size of an image of iw x ih pixels with size tag in an
    // available width (6 points of margin not included).
    static QSizeF __get_size(double available, double iw, double ih, const QString &size);
    static QString size_tag(const wm_TextAttachmentImage &object);
    static bool shows_chip(const wm_TextAttachmentImage &object);

protected:
    QSizeF _size(const wm_TextAttachment &object) const override;
    QPointF _baseline(const wm_TextAttachment &object, const QSizeF &size) const override;
    void _draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object, const wm_AttachmentHost *host,
               qsizetype position) const override;
    void _double_click(wm_AttachmentHost *host) const override;
};
