/*
 * Measures, places and paints the inline objects of displayed text. cell_for picks one shared cell
 * by the object's type; the cell's public methods deal with hidden objects and the painter's
 * state, then hand over to the type's own size, baseline and drawing. These three must agree on
 * font, label and margins, since drawing gets only the frame that the measured size led to. Widths
 * derive from the editor width the attachment store keeps, and fonts come from the object or,
 * failing that, from the renderer by heading level. Measured label texts are remembered per
 * thread.
 */
#include "format/wm_text_attachment_cell.h"

#include "format/wm_attachment_host.h"
#include "format/wm_attachment_source.h"
#include "format/wm_markdown_renderer.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The width inline objects are laid out in: the attachment store keeps the
// editor's; 0 without one.
double editor_width()
{
    const wm_AttachmentSource *source = wm_AttachmentSource::shared_source();
    // With 0 the widths derived from it fall to 0 or below, and chips end at their minimum: 30 for
    // a link, 25 for a footnote.
    return source ? source->editor_width() : 0;
}

// Rounds half away from zero, as every computed coordinate here does.
double round_away(double v)
{
    // -2.5 gives -3, as 2.5 gives 3; floor(v + 0.5) alone would turn -2.5 into -2.
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// A chip's text measured once per font: Qt asks an inline object its size
// each time it shapes the object's line, and shaping the chip's text again
// for each ask cost more than the rest of laying the line out.
struct MeasuredText
{
    QFont font;
    QString text;
    bool operator==(const MeasuredText &o) const { return text == o.text && font == o.font; }
};

// Hashes the same two fields that operator== compares. A field hashed but not compared would let
// equal keys miss each other.
size_t qHash(const MeasuredText &key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.text);
}

// One thread's measured texts. The GUI thread's are destroyed after the
// application, which has torn down the font engines their fonts refer to:
// then they are left to the process's end instead of freed.
struct MeasuredTexts
{
    QHash<MeasuredText, QSizeF> sizes;
    ~MeasuredTexts()
    {
        // Moving the entries into an object nobody frees leaves the member empty, so its own
        // destructor has no font to release. A thread that ends while the application lives frees
        // its entries as usual.
        if (!QCoreApplication::instance())
            new QHash<MeasuredText, QSizeF>(std::move(sizes));
    }
};

QSizeF text_size(const QString &text, const QFont &font)
{
    // Fonts change with the theme and the options; a bound keeps the old
    // ones' entries from piling up.
    constexpr qsizetype kMaxMeasured = 8192;
    thread_local MeasuredTexts texts;
    QHash<MeasuredText, QSizeF> &measured = texts.sizes;
    MeasuredText key{font, text};
    if (const auto it = measured.constFind(key); it != measured.cend())
        return *it;
    // The whole table goes at once, not the oldest entry; texts still shown are measured again
    // when next asked for.
    if (measured.size() >= kMaxMeasured)
        measured.clear();
    QFontMetricsF fm(font);
    // The height is the font's ascent plus descent, whatever the text. Leading is not in it,
    // unlike in line_height(), and chip_baseline() makes up for the difference.
    const QSizeF size(fm.horizontalAdvance(text), fm.height());
    measured.insert(std::move(key), size);
    return size;
}

QRectF chip_rect(const QRectF &frame, bool round)
{
    // Leaves 2 free at the left and 4 at the right, so neighbouring objects do not touch: a frame
    // at x 10 and 56 wide gives a chip at 12 and 50 wide. Sizes that must fit a text or picture
    // add these 6 beforehand.
    QRectF c(frame.x() + 2, frame.y(), frame.width() - 6, frame.height());
    if (round)
        c = QRectF(round_away(c.x()), round_away(c.y()), round_away(c.width()), round_away(c.height()));
    return c;
}

QPainterPath rounded(const QRectF &r, double radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// One constant cell serves all objects of its type, so whatever differs between objects has to
// come in as an argument.
const wm_TextAttachmentCellLink g_link_cell;
const wm_TextAttachmentCellFootnote g_footnote_cell;
const wm_TextAttachmentCellImage g_image_cell;
const wm_TextAttachmentCell g_plain_cell;
const wm_TextAttachmentCellAI g_ai_cell;

} // namespace

