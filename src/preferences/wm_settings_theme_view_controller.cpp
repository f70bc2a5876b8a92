/*
 * Lets the user pick the theme mode and the themes for the light and dark slots. Clicks on the
 * selector, a preview or a sun or moon button only write to the options store. The grid is redrawn
 * when the mode notification or a theme switch comes back and update_templates deletes every tile
 * and builds new ones. A click on a tile therefore saves the scroll position before it writes, and
 * the rebuild reads it back. Layout has to set the grid's width before a rebuild, because the tile
 * size is derived from it.
 */
#include "preferences/wm_settings_theme_view_controller.h"

#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QScrollBar>

#include <cmath>

namespace {

constexpr int k_selector_height = 27;

wm_Options *options()
{
    return wm_Options::shared_options();
}

} // namespace

wm_SettingsThemeViewController::wm_SettingsThemeViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
    , m_reset_keep(new wm_DelayedPerform(this))
{
}

void wm_SettingsThemeViewController::_view_did_load()
{
    // Chinese captions take the full-width colon, which needs no space after it.
    const QString format = wm_localized(QStringLiteral("lang")) == QLatin1String("zh") ? QString::fromUtf8("%1：")
                                                                                         : QStringLiteral("%1: ");
    m_theme_label = add_label(format.arg(wm_localized(QStringLiteral("appearance"))), QStringLiteral("theme_label"));

    m_theme_selector = new wm_Selector(this);
    m_theme_selector->setObjectName(QStringLiteral("theme_selector"));
    // The "-" entry occupies position 1, so light sits at 2 and dark at 3. The two conversions
    // between mode and position below depend on this order.
    m_theme_selector->set_items({wm_localized(QStringLiteral("match_system")), QStringLiteral("-"),
                                 wm_localized(QStringLiteral("light")), wm_localized(QStringLiteral("dark"))},
                                0);
    m_theme_selector->set_action_delegate(this);
    refresh_selector_select_item();

    m_scroll_view = new wm_ThemeSelectorScrollView(this);
    m_scroll_view->setObjectName(QStringLiteral("scroll_view"));
    m_select_view = new wm_View;
    m_select_view->setObjectName(QStringLiteral("select_view"));
    m_scroll_view->set_bottom_inset(20);
    m_scroll_view->setWidget(m_select_view);

    // A null rectangle has height 0, which stands for "no position kept".
    m_keep_scrolling_pos = QRect();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMEMODECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) {
                                                             // A mode chosen elsewhere (the View menu) shows
                                                             // here too.
                                                             refresh_selector_select_item();
                                                             update_templates();
                                                         });
}

void wm_SettingsThemeViewController::_theme_changed()
{
    if (!m_theme_selector)
        return;
    // The caption reads in every theme, as the other panes' captions do.
    m_theme_label->setTextColor(wm_Colors::shared_color()->text());
    refresh_selector_select_item();
    m_theme_selector->theme_changed();
    update_templates();
}

// Turns the stored mode into a selector position: 1 becomes 2, 2 becomes 3, and 0 or an unexpected
// value shows "match the system".
void wm_SettingsThemeViewController::refresh_selector_select_item()
{
    const qint64 mode = options()->theme_mode();
    m_theme_selector->set_enabled(true);
    m_theme_selector->update_sel_item(mode == 2 ? 3 : mode == 1 ? 2 : 0);
}

// The inverse of refresh_selector_select_item: position 3 stores mode 2, position 2 stores mode 1,
// anything else stores 0.
void wm_SettingsThemeViewController::selector(wm_Selector *, qint64 select_item)
{
    options()->set_theme_mode(select_item == 3 ? 2 : select_item == 2 ? 1 : 0);
}

