/*
 * Gives a light theme its palette on top of wm_ColorLight, whose answers remain wherever this
 * class has no override. The entries start with opacities, go on with colours grouped by the part
 * of the window they paint, and end with the one role that depends on an argument. The editor's
 * text and heading colours also act as sources: other roles call them and so change along with
 * them. The object is used through wm_Colors, which creates it, selects it by key() and picks
 * images by the same key.
 */
#include "ui/themes/wm_color_solarized_light.h"

// Stands for the class name in the definitions that follow. Each palette file defines T for its
// own class, so two of them cannot share one translation unit without an #undef between them.
#define T wm_ColorSolarizedLight

// The key must match what callers pass to wm_Colors::set_cur_theme, which ignores a text it does
// not find. It is compared as a whole, so solarized_light does not take the shortcut that
// get_image has for the plain key light: an image called close is tried as close_solarized_light
// and then, as long as is_dark() is false, as plain close.
QString T::key() const { return QStringLiteral("solarized_light"); }
// Has the form theme_ plus the key, but is a separate literal, so a changed key does not carry
// over to it.
QString T::preview_image() const { return QStringLiteral("theme_solarized_light"); }

// Several colours below are calls, not literals. A new editor_text, now 0x5B554F, also recolours
// the quote, code block and comment block text. chat_msg_headings follows editor_headings(),
// 0xC32F2C, but chat_msg_user_cmd_text only repeats that value and has to be edited separately.
// table_header_background_ai_chat follows table_header_background(), and
// mindmap_style_button_selected passes the hover colour through with_alpha with 0.3. Button states
// share one base: group buttons use 0xDAD3B7 at 0.6 when highlighted and at 0.8 when pressed.
WM_ALPHA(T, cloud_alpha, 0.3)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.8)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.5)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 0.5)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0xF8F1DE))
WM_ROLE(T, library_app_lost_focus_background, rgb(0xEDE8D7, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0xEDE8D7))
WM_ROLE(T, scroll_bar_color, rgb(0xC4BEA5))
WM_ROLE(T, settings_tab_background, rgb(0xAF9B6A))

// Groups list
WM_ROLE(T, group_button_text, rgb(0x47413B))
WM_ROLE(T, group_button_highlight_background, rgb(0xDAD3B7, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0xDAD3B7, 0.8))
WM_ROLE(T, group_icon, rgb(0x5B554F))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0xFDF6E3))
WM_ROLE(T, sheet_card_focused_text, rgb(0x5B554F))
WM_ROLE(T, sheet_card_focused_background, rgb(0xFDF6E3))
WM_ROLE(T, sheet_card_hover_text, rgb(0x5B554F))
WM_ROLE(T, sheet_card_hover_background, rgb(0xEDE5CF))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0xF9F5EA))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0xA59B6A))
WM_ROLE(T, sheet_card_selected_text, rgb(0x5B554F))
WM_ROLE(T, sheet_card_selected_background, rgb(0xCFC6AB))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0xC3BBA2))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0xC0B899))
WM_ROLE(T, sheet_card_placeholder, rgb(0xEAE3D1))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0xFDF6E3))
WM_ROLE(T, editor_disabled_background, rgb(0xF8F1DE))
WM_ROLE(T, editor_text, rgb(0x5B554F))
WM_ROLE(T, editor_flag, rgb(0xD1CFC3))
WM_ROLE(T, editor_headings, rgb(0xC32F2C))
WM_ROLE(T, editor_bold_text, rgb(0xC1467F))
WM_ROLE(T, editor_bold_flag, rgb(0xE2A7B6))
WM_ROLE(T, editor_italic_text, rgb(0x6D73BF))
WM_ROLE(T, editor_italic_flag, rgb(0xBCBBD3))
WM_ROLE(T, editor_line, rgb(0xD3CEC1))
WM_ROLE(T, editor_list_hover_background, rgb(0xEDE8D7))
WM_ROLE(T, editor_separator, rgb(0xD3CEC1))
WM_ROLE(T, editor_quotes_text, editor_text())
WM_ROLE(T, editor_quotes_flag, rgb(0xB4AEA0))
WM_ROLE(T, editor_quotes_background, rgb(0xC1DDEB))
WM_ROLE(T, editor_code_text, rgb(0x4C6360))
WM_ROLE(T, editor_code_flag, rgb(0xADB4A8))
WM_ROLE(T, editor_code_background, rgb(0xA2D3CE))
WM_ROLE(T, editor_codeblock_text, editor_text())
WM_ROLE(T, editor_codeblock_flag, rgb(0xB4AEA0))
WM_ROLE(T, editor_codeblock_background, rgb(0xDAEBC5))
WM_ROLE(T, editor_commentblock_text, editor_text())
WM_ROLE(T, editor_commentblock_background, rgb(0xF0E9D7))
WM_ROLE(T, editor_comment_text, rgb(0x5FA39D))
WM_ROLE(T, editor_comment_flag, rgb(0xB6D1C4))
WM_ROLE(T, editor_delete_text, rgb(0x96A1A1))
WM_ROLE(T, editor_delete_flag, rgb(0xCFD0C5))
WM_ROLE(T, editor_marked_text, rgb(0x374A44))
WM_ROLE(T, editor_marked_flag, rgb(0xA4A99B))
WM_ROLE(T, editor_marked_background, rgb(0xFAE48A))
WM_ROLE(T, editor_url_text, rgb(0x1B7CCC))
WM_ROLE(T, editor_line_number_text, rgb(0xD1CFC3))
WM_ROLE(T, editor_link_flag_background, rgb(0xE2E7E0))
WM_ROLE(T, editor_link_flag_border, rgb(0xA3C5DA))
WM_ROLE(T, editor_link_flag_text, rgb(0x356C9A))
WM_ROLE(T, editor_placeholder_text, rgb(0xB4AEA0))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0xC4C4C4))
WM_ROLE(T, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_rootnode_background, rgb(0xA59B6A))
WM_ROLE(T, mindmap_level1node_text, rgb(0x5B554F))
WM_ROLE(T, mindmap_level1node_background, rgb(0xCEC190))
WM_ROLE(T, mindmap_level2node_text, rgb(0x5B554F))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0xEDE8D7))
WM_ROLE(T, mindmap_selected_frame, rgb(0xC0B899))
WM_ROLE(T, mindmap_style_button_hover, rgb(0xDAD3B7, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0xDAD3B7, 0.8))
WM_ROLE(T, mindmap_style_button_selected, with_alpha(mindmap_style_button_hover(), 0.3))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0xDAD3B7, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0xDAD3B7, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0xFDF6E3))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0xB4AEA0))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0xA59B6A))
WM_ROLE(T, ai_confirm_btn_border, rgb(0xA59B6A))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0xA59B6A))
WM_ROLE(T, ai_confirm_btn_text, rgb(0x5B554F))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0xA59B6A))
WM_ROLE(T, ai_keep_btn_background, rgb(0xA59B6A))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x958C5F))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x9D9365))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x8C845A))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x7D7651))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0xF9F5EA))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xF9F5EA))