// The tested types derive from wm_TextAttachment side by side, so the order of the tests does not
// matter among them. A class derived from one of them gets that one's cell, and any other object
// the plain cell.
const wm_TextAttachmentCell &wm_TextAttachmentCell::cell_for(const wm_TextAttachment &object)
{
    if (dynamic_cast<const wm_TextAttachmentImage *>(&object))
        return g_image_cell;
    if (dynamic_cast<const wm_TextAttachmentLink *>(&object))
        return g_link_cell;
    if (dynamic_cast<const wm_TextAttachmentFootnote *>(&object))
        return g_footnote_cell;
    if (dynamic_cast<const wm_TextAttachmentAI *>(&object))
        return g_ai_cell;
    return g_plain_cell;
}

// ---------------------------------------------------------------- shared rules

QSizeF wm_TextAttachmentCell::cell_size(const wm_TextAttachment &object) const
{
    return object.hidden() ? QSizeF(0, 0) : _size(object);
}

QPointF wm_TextAttachmentCell::cell_baseline_offset(const wm_TextAttachment &object) const
{
    // Measures afresh instead of taking the size from the caller, because chip baselines depend on
    // the height.
    return object.hidden() ? QPointF(0, 0) : _baseline(object, _size(object));
}

void wm_TextAttachmentCell::draw(QPainter *painter, const QRectF &frame, const wm_TextAttachment &object,
                                 const wm_AttachmentHost *host, qsizetype position) const
{
    if (object.hidden())
        return;
    // Pens, fonts, clips and the antialiasing set by a cell must not reach what is painted after
    // it on the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    _draw(painter, frame, object, host, position);
    painter->restore();
}

bool wm_TextAttachmentCell::track_mouse(const wm_TextAttachment &object, const QRectF &frame,
                                        wm_AttachmentHost *host, int click_count) const
{
    // The selection comes first because _double_click gets the host alone: the host can know which
    // object is meant only from the select call. In other hosts, or without one, nothing happens,
    // yet the answer is still true.
    if (host && host->is_main_editor()) {
        host->select_attachment(object.key(), frame);
        if (click_count == 2)
            _double_click(host);
    }
    return true;
}

QPointF wm_TextAttachmentCell::_baseline(const wm_TextAttachment &, const QSizeF &) const
{
    return {0, 0};
}

// The first font that exists wins: the caller's, then the object's own, then that of the
// paragraph's heading level.
QFont wm_TextAttachmentCell::text_font(const wm_TextAttachment &object, const QFont *own, qint64 heading_level)
{
    if (own)
        return *own;
    if (object.cell_font())
        return *object.cell_font();
    return paragraph_font_for_level(heading_level);
}

QFont wm_TextAttachmentCell::paragraph_font_for_level(qint64 heading_level)
{
    auto *r = wm_MarkdownRenderer::shared_renderer();
    // Levels 1 to 4 have fonts of their own; 0, meaning no heading, and anything above 4 take the
    // normal font.
    switch (heading_level) {
    case 1:
        return r->heading1_font();
    case 2:
        return r->heading2_font();
    case 3:
        return r->heading3_font();
    case 4:
        return r->heading4_font();
    default:
        return r->normal_font();
    }
}

double wm_TextAttachmentCell::available_width(double para_left_indent)
{
    // With an editor 600 wide, a paragraph indent of 40 leaves 560. Without an indent, the
    // first-line indent of normal paragraphs is taken off instead: 20 leaves 580. The result can
    // be 0 or less, so callers apply their own minimum.
    double w = editor_width();
    if (para_left_indent > 0)
        return w - para_left_indent;
    const double first = wm_MarkdownRenderer::shared_renderer()->normal_para_style().first_line_head_indent;
    return first > 0 ? w - first : w;
}

bool wm_TextAttachmentCell::is_focused(const QRectF &frame, const wm_AttachmentHost *host)
{
    if (!host || !(host->is_main_editor() || host->is_footnote_editor()))
        return false;
    const QRectF f = host->focused_attachment_frame();
    // Only the top left corners are compared, each coordinate to within 3, so small shifts between
    // layout and drawing do not lose the focus. A focused frame without width matches nothing.
    return f.width() > 0 && std::fabs(f.x() - frame.x()) < 3 && std::fabs(f.y() - frame.y()) < 3;
}

double wm_TextAttachmentCell::line_height(const QFont &font)
{
    QFontMetricsF fm(font);
    return fm.ascent() + fm.descent() + fm.leading();
}

