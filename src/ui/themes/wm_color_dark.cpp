/*
 * Answers colour requests for the dark theme with fixed colours, with lookups of other roles and
 * with colours made from the desktop's accent. A lookup is a virtual call on the same object, so a
 * derived theme that overrides editor_background() also moves ai_background() and
 * chat_input_background(), unless it overrides those as well. Accent roles ask wm_SystemAppearance
 * at each call and keep no copy. Roles set to clear() return a valid, fully transparent colour,
 * which differs from the invalid QColor the root class gives for a role that is not defined.
 */
#include "ui/themes/wm_color_dark.h"

// The find bar's colours are one fixed set, the flat look the desktop had from
// macOS 11 up to (not including) 26; Lumra does not vary them by system.

#define D wm_ColorDark

// A theme derived from this class has to answer its own key and preview name, or it would present
// itself as "dark".
QString D::key() const { return QStringLiteral("dark"); }
QString D::preview_image() const { return QStringLiteral("theme_dark"); }
// The two flags are independent functions and the root answers false to both, so a theme counts as
// dark only because this line says so. A derived theme that overrides neither is dark as well.
bool D::is_dark() const { return true; }
bool D::is_light() const { return false; }

// The table button's own 0.5 and 1.0 cut the root's link to the mind-map button: a derived theme
// that changes only the mind-map button's alphas leaves the table button at these values. The
// alphas are handed to the caller as numbers and nothing here multiplies them into a colour.
// mindmap_style_button_hover(), for example, carries an opacity of 0.1 of its own, whatever
// mindmap_style_button_alpha() says.
WM_ALPHA(D, cloud_alpha, 0.8)
WM_ALPHA(D, fav_alpha, 0.8)
WM_ALPHA(D, editor_table_button_alpha, 0.5)
WM_ALPHA(D, editor_table_button_hover_alpha, 1.0)
WM_ALPHA(D, mindmap_style_button_alpha, 0.3)
WM_ALPHA(D, mindmap_style_button_selected_alpha, 0.6)
WM_ALPHA(D, mindmap_ai_button_alpha, 0.3)

// Windows and plain text
WM_ROLE(D, text, rgb(0xFFFFFF))
WM_ROLE(D, gray_text, rgb(0xFFFFFF, 0.5))
WM_ROLE(D, red_text, rgb(0xFF8080))
WM_ROLE(D, window_background, rgb(0x303030))
WM_ROLE(D, library_app_lost_focus_background, clear())
WM_ROLE(D, library_app_got_focus_background, clear())
WM_ROLE(D, scroll_bar_color, white(0.35))
WM_ROLE(D, settings_tab_background, window_background())

// Groups list
WM_ROLE(D, group_button_text, rgb(0xFFFFFF))
WM_ROLE(D, group_button_highlight_background, rgb(0xFFFFFF, 0.1))
WM_ROLE(D, group_button_mousedown_background, rgb(0xFFFFFF, 0.16))
WM_ROLE(D, group_icon, clear())

