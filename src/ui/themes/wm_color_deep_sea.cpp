/*
 * Supplies the palette of one light theme: a QColor or opacity for each getter that
 * WM_DERIVED_THEME_MEMBERS declares, with everything else answered by wm_ColorLight. The light
 * bodies reach other roles through virtual calls, so an inherited getter can still return a value
 * set here: chat_msg_bold_text() calls editor_bold_text() and gives 0x117893. A name added to that
 * macro needs a definition here too, or the theme will not link. The class adds no fields, so the
 * getters depend on no order of calls.
 */
#include "ui/themes/wm_color_deep_sea.h"

// Shortens the class name for the definitions and macro lines below. It must stay under the
// include, because a macro named T would also rewrite the template parameters called T in the Qt
// headers.
#define T wm_ColorDeepSea

// The key is "blue", which matches neither the class name nor the preview name, so a search for
// the theme by its title will miss it.
QString T::key() const { return QStringLiteral("blue"); }
// Cannot be built as "theme_" plus key(), as it could for the light theme: that would give
// "theme_blue".
QString T::preview_image() const { return QStringLiteral("theme_deep_sea"); }

// Three of these alphas repeat the light values (cloud 0.3, style and AI buttons 0.4), so a change
// in wm_ColorLight does not reach them, while fav_alpha is inherited. Some shades below are worked
// out from others and must be redone by hand. The focused action button is 0x2378E1 times 0.95,
// 0.85 and 0.76 per channel: 0x23 is 35, and 35 * 0.95 = 33.25 gives 0x21. editor_bold_flag is 45%
// bold text over 55% editor background: 17 * 0.45 + 239 * 0.55 = 139, or 0x8B.
WM_ALPHA(T, cloud_alpha, 0.3)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.7)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.4)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 0.4)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0xE2E3E5))
WM_ROLE(T, library_app_lost_focus_background, rgb(0xE2E3E5, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0xE2E3E5))
WM_ROLE(T, scroll_bar_color, rgb(0xB4B4B9))
WM_ROLE(T, settings_tab_background, window_background())

// Groups list
WM_ROLE(T, group_button_text, rgb(0x353C3D))
WM_ROLE(T, group_button_highlight_background, rgb(0xC8C9CE, 0.8))
WM_ROLE(T, group_button_mousedown_background, rgb(0xC8C9CE))
WM_ROLE(T, group_icon, rgb(0x495051))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_focused_text, rgb(0x495051))
WM_ROLE(T, sheet_card_focused_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_hover_text, rgb(0x495051))
WM_ROLE(T, sheet_card_hover_background, rgb(0xECECEE))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0x2378E1))
WM_ROLE(T, sheet_card_selected_text, rgb(0x495051))
WM_ROLE(T, sheet_card_selected_background, rgb(0xC8C9CE))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0xBBBDC2))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0xC1C1C1))
WM_ROLE(T, sheet_card_placeholder, rgb(0xE9EAEA))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0xEFF0F1))
WM_ROLE(T, editor_disabled_background, rgb(0xE2E3E5))
WM_ROLE(T, editor_text, rgb(0x495051))
WM_ROLE(T, editor_flag, rgb(0xC8C9CE))
WM_ROLE(T, editor_headings, rgb(0x1F376A))
WM_ROLE(T, editor_bold_text, rgb(0x117893))
WM_ROLE(T, editor_bold_flag, rgb(0x8BBAC7))
WM_ROLE(T, editor_italic_text, rgb(0xFD823F))
WM_ROLE(T, editor_italic_flag, rgb(0xF5BEA1))
WM_ROLE(T, editor_line, rgb(0xC8C9CE))
WM_ROLE(T, editor_list_hover_background, rgb(0xE5E6E7))
WM_ROLE(T, editor_separator, rgb(0xC8C9CE))
WM_ROLE(T, editor_quotes_text, rgb(0x3B3D4B))
WM_ROLE(T, editor_quotes_flag, rgb(0x9E9FA6))
WM_ROLE(T, editor_quotes_background, rgb(0x86ABD6))
WM_ROLE(T, editor_code_text, rgb(0x136F63))
WM_ROLE(T, editor_code_flag, rgb(0x8CB6B1))
WM_ROLE(T, editor_code_background, rgb(0xBBD1EA))
WM_ROLE(T, editor_codeblock_text, rgb(0x118071))
WM_ROLE(T, editor_codeblock_flag, rgb(0x8BBEB7))
WM_ROLE(T, editor_codeblock_background, rgb(0xBBD1EA))
WM_ROLE(T, editor_commentblock_text, editor_text())
WM_ROLE(T, editor_commentblock_background, rgb(0xE2E3E4))
WM_ROLE(T, editor_comment_text, rgb(0x617E24))
WM_ROLE(T, editor_comment_flag, rgb(0xAFBD95))
WM_ROLE(T, editor_delete_text, rgb(0xA09D9C))
WM_ROLE(T, editor_delete_flag, rgb(0xCBCBCB))
WM_ROLE(T, editor_marked_text, rgb(0x4E4D4D))
WM_ROLE(T, editor_marked_flag, rgb(0xA7A7A7))
WM_ROLE(T, editor_marked_background, rgb(0xBEE3DB))
WM_ROLE(T, editor_url_text, rgb(0x0260A7))
WM_ROLE(T, editor_line_number_text, rgb(0xC8C9CE))
WM_ROLE(T, editor_link_flag_background, rgb(0xD3DFE8))
WM_ROLE(T, editor_link_flag_border, rgb(0x90B6D3))
WM_ROLE(T, editor_link_flag_text, rgb(0x1E5A85))
WM_ROLE(T, editor_placeholder_text, rgb(0xA4A8A9))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0xC4C4C4))
WM_ROLE(T, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_rootnode_background, rgb(0x2378E1))
WM_ROLE(T, mindmap_level1node_text, rgb(0x495051))
WM_ROLE(T, mindmap_level1node_background, rgb(0xC8C9CE))
WM_ROLE(T, mindmap_level2node_text, rgb(0x495051))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0xE5E6E7))
WM_ROLE(T, mindmap_selected_frame, rgb(0x2378E1))
WM_ROLE(T, mindmap_style_button_hover, rgb(0xC8C9CE, 0.8))
WM_ROLE(T, mindmap_style_button_click, rgb(0xC8C9CE))
WM_ROLE(T, mindmap_style_button_selected, rgb(0xC8C9CE, 0.5))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0xC8C9CE, 0.8))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0xC8C9CE))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0xF6F6F6))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0xA4A8A9))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x89B4E9))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x89B4E9))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x2378E1))
WM_ROLE(T, ai_confirm_btn_text, rgb(0x495051))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x2378E1))
WM_ROLE(T, ai_keep_btn_background, rgb(0x2378E1))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x206CCB))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x2172D6))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x1E66BF))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x1B5BAB))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))