QPointF wm_TextAttachmentCell::chip_baseline(const QFont &font, const QSizeF &size, bool single_line)
{
    QFontMetricsF fm(font);
    // Lowers the chip by the font's descent and by half of what its height exceeds the line
    // height, which centres it on the text. With descent 4, line height 20 and a chip 24 high that
    // is -4 - 2 = -6, or -5 in a single-line editor; a chip 16 high gives -2.
    double y = -fm.descent() - 0.5 * (size.height() - line_height(font)) + (single_line ? 1 : 0);
    return {0, y};
}

void wm_TextAttachmentCell::draw_chip_text(QPainter *painter, const QRectF &chip, double x, double width,
                                           const QString &text, const QFont &font, const QColor &color,
                                           Qt::Alignment align)
{
    QFontMetricsF fm(font);
    painter->setFont(font);
    painter->setPen(color);
    // A text wider than the room given loses its end to an ellipsis. The font has to be the one
    // _size measured with, or a label that should fit is cut.
    const QString shown = fm.elidedText(text, Qt::ElideRight, width);
    // Centred on the chip's height, whatever the font's line height.
    painter->drawText(QRectF(x, chip.y(), width, chip.height()), int(align | Qt::AlignVCenter), shown);
}

// ---------------------------------------------------------------- links

QSizeF wm_TextAttachmentCellLink::_size(const wm_TextAttachment &object) const
{
    const auto &link = static_cast<const wm_TextAttachmentLink &>(object);
    const QFont font = text_font(object, nullptr, link.para_heading_level);
    // A link without text measures 0 x 0 before the chip's rules.
    const QSizeF t = link.text.isEmpty() ? QSizeF(0, 0) : text_size(link.text, font);
    // A text 50 wide asks for 70: the chip then takes 64 of it and the text gets 54, 4 more than
    // it needs. The outer max comes last, so 30 holds even where the paragraph offers less.
    const double w = std::max(30.0, std::min(available_width(link.para_left_indent) - 18, round_away(t.width()) + 20));
    return {w, round_away(t.height())};
}

QPointF wm_TextAttachmentCellLink::_baseline(const wm_TextAttachment &object, const QSizeF &size) const
{
    const auto &link = static_cast<const wm_TextAttachmentLink &>(object);
    // The same font as in _size, since the height passed in was measured with it.
    return chip_baseline(text_font(object, nullptr, link.para_heading_level), size, object.for_single_line_editor());
}

void wm_TextAttachmentCellLink::_draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object,
                                      const wm_AttachmentHost *host, qsizetype) const
{
    const auto &link = static_cast<const wm_TextAttachmentLink &>(object);
    auto *c = wm_Colors::shared_color();
    const QRectF chip = chip_rect(frame, true);
    // The corner radius follows the height: a chip 20 high gets 2.4, rounded to 2.
    const QPainterPath path = rounded(chip, round_away(0.12 * chip.height()));
    p->fillPath(path, c->editor_link_flag_background());
    p->setPen(QPen(c->editor_link_flag_border(), 1.0));
    p->drawPath(path);
    const QFont font = text_font(object, nullptr, link.para_heading_level);
    draw_chip_text(p, chip, chip.x() + 5, chip.width() - 10, link.text, font,
                   is_focused(frame, host) ? c->editor_link_flag_text() : c->editor_text(), Qt::AlignHCenter);
}

void wm_TextAttachmentCellLink::_double_click(wm_AttachmentHost *host) const
{
    host->edit_link();
}

// ---------------------------------------------------------------- footnotes

QFont wm_TextAttachmentCellFootnote::paragraph_font(const wm_TextAttachmentFootnote &object)
{
    return paragraph_font_for_level(object.para_heading_level);
}

QFont wm_TextAttachmentCellFootnote::footnote_font(const wm_TextAttachmentFootnote &object)
{
    if (object.cell_font())
        return *object.cell_font();
    // Follows the rule of setFont_size for an object that was given no size, starting from the
    // paragraph's font instead.
    const double size = paragraph_font(object).pointSizeF() * 0.8;
    const QString family = wm_Options::shared_options()->fixedwidth_fontname();
    QFont f = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF() is -1 for a font set in pixels, which leaves no usable size here; 12 points
    // stand in.
    f.setPointSizeF(size > 0 ? size : 12);
    f.setBold(false);
    f.setItalic(false);
    return f;
}

