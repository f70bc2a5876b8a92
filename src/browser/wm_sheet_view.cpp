/*
 * Paints the cards of the sheets list. paint takes the sheet from the model and its state from the
 * host, and paint_card draws the cover, then a cloud, the "empty sheet" text or the summary, and
 * last the flags. Summaries are laid out by wm_SheetSummaryLayout, which cuts long ones with an
 * ellipsis, and are kept in a cache ordered by last use and indexed by guid. Search matches are
 * added while drawing, so a new keyword needs no new layout.
 */
#include "browser/wm_sheet_view.h"

#include "browser/wm_sheets_list_model.h"
#include "library/wm_external_sheet.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {

// An upper limit beside the height of the text area; whichever is reached first ends the summary.
constexpr int k_max_lines = 5;
constexpr size_t k_cache_limit = 400;
constexpr double k_text_growth = 0.025;
constexpr double k_cover_growth_x = 0.025;
constexpr double k_cover_growth_y = 0.016;

// Case- and width-insensitive form of one UTF-16 unit: full-width forms of
// ASCII and the ideographic space count as their plain forms.
QChar fold(QChar c)
{
    // Full-width "Ａ" is 0xFF21; less 0xFEE0 that is 0x41, plain "A", which then folds to "a".
    const char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        c = QChar(char16_t(u - 0xFEE0));
    else if (u == 0x3000)
        c = QLatin1Char(' ');
    return c.toCaseFolded();
}

QString folded(const QString &s)
{
    // One unit in gives one unit out, so a position found in the folded text is also the position
    // in the original. find_marks depends on this.
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = fold(s.at(i));
    return out;
}

QFont font_at(const QList<QTextLayout::FormatRange> &formats, int pos, const QFont &fallback)
{
    // The first range that covers pos and carries a font wins; start is inside the range, start +
    // length is outside.
    for (const auto &f : formats) {
        if (pos >= f.start && pos < f.start + f.length && f.format.hasProperty(QTextFormat::FontFamilies))
            return f.format.font();
    }
    return fallback;
}

// The white flags of a selected card in the focused list (the same in every theme).
const QImage &white_flag(bool pin)
{
    // Both images are loaded at the first call and kept from then on.
    static const QImage pin_image = wm_Colors::load_image(QStringLiteral("flag_pin_w"));
    static const QImage fav_image = wm_Colors::load_image(QStringLiteral("flag_fav_w"));
    return pin ? pin_image : fav_image;
}

// Scales painting about the centre of rect by (sx, sy).
void scale_about(QPainter &p, const QRectF &rect, double sx, double sy)
{
    // Moves the centre to the origin, scales and moves back, so the centre stays put: with the
    // centre at x 100 and sx 1.025, x 200 goes to 202.5.
    const QPointF c = rect.center();
    p.translate(c);
    p.scale(sx, sy);
    p.translate(-c);
}

} // namespace

// ---------------------------------------------------------------- summary layout

wm_SheetSummaryLayout::wm_SheetSummaryLayout(const wm_AttributedString &summary)
{
    QString text = summary.string();
    // QTextLayout handles one paragraph and breaks at line separators. Each break is replaced by
    // exactly one character, so the start and length of the runs below still fit.
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    QList<QTextLayout::FormatRange> formats;
    for (const auto &run : summary.runs()) {
        // A run without a font gets no range and is shown in the layout's own 13 point font.
        const QVariant f = run.attrs.value(WM_ATTR_FONT);
        if (!f.isValid())
            continue;
        QTextLayout::FormatRange r;
        r.start = int(run.start);
        r.length = int(run.length);
        r.format.setFont(f.value<QFont>());
        formats.append(r);
    }
    // Keeps the shaped text after the layout, as the same summary is drawn again and again.
    m_layout.setCacheEnabled(true);
    lay_out(text, formats);

    const QRect area = wm_SheetView::base_text_rect();
    // The first line counts even if it is too tall; each further one must fit whole. With an area
    // 70 high and lines of 20, the fourth would end at 80, so three are visible.
    int visible = 0;
    for (int i = 0; i < m_layout.lineCount() && i < k_max_lines; ++i) {
        const QTextLine l = m_layout.lineAt(i);
        if (i > 0 && l.y() + l.height() > area.height())
            break;
        visible = i + 1;
    }
    if (visible >= m_layout.lineCount())
        return;

    // Too long: the last visible line ends in an ellipsis.
    const QTextLine last = m_layout.lineAt(visible - 1);
    // Takes the rest of the paragraph from the start of the last visible line, not just that
    // line's words, so the cut can fill the width up to the ellipsis.
    const int s = last.textStart();
    int para_end = int(text.indexOf(QChar::LineSeparator, s));
    if (para_end < 0)
        para_end = int(text.size());
    const QString para = text.mid(s, para_end - s);
    const QFontMetricsF fm(font_at(formats, s, wm_system_font(13)));
    const QString ellipsis(QChar(0x2026));
    QString tail;
    // When a short paragraph is followed by others it fits the line, and elidedText would return
    // it as it is; the ellipsis showing that more follows is then added by hand.
    if (fm.horizontalAdvance(para + ellipsis) <= area.width())
        tail = para + ellipsis;
    else
        tail = fm.elidedText(para, Qt::ElideRight, area.width());
    // With two visible lines, "One", "Two", "Three" has s = 4 and becomes "One", "Two…".
    const QString cut = text.left(s) + tail;
    QList<QTextLayout::FormatRange> cut_formats;
    // The ranges were made for the full text: those starting past the cut are dropped and the
    // others shortened. With a cut 8 long, a range of 20 from 4 keeps 4.
    for (auto f : formats) {
        if (f.start >= cut.size())
            continue;
        f.length = std::min<int>(f.length, int(cut.size()) - f.start);
        cut_formats.append(f);
    }
    // The ellipsis takes the font of the text before it.
    if (!cut_formats.isEmpty() && cut_formats.last().start + cut_formats.last().length < cut.size())
        cut_formats.last().length = int(cut.size()) - cut_formats.last().start;
    lay_out(cut, cut_formats);
    m_elided = true;
}