void wm_SettingsThemeViewController::_place_controls()
{
    if (!m_theme_selector)
        return;
    const int W = width(), H = height();
    // The window's resize animation passes through smaller sizes: only the
    // first layout and the full size are worth a rebuild of the grid.
    if (m_loaded && H < 719.9 && W < 839.9)
        return;
    // The order matters: the selector's width decides its x, and the caption is then placed
    // against that x.
    m_theme_selector->resize(m_theme_selector->get_auto_size().width(), k_selector_height);
    m_theme_selector->move(W - m_theme_selector->width() - 36, 20);
    m_theme_selector->place_controls();
    place_caption(m_theme_label, m_theme_selector->x() - 3, m_theme_selector->y(), k_selector_height);
    const int top = m_theme_selector->y() + k_selector_height + 10;
    // With H = 720 the grid starts at 57 and gets 719 - 57 = 662 pixels. The clamp keeps the
    // height from going negative in a very low pane.
    m_scroll_view->setGeometry(0, top, W, std::max(0, int(std::floor(H - 0.5)) - top));
    // The scroller overlays the grid: the grid keeps the pane's full width.
    m_select_view->setGeometry(0, 0, W, m_select_view->height());
    update_templates();
    m_loaded = true;
}

// The 35 pixels cover the left margin of 15, the gap of 5 and about 15 on the right. A width of
// 840 gives cw = round(402.5) = 403 and ch = round(389 / 2.3333) + 14 = 181, so the columns start
// at 15 and 423.
QSize wm_SettingsThemeViewController::item_size_for_width(int grid_width)
{
    const double cw = std::round((grid_width - 35) * 0.5);
    const double ch = std::round((cw - 14) / 2.3333) + 14;
    return QSize(int(cw), int(ch));
}

void wm_SettingsThemeViewController::update_templates()
{
    if (!m_select_view)
        return;
    const QSize item = item_size_for_width(m_select_view->width());
    const int cw = item.width(), ch = item.height();
    // These lists hold plain pointers to widgets inside the tiles, so they are emptied before the
    // tiles are deleted.
    m_item_views.clear();
    m_item_light_btns.clear();
    m_item_dark_btns.clear();
    // Deleting the containers also deletes the previews and buttons in them. A recursive search
    // would list those children too, and they would be deleted twice.
    qDeleteAll(m_select_view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));

    wm_Colors *colors = wm_Colors::shared_color();
    const qint64 mode = options()->theme_mode();
    const QString cur = colors->get_cur_theme();
    const QString light_slot = options()->theme_light();
    const QString dark_slot = options()->theme_dark();
    int shown = 0, bottom = 0;
    for (const wm_Color *theme : colors->get_all_themes()) {
        if ((mode == 2 && !theme->is_dark()) || (mode == 1 && !theme->is_light()))
            continue;
        // The cell follows the count of themes shown, not the place in the registry, so filtered
        // themes leave no holes. The fifth one shown lands in column 0, row 2.
        const int col = shown % 2, row = shown / 2;
        ++shown;
        auto *container = new wm_View(m_select_view);
        container->setGeometry(col == 0 ? 15 : 15 + cw + 5, row * (ch + 10), cw, ch);
        // Tiles of one row end at the same height, so the last tile gives the height of the grid;
        // with no tile it stays 0.
        bottom = container->y() + ch;

        auto *view = new wm_ThemeSelectorItemView(container);
        view->setObjectName(theme->key());
        view->setGeometry(3, 3, cw - 6, ch - 6);
        view->set_theme_name(theme->key());
        view->set_action_delegate(this);
        view->set_corner_radius(6);
        view->set_preview(wm_Colors::load_image(theme->preview_image()));
        const bool current = theme->key() == cur;
        view->set_draw_border(current);
        view->set_border_width(current ? 3 : 0);
        view->set_border_color(current ? colors->sheet_card_selected_focused_background() : QColor(Qt::transparent));
        m_item_views << view;

        // The button is a sibling of the preview created after it, so it is stacked on top and
        // receives its own clicks.
        auto make_button = [&](qint64 type, const QString &image, int x) {
            auto *btn = new wm_ThemeButton(container);
            btn->setObjectName(image);
            btn->set_type(type);
            btn->set_theme_name(theme->key());
            btn->set_image(wm_Colors::load_image(image));
            btn->setGeometry(x, 5, 30, 30);
            btn->set_normal_alpha(1);
            btn->set_mouseover_alpha(0.5);
            btn->set_action_delegate(this);
            return btn;
        };
        // -1 means that the tile has no moon. For cw = 403 with both buttons the moon is at 363
        // and the sun at 338; a lone sun takes 363.
        int moon_x = -1;
        if (mode == 0 || mode == 2) {
            moon_x = cw - 40;
            m_item_dark_btns << make_button(wm_ThemeButton::k_dark,
                                            theme->key() == dark_slot ? QStringLiteral("theme_moon_check")
                                                                      : QStringLiteral("theme_moon"),
                                            moon_x);
        }
        if (mode == 0 || mode == 1)
            m_item_light_btns << make_button(wm_ThemeButton::k_light,
                                             theme->key() == light_slot ? QStringLiteral("theme_sun_check")
                                                                        : QStringLiteral("theme_sun"),
                                             moon_x >= 0 ? moon_x - 25 : cw - 40);
        // Children added to a parent that is already visible stay hidden until they are shown.
        container->show();
    }
    // The new height goes in before any scrolling, since a scroll bar clamps values to its range.
    m_select_view->resize(m_select_view->width(), bottom);

    if (m_keep_scrolling_pos.height() > 0) {
        // The user's own click: the grid stays where it was.
        set_scroll_y(m_keep_scrolling_pos.y());
        // Another rebuild may follow the same click, so the position is dropped after a delay and
        // not right here.
        m_reset_keep->arm(k_keep_scrolling_ms, [this] { reset_keep_scrolling_pos(); });
    } else {
        scroll_select_view_visible();
    }
}

