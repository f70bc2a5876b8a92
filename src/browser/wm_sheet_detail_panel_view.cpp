/*
 * Shows the dates, counts, export buttons and headings of one sheet in a scrolling card. Triggers
 * end in refresh: a new sheet or theme reaches it directly, while notifications about text or
 * reading speed go through a short delay. refresh puts itself off while the user is typing, then
 * fills the dates, starts the count and rebuilds the heading buttons. place_controls computes the
 * geometry from top to bottom and runs again whenever figures or headings change. Button clicks
 * are passed to the delegate together with the sheet's guid.
 */
#include "browser/wm_sheet_detail_panel_view.h"

#include "browser/wm_count_text.h"
#include "library/wm_external_sheet.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_line_view.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QDateTime>
#include <QFontMetricsF>

#include <cmath>

namespace {

// The heading list takes the editor's items: maps with "text", "level" and
// "location", or actions carrying them (title, "level" property, location
// as data).
QVariantList heading_maps(const QVariant &value)
{
    if (value.canConvert<QList<QAction *>>() && !value.canConvert<QVariantList>()) {
        QVariantList out;
        for (QAction *a : value.value<QList<QAction *>>()) {
            if (!a)
                continue;
            out.append(QVariantMap{{QStringLiteral("text"), a->text()},
                                   {QStringLiteral("level"), a->property("level")},
                                   {QStringLiteral("location"), a->data()}});
        }
        return out;
    }
    // A value that cannot be read as a list gives an empty one, and the panel then shows no
    // headings.
    return value.toList();
}

QImage revision_history_image()
{
    return wm_Colors::load_image(wm_Colors::shared_color()->is_dark_theme() ? QStringLiteral("revision_history_w")
                                                                              : QStringLiteral("revision_history"));
}

} // namespace

