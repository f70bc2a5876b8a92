// The ten themes answer every role and alpha with their fixed values; the
// registry switches, announces and serves images by theme.
#include "fake_appearance.h"
#include "lumra_test.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_core.h"
#include "ui/themes/wm_color_light.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QGuiApplication>
#include <QDir>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <map>

namespace {

// Sizes the columns of the tables below and is checked against the registry's own count.
constexpr int kThemes = 10;
// The position of a key here is the column index in the tables and the expected position in the
// registry. Light themes sit at even indices and dark ones at odd, which the registry test relies
// on.
const char *const kKeys[kThemes] = {"light",    "dark",      "solarized_light", "solarized_dark", "summer_rain",
                                    "dracula",  "ayu_light", "ayu_dark",        "blue",           "nord"};

// A row with too few numbers still compiles and is filled up with 0.0, which then shows up as a
// mismatch in the last themes.
struct AlphaRow
{
    const char *role;
    double values[kThemes];
};
// The strings use the small notation that parse() reads. A missing entry becomes a null pointer,
// which turns into an empty string and fails there.
struct ColorRow
{
    const char *role;
    const char *values[kThemes];
};
// One expected colour for each family instead of one for each theme; is_dark() decides which
// column applies.
struct FamilyRow
{
    const char *role;
    const char *light;
    const char *dark;
};

// Alphas in theme order: light, dark, solarized_light, solarized_dark, summer_rain, dracula,
// ayu_light, ayu_dark, blue, nord.
const AlphaRow kAlphas[] = {
    {"cloud_alpha", {0.3, 0.8, 0.3, 0.8, 0.3, 0.8, 0.3, 0.8, 0.3, 0.8}},
    {"fav_alpha", {0.3, 0.8, 0.3, 0.8, 0.3, 0.8, 0.3, 0.8, 0.3, 0.8}},
    {"editor_mindmap_button_alpha", {0.3, 0.3, 0.8, 0.6, 0.6, 0.6, 0.8, 0.6, 0.7, 0.6}},
    {"editor_mindmap_button_hover_alpha", {0.6, 0.6, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"editor_table_button_alpha", {0.3, 0.5, 0.8, 0.6, 0.6, 0.6, 0.8, 0.6, 0.7, 0.6}},
    {"editor_table_button_hover_alpha", {0.6, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"mindmap_style_button_alpha", {0.4, 0.3, 0.5, 0.6, 0.5, 0.6, 0.8, 0.8, 0.4, 0.8}},
    {"mindmap_style_button_selected_alpha", {1, 0.6, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"mindmap_zoom_button_alpha", {0.6, 0.6, 0.6, 0.6, 0.6, 1, 0.6, 0.6, 0.6, 0.6}},
    {"mindmap_ai_button_alpha", {0.4, 0.3, 0.5, 1, 0.5, 1, 0.8, 1, 0.4, 1}},
};

// Colours in the same theme order ("accent": the desktop accent colour).
const ColorRow kColors[] = {
    {"window_background", {"#F4F4F4", "#303030", "#F8F1DE", "#083D49", "#E2F2EC", "#2E2F31", "#EFF3F7", "#273446", "#E2E3E5", "#3B4252"}},
    {"library_app_got_focus_background", {"clear", "clear", "#EDE8D7", "#083D49", "#CDE6E4", "#2E2F31", "#EFF3F7", "#273446", "#E2E3E5", "#3B4252"}},
    {"library_app_lost_focus_background", {"#C6C8D0", "clear", "#EDE8D7/0.8", "#083D49/0.8", "#CDE6E4/0.8", "#2E2F31/0.8", "#EFF3F7/0.8", "#273446/0.8", "#E2E3E5/0.8", "#3B4252/0.8"}},
    {"settings_tab_background", {"#F4F4F4", "#303030", "#AF9B6A", "#2E95A0", "#3D9EA4", "#2E2F31", "#EFF3F7", "#273446", "#E2E3E5", "#3B4252"}},
    {"scroll_bar_color", {"grey 0.65", "grey 0.35", "#C4BEA5", "#115669", "#9DC0BF", "#3E434F", "#BDC7D0", "#36475F", "#B4B4B9", "#505B71"}},
    {"text", {"#141414", "white", "#141414", "white", "#141414", "white", "#141414", "white", "#141414", "white"}},
    {"gray_text", {"#000000/0.5", "#FFFFFF/0.5", "#000000/0.5", "#FFFFFF/0.5", "#000000/0.5", "#FFFFFF/0.5", "#000000/0.5", "#FFFFFF/0.5", "#000000/0.5", "#FFFFFF/0.5"}},
    {"group_button_text", {"black", "white", "#47413B", "#ACCBCC", "#25332E", "#D0D2D5", "#4E5259", "#D0D2D5", "#353C3D", "#EAF0FC"}},
    {"group_button_highlight_background", {"#000000/0.1", "#FFFFFF/0.1", "#DAD3B7/0.6", "#115669/0.6", "#AED5D4/0.6", "#3E434F", "#D2DDE7/0.6", "#36475F/0.6", "#C8C9CE/0.8", "#545F72/0.6"}},
    {"group_icon", {"clear", "clear", "#5B554F", "#ACCBCC", "#394742", "#9EA6B2", "#62666D", "#9EA6B2", "#495051", "#8F9EB2"}},
    {"sheet_card_background", {"#F4F4F4", "#444444", "#FDF6E3", "#115669", "#F3FAF8", "#3E434F", "#FBFCFD", "#36475F", "white", "#434C5E"}},
    {"sheet_card_focused_text", {"#000000/0.8", "#FFFFFF/0.8", "#5B554F", "#ACCBCC", "#394742", "#D0D2D5", "#62666D", "#D0D2D5", "#495051", "#D6DCE8"}},
    {"sheet_card_selected_focused_background", {"accent", "accent", "#A59B6A", "#2E95A0", "#3D9EA4", "#2F66CA", "#B3D0E6", "#B3D0E6", "#2378E1", "#8FBCBB"}},
    {"sheet_card_selected_focused_text", {"white", "white", "#F9F5EA", "white", "white", "white", "#495A6E", "#202A39", "white", "#2E3440"}},
    {"sheet_card_selected_background", {"#000000/0.16", "#6E6E6E", "#CFC6AB", "#4795A0", "#AED5D4", "#657081", "#C3D2DF", "#48607C", "#C8C9CE", "#6A7488"}},
    {"sheet_card_selected_text", {"#000000/0.8", "white", "#5B554F", "#ACCBCC", "#000000/0.8", "#D0D2D5", "#62666D", "#D0D2D5", "#495051", "#D6DCE8"}},
    {"sheet_card_empty_sheet_text", {"#6D6D71", "#AFADA7", "#C0B899", "#2E95A0", "#8CB8B7", "#5D636D", "#8896A0", "#546982", "#C1C1C1", "#7B8A9E"}},
    {"editor_background", {"#FCFCFC", "#181A1B", "#FDF6E3", "#002B35", "#F3FAF8", "#232425", "#FBFCFD", "#202A39", "#EFF0F1", "#2E3440"}},
    {"editor_text", {"#303030", "#B8BCBD", "#5B554F", "#ACCBCC", "#394742", "#D0D2D5", "#62666D", "#D0D2D5", "#495051", "#D6DCE8"}},
    {"editor_flag", {"#C6C9CE", "#70726E", "#D1CFC3", "#115669", "#BCCEC9", "#475263", "#D2DDE7", "#48607C", "#C8C9CE", "#48607C"}},
    {"editor_headings", {"#008EC6", "#2E83D5", "#C32F2C", "#2E95A0", "#3D9EA4", "#289191", "#004E98", "#00CBF9", "#1F376A", "#D08770"}},
    {"editor_bold_text", {"#BD387D", "#CA8748", "#C1467F", "#AF3475", "#5570CB", "#CB7932", "#FF7E01", "#E1786F", "#117893", "#9DB787"}},
    {"editor_italic_text", {"#DC9C0A", "#CDBE7E", "#6D73BF", "#AD9757", "#FB8500", "#D6BF54", "#B68B04", "#F0C826", "#FD823F", "#B28DAB"}},
    {"editor_line", {"#EBEBEB", "#70726E", "#D3CEC1", "#083D49", "#CCDED9", "#3E434F", "#D2DDE7", "#36475F", "#C8C9CE", "#434C5E"}},
    {"editor_list_hover_background", {"#F4F4F4", "#303030", "#EDE8D7", "#0C343D", "#E1F4ED", "#2D2F30", "#F2F3F5", "#273243", "#E5E6E7", "#343B4A"}},
    {"editor_quotes_text", {"#008EC6", "#1786C3", "#5B554F", "#89A2CC", "#022B3A", "#DFDFD8", "#444F5A", "#D3D8DB", "#3B3D4B", "#D6DCE8"}},
    {"editor_quotes_background", {"#DFF0F9", "#282C34", "#C1DDEB", "#304059", "#C6E2E9", "#413C3E", "#A9CCE6", "#151F2C", "#86ABD6", "#4D6174"}},
    {"editor_code_text", {"#118C7C", "#A9CD6B", "#4C6360", "#4297BC", "#118C7C", "#DFDFD8", "#40776B", "#7CC67B", "#136F63", "#EBEFF5"}},
    {"editor_code_background", {"#E1F2EC", "#21252B", "#A2D3CE", "#03426D", "#B6E2D3", "#4B564E", "#CFDBE7", "#192535", "#BBD1EA", "#3B4252"}},
    {"editor_codeblock_text", {"#118C7C", "#3C9080", "#5B554F", "#67B7B5", "#118C7C", "#DFDFD8", "#40776B", "#74B975", "#118071", "#D6DCE8"}},
    {"editor_codeblock_background", {"#E1F2EC", "#21252B", "#DAEBC5", "#004A5D", "#B6E2D3", "#4B564E", "#CFDBE7", "#192535", "#BBD1EA", "#4B678A"}},
    {"editor_commentblock_text", {"#A1966E", "#848F72", "#5B554F", "#B2B290", "#80765C", "#DFDFD8", "#577590", "#8EBAC9", "#495051", "#D6DCE8"}},
    {"editor_comment_text", {"#BC8A8A", "#2DAEC9", "#5FA39D", "#4E916D", "#5B9ABA", "#A782BB", "#B16CD7", "#B16CD7", "#617E24", "#80A0C0"}},
    {"editor_delete_text", {"#C4C2C2", "#666666", "#96A1A1", "#4D5C60", "#CBC7CC", "#818182", "#A7ACB0", "#A7ACB0", "#A09D9C", "#57647A"}},
    {"editor_marked_text", {"#1B1B1B", "#D8CD95", "#374A44", "#E0DCB8", "#3B3633", "#FDEE27", "#1C1F36", "#F5F5E4", "#4E4D4D", "#BDAE89"}},
    {"editor_marked_background", {"#FCF694", "#554D28", "#FAE48A", "#817E43", "#D5F1EE", "#3A524C", "#DFEDFF", "#6F726A", "#BEE3DB", "#635A48"}},
    {"editor_url_text", {"#008EC6", "#2E83D5", "#1B7CCC", "#1B7CCC", "#26408B", "#1B7CCC", "#00B8DB", "#14B5D9", "#0260A7", "#5E80AA"}},
    {"mindmap_line", {"#8894A6", "#3F474F", "#C4C4C4", "#155C6D", "#CCDED9", "#475263", "#C4C4C4", "#2E3D53", "#C4C4C4", "#434C5E"}},
    {"mindmap_rootnode_text", {"white", "white", "white", "white", "white", "white", "#495A6E", "#202A39", "white", "#2E3440"}},
    {"mindmap_rootnode_background", {"#0D7AFD", "#0E83FD", "#A59B6A", "#2E95A0", "#3D9EA4", "#2F66CA", "#B3D0E6", "#B3D0E6", "#2378E1", "#8FBCBB"}},
    {"mindmap_level1node_text", {"white", "white", "#5B554F", "#ACCBCC", "#394742", "#D0D2D5", "#62666D", "#D0D2D5", "#495051", "white"}},
    {"mindmap_level1node_background", {"#8894A6", "#3F474F", "#CEC190", "#2F6977", "#83C4C3", "#475263", "#B3D0E6", "#2E3D53", "#C8C9CE", "#434C5E"}},
    {"mindmap_level2node_text", {"#3F474F", "white", "#5B554F", "#ACCBCC", "#3F474F", "#D0D2D5", "#62666D", "#D0D2D5", "#495051", "white"}},
    {"mindmap_selected_frame", {"#95E1FC", "#104A5E", "#C0B899", "#3D9EA4", "#3D9EA4", "#2F66CA", "#85B5D3", "#B3D0E6", "#2378E1", "#8FBCBB"}},
    {"ai_border", {"#76B6FF", "#82BCFC", "#A59B6A", "#3D9EA4", "#3D9EA4", "#3D9EA4", "#8EBAD9", "#445A79", "#89B4E9", "#445A79"}},
    {"ai_keep_btn_background", {"#377BFF", "#377BFF", "#A59B6A", "#3D9EA4", "#3D9EA4", "#3D9EA4", "#8EBAD9", "#445A79", "#2378E1", "#445A79"}},
    {"chat_send_btn_background", {"#2D7BF9", "#2D7BF9", "#A59B6A", "#2E95A0", "#3D9EA4", "#2F66CA", "#B3D0E6", "#2F66CA", "#2378E1", "#2F66CA"}},
    {"chat_msg_user_background", {"#EEF4FF", "#33425C", "#DFD9BC", "#0D4B58", "#D9F7F6", "#2F3C53", "#DBE6F1", "#475363", "#D2DCEA", "#414D58"}},
    {"table_border", {"#DEDEDE", "#3D3D3D", "#D3CEC1", "#0C5B6E", "#CCDED9", "#3E434F", "#D2DDE7", "#36475F", "#C8C9CE", "#505B71"}},
    {"table_header_background", {"#F5F5F5", "#282828", "#F8EED4", "#003643", "#DFEAE8", "#2E2F30", "#EEF4F9", "#28384F", "#E3E3E3", "#3B414E"}},
    {"statistics_background", {"#F6F6F6", "#303030", "#FDF6E3", "#002B35", "#F3FAF8", "#232425", "#FBFCFD", "#202A39", "#F6F6F6", "#2E3440"}},
};

// Roles every light theme answers as light does, and every dark theme as dark.
const FamilyRow kShared[] = {
    {"gray_text", "#000000/0.5", "#FFFFFF/0.5"},
    {"red_text", "#FF0000/0.8", "#FF8080"},
    {"editor_image_flag_background", "#FAF0F7", "#5A3C4B"},
    {"editor_image_flag_border", "#F8CAEB", "#875A71"},
    {"editor_image_flag_text", "#937A8C", "#CACED2"},
    {"editor_title_bar", "grey 0.8/0.4", "grey 0.2/0.8"},
    {"editor_notification_bar_warn", "#E3A73F", "#7C5616"},
    {"editor_notification_bar_error", "#E4592F", "#773825"},
    {"editor_notification_bar_warn_text", "white", "white"},
    {"editor_notification_bar_error_text", "white", "white"},
    {"mindmap_level2node_background", "clear", "clear"},
    {"statistics_number", "#474747", "#E2E2E2"},
    {"statistics_text", "#838383", "#96948F"},
    {"statistics_line", "#E7E7E7", "#4A4A4A"},
    {"insight_separator", "#E6E6E6", "#585858"},
    {"ai_thinking_text", "#417FF6", "#417FF6"},
    {"ai_keep_btn_text", "white", "white"},
    {"ai_limited_text", "#F67C7C", "#F67C7C"},
    {"ai_limited_share_text", "#68A0F5", "#68A0F5"},
    {"sheet_detail_panel_text", "#8A8A8C", "#FFFFFF/0.5"},
    {"sheet_detail_panel_line", "#000000/0.06", "#FFFFFF/0.06"},
};

using RoleFn = std::function<QColor(const wm_Color *)>;
using AlphaFn = std::function<double(const wm_Color *)>;

// Lets the tables look up a colour method by its name. The entries come from the WM_THEME_ROLES
// list, so a role added to that list is covered by the loops over this map without another edit
// here.
const std::map<std::string, RoleFn> &roles()
{
    // The macro uses one token both as the key and as the method called, so a name cannot end up
    // paired with a different role. The calls go through the base pointer and reach the override
    // of the theme passed in.
    static const std::map<std::string, RoleFn> map = {
#define WM_TEST_ROLE(name) {#name, [](const wm_Color *c) { return c->name(); }},
        WM_THEME_ROLES(WM_TEST_ROLE)
#undef WM_TEST_ROLE
    };
    return map;
}

// The same lookup for the opacity values, kept apart from the colours because these methods return
// double.
const std::map<std::string, AlphaFn> &alphas()
{
    static const std::map<std::string, AlphaFn> map = {
#define WM_TEST_ALPHA(name) {#name, [](const wm_Color *c) { return c->name(); }},
        WM_THEME_ALPHAS(WM_TEST_ALPHA)
#undef WM_TEST_ALPHA
    };
    return map;
}

// "#RRGGBB", "#RRGGBB/a", "white", "black", "clear", "grey w[/a]", "accent".
QColor parse(const QString &text)
{
    if (text == QLatin1String("white"))
        return wm_Color::rgb(0xFFFFFF);
    if (text == QLatin1String("black"))
        return wm_Color::rgb(0x000000);
    if (text == QLatin1String("clear"))
        return wm_Color::clear();
    // Read from the current appearance at the time of the call, so an expected "accent" must be
    // parsed while the accent under test is set.
    if (text == QLatin1String("accent"))
        return wm_Color::accent();
    // "grey 0.8/0.4" yields 0.8 for the brightness and 0.4 for the alpha. Without the slash the
    // second capture is empty and the alpha becomes 1.0.
    static const QRegularExpression grey(QStringLiteral("^grey ([\\d.]+)(?:/([\\d.]+))?$"));
    if (auto m = grey.match(text); m.hasMatch())
        return wm_Color::white(m.captured(1).toDouble(), m.captured(2).isEmpty() ? 1.0 : m.captured(2).toDouble());
    // Only upper-case hex digits match. "#C6C8D0/0.8" gives the colour C6C8D0 with alpha 0.8.
    static const QRegularExpression hex(QStringLiteral("^#([0-9A-F]{6})(?:/([\\d.]+))?$"));
    const auto m = hex.match(text);
    // A mistyped entry is reported with its text but does not stop the test: the empty capture
    // converts to 0, and the caller goes on to compare with opaque black.
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    return wm_Color::rgb(m.captured(1).toUInt(nullptr, 16), m.captured(2).isEmpty() ? 1.0 : m.captured(2).toDouble());
}

// The hex form rounds alpha to eight bits, so the fraction is added to tell close alphas apart in
// a failure message.
std::string show(const QColor &c)
{
    // An invalid QColor would otherwise print as opaque black and hide the difference.
    if (!c.isValid())
        return "invalid";
    return c.name(QColor::HexArgb).toStdString() + " (" + std::to_string(c.alphaF()) + ")";
}

// Exact: 16 bits per channel, as the /255 components are stored.
void expect_color(const QColor &expected, const QColor &actual, const std::string &where)
{
    // The text comparison separates an invalid colour from black, which the 16-bit values below do
    // not, and gives a readable message.
    EXPECT_EQ(show(expected), show(actual)) << where;
    EXPECT_EQ(expected.rgba64(), actual.rgba64()) << where;
}

// The theme registry is shared by the whole process, so each test starts from light and leaves
// light behind. TearDown() runs before the members are destroyed, so the temporary library and the
// fake appearance are still there when the theme is put back.
class ThemesTest : public ::testing::Test
{
protected:
    lumra_test::TempLibrary library;
    // A fixed accent colour makes the results independent of the desktop that runs the tests.
    lumra_test::FakeAppearance appearance{false, QColor(0x2F, 0x7B, 0xF6)};
    wm_Colors *colors = wm_Colors::shared_color();

    void SetUp() override
    {
        // Has to come before the theme is chosen: while signed out the registry answers light
        // whatever was set.
        lumra_test::sign_in(true);
        colors->set_cur_theme(QStringLiteral("light"));
        // Theme changes are announced later through the event loop. Draining here keeps an
        // announcement of this reset from reaching an observer that a derived fixture adds
        // afterwards.
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        colors->set_cur_theme(QStringLiteral("light"));
        // Delivers what the reset queued now, so that it does not run during the next test.
        lumra_test::drain_events();
    }
};

TEST_F(ThemesTest, RegistryListsTheTenThemesInOrder)
{
    const auto themes = colors->get_all_themes();
    // Stops the test on a mismatch, because the loop below indexes the list up to kThemes.
    ASSERT_EQ(kThemes, themes.size());
    for (int i = 0; i < kThemes; ++i) {
        EXPECT_EQ(QString::fromLatin1(kKeys[i]), themes[i]->key());
        EXPECT_TRUE(colors->is_valid_theme(themes[i]->key()));
        EXPECT_EQ(themes[i]->is_dark(), !themes[i]->is_light()) << kKeys[i];
        // Light and dark alternate, starting with light at 0: solarized_dark at 3 is dark, blue at
        // 8 is light.
        EXPECT_EQ(i % 2 == 1, themes[i]->is_dark()) << kKeys[i];
        // The preview name is "theme_" plus the key, as in theme_nord, except for index 8: blue
        // uses theme_deep_sea.
        const QString preview = i == 8 ? QStringLiteral("theme_deep_sea") : QStringLiteral("theme_") + kKeys[i];
        EXPECT_EQ(preview, themes[i]->preview_image());
    }
    // Keys are matched exactly, including case. "deep_sea" names a preview and not a theme, and
    // "solarized" is only the start of two real keys.
    for (const char *bad : {"Dark", "", "deep_sea", "LIGHT", "solarized"})
        EXPECT_FALSE(colors->is_valid_theme(QString::fromLatin1(bad))) << bad;
}

TEST_F(ThemesTest, EveryThemeAnswersEveryRoleAndAlpha)
{
    // Pins the length of the role list, so that adding or dropping a role means changing this
    // number on purpose.
    EXPECT_EQ(163u, roles().size());
    for (const wm_Color *theme : colors->get_all_themes()) {
        for (const auto &[name, fn] : roles())
            EXPECT_TRUE(fn(theme).isValid()) << theme->key().toStdString() << " " << name;
        // These two roles take an argument and so do not fit the map's signature; they are asked
        // for both values here.
        for (bool mouse : {false, true}) {
            EXPECT_TRUE(theme->insight_selected_row_background(mouse).isValid());
            EXPECT_TRUE(theme->insight_selected_row_text(mouse).isValid());
        }
        for (const auto &[name, fn] : alphas()) {
            // Zero is excluded, as it would make a button vanish; 1 is allowed and several themes
            // use it.
            EXPECT_GT(fn(theme), 0.0) << name;
            EXPECT_LE(fn(theme), 1.0) << name;
        }
    }
}

TEST_F(ThemesTest, AlphasMatchTheTable)
{
    const auto themes = colors->get_all_themes();
    for (const AlphaRow &row : kAlphas) {
        // Stops with the role's name when a row matches no method. Without it, at() would throw
        // and the message would not say which row was at fault.
        ASSERT_TRUE(alphas().count(row.role)) << row.role;
        for (int i = 0; i < kThemes; ++i)
            EXPECT_DOUBLE_EQ(row.values[i], alphas().at(row.role)(themes[i])) << kKeys[i] << " " << row.role;
    }
}

TEST_F(ThemesTest, ColoursMatchTheTable)
{
    const auto themes = colors->get_all_themes();
    for (const ColorRow &row : kColors) {
        // Guards the at() below in the same way. A misspelt role ends the test here, so the rows
        // after it go unchecked until the name is right.
        ASSERT_TRUE(roles().count(row.role)) << row.role;
        // Column i belongs to theme i: for window_background and i = 3, "#083D49" is compared with
        // what solarized_dark answers. Entries written as "accent" are resolved here, with the
        // fixture's accent still in place.
        for (int i = 0; i < kThemes; ++i)
            expect_color(parse(QString::fromLatin1(row.values[i])), roles().at(row.role)(themes[i]),
                         std::string(kKeys[i]) + " " + row.role);
    }
}

TEST_F(ThemesTest, FamilyRolesAreSharedByEveryThemeOfTheFamily)
{
    const auto themes = colors->get_all_themes();
    for (const FamilyRow &row : kShared) {
        ASSERT_TRUE(roles().count(row.role)) << row.role;
        for (int i = 0; i < kThemes; ++i) {
            // The theme is asked for its family instead of relying on even and odd positions. For
            // red_text, nord gets "#FF8080" and blue gets "#FF0000/0.8".
            const char *expected = themes[i]->is_dark() ? row.dark : row.light;
            expect_color(parse(QString::fromLatin1(expected)), roles().at(row.role)(themes[i]),
                         std::string(kKeys[i]) + " " + row.role);
        }
    }
    // Built from other roles, resolved on the asking theme.
    for (const wm_Color *theme : themes) {
        // Both sides are asked of the same theme while the current theme stays light. If such a
        // role were resolved on the current theme, the other themes would answer with light's
        // colours and fail.
        expect_color(theme->editor_list_hover_background(), theme->editor_notification_bar_normal(),
                     theme->key().toStdString());
        expect_color(theme->editor_text(), theme->editor_notification_bar_normal_text(), theme->key().toStdString());
        expect_color(theme->editor_background(), theme->ai_background(), theme->key().toStdString());
        expect_color(theme->editor_line(), theme->chat_msg_assistant_line(), theme->key().toStdString());
        expect_color(theme->table_border(), theme->table_border_ai_chat(), theme->key().toStdString());
        // The one reference here that depends on the family: dark themes use the focused card's
        // background, light themes the editor's.
        expect_color(theme->is_dark() ? theme->sheet_card_focused_background() : theme->editor_background(),
                     theme->chat_msg_assistant_background(), theme->key().toStdString());
    }
}

// Pins what a theme inherits when it overrides nothing. Colours come back invalid, so a forgotten
// role is noticeable, while opacities have usable defaults.
TEST_F(ThemesTest, BaseAnswersNothingAndDefaultAlphas)
{
    // Overrides nothing, so each call ends in the base class.
    struct Bare : wm_Color
    {
    } bare;
    for (const auto &[name, fn] : roles())
        EXPECT_FALSE(fn(&bare).isValid()) << name;
    // Null is stricter than empty: a key set to "" would fail.
    EXPECT_TRUE(bare.key().isNull());
    EXPECT_TRUE(bare.preview_image().isNull());
    EXPECT_FALSE(bare.is_dark());
    EXPECT_FALSE(bare.is_light());
    EXPECT_FALSE(bare.insight_icon_white());
    EXPECT_FALSE(bare.insight_selected_row_icon_white(false));
    // Matched by position with the order of WM_THEME_ALPHAS. Reordering or extending that list
    // means changing this array too, since each expansion of the macro below takes the next
    // element.
    const double expected[] = {1, 1, 0.3, 0.6, 0.3, 0.6, 1, 1, 0.6, 1};
    int i = 0;
// Expands to one check per listed role, and the post-increment moves on to the next expected
// value.
#define WM_TEST_BASE_ALPHA(name) EXPECT_DOUBLE_EQ(expected[i++], bare.name()) << #name;
    WM_THEME_ALPHAS(WM_TEST_BASE_ALPHA)
#undef WM_TEST_BASE_ALPHA

    struct Dimmer : wm_Color
    {
        // Only the mind map button is overridden, yet the table button is asked below. It must
        // answer 0.8 as well, which shows that the base passes the table role on to the
        // overridable mind map role.
        double editor_mindmap_button_alpha() const override { return 0.8; }
    } dimmer;
    EXPECT_DOUBLE_EQ(0.8, dimmer.editor_table_button_alpha());
}

TEST_F(ThemesTest, AccentScaling)
{
    const wm_Color *light = colors->theme_for_key(QStringLiteral("light"));
    // Start values outside the valid range, so that an output left unwritten cannot pass for a
    // result.
    double r = -1, g = -1, b = -1;
    appearance.set_accent(QColor::fromRgbF(1, 0, 0));
    light->system_control_color(r, g, b, 0.5);
    // Components are on a scale of 0 to 255: full red times 0.5 is 127.5, not rounded.
    EXPECT_DOUBLE_EQ(127.5, r);
    EXPECT_DOUBLE_EQ(0.0, g);
    light->system_control_color(r, g, b, 2.0);
    // 255 times 2.0 would be 510, so the result is capped at 255.
    EXPECT_DOUBLE_EQ(255.0, r);

    appearance.set_accent(QColor::fromRgbF(0, 0, 1));
    const QColor focused = light->sheet_action_btn_select_focused_background();
    // Full blue scaled by 0.95. QColor keeps 16 bits per channel, steps of about 0.000015, so a
    // tolerance of 1e-4 is wide enough.
    EXPECT_NEAR(0.95, focused.blueF(), 1e-4);
    EXPECT_NEAR(0.0, focused.redF(), 1e-4);
    EXPECT_EQ(1.0f, focused.alphaF());
    appearance.set_accent(QColor::fromRgbF(0.5, 0.5, 0.5));
    // 0.38 from a channel of 0.5 amounts to a factor of 0.76, darker than the 0.95 used without
    // the mouse down.
    EXPECT_NEAR(0.38, light->sheet_action_btn_select_focused_background_mouse_down().redF(), 1e-3);
    // The selected card takes the accent as it is, without scaling.
    expect_color(QColor::fromRgbF(0.5, 0.5, 0.5), light->sheet_card_selected_focused_background(), "accent");

    // No accent at all: the scaled roles still answer a colour.
    appearance.set_accent(QColor());
    EXPECT_TRUE(light->sheet_action_btn_select_focused_background().isValid());
}

// A theme may define a role by naming another role, and that name must be looked up on the theme
// being asked. The expected values are either literals or a second role of the same theme.
TEST_F(ThemesTest, DerivedThemesResolveReferencesOnThemselves)
{
    auto theme = [&](const char *key) { return colors->theme_for_key(QString::fromLatin1(key)); };
    // This equals dracula's own window background; dark's is #303030, so a lookup on the wrong
    // theme would show.
    expect_color(wm_Color::rgb(0x2E2F31), theme("dracula")->settings_tab_background(), "dracula tab");
    // Here summer_rain gives the same values as light, for this role and for the code text below.
    expect_color(wm_Color::rgb(0x000000, 0.8), theme("summer_rain")->sheet_card_selected_text(), "summer rain");
    expect_color(wm_Color::rgb(0x118C7C), theme("summer_rain")->editor_code_text(), "summer rain code");
    expect_color(theme("solarized_light")->editor_text(), theme("solarized_light")->editor_quotes_text(), "sol");
    // The selected colour is the hover colour with its alpha set to 0.8, so a change of the hover
    // colour carries over.
    expect_color(wm_Color::with_alpha(theme("dracula")->mindmap_style_button_hover(), 0.8),
                 theme("dracula")->mindmap_style_button_selected(), "dracula selected");
    expect_color(theme("nord")->window_background(), theme("nord")->mindmap_style_button_selected(), "nord");
}

// The selected row looks different depending on whether the mouse or the keyboard selected it, and
// the icon has to stay readable on either background.
TEST_F(ThemesTest, CommandPopupSelection)
{
    auto theme = [&](const char *key) { return colors->theme_for_key(QString::fromLatin1(key)); };
    struct Case
    {
        const char *key;
        // Passed straight to the theme: true asks for the mouse variant, false for the keyboard
        // variant.
        bool mouse;
        const char *background;
        bool icon_white;
    };
    // Not a full grid: solarized_dark, summer_rain and dracula appear with the mouse variant only.
    const Case cases[] = {
        {"light", true, "#EDEDED", false},          {"light", false, "accent", true},
        {"dark", true, "#424242", true},            {"dark", false, "accent", true},
        {"solarized_light", true, "#DAD3B7", false}, {"solarized_light", false, "#A59B6A", true},
        {"solarized_dark", true, "#115669", true},  {"summer_rain", true, "#AED5D4", false},
        {"dracula", true, "#3E434F", true},         {"ayu_light", true, "#D2DDE7", false},
        {"ayu_light", false, "#B3D0E6", false},     {"ayu_dark", true, "#405169", true},
        {"ayu_dark", false, "#36475F", true},       {"blue", true, "#BBD1EA", false},
        {"blue", false, "#2378E1", true},           {"nord", true, "#505B71/0.6", true},
        {"nord", false, "#505B71", true},
    };
    for (const Case &c : cases) {
        const std::string where = std::string(c.key) + (c.mouse ? " mouse" : " keyboard");
        expect_color(parse(QString::fromLatin1(c.background)), theme(c.key)->insight_selected_row_background(c.mouse),
                     where);
        // White icons do not simply follow the keyboard variant: ayu_light keeps dark icons there,
        // on its pale #B3D0E6, while dark themes use white icons for the mouse as well.
        EXPECT_EQ(c.icon_white, theme(c.key)->insight_selected_row_icon_white(c.mouse)) << where;
    }
    // In light the text follows the background: editor text under the mouse, the selected card's
    // text on the accent colour.
    expect_color(theme("light")->editor_text(), theme("light")->insight_selected_row_text(true), "light text");
    expect_color(theme("light")->sheet_card_selected_focused_text(), theme("light")->insight_selected_row_text(false),
                 "light text keyboard");
    // nord keeps its editor text for the keyboard variant too, unlike light.
    expect_color(theme("nord")->editor_text(), theme("nord")->insight_selected_row_text(false), "nord text");
}

// Adds a counter of theme change announcements. The tests check that each real change is announced
// once and that requests without effect are not announced at all.
class ThemeSwitchTest : public ThemesTest
{
protected:
    int announcements = 0;
    QObject observer;
    void SetUp() override
    {
        // The base set-up has to run first. It queues and drains its own reset to light, so the
        // observer added next starts counting from zero.
        ThemesTest::SetUp();
        wm_NotificationCenter::shared_center()->add_observer(&observer, WM_THEMECHANGED_NOTIFICATION,
                                                             [this](const wm_Notification &) { ++announcements; });
    }
};

TEST_F(ThemeSwitchTest, SwitchChangesColoursAtOnceAndAnnouncesOnce)
{
    colors->set_cur_theme(QStringLiteral("dark"));
    expect_color(wm_Color::rgb(0xFFFFFF), colors->text(), "text at once");
    EXPECT_TRUE(colors->is_dark_theme());
    EXPECT_EQ(0, announcements); // later, on the GUI thread
    lumra_test::drain_events();
    EXPECT_EQ(1, announcements);
    EXPECT_EQ(WM_APPEARANCE_DARK, colors->get_appearance_name());
    // lightness() runs from 0 to 255, so 128 is the middle. The application's palette has to
    // follow the theme, not only the registry.
    EXPECT_TRUE(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);

    // "dark" is already current and the other three are not valid keys. None of them may change
    // the theme or queue an announcement.
    for (const char *ignored : {"dark", "Dark", "", "nonsense"})
        colors->set_cur_theme(QString::fromLatin1(ignored));
    lumra_test::drain_events();
    EXPECT_EQ(1, announcements);
    EXPECT_EQ(QStringLiteral("dark"), colors->get_cur_theme());

    colors->set_cur_theme(QStringLiteral("light"));
    lumra_test::drain_events();
    EXPECT_EQ(2, announcements);
    EXPECT_TRUE(QGuiApplication::palette().color(QPalette::Window).lightness() >= 128);
}

// Regression: the palette Lumra applies for a dark theme must not be taken
// for a dark desktop, or "follow the system" would stick to dark.
TEST_F(ThemeSwitchTest, OwnPaletteIsNotTakenForTheDesktop)
{
    // Detaches the fake, so that the answers come from the desktop the test runs on.
    wm_SystemAppearance::shared()->set_source(nullptr);
    // Remembered before any switch, while the fixture's light theme is still applied.
    const bool desktop_dark = wm_SystemAppearance::shared()->is_dark();
    QWidget popover;
    // Picks the theme opposite to the desktop, so a mix-up of the two would show on a light as
    // well as on a dark desktop.
    colors->set_cur_theme(desktop_dark ? QStringLiteral("light") : QStringLiteral("dark"));
    lumra_test::drain_events();
    colors->set_appearance_for_popover(&popover);
    // The popover has to get the chosen theme's palette, which here is the reverse of the desktop.
    EXPECT_EQ(!desktop_dark, popover.palette().color(QPalette::Window).lightness() < 128);
    lumra_test::drain_events();
    // A second pass gives events queued during the first a chance to run before the desktop is
    // asked again.
    lumra_test::drain_events();
    EXPECT_EQ(desktop_dark, wm_SystemAppearance::shared()->is_dark());
    appearance.set_dark(false);
}

TEST_F(ThemeSwitchTest, SwitchFromAnotherThreadAnnouncesOnTheGuiThread)
{
    bool on_gui = false;
    QObject gui_observer;
    // A separate observer notes which thread runs the callback; the fixture's observer only
    // counts.
    wm_NotificationCenter::shared_center()->add_observer(
        &gui_observer, WM_THEMECHANGED_NOTIFICATION,
        [&on_gui](const wm_Notification &) { on_gui = wm_Dispatch::is_main_thread(); });
    std::thread worker([this] { colors->set_cur_theme(QStringLiteral("nord")); });
    // After the join the worker no longer touches the registry, so the next line reads it without
    // a race. The key has already changed although no event has been handled yet.
    worker.join();
    EXPECT_EQ(QStringLiteral("nord"), colors->cur()->key());
    // Waits for the announcement to come through the event loop, and stops the test if it never
    // does, since on_gui would then mean nothing.
    ASSERT_TRUE(lumra_test::wait_until([&] { return announcements == 1; }));
    EXPECT_TRUE(on_gui);
}

TEST_F(ThemeSwitchTest, SignedOutMeansLight)
{
    colors->set_cur_theme(QStringLiteral("dracula"));
    lumra_test::drain_events();
    EXPECT_EQ(1, announcements);
    lumra_test::sign_in(false);
    // Signing out makes the registry answer light even though dracula was the theme last set.
    EXPECT_EQ(WM_APPEARANCE_LIGHT, colors->get_appearance_name());
    EXPECT_EQ(QStringLiteral("light"), colors->get_cur_theme());
    // Asked again on purpose: repeated questions must not announce the change again.
    EXPECT_EQ(QStringLiteral("light"), colors->get_cur_theme());
    lumra_test::drain_events();
    // Two in total: one for the switch to dracula and one for the fall back to light.
    EXPECT_EQ(2, announcements);
}

TEST_F(ThemesTest, MindMapRolesForANamedTheme)
{
    // The current theme differs from the one named below, so the two answers cannot be confused.
    colors->set_cur_theme(QStringLiteral("nord"));
    expect_color(wm_Color::rgb(0x434C5E), colors->mindmap_line(), "current");
    // An empty key means the current theme, the same as giving no key.
    expect_color(wm_Color::rgb(0x434C5E), colors->mindmap_line(QString()), "empty key");
    expect_color(wm_Color::rgb(0x8894A6), colors->mindmap_line(QStringLiteral("light")), "light");
    expect_color(wm_Color::rgb(0x0D7AFD), colors->mindmap_rootnode_background(QStringLiteral("light")), "root");
    // An unknown key gets an invalid colour and does not fall back to the current theme.
    EXPECT_FALSE(colors->mindmap_line(QStringLiteral("unknown")).isValid());
}


// Every image the screens ask for exists in every theme, by the naming rule.
TEST_F(ThemesTest, EveryThemeHasEveryImage)
{
    // The macro keeps the asset name of each entry and drops the getter, which turns the shared
    // list into a list of strings.
    const QStringList themed = {
#define WM_TEST_IMAGE_NAME(getter, asset) QStringLiteral(asset),
        WM_THEMED_IMAGES(WM_TEST_IMAGE_NAME)};
    const QStringList fixed = {WM_FIXED_IMAGES(WM_TEST_IMAGE_NAME)};
#undef WM_TEST_IMAGE_NAME
    for (const QString &name : themed) {
        EXPECT_TRUE(wm_Colors::has_image(name)) << name.toStdString();
        // A themed image comes in two versions, the plain name for light themes and the same name
        // with "_w" for dark ones. Fixed images are looked up by the plain name alone.
        EXPECT_TRUE(wm_Colors::has_image(name + QStringLiteral("_w"))) << name.toStdString();
    }
    for (const QString &name : fixed)
        EXPECT_TRUE(wm_Colors::has_image(name)) << name.toStdString();
    for (const wm_Color *theme : colors->get_all_themes())
        EXPECT_FALSE(wm_Colors::load_image(theme->preview_image()).isNull()) << theme->key().toStdString();
    // Shows that a missing image gives a null result, without which the isNull() checks would
    // prove nothing.
    EXPECT_TRUE(wm_Colors::load_image(QStringLiteral("no_such_image")).isNull());

    struct Case
    {
        const char *key;
        const char *bullet;
    };
    // "blue" and "nord" have no own bullet: light and dark fallbacks.
    const Case cases[] = {{"light", "bullet"}, {"dark", "bullet_w"}, {"blue", "bullet"}, {"nord", "bullet_w"},
                          {"solarized_light", "bullet"}, {"ayu_dark", "bullet_w"}};
    // Loaded once before the loop: this picture must stay the same whichever theme is current.
    const QImage keep = wm_Colors::load_image(QStringLiteral("ai_keep"));
    for (const Case &c : cases) {
        colors->set_cur_theme(QString::fromLatin1(c.key));
        lumra_test::drain_events();
        // The getter has no theme argument, so it is compared after each switch with the asset
        // named in the case.
        EXPECT_EQ(wm_Colors::load_image(QString::fromLatin1(c.bullet)), colors->text_bullet()) << c.key;
        EXPECT_EQ(keep, colors->ai_btn_keep()) << c.key;
// Calls the getters themselves, where the checks above only looked up names.
#define WM_TEST_IMAGE_PRESENT(getter, asset) EXPECT_FALSE(colors->getter().isNull()) << c.key << " " << asset;
        WM_THEMED_IMAGES(WM_TEST_IMAGE_PRESENT)
        WM_FIXED_IMAGES(WM_TEST_IMAGE_PRESENT)
#undef WM_TEST_IMAGE_PRESENT
    }
}

// Draws every image on the light and the dark editor background, and the
// theme previews, into one sheet to look at.
TEST_F(ThemesTest, ImageSheetRenders)
{
    QStringList names;
    // The themed names are added first and the fixed ones last, so this count is enough to tell
    // them apart by index later.
    qsizetype fixed_count = 0;
#define WM_TEST_IMAGE_NAME(getter, asset) names << QStringLiteral(asset);
// The comma operator joins adding the name and counting it in one statement for each list entry.
#define WM_TEST_FIXED_NAME(getter, asset) names << QStringLiteral(asset), ++fixed_count;
    WM_THEMED_IMAGES(WM_TEST_IMAGE_NAME)
    WM_FIXED_IMAGES(WM_TEST_FIXED_NAME)
#undef WM_TEST_FIXED_NAME
#undef WM_TEST_IMAGE_NAME
    const int cell = 72, columns = 10;
    // Rounds up, so a partly filled last row gets its space: 43 names give (43 + 9) / 10 = 5 rows.
    const int rows = int(names.size() + columns - 1) / columns;
    // Two blocks of rows, one for each background, and a strip of 110 below them for the previews.
    QImage sheet(columns * cell, rows * cell * 2 + 110, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int half = 0; half < 2; ++half) {
        // The same colours as editor_background of light and dark in the table above.
        const QColor bg = half == 0 ? QColor(0xFC, 0xFC, 0xFC) : QColor(0x18, 0x1A, 0x1B);
        p.fillRect(0, half * rows * cell, sheet.width(), rows * cell, bg);
        for (int i = 0; i < names.size(); ++i) {
            // True for the last fixed_count names. They have no "_w" version, so the dark half
            // draws them under their plain name.
            const bool fixed = i >= names.size() - fixed_count;
            const QImage img =
                wm_Colors::load_image(half == 1 && !fixed ? names[i] + QStringLiteral("_w") : names[i]);
            ASSERT_FALSE(img.isNull()) << names[i].toStdString();
            // Takes the image's device pixel ratio into account, so a high-resolution image is not
            // drawn too large.
            const QSizeF size = img.deviceIndependentSize();
            // Fits the longer side into 64 of the cell's 72 and enlarges at most twice. An image
            // of 16 by 16 is drawn at 32 by 32, one 128 wide is halved to 64.
            const double scale = std::min(2.0, 64.0 / std::max(size.width(), size.height()));
            // Centres the image in its cell. For i = 13 at 32 by 32, column 3 starts at 216 and
            // (72 - 32) / 2 = 20 is added, so it begins at x = 236. The integer division i /
            // columns gives the row.
            const QRectF target((i % columns) * cell + (cell - size.width() * scale) / 2,
                                half * rows * cell + (i / columns) * cell + (cell - size.height() * scale) / 2,
                                size.width() * scale, size.height() * scale);
            p.drawImage(target, img);
        }
    }
    int x = 0;
    for (const wm_Color *theme : colors->get_all_themes()) {
        const QImage preview = wm_Colors::load_image(theme->preview_image());
        p.drawImage(QRectF(x, rows * cell * 2 + 5, 68, 42.5), preview);
        // Previews are 68 wide with a gap of 4, so ten of them take up exactly the sheet's width
        // of 720.
        x += 72;
    }
    // Painting has to be finished before the image is saved.
    p.end();
    // A fixed name in the temporary directory, so a new run replaces the previous sheet.
    const QString path = QDir::temp().filePath(QStringLiteral("lumra_theme_images.png"));
    EXPECT_TRUE(sheet.save(path));
}

} // namespace

// Regression: a change of the desktop's dark or light preference reached
// the program only at start-up. The portal's SettingChanged signal (given
// here as the bus would give it) is followed at once; other settings are
// passed over.
TEST(SystemAppearance, PortalColorSchemeChangeIsFollowedWhileRunning)
{
    wm_SystemAppearance *desktop = wm_SystemAppearance::shared();
    // Without a source of its own the object answers from what the portal reports, which is the
    // path under test.
    desktop->set_source(nullptr);
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString scheme = QStringLiteral("color-scheme");
    // Passes the value as an unsigned integer inside a D-Bus variant, the form in which the signal
    // carries it.
    const auto send = [&](const QString &name_space, const QString &key, uint value) {
        desktop->portal_setting_changed(name_space, key, QDBusVariant(QVariant::fromValue(value)));
    };
    // 2 means light and 1 means dark. Starting from a known light state before connecting keeps
    // this first step out of the flip count.
    send(appearance, scheme, 2);
    ASSERT_FALSE(desktop->is_dark());
    int flips = 0;
    QObject observer;
    // The shared object outlives the test, and the lambda holds a reference to a local counter.
    // With observer as its context the connection ends when observer is destroyed, which happens
    // before flips goes away.
    QObject::connect(desktop, &wm_SystemAppearance::appearance_changed, &observer, [&] { ++flips; });

    send(appearance, scheme, 1);
    EXPECT_TRUE(desktop->is_dark());
    EXPECT_EQ(1, flips);
    // The right namespace with another key here, then the right key in another namespace. Both
    // carry 2, which would switch to light if either were taken for the colour scheme.
    send(appearance, QStringLiteral("accent-color"), 2);
    send(QStringLiteral("org.gnome.desktop.interface"), scheme, 2);
    EXPECT_TRUE(desktop->is_dark());
    EXPECT_EQ(1, flips);
    send(appearance, scheme, 2);
    EXPECT_FALSE(desktop->is_dark());
    EXPECT_EQ(2, flips);
    // No preference: the desktop palette decides again, as without a portal.
    send(appearance, scheme, 0);
}

// Regression: the desktop portal was asked on the GUI thread as the
// appearance was made, and the window's first frame waited for the session
// bus's connection and the portal's answer. It is asked on a worker from the
// making on; the first question of dark or light takes the answer.
TEST(SystemAppearance, PortalIsAskedOffTheThreadThatMakesIt)
{
    struct Case
    {
        int scheme;
        bool dark;
    };
    // Each run makes its own object, because the portal is asked only from its making on.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        std::thread::id asked_on;
        QObject *told = nullptr;
        // The function passed in takes the place of the portal query and notes its thread and the
        // receiver it was given.
        wm_SystemAppearance appearance([&asked_on, &told, c](QObject *receiver) {
            asked_on = std::this_thread::get_id();
            told = receiver;
            return c.scheme;
        });
        // This question comes first on purpose: it takes the worker's answer, so asked_on and told
        // have been written by the time the next lines read them.
        EXPECT_EQ(c.dark, appearance.is_dark()) << "scheme " << c.scheme;
        // An id that was never set also differs from this thread's, so this line alone would pass
        // if nobody had asked. The check of told rules that out.
        EXPECT_NE(std::this_thread::get_id(), asked_on) << "scheme " << c.scheme;
        EXPECT_EQ(static_cast<QObject *>(&appearance), told);
    }
}