// AI chat panel
WM_ROLE(T, chat_input_background, rgb(0xEFF0F1))
WM_ROLE(T, chat_input_border, rgb(0xC8C9CE))
WM_ROLE(T, chat_input_placeholder, rgb(0xA4A8A9))
WM_ROLE(T, chat_send_btn_background, rgb(0x2378E1))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0xCED0D1))
WM_ROLE(T, chat_msg_user_background, rgb(0xD2DCEA))
WM_ROLE(T, chat_preset_background, rgb(0xE5E6E7))
WM_ROLE(T, chat_preset_hover_background, rgb(0xD9DADB))
WM_ROLE(T, chat_preset_text, rgb(0x495051))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x1F376A))
WM_ROLE(T, chat_msg_headings, editor_headings())
WM_ROLE(T, chat_float_menu_background, rgb(0xFFFFFF))
WM_ROLE(T, chat_float_menu_border, rgb(0xC8C9CE))
WM_ROLE(T, chat_float_menu_icon, rgb(0x495051))
WM_ROLE(T, chat_float_menu_text, rgb(0x495051))
WM_ROLE(T, chat_assistant_menu_background, rgb(0xFFFFFF))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0xE5E6E7))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0xD2D4D5))
WM_ROLE(T, chat_assistant_menu_text, rgb(0x495051))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x1F376A))
WM_ROLE(T, chat_assistant_menu_border, rgb(0xC8C9CE))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x2378E1))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x206CCB))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x1C60B4))

// Tables
WM_ROLE(T, table_border, rgb(0xC8C9CE))
WM_ROLE(T, table_header_background, rgb(0xE3E3E3))
WM_ROLE(T, table_header_background_ai_chat, table_header_background())

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // The inherited insight_selected_row_text() picks the matching text from the same flag:
    // editor_text() 0x495051 on the pale 0xBBD1EA when mouse is true, white on 0x2378E1 when it is
    // false. Keep both pairs readable when changing either colour. The second value repeats
    // sheet_card_selected_focused_background() as a literal, so the popup does not follow a change
    // made to the card alone.
    return mouse ? rgb(0xBBD1EA) : rgb(0x2378E1);
}
