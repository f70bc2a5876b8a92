/*
 * Holds a pale blue-grey palette laid over wm_ColorLight: what is defined here wins, and a role or
 * alpha left out is answered by that class. Since roles are virtual, a wm_ColorLight role that
 * calls another role picks up the value defined here. Within the tables,
 * settings_tab_background(), chat_msg_headings() and table_header_background_ai_chat() call their
 * source role and move with it. Other equal values are tied by nothing but their digits:
 * chat_msg_user_cmd_text() repeats the heading blue 0x004E98 and stays behind if editor_headings()
 * changes.
 */
#include "ui/themes/wm_color_ayu_light.h"

// Stands for the class in the tables and in the two popup functions at the end. It remains defined
// after the last of them, so a template parameter or variable called T cannot be used below this
// point.
#define T wm_ColorAyuLight

// Both texts have to be answered here; without them the theme would report the key and preview
// name of the class it derives from.
QString T::key() const { return QStringLiteral("ayu_light"); }
QString T::preview_image() const { return QStringLiteral("theme_ayu_light"); }

// The table button has no entry, so wm_ColorLight decides its alphas. Should that answer be the
// root's, which asks for the mind-map button's alphas, the virtual call comes back here and yields
// 0.8 and 1. The alphas listed are plain numbers for the caller and do not touch the opacity
// inside a colour. That opacity is set in the roles: mindmap_style_button_selected() takes the
// hover colour, 0xD2DDE7 at 0.6, and replaces the 0.6 with 0.3, which makes the selected state
// fainter than the hover state.
WM_ALPHA(T, cloud_alpha, 0.3)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.8)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.8)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 0.8)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0xEFF3F7))
WM_ROLE(T, library_app_lost_focus_background, rgb(0xEFF3F7, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0xEFF3F7))
WM_ROLE(T, scroll_bar_color, rgb(0xBDC7D0))
WM_ROLE(T, settings_tab_background, window_background())

// Groups list
WM_ROLE(T, group_button_text, rgb(0x4E5259))
WM_ROLE(T, group_button_highlight_background, rgb(0xD2DDE7, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0xD2DDE7, 0.8))
WM_ROLE(T, group_icon, rgb(0x62666D))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0xFBFCFD))
WM_ROLE(T, sheet_card_focused_text, rgb(0x62666D))
WM_ROLE(T, sheet_card_focused_background, rgb(0xFBFCFD))
WM_ROLE(T, sheet_card_hover_text, rgb(0x62666D))
WM_ROLE(T, sheet_card_hover_background, rgb(0xE7EDF2))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0x495A6E))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0xB3D0E6))
WM_ROLE(T, sheet_card_selected_text, rgb(0x62666D))
WM_ROLE(T, sheet_card_selected_background, rgb(0xC3D2DF))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0xB9C7D4))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x8896A0))
WM_ROLE(T, sheet_card_placeholder, rgb(0xE9EAEC))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0xFBFCFD))
WM_ROLE(T, editor_disabled_background, rgb(0xEFF3F7))
WM_ROLE(T, editor_text, rgb(0x62666D))
WM_ROLE(T, editor_flag, rgb(0xD2DDE7))
WM_ROLE(T, editor_headings, rgb(0x004E98))
WM_ROLE(T, editor_bold_text, rgb(0xFF7E01))
WM_ROLE(T, editor_bold_flag, rgb(0xFDC38C))
WM_ROLE(T, editor_italic_text, rgb(0xB68B04))
WM_ROLE(T, editor_italic_flag, rgb(0xDCC98D))
WM_ROLE(T, editor_line, rgb(0xD2DDE7))
WM_ROLE(T, editor_list_hover_background, rgb(0xF2F3F5))
WM_ROLE(T, editor_separator, rgb(0xD2DDE7))
WM_ROLE(T, editor_quotes_text, rgb(0x444F5A))
WM_ROLE(T, editor_quotes_flag, rgb(0xA9AEB4))
WM_ROLE(T, editor_quotes_background, rgb(0xA9CCE6))
WM_ROLE(T, editor_code_text, rgb(0x40776B))
WM_ROLE(T, editor_code_flag, rgb(0xA7C0BB))
WM_ROLE(T, editor_code_background, rgb(0xCFDBE7))
WM_ROLE(T, editor_codeblock_text, rgb(0x40776B))
WM_ROLE(T, editor_codeblock_flag, rgb(0xA7C0BB))
WM_ROLE(T, editor_codeblock_background, rgb(0xCFDBE7))
WM_ROLE(T, editor_commentblock_text, rgb(0x577590))
WM_ROLE(T, editor_commentblock_background, rgb(0xEEF1F4))
WM_ROLE(T, editor_comment_text, rgb(0xB16CD7))
WM_ROLE(T, editor_comment_flag, rgb(0xDABBEC))
WM_ROLE(T, editor_delete_text, rgb(0xA7ACB0))
WM_ROLE(T, editor_delete_flag, rgb(0xD5D8DA))
WM_ROLE(T, editor_marked_text, rgb(0x1C1F36))
WM_ROLE(T, editor_marked_flag, rgb(0x9799A3))
WM_ROLE(T, editor_marked_background, rgb(0xDFEDFF))
WM_ROLE(T, editor_url_text, rgb(0x00B8DB))
WM_ROLE(T, editor_line_number_text, rgb(0xD2DDE7))
WM_ROLE(T, editor_link_flag_background, rgb(0xDDF4F9))
WM_ROLE(T, editor_link_flag_border, rgb(0x97E1EF))
WM_ROLE(T, editor_link_flag_text, rgb(0x2797AF))
WM_ROLE(T, editor_placeholder_text, rgb(0xB6B9BC))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0xC4C4C4))
WM_ROLE(T, mindmap_rootnode_text, rgb(0x495A6E))
WM_ROLE(T, mindmap_rootnode_background, rgb(0xB3D0E6))
WM_ROLE(T, mindmap_level1node_text, rgb(0x62666D))
WM_ROLE(T, mindmap_level1node_background, rgb(0xB3D0E6))
WM_ROLE(T, mindmap_level2node_text, rgb(0x62666D))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0xF2F3F5))
WM_ROLE(T, mindmap_selected_frame, rgb(0x85B5D3))
WM_ROLE(T, mindmap_style_button_hover, rgb(0xD2DDE7, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0xD2DDE7, 0.8))
WM_ROLE(T, mindmap_style_button_selected, with_alpha(mindmap_style_button_hover(), 0.3))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0xD2DDE7, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0xD2DDE7, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0xFBFCFD))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0xB6B9BC))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x8EBAD9))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x8EBAD9))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x8EBAD9))
WM_ROLE(T, ai_confirm_btn_text, rgb(0x62666D))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x8EBAD9))
WM_ROLE(T, ai_keep_btn_background, rgb(0x8EBAD9))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x80A7C3))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0xAAC6DB))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x98B1C4))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x889EAF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0x495A6E))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0x495A6E))

