/*
 * Supplies the standard light palette and the fallback answers for light themes derived from it.
 * Where a role is defined by calling another getter, the call is virtual and is settled by the
 * actual theme object, so one override can change several roles: a theme that sets
 * editor_background() also changes ai_background() and chat_msg_assistant_background(). Replacing
 * such a call with its present colour would leave derived themes showing the standard light shade
 * there. The selected row of the command popup is spread over three getters taking the same mouse
 * flag, which have to agree.
 */
#include "ui/themes/wm_color_light.h"

// The find bar's colours are one fixed set, the flat look the desktop had from
// macOS 11 up to (not including) 26; Lumra does not vary them by system.

#define L wm_ColorLight

// Derived themes must override this, as WM_DERIVED_THEME_MEMBERS does, or they would report the
// key "light" as well.
QString L::key() const { return QStringLiteral("light"); }
// Also restated by each theme that uses the derived macro, since the inherited name would show
// this theme's picture.
QString L::preview_image() const { return QStringLiteral("theme_light"); }
// Not part of WM_DERIVED_THEME_MEMBERS, so a theme derived from this class, such as Deep Sea,
// stays light without saying so.
bool L::is_dark() const { return false; }
// Written out separately from is_dark(), not computed from it; a class that overrides one must
// override the other to keep them opposite.
bool L::is_light() const { return true; }

// Of these four, only fav_alpha is missing from the derived macro, so a new value for it also
// reaches Deep Sea. The other three are restated there and change this theme alone. Among the
// roles below, the normal notification bar borrows editor_list_hover_background() and
// editor_text(), so it varies by theme: in Deep Sea it is 0xE5E6E7 with 0x495051 text, while the
// warning and error bars keep their fixed colours.
WM_ALPHA(L, cloud_alpha, 0.3)
WM_ALPHA(L, fav_alpha, 0.3)
WM_ALPHA(L, mindmap_style_button_alpha, 0.4)
WM_ALPHA(L, mindmap_ai_button_alpha, 0.4)

// Windows and plain text
WM_ROLE(L, text, rgb(0x141414))
WM_ROLE(L, gray_text, rgb(0x000000, 0.5))
WM_ROLE(L, red_text, rgb(0xFF0000, 0.8))
WM_ROLE(L, window_background, rgb(0xF4F4F4))
WM_ROLE(L, library_app_lost_focus_background, rgb(0xC6C8D0))
WM_ROLE(L, library_app_got_focus_background, clear())
WM_ROLE(L, scroll_bar_color, white(0.65))
WM_ROLE(L, settings_tab_background, window_background())

// Groups list
WM_ROLE(L, group_button_text, rgb(0x000000))
WM_ROLE(L, group_button_highlight_background, rgb(0x000000, 0.1))
WM_ROLE(L, group_button_mousedown_background, rgb(0x000000, 0.16))
WM_ROLE(L, group_icon, clear())