bool wm_TextAttachmentCellFootnote::is_selected(const wm_TextAttachmentFootnote &object, const QRectF &frame,
                                                const wm_AttachmentHost *host, qsizetype position)
{
    if (!host || !host->is_main_editor())
        return false;
    Q_UNUSED(object);
    // The selection counts only when it is exactly this one character. A longer selection that
    // runs over the footnote does not mark it, unless its frame is the focused one.
    const wm_Range sel = host->selected_range();
    if (sel.is_found() && sel.length == 1 && sel.location == position)
        return true;
    return is_focused(frame, host);
}

QSizeF wm_TextAttachmentCellFootnote::_size(const wm_TextAttachment &object) const
{
    const auto &fn = static_cast<const wm_TextAttachmentFootnote &>(object);
    const QString number = QString::number(fn.number());
    // The width comes from the smaller footnote font, the height below from the paragraph's font,
    // so the chip stands as tall as the text around it. A number 14.2 wide gives 15 + 12 = 27; one
    // 7 wide gives 19 and is raised to 25.
    const double w = std::max(25.0, std::min(available_width(fn.para_left_indent) - 18,
                                             std::ceil(text_size(number, footnote_font(fn)).width()) + 12));
    return {w, round_away(text_size(number, paragraph_font(fn)).height())};
}

QPointF wm_TextAttachmentCellFootnote::_baseline(const wm_TextAttachment &object, const QSizeF &size) const
{
    const auto &fn = static_cast<const wm_TextAttachmentFootnote &>(object);
    // Uses the paragraph's font, as the height does, and not the font the number is drawn in.
    return chip_baseline(paragraph_font(fn), size, object.for_single_line_editor());
}

void wm_TextAttachmentCellFootnote::_draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object,
                                          const wm_AttachmentHost *host, qsizetype position) const
{
    const auto &fn = static_cast<const wm_TextAttachmentFootnote &>(object);
    auto *c = wm_Colors::shared_color();
    const QRectF chip = chip_rect(frame, true);
    const bool selected = is_selected(fn, frame, host, position);
    // An unselected footnote has no background or border, just its number in the headings' colour.
    if (selected) {
        const QPainterPath path = rounded(chip, round_away(0.12 * chip.height()));
        p->fillPath(path, c->editor_link_flag_background());
        p->setPen(QPen(c->editor_link_flag_border(), 1.0));
        p->drawPath(path);
    }
    draw_chip_text(p, chip, chip.x() + 2, chip.width() - 4, QString::number(fn.number()), footnote_font(fn),
                   selected ? c->editor_link_flag_text() : c->editor_headings(), Qt::AlignHCenter);
}

void wm_TextAttachmentCellFootnote::_double_click(wm_AttachmentHost *host) const
{
    host->edit_footnote();
}

// ---------------------------------------------------------------- images

QString wm_TextAttachmentCellImage::size_tag(const wm_TextAttachmentImage &object)
{
    // A tag imposed by the context beats the one in the flag, and the user's option serves only
    // when both are empty.
    if (!object.force_size.isEmpty())
        return object.force_size;
    if (!object.size.isEmpty())
        return object.size;
    return wm_Options::shared_options()->show_image_size();
}

bool wm_TextAttachmentCellImage::shows_chip(const wm_TextAttachmentImage &object)
{
    // A failed image shows as a chip whatever its size tag. _size, _baseline and _draw all ask
    // here, so they switch between chip and picture together.
    return size_tag(object) == QLatin1String("tag") || object.status() == WM_ATTACHMENT_FAILED;
}

QSizeF wm_TextAttachmentCellImage::__get_size(double available, double iw, double ih, const QString &size)
{
    // For 600 available, "medium" is limited to 200 - 12 = 188 and "large" to 576. "medium+" takes
    // the middle of the two resulting widths: a picture 2000 x 1000 gets (188 + 576) / 2 = 382.
    // The inner calls pass the other two tags, so they go no deeper.
    double limit;
    if (size == QLatin1String("medium"))
        limit = std::max(std::floor(available / 3) - 12, 60.0);
    else if (size == QLatin1String("medium+"))
        limit = std::floor((__get_size(available, iw, ih, QStringLiteral("medium")).width() +
                            __get_size(available, iw, ih, QStringLiteral("large")).width()) /
                           2);
    else
        limit = std::floor(available) - 24;
    double w, h;
    // The limit bounds the width here, and the height only for upright pictures in "medium": 500 x
    // 1000 with a limit of 188 becomes 94 x 188. A picture of unknown size, 0 x 0, also comes this
    // way and gets a square of the limit, with no division by zero.
    if (iw >= ih || size == QLatin1String("large") || size == QLatin1String("medium+")) {
        if (iw <= 0) {
            w = h = limit;
        } else {
            w = std::min(iw, limit);
            h = std::min(ih * w / iw, 8000.0);
        }
    } else {
        if (ih <= 0) {
            w = h = limit;
        } else {
            h = std::min(ih, limit);
            w = iw * h / ih;
        }
    }
    // Keeps narrow upright pictures legible: 100 x 1000 under a limit of 188 would be 18.8 wide,
    // so it is widened to 80 and its height becomes 800, past that limit. Pictures less than 80
    // wide themselves are left alone.
    if (iw >= 80 && w < 80) {
        w = 80;
        h = std::min(ih * 80 / iw, 8000.0);
    }
    return {w, std::min(h, 8000.0)};
}