int wm_SettingsThemeViewController::scroll_y() const
{
    return m_scroll_view->verticalScrollBar()->value();
}

void wm_SettingsThemeViewController::set_scroll_y(int y)
{
    m_scroll_view->verticalScrollBar()->setValue(y);
}

// Uses the container's geometry, because the preview's own is relative to its container. When the
// mode filters out the current theme, no frame is found and the grid does not move.
void wm_SettingsThemeViewController::scroll_select_view_visible()
{
    const QString cur = wm_Colors::shared_color()->get_cur_theme();
    QRect frame;
    for (wm_ThemeSelectorItemView *v : m_item_views)
        if (v->theme_name() == cur)
            frame = v->parentWidget()->geometry();
    if (frame.height() <= 0)
        return;
    // Below the visible height the row is brought in with the space under
    // it, so it does not stick to the bottom edge.
    const int visible_h = m_scroll_view->viewport()->height();
    // For example, the fourth row of a grid 840 wide spans 573 to 754. In a view 662 high it is
    // shifted to end at 807, so from the top the scroll bar is asked for 807 - 662 = 145.
    if (m_scroll_view->height() < frame.y() + frame.height())
        frame.translate(0, 53);
    const int top = scroll_y();
    if (frame.top() < top)
        set_scroll_y(frame.top());
    else if (frame.bottom() + 1 > top + visible_h)
        set_scroll_y(frame.bottom() + 1 - visible_h);
}

void wm_SettingsThemeViewController::keep_scrolling_pos()
{
    // The height is at least 1 because a positive height is what marks the position as kept, even
    // when the viewport has none.
    m_keep_scrolling_pos = QRect(0, scroll_y(), m_scroll_view->viewport()->width(),
                                 std::max(1, m_scroll_view->viewport()->height()));
}

void wm_SettingsThemeViewController::theme_selector_item_view_clicked(wm_ThemeSelectorItemView *item)
{
    // Must come before the option is written, as that write can set off the rebuild that reads the
    // position.
    keep_scrolling_pos();
    const qint64 mode = options()->theme_mode();
    const bool dark = mode == 2 || (mode == 0 && wm_Options::is_system_dark_mode());
    if (dark)
        options()->set_theme_dark(item->theme_name());
    else
        options()->set_theme_light(item->theme_name());
}

// Here the button's type picks the slot, whatever appearance is in use: a moon click fills the
// dark slot even while a light theme is showing.
void wm_SettingsThemeViewController::btn_click(wm_Button *btn)
{
    auto *b = qobject_cast<wm_ThemeButton *>(btn);
    if (!b || (b->type() != wm_ThemeButton::k_dark && b->type() != wm_ThemeButton::k_light))
        return;
    keep_scrolling_pos();
    if (b->type() == wm_ThemeButton::k_dark)
        options()->set_theme_dark(b->theme_name());
    else
        options()->set_theme_light(b->theme_name());
}