// Sheet cards
WM_ROLE(L, sheet_card_background, rgb(0xF4F4F4))
WM_ROLE(L, sheet_card_focused_text, rgb(0x000000, 0.8))
WM_ROLE(L, sheet_card_focused_background, rgb(0xF4F4F4))
WM_ROLE(L, sheet_card_hover_text, rgb(0x000000, 0.8))
WM_ROLE(L, sheet_card_hover_background, rgb(0xEAEAEA))
WM_ROLE(L, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(L, sheet_card_selected_focused_background, accent())
WM_ROLE(L, sheet_card_selected_text, rgb(0x000000, 0.8))
WM_ROLE(L, sheet_card_selected_background, rgb(0x000000, 0.16))
WM_ROLE(L, sheet_card_selected_hover_background, rgb(0x000000, 0.2))
WM_ROLE(L, sheet_card_empty_sheet_text, rgb(0x6D6D71))
WM_ROLE(L, sheet_card_placeholder, rgb(0xE4E4E6))

// Editor text and markup
WM_ROLE(L, editor_background, rgb(0xFCFCFC))
WM_ROLE(L, editor_disabled_background, rgb(0xF4F4F4))
WM_ROLE(L, editor_text, rgb(0x303030))
WM_ROLE(L, editor_flag, rgb(0xC6C9CE))
WM_ROLE(L, editor_headings, rgb(0x008EC6))
WM_ROLE(L, editor_bold_text, rgb(0xBD387D))
WM_ROLE(L, editor_bold_flag, rgb(0xDDA9C4))
WM_ROLE(L, editor_italic_text, rgb(0xDC9C0A))
WM_ROLE(L, editor_italic_flag, rgb(0xEACB85))
WM_ROLE(L, editor_line, rgb(0xEBEBEB))
WM_ROLE(L, editor_list_hover_background, rgb(0xF4F4F4))
WM_ROLE(L, editor_separator, rgb(0xD8D8D8))
WM_ROLE(L, editor_quotes_text, rgb(0x008EC6))
WM_ROLE(L, editor_quotes_flag, rgb(0x8CCDE6))
WM_ROLE(L, editor_quotes_background, rgb(0xDFF0F9))
WM_ROLE(L, editor_code_text, rgb(0x118C7C))
WM_ROLE(L, editor_code_flag, rgb(0x88C5BD))
WM_ROLE(L, editor_code_background, rgb(0xE1F2EC))
WM_ROLE(L, editor_codeblock_text, rgb(0x118C7C))
WM_ROLE(L, editor_codeblock_flag, rgb(0x88C5BD))
WM_ROLE(L, editor_codeblock_background, rgb(0xE1F2EC))
WM_ROLE(L, editor_commentblock_text, rgb(0xA1966E))
WM_ROLE(L, editor_commentblock_background, rgb(0xF7F4EA))
WM_ROLE(L, editor_comment_text, rgb(0xBC8A8A))
WM_ROLE(L, editor_comment_flag, rgb(0xDDC4C4))
WM_ROLE(L, editor_delete_text, rgb(0xC4C2C2))
WM_ROLE(L, editor_delete_flag, rgb(0xD8D6D6))
WM_ROLE(L, editor_marked_text, rgb(0x1B1B1B))
WM_ROLE(L, editor_marked_flag, rgb(0xE0D66A))
WM_ROLE(L, editor_marked_background, rgb(0xFCF694))
WM_ROLE(L, editor_url_text, rgb(0x008EC6))
WM_ROLE(L, editor_line_number_text, rgb(0xB8BBC0))
WM_ROLE(L, editor_image_flag_background, rgb(0xFAF0F7))
WM_ROLE(L, editor_image_flag_border, rgb(0xF8CAEB))
WM_ROLE(L, editor_image_flag_text, rgb(0x937A8C))
WM_ROLE(L, editor_link_flag_background, rgb(0xEAF4FB))
WM_ROLE(L, editor_link_flag_border, rgb(0xB9DDF2))
WM_ROLE(L, editor_link_flag_text, rgb(0x5E8BA6))
WM_ROLE(L, editor_placeholder_text, rgb(0xB0B0B0))

// Editor bars
WM_ROLE(L, editor_title_bar, white(0.8, 0.4))
WM_ROLE(L, editor_findbar_background, rgb(0xFEFEFE))
WM_ROLE(L, editor_findbar_border, rgb(0xE0E0E0))
WM_ROLE(L, editor_findbar_background_app_no_focus, rgb(0xFFFFFF))
WM_ROLE(L, editor_findbar_border_app_no_focus, rgb(0xFFFFFF))
WM_ROLE(L, editor_notification_bar_warn, rgb(0xE3A73F))
WM_ROLE(L, editor_notification_bar_error, rgb(0xE4592F))
WM_ROLE(L, editor_notification_bar_normal, editor_list_hover_background())
WM_ROLE(L, editor_notification_bar_warn_text, rgb(0xFFFFFF))
WM_ROLE(L, editor_notification_bar_error_text, rgb(0xFFFFFF))
WM_ROLE(L, editor_notification_bar_normal_text, editor_text())

// Mind map
WM_ROLE(L, mindmap_line, rgb(0x8894A6))
WM_ROLE(L, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(L, mindmap_rootnode_background, rgb(0x0D7AFD))
WM_ROLE(L, mindmap_level1node_text, rgb(0xFFFFFF))
WM_ROLE(L, mindmap_level1node_background, rgb(0x8894A6))
WM_ROLE(L, mindmap_level2node_text, rgb(0x3F474F))
WM_ROLE(L, mindmap_level2node_background, clear())
WM_ROLE(L, mindmap_hover_fold_button_background, rgb(0xE5E8EE))
WM_ROLE(L, mindmap_selected_frame, rgb(0x95E1FC))
WM_ROLE(L, mindmap_style_button_hover, rgb(0x000000, 0.08))
WM_ROLE(L, mindmap_style_button_click, rgb(0x000000, 0.14))
WM_ROLE(L, mindmap_style_button_selected, rgb(0x000000, 0.1))
WM_ROLE(L, mindmap_zoom_button_hover, rgb(0x000000, 0.08))
WM_ROLE(L, mindmap_zoom_button_click, rgb(0x000000, 0.14))

// Statistics window
WM_ROLE(L, statistics_background, rgb(0xF6F6F6))
WM_ROLE(L, statistics_number, rgb(0x474747))
WM_ROLE(L, statistics_text, rgb(0x838383))
WM_ROLE(L, statistics_line, rgb(0xE7E7E7))

// Command popup
QColor L::insight_selected_row_background(bool mouse) const
{
    // Without the mouse flag the row takes the colour of a focused selected card, which is
    // accent() here but whatever a derived theme sets for that card. The mouse colour is a
    // literal, so a theme wanting another one must override the whole method, as Deep Sea does.
    return mouse ? rgb(0xEDEDED) : sheet_card_selected_focused_background();
}
// Derived themes inherit this rather than restate it, so it has to suit their own
// insight_selected_row_background() for both values of the flag.
QColor L::insight_selected_row_text(bool mouse) const
{
    // Both branches are virtual calls. With mouse true the result is 0x303030 here and 0x495051 in
    // Deep Sea; with mouse false both give white, meant for the strong selection colour.
    return mouse ? editor_text() : sheet_card_selected_focused_text();
}
// True in just the case where the text above uses the focused-selection colour, so icon and text
// turn white together. It does not look at the colour itself: a theme that makes
// sheet_card_selected_focused_text() dark must override this too.
bool L::insight_selected_row_icon_white(bool mouse) const { return !mouse; }
// A constant with no mouse flag, so within this class only the selected-row getter can answer true
// for a white icon.
bool L::insight_icon_white() const { return false; }
// The odd spelling of this getter is also used in the derived macro and both derived themes, so a
// rename has to cover them all at once. Further down, the focused action button scales the accent
// by 0.95, then 0.85 under the mouse and 0.76 when pressed, and so follows accent(); Deep Sea and
// Dracula replace all three with literals. The chat and table roles that call other getters carry
// a theme's choices along: table_border_ai_chat() returns Deep Sea's 0xC8C9CE although that theme
// sets only table_border().
WM_ROLE(L, insight_diabled_row_text, rgb(0xB5B5B5))
WM_ROLE(L, insight_separator, rgb(0xE6E6E6))

// Inline AI regions
WM_ROLE(L, ai_border, rgb(0x76B6FF))
WM_ROLE(L, ai_background, editor_background())
WM_ROLE(L, ai_thinking_text, rgb(0x417FF6))
WM_ROLE(L, ai_confirm_btn_border, rgb(0xC9D9F2))
WM_ROLE(L, ai_confirm_btn_border_mouse_over, rgb(0x76B6FF))
WM_ROLE(L, ai_confirm_btn_text, rgb(0x5A6474))
WM_ROLE(L, ai_confirm_btn_text_mouse_over, rgb(0x377BFF))
WM_ROLE(L, ai_keep_btn_background, rgb(0x377BFF))
WM_ROLE(L, ai_keep_btn_background_mouse_over, rgb(0x2563DB))
WM_ROLE(L, ai_keep_btn_text, rgb(0xFFFFFF))
WM_ROLE(L, ai_limited_text, rgb(0xF67C7C))
WM_ROLE(L, ai_limited_share_text, rgb(0x68A0F5))

// Sheet detail panel and card action button
WM_ROLE(L, sheet_detail_panel_text, rgb(0x8A8A8C))
WM_ROLE(L, sheet_detail_panel_line, rgb(0x000000, 0.06))
WM_ROLE(L, sheet_action_btn_background, rgb(0x000000, 0.05))
WM_ROLE(L, sheet_action_btn_background_mouse_over, rgb(0x000000, 0.09))
WM_ROLE(L, sheet_action_btn_background_mouse_down, rgb(0x000000, 0.14))
WM_ROLE(L, sheet_action_btn_select_background, rgb(0x000000, 0.08))
WM_ROLE(L, sheet_action_btn_select_background_mouse_over, rgb(0x000000, 0.12))
WM_ROLE(L, sheet_action_btn_select_background_mouse_down, rgb(0x000000, 0.18))
WM_ROLE(L, sheet_action_btn_select_focused_background, accent_scaled(0.95))
WM_ROLE(L, sheet_action_btn_select_focused_background_mouse_over, accent_scaled(0.85))
WM_ROLE(L, sheet_action_btn_select_focused_background_mouse_down, accent_scaled(0.76))
WM_ROLE(L, sheet_action_btn_icon_background, rgb(0x7A7A7A))
WM_ROLE(L, sheet_action_btn_icon_background_mouse_over, rgb(0x5A5A5A))
WM_ROLE(L, sheet_action_btn_icon_background_mouse_down, rgb(0x404040))
WM_ROLE(L, sheet_action_btn_icon_select_background, rgb(0x5A5A5A))
WM_ROLE(L, sheet_action_btn_icon_select_background_mouse_over, rgb(0x404040))
WM_ROLE(L, sheet_action_btn_icon_select_background_mouse_down, rgb(0x303030))
WM_ROLE(L, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(L, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))
WM_ROLE(L, sheet_action_btn_icon_select_focused_background_mouse_down, rgb(0xFFFFFF, 0.8))

// AI chat panel
WM_ROLE(L, chat_input_background, rgb(0xFFFFFF))
WM_ROLE(L, chat_input_border, rgb(0xDADCE0))
WM_ROLE(L, chat_input_placeholder, rgb(0xA0A0A0))
WM_ROLE(L, chat_send_btn_background, rgb(0x2D7BF9))
WM_ROLE(L, chat_send_btn_disabled_background, rgb(0xD5D8DD))
WM_ROLE(L, chat_send_btn_arrow, rgb(0xFFFFFF))
WM_ROLE(L, chat_send_btn_disabled_arrow, rgb(0xFFFFFF))
WM_ROLE(L, chat_msg_user_background, rgb(0xEEF4FF))
WM_ROLE(L, chat_msg_assistant_background, editor_background())
WM_ROLE(L, chat_msg_assistant_line, editor_line())
WM_ROLE(L, chat_preset_background, rgb(0xEFF1F4))
WM_ROLE(L, chat_preset_hover_background, rgb(0xE3E7ED))
WM_ROLE(L, chat_preset_text, rgb(0x4A4F57))
WM_ROLE(L, chat_msg_user_cmd_text, rgb(0x2D7BF9))
WM_ROLE(L, chat_msg_tips_text, rgb(0x9A9A9A))
WM_ROLE(L, chat_msg_headings, editor_headings())
WM_ROLE(L, chat_msg_bold_text, editor_bold_text())
WM_ROLE(L, chat_msg_italic_text, editor_italic_text())
WM_ROLE(L, chat_float_menu_background, rgb(0xFFFFFF))
WM_ROLE(L, chat_float_menu_shadow, rgb(0x000000, 0.15))
WM_ROLE(L, chat_float_menu_border, rgb(0xE2E2E2))
WM_ROLE(L, chat_float_menu_icon, rgb(0x6A6A6A))
WM_ROLE(L, chat_float_menu_text, rgb(0x303030))
WM_ROLE(L, chat_assistant_menu_background, rgb(0xFFFFFF))
WM_ROLE(L, chat_assistant_menu_hover_background, rgb(0xF0F3F8))
WM_ROLE(L, chat_assistant_menu_mousedown_background, rgb(0xE3E8F0))
WM_ROLE(L, chat_assistant_menu_text, rgb(0x303030))
WM_ROLE(L, chat_assistant_menu_hover_text, rgb(0x2D7BF9))
WM_ROLE(L, chat_assistant_menu_border, rgb(0xE2E2E2))
WM_ROLE(L, chat_assistant_menu_new_background, rgb(0x2D7BF9))
WM_ROLE(L, chat_assistant_menu_new_hover_background, rgb(0x2569D9))
WM_ROLE(L, chat_assistant_menu_new_mousedown_background, rgb(0x1E58B8))
WM_ROLE(L, chat_assistant_menu_new_text, rgb(0xFFFFFF))

// Tables
WM_ROLE(L, table_border, rgb(0xDEDEDE))
WM_ROLE(L, table_header_background, rgb(0xF5F5F5))
WM_ROLE(L, table_border_ai_chat, table_border())
WM_ROLE(L, table_header_background_ai_chat, table_header_background())