QSizeF wm_TextAttachmentCellImage::_size(const wm_TextAttachment &object) const
{
    const auto &img = static_cast<const wm_TextAttachmentImage &>(object);
    const QString tag = size_tag(img);
    if (shows_chip(img)) {
        // _draw picks its label by the same test; the two must stay alike, or the label drawn is
        // not the one measured.
        const QString text = wm_localized(img.status() == WM_ATTACHMENT_FAILED ? QStringLiteral("flag_invalid_img")
                                                                                : QStringLiteral("flag_img"));
        const QSizeF t = text_size(text, text_font(object, nullptr, img.para_heading_level));
        return {round_away(t.width()) + 20, round_away(t.height())};
    }
    // The preview's own size counts once there is one; until then the flag's numbers hold the
    // place, so the cell can change size when a preview arrives.
    const double iw = img.preview_iamge().isNull() ? double(img.original_w) : img.preview_iamge().width();
    const double ih = img.preview_iamge().isNull() ? double(img.original_h) : img.preview_iamge().height();
    if (tag == QLatin1String("small")) {
        // The whole picture within a square box, its longer side the box's.
        const double s = std::max(std::floor(editor_width() / 9) - 7, 60.0);
        if (iw <= 0 || ih <= 0 || iw == ih)
            return {s + 6, s};
        if (iw > ih)
            return {s + 6, std::max(round_away(s * ih / iw), 1.0)};
        return {std::max(round_away(s * iw / ih), 1.0) + 6, s};
    }
    const QSizeF s = __get_size(available_width(img.para_left_indent), iw, ih, tag);
    // The 6 added are the margins _draw takes off again, so the picture gets just the width
    // computed.
    return {s.width() + 6, s.height()};
}

QPointF wm_TextAttachmentCellImage::_baseline(const wm_TextAttachment &object, const QSizeF &size) const
{
    const auto &img = static_cast<const wm_TextAttachmentImage &>(object);
    const QFont font = text_font(object, nullptr, img.para_heading_level);
    if (shows_chip(img))
        return chip_baseline(font, size, object.for_single_line_editor());
    // Puts the picture's lower edge at the depth of the font's descenders instead of on the
    // baseline.
    return {0, -QFontMetricsF(font).descent()};
}