// AI chat panel
WM_ROLE(T, chat_input_background, rgb(0xFBFCFD))
WM_ROLE(T, chat_input_border, rgb(0xD2DDE7))
WM_ROLE(T, chat_input_placeholder, rgb(0xB6B9BC))
WM_ROLE(T, chat_send_btn_background, rgb(0xB3D0E6))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0xDCDEE0))
WM_ROLE(T, chat_msg_user_background, rgb(0xDBE6F1))
WM_ROLE(T, chat_preset_background, rgb(0xF2F3F5))
WM_ROLE(T, chat_preset_hover_background, rgb(0xE6E8EA))
WM_ROLE(T, chat_preset_text, rgb(0x62666D))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x004E98))
WM_ROLE(T, chat_msg_headings, editor_headings())
WM_ROLE(T, chat_float_menu_background, rgb(0xFBFCFD))
WM_ROLE(T, chat_float_menu_border, rgb(0xD2DDE7))
WM_ROLE(T, chat_float_menu_icon, rgb(0x62666D))
WM_ROLE(T, chat_float_menu_text, rgb(0x62666D))
WM_ROLE(T, chat_assistant_menu_background, rgb(0xFBFCFD))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0xF2F3F5))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0xE1E2E5))
WM_ROLE(T, chat_assistant_menu_text, rgb(0x62666D))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x004E98))
WM_ROLE(T, chat_assistant_menu_border, rgb(0xD2DDE7))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0xB3D0E6))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0xA1BBCF))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x8FA6B8))

// Tables
WM_ROLE(T, table_border, rgb(0xD2DDE7))
WM_ROLE(T, table_header_background, rgb(0xEEF4F9))
WM_ROLE(T, table_header_background_ai_chat, table_header_background())

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // Only the mouse row has a colour of its own, 0xD2DDE7; a keyboard or click selection is left
    // to wm_ColorLight, which receives false. The class name in front of the call matters: it
    // switches off virtual dispatch for this one call. Without it the function would call itself
    // with the same flag and never return. Roles that wm_ColorLight looks up on the way are still
    // dispatched virtually and can come from this palette.
    return mouse ? rgb(0xD2DDE7) : wm_ColorLight::insight_selected_row_background(mouse);
}
// Answers for both kinds of selection without asking wm_ColorLight, so a change to the flag there
// does not reach this theme.
bool T::insight_selected_row_icon_white(bool) const
{
    // On the mouse row's pale 0xD2DDE7 a white icon would barely stand out.
    return false;
}