// Sheet cards
WM_ROLE(D, sheet_card_background, rgb(0x444444))
WM_ROLE(D, sheet_card_focused_text, rgb(0xFFFFFF, 0.8))
WM_ROLE(D, sheet_card_focused_background, rgb(0x3A3A3A))
WM_ROLE(D, sheet_card_hover_text, rgb(0xFFFFFF, 0.8))
WM_ROLE(D, sheet_card_hover_background, rgb(0x4C4C4C))
WM_ROLE(D, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(D, sheet_card_selected_focused_background, accent())
WM_ROLE(D, sheet_card_selected_text, rgb(0xFFFFFF))
WM_ROLE(D, sheet_card_selected_background, rgb(0x6E6E6E))
WM_ROLE(D, sheet_card_selected_hover_background, rgb(0x767676))
WM_ROLE(D, sheet_card_empty_sheet_text, rgb(0xAFADA7))
WM_ROLE(D, sheet_card_placeholder, rgb(0x4A4A4A))

// Editor text and markup
WM_ROLE(D, editor_background, rgb(0x181A1B))
WM_ROLE(D, editor_disabled_background, rgb(0x232527))
WM_ROLE(D, editor_text, rgb(0xB8BCBD))
WM_ROLE(D, editor_flag, rgb(0x70726E))
WM_ROLE(D, editor_headings, rgb(0x2E83D5))
WM_ROLE(D, editor_bold_text, rgb(0xCA8748))
WM_ROLE(D, editor_bold_flag, rgb(0x7A5A3A))
WM_ROLE(D, editor_italic_text, rgb(0xCDBE7E))
WM_ROLE(D, editor_italic_flag, rgb(0x7A7250))
WM_ROLE(D, editor_line, rgb(0x70726E))
WM_ROLE(D, editor_list_hover_background, rgb(0x303030))
WM_ROLE(D, editor_separator, rgb(0x4A4C4D))
WM_ROLE(D, editor_quotes_text, rgb(0x1786C3))
WM_ROLE(D, editor_quotes_flag, rgb(0x2A5F80))
WM_ROLE(D, editor_quotes_background, rgb(0x282C34))
WM_ROLE(D, editor_code_text, rgb(0xA9CD6B))
WM_ROLE(D, editor_code_flag, rgb(0x5F7540))
WM_ROLE(D, editor_code_background, rgb(0x21252B))
WM_ROLE(D, editor_codeblock_text, rgb(0x3C9080))
WM_ROLE(D, editor_codeblock_flag, rgb(0x2F6258))
WM_ROLE(D, editor_codeblock_background, rgb(0x21252B))
WM_ROLE(D, editor_commentblock_text, rgb(0x848F72))
WM_ROLE(D, editor_commentblock_background, rgb(0x202320))
WM_ROLE(D, editor_comment_text, rgb(0x2DAEC9))
WM_ROLE(D, editor_comment_flag, rgb(0x236F80))
WM_ROLE(D, editor_delete_text, rgb(0x666666))
WM_ROLE(D, editor_delete_flag, rgb(0x505050))
WM_ROLE(D, editor_marked_text, rgb(0xD8CD95))
WM_ROLE(D, editor_marked_flag, rgb(0x8A8360))
WM_ROLE(D, editor_marked_background, rgb(0x554D28))
WM_ROLE(D, editor_url_text, rgb(0x2E83D5))
WM_ROLE(D, editor_line_number_text, rgb(0x5A5D5F))
WM_ROLE(D, editor_image_flag_background, rgb(0x5A3C4B))
WM_ROLE(D, editor_image_flag_border, rgb(0x875A71))
WM_ROLE(D, editor_image_flag_text, rgb(0xCACED2))
WM_ROLE(D, editor_link_flag_background, rgb(0x2E4150))
WM_ROLE(D, editor_link_flag_border, rgb(0x4A6A82))
WM_ROLE(D, editor_link_flag_text, rgb(0xCACED2))
WM_ROLE(D, editor_placeholder_text, rgb(0x6A6D70))

// Editor bars
WM_ROLE(D, editor_title_bar, white(0.2, 0.8))
WM_ROLE(D, editor_findbar_background, rgb(0x262523))
WM_ROLE(D, editor_findbar_border, rgb(0x484847))
WM_ROLE(D, editor_findbar_background_app_no_focus, rgb(0x282726))
WM_ROLE(D, editor_findbar_border_app_no_focus, rgb(0x4A4948))
WM_ROLE(D, editor_notification_bar_warn, rgb(0x7C5616))
WM_ROLE(D, editor_notification_bar_error, rgb(0x773825))
WM_ROLE(D, editor_notification_bar_normal, editor_list_hover_background())
WM_ROLE(D, editor_notification_bar_warn_text, rgb(0xFFFFFF))
WM_ROLE(D, editor_notification_bar_error_text, rgb(0xFFFFFF))
WM_ROLE(D, editor_notification_bar_normal_text, editor_text())

// Mind map
WM_ROLE(D, mindmap_line, rgb(0x3F474F))
WM_ROLE(D, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(D, mindmap_rootnode_background, rgb(0x0E83FD))
WM_ROLE(D, mindmap_level1node_text, rgb(0xFFFFFF))
WM_ROLE(D, mindmap_level1node_background, rgb(0x3F474F))
WM_ROLE(D, mindmap_level2node_text, rgb(0xFFFFFF))
WM_ROLE(D, mindmap_level2node_background, clear())
WM_ROLE(D, mindmap_hover_fold_button_background, rgb(0x3A4048))
WM_ROLE(D, mindmap_selected_frame, rgb(0x104A5E))
WM_ROLE(D, mindmap_style_button_hover, rgb(0xFFFFFF, 0.1))
WM_ROLE(D, mindmap_style_button_click, rgb(0xFFFFFF, 0.16))
WM_ROLE(D, mindmap_style_button_selected, rgb(0xFFFFFF, 0.12))
WM_ROLE(D, mindmap_zoom_button_hover, rgb(0xFFFFFF, 0.1))
WM_ROLE(D, mindmap_zoom_button_click, rgb(0xFFFFFF, 0.16))

// Statistics window
WM_ROLE(D, statistics_background, rgb(0x303030))
WM_ROLE(D, statistics_number, rgb(0xE2E2E2))
WM_ROLE(D, statistics_text, rgb(0x96948F))
WM_ROLE(D, statistics_line, rgb(0x4A4A4A))

// Command popup
QColor D::insight_selected_row_background(bool mouse) const
{
    // A keyboard or click selection borrows the background of a selected, focused sheet card,
    // which here is the accent, so popup and sheet list highlight alike. A derived theme that
    // recolours those cards recolours this row too, unless it overrides this function. The mouse
    // row stays a neutral 0x424242 and does not change with the accent.
    return mouse ? rgb(0x424242) : sheet_card_selected_focused_background();
}
QColor D::insight_selected_row_text(bool mouse) const
{
    // The choice has to mirror the one for the background, since each text is meant for one of the
    // two: 0xB8BCBD on the grey mouse row, 0xFFFFFF on the accent. Both go through roles, so a
    // derived theme with a pale selected card and dark card text brings the pair into the popup
    // together. A theme that replaces only one of the two functions has to check that text and
    // background still contrast.
    return mouse ? editor_text() : sheet_card_selected_focused_text();
}
// White holds for both kinds of selection, so the icon does not follow the text, which is grey on
// the mouse row.
bool D::insight_selected_row_icon_white(bool) const { return true; }
// Needed because the root answers false. It takes no mouse flag, so it cannot tell a mouse row
// from a keyboard selection.
bool D::insight_icon_white() const { return true; }
WM_ROLE(D, insight_diabled_row_text, rgb(0x6A6A6A))
WM_ROLE(D, insight_separator, rgb(0x585858))

// Inline AI regions
WM_ROLE(D, ai_border, rgb(0x82BCFC))
WM_ROLE(D, ai_background, editor_background())
WM_ROLE(D, ai_thinking_text, rgb(0x417FF6))
WM_ROLE(D, ai_confirm_btn_border, rgb(0x4A5260))
WM_ROLE(D, ai_confirm_btn_border_mouse_over, rgb(0x82BCFC))
WM_ROLE(D, ai_confirm_btn_text, rgb(0xB8BCBD))
WM_ROLE(D, ai_confirm_btn_text_mouse_over, rgb(0x82BCFC))
WM_ROLE(D, ai_keep_btn_background, rgb(0x377BFF))
WM_ROLE(D, ai_keep_btn_background_mouse_over, rgb(0x4A8BFF))
WM_ROLE(D, ai_keep_btn_text, rgb(0xFFFFFF))
WM_ROLE(D, ai_limited_text, rgb(0xF67C7C))
WM_ROLE(D, ai_limited_share_text, rgb(0x68A0F5))

// Sheet detail panel and card action button
WM_ROLE(D, sheet_detail_panel_text, rgb(0xFFFFFF, 0.5))
WM_ROLE(D, sheet_detail_panel_line, rgb(0xFFFFFF, 0.06))
WM_ROLE(D, sheet_action_btn_background, rgb(0xFFFFFF, 0.06))
WM_ROLE(D, sheet_action_btn_background_mouse_over, rgb(0xFFFFFF, 0.1))
WM_ROLE(D, sheet_action_btn_background_mouse_down, rgb(0xFFFFFF, 0.16))
WM_ROLE(D, sheet_action_btn_select_background, rgb(0xFFFFFF, 0.1))
WM_ROLE(D, sheet_action_btn_select_background_mouse_over, rgb(0xFFFFFF, 0.16))
WM_ROLE(D, sheet_action_btn_select_background_mouse_down, rgb(0xFFFFFF, 0.22))
WM_ROLE(D, sheet_action_btn_select_focused_background, accent_scaled(0.92))
WM_ROLE(D, sheet_action_btn_select_focused_background_mouse_over, accent_scaled(0.85))
WM_ROLE(D, sheet_action_btn_select_focused_background_mouse_down, accent_scaled(0.76))
WM_ROLE(D, sheet_action_btn_icon_background, rgb(0xA0A0A0))
WM_ROLE(D, sheet_action_btn_icon_background_mouse_over, rgb(0xC8C8C8))
WM_ROLE(D, sheet_action_btn_icon_background_mouse_down, rgb(0xE0E0E0))
WM_ROLE(D, sheet_action_btn_icon_select_background, rgb(0xD0D0D0))
WM_ROLE(D, sheet_action_btn_icon_select_background_mouse_over, rgb(0xE8E8E8))
WM_ROLE(D, sheet_action_btn_icon_select_background_mouse_down, rgb(0xFFFFFF))
WM_ROLE(D, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(D, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))
WM_ROLE(D, sheet_action_btn_icon_select_focused_background_mouse_down, rgb(0xFFFFFF, 0.8))

// AI chat panel
WM_ROLE(D, chat_input_background, editor_background())
WM_ROLE(D, chat_input_border, rgb(0x3A3D40))
WM_ROLE(D, chat_input_placeholder, rgb(0x6A6D70))
WM_ROLE(D, chat_send_btn_background, rgb(0x2D7BF9))
WM_ROLE(D, chat_send_btn_disabled_background, rgb(0x3A3D42))
WM_ROLE(D, chat_send_btn_arrow, rgb(0xFFFFFF))
WM_ROLE(D, chat_send_btn_disabled_arrow, rgb(0x8A8A8A))
WM_ROLE(D, chat_msg_user_background, rgb(0x33425C))
WM_ROLE(D, chat_msg_assistant_background, sheet_card_focused_background())
WM_ROLE(D, chat_msg_assistant_line, editor_line())
WM_ROLE(D, chat_preset_background, rgb(0x2A2D30))
WM_ROLE(D, chat_preset_hover_background, rgb(0x34383C))
WM_ROLE(D, chat_preset_text, rgb(0xB8BCBD))
WM_ROLE(D, chat_msg_user_cmd_text, rgb(0x5A9BFF))
WM_ROLE(D, chat_msg_tips_text, rgb(0x7A7A7A))
WM_ROLE(D, chat_msg_headings, rgb(0x2E83D5))
WM_ROLE(D, chat_msg_bold_text, editor_bold_text())
WM_ROLE(D, chat_msg_italic_text, editor_italic_text())
WM_ROLE(D, chat_float_menu_background, rgb(0x2C2E30))
WM_ROLE(D, chat_float_menu_shadow, rgb(0x000000, 0.4))
WM_ROLE(D, chat_float_menu_border, rgb(0x45484B))
WM_ROLE(D, chat_float_menu_icon, rgb(0xB0B0B0))
WM_ROLE(D, chat_float_menu_text, rgb(0xD0D0D0))
WM_ROLE(D, chat_assistant_menu_background, rgb(0x2C2E30))
WM_ROLE(D, chat_assistant_menu_hover_background, rgb(0x383B3F))
WM_ROLE(D, chat_assistant_menu_mousedown_background, rgb(0x43474C))
WM_ROLE(D, chat_assistant_menu_text, rgb(0xD0D0D0))
WM_ROLE(D, chat_assistant_menu_hover_text, rgb(0x5A9BFF))
WM_ROLE(D, chat_assistant_menu_border, rgb(0x45484B))
WM_ROLE(D, chat_assistant_menu_new_background, rgb(0x2D7BF9))
WM_ROLE(D, chat_assistant_menu_new_hover_background, rgb(0x3D87FA))
WM_ROLE(D, chat_assistant_menu_new_mousedown_background, rgb(0x2569D9))
WM_ROLE(D, chat_assistant_menu_new_text, rgb(0xFFFFFF))

// Tables
WM_ROLE(D, table_border, rgb(0x3D3D3D))
WM_ROLE(D, table_header_background, rgb(0x282828))
WM_ROLE(D, table_border_ai_chat, table_border())
WM_ROLE(D, table_header_background_ai_chat, rgb(0x2A2C2E))