void wm_TextAttachmentCellImage::_draw(QPainter *p, const QRectF &frame, const wm_TextAttachment &object,
                                       const wm_AttachmentHost *host, qsizetype) const
{
    const auto &img = static_cast<const wm_TextAttachmentImage &>(object);
    auto *c = wm_Colors::shared_color();
    const QString tag = size_tag(img);
    const bool chip = shows_chip(img);
    const QImage &preview = img.preview_iamge();
    const QRectF r(frame.x() + 2, frame.y(), frame.width() - 6, frame.height());
    // Pictures up to 24 wide lose their rounded corners, which would cut away much of them; in
    // "small" the radius stays 6.
    double radius = 6.0;
    if (chip)
        radius = round_away(0.12 * r.height());
    else if ((tag == QLatin1String("medium") || tag == QLatin1String("medium+") || tag == QLatin1String("large")) &&
             !preview.isNull() && preview.width() <= 24)
        radius = 0;
    const QPainterPath path = rounded(r, radius);

    if (chip) {
        p->fillPath(path, c->editor_image_flag_background());
        p->setPen(QPen(c->editor_image_flag_border(), 1.0));
        p->drawPath(path);
        const QString text = wm_localized(img.status() == WM_ATTACHMENT_FAILED ? QStringLiteral("flag_invalid_img")
                                                                                : QStringLiteral("flag_img"));
        draw_chip_text(p, r, r.x(), r.width(), text, text_font(object, nullptr, img.para_heading_level),
                       c->editor_image_flag_text(), Qt::AlignHCenter);
    } else if (!preview.isNull()) {
        QRectF dest = r;
        // A preview is shrunk to fit but not enlarged: one of 40 x 40 in a box of 93 x 93 keeps
        // its size and is centred, 26.5 rounded to 27 from the box's edge. Each side is treated by
        // itself.
        if (dest.width() > preview.width())
            dest = QRectF(round_away(r.x() + (r.width() - preview.width()) / 2), dest.y(), preview.width(), dest.height());
        if (dest.height() > preview.height())
            dest = QRectF(dest.x(), round_away(r.y() + (r.height() - preview.height()) / 2), dest.width(),
                          preview.height());
        p->save();
        p->setClipPath(path);
        p->drawImage(dest, preview);
        // Ends the clip before the badge and the border are drawn, so the rounded path does not
        // cut them.
        p->restore();
        if (img.status() == WM_ATTACHMENT_UPLOADING || img.status() == WM_ATTACHMENT_UPLOAD_RETRY) {
            const QImage badge = wm_Colors::load_image(img.status() == WM_ATTACHMENT_UPLOADING
                                                           ? QStringLiteral("img_upload")
                                                           : QStringLiteral("img_upload_wait"));
            if (!badge.isNull()) {
                const QSizeF bs = badge.deviceIndependentSize();
                // The badge sits in the top right corner on a box 1 larger than itself; the
                // translucent black behind it sets it off from a light picture.
                const QRectF box(r.x() + r.width() - bs.width() - 1, r.y(), bs.width() + 1, bs.height() + 1);
                p->fillPath(rounded(box, radius), QColor(0, 0, 0, 64));
                p->drawImage(QRectF(box.topLeft(), bs), badge);
            }
        }
    } else {
        // Without a preview a plain area holds the picture's place, with the cloud over it only
        // while the image waits for its download.
        p->fillPath(path, c->editor_disabled_background());
        if (img.status() == WM_ATTACHMENT_WAITING_DOWNLOAD) {
            const QImage cloud = c->cloud_download();
            if (!cloud.isNull()) {
                const QSizeF cs = cloud.deviceIndependentSize();
                p->save();
                p->setOpacity(c->cloud_alpha());
                p->drawImage(QRectF(round_away(r.center().x() - cs.width() / 2),
                                    round_away(r.center().y() - cs.height() / 2), cs.width(), cs.height()),
                             cloud);
                p->restore();
            }
        }
        // Leaves before the border below, so an image without a preview shows no focus frame
        // either.
        return;
    }
    // Drawn last, over the picture or over the chip's own border. The focus line is thinner on a
    // chip, which is only about as high as a line of text.
    if (is_focused(frame, host))
        p->setPen(QPen(c->sheet_card_selected_focused_background(), chip ? 2.0 : 4.0));
    else
        p->setPen(QPen(c->editor_flag(), 1.0));
    // drawPath also fills with the current brush, which would cover the picture just drawn.
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
}

void wm_TextAttachmentCellImage::_double_click(wm_AttachmentHost *host) const
{
    host->open_image();
}

// ---------------------------------------------------------------- AI placeholders

QSizeF wm_TextAttachmentCellAI::_size(const wm_TextAttachment &object) const
{
    const auto &ai = static_cast<const wm_TextAttachmentAI &>(object);
    // Takes the full editor width, without regard to the paragraph's indent; outside a list the
    // placeholder is a block of fixed height, 55 for an answer and 75 for a request.
    const double w = editor_width();
    if (ai.is_confirm())
        return {w, 55};
    if (!ai.in_unorderlist)
        return {w, 75};
    QFont font = QGuiApplication::font();
    font.setPixelSize(16);
    const QString hint = wm_localized(QStringLiteral("ai_thinking")) + QStringLiteral("...");
    // In a list the request is only as wide as its hint plus 39, and stays below the line's height
    // so the item does not grow: a full line of 24 gives 20.4.
    return {round_away(text_size(hint, font).width()) + 39,
            0.85 * wm_MarkdownRenderer::shared_renderer()->normal_line_full_height()};
}