void wm_SheetSummaryLayout::lay_out(const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    // Kept exactly as laid out, because draw searches it and its positions must match those of
    // m_layout.
    m_text = text;
    m_layout.clearLayout();
    m_layout.setText(text);
    m_layout.setFont(wm_system_font(13));
    m_layout.setFormats(formats);
    QTextOption opt;
    // A word wider than the card, such as a long link, is broken inside instead of running past
    // the edge.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(opt);
    const double width = wm_SheetView::base_text_rect().width();
    m_layout.beginLayout();
    double y = 0;
    for (;;) {
        // Lines can be created just between beginLayout and endLayout, and each needs its width
        // before the next is made, since the width decides where the next one starts. An invalid
        // line means the text is used up.
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Adds the line's real height, so lines in different fonts stack without overlapping.
        y += line.height();
    }
    m_layout.endLayout();
}

QList<QPair<int, int>> wm_SheetSummaryLayout::find_marks(const QString &text, const QString &keyword)
{
    QList<QPair<int, int>> out;
    // An empty needle is found at every position and would not move from forward, so the loop
    // below would not end.
    if (keyword.isEmpty())
        return out;
    const QString hay = folded(text);
    const QString needle = folded(keyword);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = hay.indexOf(needle, from);
        if (at < 0)
            break;
        out.append({int(at), int(needle.size())});
        // Goes on after the match, so matches do not overlap: "aa" in "aaaa" gives (0, 2) and (2,
        // 2).
        from = at + needle.size();
    }
    return out;
}

void wm_SheetSummaryLayout::draw(QPainter &p, const QPointF &origin, const QColor &color, const QString &keyword,
                                 const QColor &mark_background, const QColor &mark_text) const
{
    QList<QTextLayout::FormatRange> marks;
    // Searches the text as cut, so a match in the part left out is not marked. The marks are
    // passed as selections to draw, which leaves the layout itself as it is.
    for (const auto &[start, length] : find_marks(m_text, keyword)) {
        QTextLayout::FormatRange r;
        r.start = start;
        r.length = length;
        r.format.setBackground(mark_background);
        r.format.setForeground(mark_text);
        marks.append(r);
    }
    p.save();
    p.setPen(color);
    m_layout.draw(&p, origin, marks);
    p.restore();
}

// ---------------------------------------------------------------- card delegate

wm_SheetView::wm_SheetView(wm_SheetViewHost *host, QObject *parent)
    : QAbstractItemDelegate(parent)
    , m_host(host)
    , m_keyword([] { return wm_Sheets::shared_sheets()->cur_keyword(); })
{
}

wm_SheetView::~wm_SheetView() = default;

QRect wm_SheetView::cloud_rect()
{
    const QRect c = cover_rect();
    return QRect(int(wm_round((c.width() - 20) / 2.0)), int(wm_round(c.y() + (c.height() - 20) / 2.0)), 20, 20);
}

QRect wm_SheetView::pin_flag_rect()
{
    // A flag 12 x 4, 4 below the cover's top: for a cover 200 wide x is 184.
    const QRect c = cover_rect();
    return QRect(c.width() - 12 - 4, c.y() + 4, 12, 4);
}