// AI chat panel
WM_ROLE(T, chat_input_background, rgb(0xFDF6E3))
WM_ROLE(T, chat_input_border, rgb(0xD3CEC1))
WM_ROLE(T, chat_input_placeholder, rgb(0xB4AEA0))
WM_ROLE(T, chat_send_btn_background, rgb(0xA59B6A))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0xDDD6C5))
WM_ROLE(T, chat_msg_user_background, rgb(0xDFD9BC))
WM_ROLE(T, chat_preset_background, rgb(0xEDE8D7))
WM_ROLE(T, chat_preset_hover_background, rgb(0xE1DCCC))
WM_ROLE(T, chat_preset_text, rgb(0x5B554F))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0xC32F2C))
WM_ROLE(T, chat_msg_headings, editor_headings())
WM_ROLE(T, chat_float_menu_background, rgb(0xFDF6E3))
WM_ROLE(T, chat_float_menu_border, rgb(0xD3CEC1))
WM_ROLE(T, chat_float_menu_icon, rgb(0x5B554F))
WM_ROLE(T, chat_float_menu_text, rgb(0x5B554F))
WM_ROLE(T, chat_assistant_menu_background, rgb(0xFDF6E3))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0xEDE8D7))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0xDBD6C7))
WM_ROLE(T, chat_assistant_menu_text, rgb(0x5B554F))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0xC32F2C))
WM_ROLE(T, chat_assistant_menu_border, rgb(0xD3CEC1))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0xA59B6A))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x958C5F))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x847C55))

// Tables
WM_ROLE(T, table_border, rgb(0xD3CEC1))
WM_ROLE(T, table_header_background, rgb(0xF8EED4))
WM_ROLE(T, table_header_background_ai_chat, table_header_background())

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // The flag picks the source of the colour: true gives 0xDAD3B7, which is also the base of the
    // group button and mind map button states, and false leaves the answer to wm_ColorLight. An
    // unqualified call would select this override again, so the prefix has to stay and must name
    // the direct base if that ever changes.
    return mouse ? rgb(0xDAD3B7) : wm_ColorLight::insight_selected_row_background(mouse);
}