// Builds the fixed controls once; the history row and the headings come and go later. m_now
// returns seconds with their fraction, the unit refresh needs to compare it with the editor's last
// keystroke time.
wm_SheetDetailPanelView::wm_SheetDetailPanelView(QWidget *parent)
    : wm_BaseView(parent)
    , m_refresh(new wm_DelayedPerform(this))
    , m_now([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    setObjectName(QStringLiteral("detailpanel_view"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_scrolll_view = new wm_ScrollView(this);
    m_scrolll_view->setObjectName(QStringLiteral("scrolll_view"));
    m_scrolll_view->setFrameShape(QFrame::NoFrame);
    // The document holds the card 10 below its top and 10 above its bottom
    // (the scroll view's content insets).
    auto *document = new QWidget;
    document->setObjectName(QStringLiteral("document"));
    document->setAttribute(Qt::WA_TranslucentBackground);
    m_content_view = new wm_View(document);
    m_content_view->setObjectName(QStringLiteral("content_view"));
    m_content_view->set_corner_radius(6);
    m_scrolll_view->setWidget(document);
    // place_controls sizes the document itself, so the scroll view must not stretch it to the
    // viewport.
    m_scrolll_view->setWidgetResizable(false);

    // make_image_button and make_label use m_content_view as parent, so the card has to be created
    // before the first call.
    m_back_btn = make_image_button("back_btn", &wm_SheetDetailPanelView::back_btn_click);
    m_back_btn->set_mouseover_alpha(0.7);
    m_back_btn->set_mousedown_alpha(1.0);

    m_modify_date = make_label(14);
    m_modify_date->setObjectName(QStringLiteral("modify_date"));
    m_modify_date_text = make_label(12);
    m_modify_date_text->setObjectName(QStringLiteral("modify_date_text"));
    m_create_date = make_label(14);
    m_create_date->setObjectName(QStringLiteral("create_date"));
    m_create_date_text = make_label(12);
    m_create_date_text->setObjectName(QStringLiteral("create_date_text"));
    m_line1 = new wm_LineView(m_content_view);
    m_word_number = make_label(14);
    m_word_number->setObjectName(QStringLiteral("word_number"));
    m_word_text = make_label(12);
    m_word_text->setObjectName(QStringLiteral("word_text"));
    m_char_number = make_label(14);
    m_char_number->setObjectName(QStringLiteral("char_number"));
    m_char_text = make_label(12);
    m_char_text->setObjectName(QStringLiteral("char_text"));
    m_time_number = make_label(14);
    m_time_number->setObjectName(QStringLiteral("time_number"));
    m_time_text = make_label(12);
    m_time_text->setObjectName(QStringLiteral("time_text"));
    m_line2 = new wm_LineView(m_content_view);
    m_lbl_export = make_label(12);
    m_lbl_export->setObjectName(QStringLiteral("lbl_export"));

    m_modify_date_text->setString(wm_localized(QStringLiteral("modify_date")));
    m_create_date_text->setString(wm_localized(QStringLiteral("create_date")));
    m_word_text->setString(wm_localized(QStringLiteral("statistics_words")));
    m_char_text->setString(wm_localized(QStringLiteral("statistics_chars")));
    m_time_text->setString(wm_localized(QStringLiteral("reading_time")));
    m_lbl_export->setString(wm_localized(QStringLiteral("menu_export")));
    // These captions are measured once here. The word and character captions depend on the count,
    // so show_counts sets and measures them again.
    for (wm_Label *l : {m_modify_date_text, m_create_date_text, m_word_text, m_char_text, m_time_text, m_lbl_export})
        l->sizeToFit();

    m_export_img = make_image_button("export_img", &wm_SheetDetailPanelView::export_img_click);
    m_export_pdf = make_image_button("export_pdf", &wm_SheetDetailPanelView::export_pdf_click);
    m_export_docx = make_image_button("export_docx", &wm_SheetDetailPanelView::export_docx_click);
    m_export_md = make_image_button("export_md", &wm_SheetDetailPanelView::export_md_click);
    m_export_lumra = make_image_button("export_lumra", &wm_SheetDetailPanelView::export_lumra_click);
    m_line4 = new wm_LineView(m_content_view);

    // Has to come after the controls are made: it ends in theme_changed, which uses the labels,
    // buttons and lines, and tests only m_line3 and m_history for null.
    check_history();
    m_delay_multiple = 1.0;

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_STATISTICS_UPDATE_COUNT, [this](const wm_Notification &) { update_statistics(); });
    nc->add_observer(this, WM_OPTIONS_READINGSPEED_NOTIFICATION,
                     [this](const wm_Notification &) { update_statistics(); });
    // These two notifications carry a sheet's data, so they take the overload that filters by
    // guid. The two above name no sheet and refresh whichever one is shown.
    nc->add_observer(this, WM_SINGLESHEET_SYNCED_NOTIFICATION,
                     [this](const wm_Notification &n) { update_statistics(n.user_info); });
    nc->add_observer(this, WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION,
                     [this](const wm_Notification &n) { update_statistics(n.user_info); });
    nc->add_observer(this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
}

wm_SheetDetailPanelView::~wm_SheetDetailPanelView()
{
    // The observer callbacks capture this, so they must be gone before the panel is.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// Sets only parent and font; the colour comes from theme_changed, so a new label has to be added
// to one of the lists there.
wm_Label *wm_SheetDetailPanelView::make_label(double size)
{
    auto *l = new wm_Label(m_content_view);
    l->setFont(wm_system_font(size));
    return l;
}

// The fill is transparent in each state, so hover and press show only through the image's opacity.
// The idle opacity is set here; the hover and press values are left to the constructor for the
// back button and to theme_changed for the export buttons.
wm_Button *wm_SheetDetailPanelView::make_image_button(const char *name, void (wm_SheetDetailPanelView::*action)())
{
    auto *b = new wm_Button(m_content_view);
    b->setObjectName(QLatin1String(name));
    b->set_normal_color(Qt::transparent);
    b->set_mouseover_color(Qt::transparent);
    b->set_mousedown_color(Qt::transparent);
    b->set_alpha(0.5);
    b->set_normal_alpha(0.5);
    connect(b, &wm_Button::clicked, this, [this, action] { (this->*action)(); });
    return b;
}

// The order here is the order from left to right in the export row.
QList<wm_Button *> wm_SheetDetailPanelView::export_buttons() const
{
    return {m_export_img, m_export_pdf, m_export_docx, m_export_md, m_export_lumra};
}

void wm_SheetDetailPanelView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

// ---------------------------------------------------------------- the sheet

void wm_SheetDetailPanelView::update_sheet(const QString &guid)
{
    m_sheet = wm_Sheets::shared_sheets()->sheet_by_guid(guid);
    // The factor was worked out from the previous sheet's word count, so it starts again at 1.
    m_delay_multiple = 1.0;
    check_history();
}

// show and hide both pass through here, so hiding by either way clears the panel. Showing it does
// not fill it again; that takes a refresh, for example through update_sheet.
void wm_SheetDetailPanelView::setVisible(bool visible)
{
    wm_BaseView::setVisible(visible);
    if (!visible)
        clear();
}

void wm_SheetDetailPanelView::clear()
{
    for (wm_Label *l : {m_modify_date, m_create_date, m_char_number}) {
        l->setString(QStringLiteral("0"));
        l->sizeToFit();
    }
    qDeleteAll(m_heading_views);
    // The list must be emptied along with the buttons, because place_controls walks it right
    // afterwards and would reach deleted widgets.
    m_heading_views.clear();
    place_controls();
}

// Decides whether the sheet has a version history row: it needs a sheet that is not external, not
// a guide and not in the trash. The line and the button are made and deleted together, so the
// other methods find either both or neither.
void wm_SheetDetailPanelView::check_history()
{
    bool admitted = false;
    if (m_sheet) {
        admitted = !std::dynamic_pointer_cast<wm_ExternalSheet>(m_sheet) &&
                   !wm_Sheets::is_guide_sheet(m_sheet->guid()) &&
                   !wm_Groups::shared_groups()->is_trash_group(m_sheet->group());
    }
    if (admitted) {
        if (!m_line3) {
            m_line3 = new wm_LineView(m_content_view);
            m_line3->setObjectName(QStringLiteral("line3"));
            // A child added to a widget that is already on screen stays hidden until it is shown
            // explicitly.
            m_line3->show();
        }
        if (!m_history) {
            // The button is kept while the row stays, so its click is connected only once. Title,
            // image and idle opacity are set again by theme_changed at the end of this method; a
            // lasting change of look belongs there.
            m_history = new wm_Button(m_content_view);
            m_history->setObjectName(QStringLiteral("history"));
            m_history->set_normal_color(Qt::transparent);
            m_history->set_mouseover_color(Qt::transparent);
            m_history->set_mousedown_color(Qt::transparent);
            m_history->set_normal_title(wm_Button::make_title(
                QStringLiteral("  %1").arg(wm_localized(QStringLiteral("version_history"))), wm_system_font(14),
                wm_Colors::shared_color()->sheet_card_focused_text()));
            m_history->set_image(revision_history_image());
            m_history->set_alpha(0.5);
            m_history->set_normal_alpha(0.5);
            connect(m_history, &wm_Button::clicked, this, [this] { history(); });
            m_history->sizeToFit();
            m_history->show();
        }
    } else {
        delete m_line3;
        m_line3 = nullptr;
        delete m_history;
        m_history = nullptr;
    }
    theme_changed();
}

// ---------------------------------------------------------------- theme and figures

void wm_SheetDetailPanelView::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    m_content_view->set_background_color(c->sheet_card_background());
    m_scrolll_view->viewport()->setAutoFillBackground(false);
    m_scrolll_view->setStyleSheet(QStringLiteral("background: transparent;"));
    m_content_view->setStyleSheet(QString());
    const QColor value = c->sheet_card_focused_text();
    for (wm_Label *l : {m_modify_date, m_create_date, m_word_number, m_char_number, m_time_number, m_lbl_export})
        l->setTextColor(value);
    for (wm_Label *l : {m_modify_date_text, m_create_date_text, m_word_text, m_char_text, m_time_text})
        l->setTextColor(c->sheet_detail_panel_text());
    // m_line3 is null while the sheet has no history row.
    for (wm_LineView *line : {m_line1, m_line2, m_line3, m_line4}) {
        if (line)
            line->set_line_color(c->sheet_detail_panel_line());
    }
    m_back_btn->set_image(c->sheet_detail_panel_back());
    m_export_img->set_image(c->sheet_detail_panel_export_img());
    m_export_pdf->set_image(c->sheet_detail_panel_export_pdf());
    m_export_docx->set_image(c->sheet_detail_panel_export_docx());
    m_export_md->set_image(c->sheet_detail_panel_export_md());
    m_export_lumra->set_image(c->sheet_detail_panel_export_lumra());

    const bool dark = c->is_dark_theme();
    for (wm_Button *b : export_buttons()) {
        // Around the idle opacity of 0.5 the two themes work in opposite directions: in the dark
        // one hovering raises it to 0.7 and pressing lowers it to 0.3, in the light one hovering
        // lowers it and pressing raises it.
        b->set_mousedown_alpha(dark ? 0.3 : 0.7);
        b->set_mouseover_alpha(dark ? 0.7 : 0.3);
    }
    if (m_history) {
        m_history->set_normal_title(wm_Button::make_title(
            QStringLiteral("  %1").arg(wm_localized(QStringLiteral("version_history"))), wm_system_font(14), value));
        m_history->set_image(revision_history_image());
        m_history->set_alpha(dark ? 0.7 : 0.9);
        m_history->set_normal_alpha(dark ? 0.7 : 0.9);
        m_history->set_mouseover_alpha(dark ? 1.0 : 0.7);
        m_history->sizeToFit();
    }
    // The heading buttons take their text colour and opacity when they are built, so a new theme
    // means building them again.
    refresh();
}

void wm_SheetDetailPanelView::schedule_refresh(double seconds)
{
    // Rounds to whole milliseconds rather than cutting off, so a wait that comes out just under
    // 250 ms is still 250.
    m_refresh->arm(int(std::lround(seconds * 1000)), [this] { refresh(); });
}

bool wm_SheetDetailPanelView::refresh_pending() const
{
    return m_refresh->is_pending();
}

// The refresh started here still makes its own keystroke check, so recent typing can put it off
// again.
void wm_SheetDetailPanelView::fire_refresh()
{
    m_refresh->fire_now();
}

// Fills the panel, but only once the editor has been quiet for 0.4 s times the delay factor. With
// a factor of 2 and the last key 0.5 s ago, the wait is 0.8 s, so it comes back in 0.3 s and
// checks again.
void wm_SheetDetailPanelView::refresh()
{
    // A direct call replaces a waiting one; otherwise the same work would be done a second time
    // when the delay ends.
    m_refresh->cancel();
    const double elapsed = m_now() - wm_NaviMgr::shared_mgr()->editor_keydown_time();
    const double wait = 0.4 * m_delay_multiple;
    if (wait > elapsed) {
        schedule_refresh(wait - elapsed);
        return;
    }
    if (!m_sheet)
        return;

    m_modify_date->setString(string_format_date(m_sheet->update_time()));
    m_create_date->setString(string_format_date(m_sheet->create_time()));
    m_modify_date->sizeToFit();
    m_create_date->sizeToFit();

    const QString text = wm_Sheets::shared_sheets()->get_sheets_content({m_sheet->guid()});
    // The counts arrive through a callback, possibly after the rest of this method has run, so the
    // callback lays the panel out again itself.
    wm_CountText::count(this, text, [this](quint64 chars, quint64 words) {
        if (isHidden())
            return; // hidden meanwhile: its figures stay cleared
        show_counts(chars, words);
        place_controls();
    });

    qDeleteAll(m_heading_views);
    m_heading_views.clear();
    auto *c = wm_Colors::shared_color();
    const bool dark = c->is_dark_theme();
    QFont editor_font = wm_system_font(14);
    const QString family = wm_Options::shared_options()->font_name();
    if (!family.isEmpty())
        editor_font.setFamily(family);
    // One heading level is indented by the width of one full-width character in the editor's font,
    // although the headings are drawn in the system font. If that width is 14, a level 3 heading
    // starts at 28.
    const double indent_unit = QFontMetricsF(editor_font).horizontalAdvance(QStringLiteral("我"));
    for (const QVariant &v : heading_items()) {
        const QVariantMap item = v.toMap();
        QString title = item.value(QStringLiteral("text")).toString();
        // A title of 30 characters stays whole; one of 31 is cut to its first 25 plus three dots,
        // 28 in all.
        if (title.size() >= 31)
            title = QStringLiteral("%1...").arg(title.left(25));
        // A missing or zero level counts as 1, which keeps the indent from going negative.
        const qint64 level = std::max<qint64>(1, item.value(QStringLiteral("level")).toLongLong());
        wm_ParagraphStyle ps;
        ps.alignment = wm_ParagraphStyle::Alignment::Left;
        // Each heading has a row of fixed height in place_controls, so its title must stay on one
        // line.
        ps.word_wrap = false;
        ps.first_line_head_indent = double(level - 1) * indent_unit;
        auto *b = new wm_Button(m_content_view);
        b->setObjectName(QStringLiteral("heading"));
        b->setFocusPolicy(Qt::NoFocus);
        b->set_normal_color(Qt::transparent);
        b->set_mouseover_color(Qt::transparent);
        b->set_mousedown_color(Qt::transparent);
        b->set_normal_title(wm_AttributedString(title, {{WM_ATTR_FONT, QVariant::fromValue(wm_system_font(14))},
                                                        {WM_ATTR_FOREGROUND, QVariant::fromValue(c->sheet_card_focused_text())},
                                                        {WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(ps)}}));
        b->set_alpha(dark ? 0.7 : 1.0);
        b->set_normal_alpha(dark ? 0.7 : 1.0);
        b->set_mouseover_alpha(dark ? 1.0 : 0.7);
        // The heading's location travels with the button; btn_click reads it back from this
        // property.
        b->setProperty("tag", item.value(QStringLiteral("location")).toLongLong());
        connect(b, &wm_Button::clicked, this, [this, b] { btn_click(b); });
        b->show();
        // The position in this list is the row number place_controls uses.
        m_heading_views.append(b);
    }
    place_controls();
}

// Shows a finished count and derives the delay factor from the number of words. The factor scales
// both the 0.4 s typing pause and the 0.1 s notification delay of later refreshes.
void wm_SheetDetailPanelView::show_counts(quint64 chars, quint64 words)
{
    m_delay_multiple = wm_CountText::pacing_factor(words);
    m_word_number->setString(wm_CountText::number(words));
    m_word_text->setString(wm_CountText::words_caption(words));
    m_char_number->setString(wm_CountText::number(chars));
    m_char_text->setString(wm_CountText::chars_caption(chars));
    m_time_number->setString(wm_CountText::reading_time(words, wm_Options::shared_options()->reading_speed()));
    for (wm_Label *l : {m_word_number, m_word_text, m_char_number, m_char_text, m_time_number})
        l->sizeToFit();
}

// Stacks the controls from top to bottom. Each position is read from the geometry of a control
// placed before it, so the order of these calls matters and a new row must be chained in between
// its neighbours.
void wm_SheetDetailPanelView::place_controls()
{
    const int W = width(), H = height();
    // The card is W - 10 wide and the rows start at 10, so W - 30 leaves 10 free on the right: for
    // W 300 the rows run from 10 to 280 in a card of 290.
    const int wide = std::max(0, W - 30);
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. The back button at y 5
    // with height 30 has bottom 34, so the modification date 10 below it lands at 45.
    auto below = [](const QWidget *w, int gap) { return w->geometry().bottom() + 1 + gap; };
    auto own = [](wm_Label *l) { return l->text_size(); };

    m_back_btn->setGeometry(5, 5, 30, 30);
    m_modify_date->setGeometry(10, below(m_back_btn, 10), wide, own(m_modify_date).height());
    m_modify_date_text->setGeometry(10, below(m_modify_date, 5), own(m_modify_date_text).width(),
                                    own(m_modify_date_text).height());
    m_create_date->setGeometry(10, below(m_modify_date_text, 20), wide, own(m_create_date).height());
    m_create_date_text->setGeometry(10, below(m_create_date, 5), own(m_create_date_text).width(),
                                    own(m_create_date_text).height());
    m_line1->setGeometry(10, below(m_create_date_text, 10), wide, 20);
    m_word_number->setGeometry(10, below(m_line1, 10), wide / 2, own(m_word_number).height());
    m_word_text->setGeometry(10, below(m_word_number, 5), wide / 2, own(m_word_text).height());
    // The characters take the right half, on the same line as the words: for W 300 each half is
    // 135 wide and this one starts at 145.
    m_char_number->setGeometry(m_word_number->geometry().right() + 1, m_word_number->y(), wide / 2,
                               own(m_char_number).height());
    m_char_text->setGeometry(m_char_number->x(), below(m_char_number, 5), wide / 2, own(m_char_text).height());
    m_time_number->setGeometry(10, below(m_word_text, 20), wide, own(m_time_number).height());
    m_time_text->setGeometry(10, below(m_time_number, 5), wide, own(m_time_text).height());
    m_line2->setGeometry(10, below(m_time_text, 5), wide, 20);
    m_lbl_export->setGeometry(10, below(m_line2, 10), own(m_lbl_export).width(), own(m_lbl_export).height());
    int x = 10;
    const int y = below(m_lbl_export, 15);
    for (wm_Button *b : export_buttons()) {
        // The device independent size keeps high resolution icons at their logical size: 40 x 40
        // pixels at ratio 2 count as 20 x 20, giving a button of 30 x 30 and the next one at x 50.
        // A missing image is treated as 20 x 20.
        const QSizeF s = b->image().isNull() ? QSizeF(20, 20) : b->image().deviceIndependentSize();
        b->setGeometry(x, y, int(std::ceil(s.width())) + 10, int(std::ceil(s.height())) + 10);
        x = b->geometry().right() + 1 + 10;
    }
    // The PDF button stands for the whole export row here: its bottom edge decides where the next
    // row begins.
    int line4_y = below(m_export_pdf, 10);
    // The history row slips in between the export buttons and the last line, moving that line down
    // by the button's height plus 40.
    if (m_history && m_line3) {
        m_line3->setGeometry(10, below(m_export_pdf, 10), wide, 20);
        m_history->move(10, below(m_line3, 10));
        line4_y = below(m_history, 10);
    }
    m_line4->setGeometry(10, line4_y, wide, 20);
    const int heads_top = below(m_line4, 0);
    for (int i = 0; i < m_heading_views.size(); ++i)
        m_heading_views[i]->setGeometry(15, heads_top + 30 * i, wide, 30);

    // The card fills the panel at least, less 10 above and below. For H 600 that is 580: with
    // headings from 420 on, three need only 520 and nothing scrolls, while eight need 670 and the
    // document grows to 690.
    const int content_h = std::max(H - 20, heads_top + 30 * int(m_heading_views.size()) + 10);
    m_content_view->setGeometry(0, 10, std::max(0, W - 10), content_h);
    if (QWidget *document = m_scrolll_view->widget())
        document->resize(std::max(0, W - 10), content_h + 20);
    m_scrolll_view->setGeometry(0, 0, W, H);
}

// ---------------------------------------------------------------- triggers

void wm_SheetDetailPanelView::update_statistics()
{
    if (isHidden())
        return;
    m_refresh->cancel();
    schedule_refresh(0.1 * m_delay_multiple);
}

// Reacts only when the notification is about the sheet on display. If no object comes with it, the
// present one is kept and just its figures are refreshed.
void wm_SheetDetailPanelView::update_statistics(const QVariantMap &user_info)
{
    if (isHidden() || !m_sheet)
        return;
    if (user_info.value(QStringLiteral("guid")).toString() != m_sheet->guid())
        return;
    // A replaced object carries the new text: follow it.
    if (const wm_SheetPtr replaced = user_info.value(QStringLiteral("object")).value<wm_SheetPtr>())
        m_sheet = replaced;
    update_statistics();
}

// The headings are asked from the delegate anew at each refresh and not stored as data; without a
// delegate the list is empty.
QVariantList wm_SheetDetailPanelView::heading_items() const
{
    auto *d = m_delegate.get();
    if (!d)
        return {};
    return heading_maps(d->sheet_detail_panel_headings(sheet_guid()));
}

QString wm_SheetDetailPanelView::string_format_date(const QDateTime &date)
{
    return wm_CountText::date_text(date);
}

void wm_SheetDetailPanelView::end_slide()
{
    m_scrolll_view->end_slide();
}

// ---------------------------------------------------------------- buttons

void wm_SheetDetailPanelView::back_btn_click()
{
    // The panel does not hide itself; closing is left to the delegate.
    if (auto *d = m_delegate.get())
        d->sheet_detail_panel_view_close_btn_click();
}

// The export buttons share this path and differ only in the format string, which the delegate has
// to recognise.
void wm_SheetDetailPanelView::export_click(const QString &format)
{
    if (auto *d = m_delegate.get())
        d->sheet_detail_panel_view_export_btn_click(sheet_guid(), format);
}

void wm_SheetDetailPanelView::export_img_click() { export_click(QStringLiteral("jpeg")); }
void wm_SheetDetailPanelView::export_pdf_click() { export_click(QStringLiteral("pdf")); }
void wm_SheetDetailPanelView::export_docx_click() { export_click(QStringLiteral("docx")); }
void wm_SheetDetailPanelView::export_md_click() { export_click(QStringLiteral("md")); }
void wm_SheetDetailPanelView::export_lumra_click() { export_click(QStringLiteral("lumra")); }

void wm_SheetDetailPanelView::history()
{
    if (auto *d = m_delegate.get())
        d->sheet_detail_panel_view_history(sheet_guid());
}

// The location is passed with the guid, so the delegate knows which sheet it refers to.
void wm_SheetDetailPanelView::btn_click(wm_Button *btn)
{
    if (auto *d = m_delegate.get())
        d->sheet_detail_panel_view_heading_btn_click(sheet_guid(), btn->property("tag").toLongLong());
}