QRect wm_SheetView::fav_flag_rect(bool with_pin)
{
    const QRect c = cover_rect();
    const QRect pin = pin_flag_rect();
    // Starts at c.y() + 8, right under the pin, or at c.y() + 4 in the pin's place when there is
    // none.
    return QRect(c.width() - 12 - 4, with_pin ? pin.y() + pin.height() : c.y() + 4, 12, 12);
}

QSize wm_SheetView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(kCellWidth, kRowHeight);
}

bool wm_SheetView::pinned_here(const wm_Sheet &sheet)
{
    // The pin counts within a group; in the "all" and search lists a pinned sheet is treated as
    // unpinned. offers_pin leaves out the same two lists, so change both together.
    const QString g = wm_NaviMgr::shared_mgr()->cur_group();
    return sheet.pin() && g != wm_FolderIds::all && g != wm_FolderIds::search;
}

bool wm_SheetView::shows_pin_flag(const wm_Sheet &sheet, const wm_SheetCardState &state)
{
    const bool buttons = wm_Options::shared_options()->show_card_buttons();
    // Hidden while the mouse is over the card, provided card buttons are switched on; with the
    // option off the flag stays.
    return pinned_here(sheet) && !(state.mouse_over && buttons);
}

bool wm_SheetView::shows_fav_flag(const wm_Sheet &sheet, const wm_SheetCardState &state)
{
    const bool buttons = wm_Options::shared_options()->show_card_buttons();
    return sheet.fav() && !(state.mouse_over && buttons);
}

bool wm_SheetView::offers_fav(const wm_Sheet &sheet)
{
    // Guide sheets, sheets in the trash and external sheets cannot be favourites, nor pinned, as
    // offers_pin starts from this answer.
    if (wm_Sheets::is_guide_sheet(sheet.guid()))
        return false;
    return !wm_Groups::shared_groups()->is_trash_group(sheet.group()) &&
           !dynamic_cast<const wm_ExternalSheet *>(&sheet);
}

bool wm_SheetView::offers_pin(const wm_Sheet &sheet)
{
    if (!offers_fav(sheet))
        return false;
    const QString g = wm_NaviMgr::shared_mgr()->cur_group();
    return g != wm_FolderIds::all && g != wm_FolderIds::search;
}

QColor wm_SheetView::cover_color(const wm_SheetCardState &s)
{
    auto *c = wm_Colors::shared_color();
    // Tested first, so a selected card in the focused list keeps its colour under the mouse; in
    // the other three cases hovering changes it.
    if (s.emphasized && s.selected)
        return c->sheet_card_selected_focused_background();
    if (s.emphasized)
        return s.mouse_over ? c->sheet_card_hover_background() : c->sheet_card_focused_background();
    if (s.selected)
        return s.mouse_over ? c->sheet_card_selected_hover_background() : c->sheet_card_selected_background();
    return s.mouse_over ? c->sheet_card_hover_background() : c->sheet_card_background();
}

QColor wm_SheetView::text_color(const wm_SheetCardState &s, bool empty_sheet)
{
    auto *c = wm_Colors::shared_color();
    // The empty text has its own colour until the card is selected, and does not react to the
    // mouse.
    if (empty_sheet) {
        if (s.selected)
            return s.emphasized ? c->sheet_card_selected_focused_text() : c->sheet_card_selected_text();
        return c->sheet_card_empty_sheet_text();
    }
    if (s.emphasized)
        return s.selected ? c->sheet_card_selected_focused_text() : c->sheet_card_focused_text();
    if (s.selected)
        return c->sheet_card_selected_text();
    return s.mouse_over ? c->sheet_card_hover_text() : c->sheet_card_focused_text();
}

const wm_SheetSummaryLayout *wm_SheetView::summary_layout(wm_Sheet &sheet) const
{
    if (!sheet.content_ready() || sheet.empty())
        return nullptr;
    const QString &guid = sheet.guid();
    // True just while abstract() runs, so code reached from that call can tell that a summary is
    // being generated for painting.
    m_generating = true;
    const std::optional<wm_AttributedString> &abstract = sheet.abstract();
    m_generating = false;
    if (!abstract)
        return nullptr;
    auto it = m_index.find(guid);
    if (it != m_index.end()) {
        auto entry = it.value();
        // An entry holds as long as the characters are the same. A change of fonts alone is not
        // noticed here; the entry then has to be dropped with drop_summary or drop_all_summaries.
        if (entry->source == abstract->string()) {
            // Moves the entry to the front as the last used. Splicing leaves list iterators valid,
            // so m_index needs no update.
            m_cache.splice(m_cache.begin(), m_cache, entry);
            return entry->layout.get();
        }
        m_cache.erase(entry);
        m_index.erase(it);
    }
    m_cache.push_front(Entry{guid, abstract->string(), std::make_unique<wm_SheetSummaryLayout>(*abstract)});
    m_index.insert(guid, m_cache.begin());
    // The least recently used entries go from the back. The index entry is removed first, because
    // its key is read from the list entry.
    while (m_cache.size() > k_cache_limit) {
        m_index.remove(m_cache.back().guid);
        m_cache.pop_back();
    }
    // The cache owns the layout: the pointer holds until the entry is dropped, replaced or pushed
    // out, so use it at once and do not store it.
    return m_cache.front().layout.get();
}

void wm_SheetView::drop_summary(const QString &guid)
{
    auto it = m_index.find(guid);
    if (it == m_index.end())
        return;
    // The list entry is reached through the index, so it must be erased before the index entry.
    m_cache.erase(it.value());
    m_index.erase(it);
}

void wm_SheetView::drop_all_summaries()
{
    m_cache.clear();
    m_index.clear();
}

void wm_SheetView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const wm_SheetPtr sheet = index.data(wm_SheetsListModel::SheetRole).value<wm_SheetPtr>();
    if (!sheet)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    wm_SheetCardState state;
    // Without a host the view's option gives selection and focus, and the card counts as
    // emphasized just when it has both; the other fields keep their defaults.
    if (m_host) {
        state = m_host->sheet_card_state(sheet->guid(), selected);
    } else {
        state.selected = selected;
        state.emphasized = selected && (option.state & QStyle::State_HasFocus);
    }
    paint_card(*painter, option.rect.topLeft(), *sheet, state);
}

void wm_SheetView::paint_card(QPainter &p, const QPoint &origin, wm_Sheet &sheet, const wm_SheetCardState &state) const
{
    auto *colors = wm_Colors::shared_color();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // From here on every rectangle is relative to the cell's top left corner.
    p.translate(origin);

    // cover
    const QRectF cover = cover_rect();
    // Saved again on its own, so the cover's scaling does not carry over to the text and the
    // flags, which use other factors or none.
    p.save();
    if (state.growth != 0)
        scale_about(p, cover, 1 + k_cover_growth_x * state.growth, 1 + k_cover_growth_y * state.growth);
    QPainterPath path;
    path.addRoundedRect(cover, 6, 6);
    p.fillPath(path, cover_color(state));
    p.restore();

    // Asked first: a sheet whose content is not ready shows the cloud, whatever empty() would say.
    if (!sheet.content_ready()) {
        const QImage cloud = colors->cloud_download();
        p.save();
        p.setOpacity(colors->cloud_alpha());
        wm_draw_image_centred(p, cloud_rect(), cloud);
        p.restore();
    } else if (sheet.empty()) {
        p.save();
        // Drawn in its own rectangle but scaled about the centre of the summary area, so it grows
        // about the same point as a summary would.
        const QRectF r = empty_text_rect();
        if (state.growth != 0)
            scale_about(p, base_text_rect(), 1 + k_text_growth * state.growth, 1 + k_text_growth * state.growth);
        p.setFont(wm_system_font(13));
        p.setPen(text_color(state, true));
        p.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, wm_localized(QStringLiteral("empty_sheet")));
        p.restore();
    } else if (const wm_SheetSummaryLayout *layout = summary_layout(sheet)) {
        p.save();
        const QRectF r = base_text_rect();
        if (state.growth != 0)
            scale_about(p, r, 1 + k_text_growth * state.growth, 1 + k_text_growth * state.growth);
        const QPalette pal = QApplication::palette();
        // Matches on a card that is not emphasized get the highlight of an inactive window.
        const QColor mark_bg = state.emphasized ? pal.color(QPalette::Active, QPalette::Highlight)
                                                : pal.color(QPalette::Inactive, QPalette::Highlight);
        // The keyword is asked for at each paint; with no source set it is empty and nothing is
        // marked.
        layout->draw(p, r.topLeft(), text_color(state, false), m_keyword ? m_keyword() : QString(), mark_bg,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        p.restore();
    }

    // flags
    const bool white = state.emphasized && state.selected;
    // Kept for the favourite flag below, which moves down when the pin is shown.
    const bool pin = shows_pin_flag(sheet, state);
    if (pin) {
        p.save();
        p.setOpacity(white ? 0.8 : colors->fav_alpha());
        wm_draw_image_centred(p, pin_flag_rect(), white ? white_flag(true) : colors->pin());
        p.restore();
    }
    if (shows_fav_flag(sheet, state)) {
        p.save();
        p.setOpacity(white ? 0.8 : colors->fav_alpha());
        wm_draw_image_centred(p, fav_flag_rect(pin), white ? white_flag(false) : colors->fav());
        p.restore();
    }
    p.restore();
}
