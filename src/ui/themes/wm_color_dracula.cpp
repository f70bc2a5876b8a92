/*
 * Supplies the palette of a dark theme on top of wm_ColorDark, covering the same getters as the
 * Deep Sea theme plus the two table-button alphas that dark themes restate. Most roles are
 * literals; a few call another getter of the same object, so they move with it:
 * settings_tab_background() takes window_background(), and chat_input_background() takes
 * editor_background(). Other equal colours are written out twice and have to be changed together,
 * such as 0x289191 in editor_headings and chat_msg_headings, or 0x2E2F30 in both table header
 * roles.
 */
#include "ui/themes/wm_color_dracula.h"

// Lets the list below keep the same form as the other derived theme, with only this line naming
// the class. Includes belong above it, since the macro replaces each later T that stands as a
// separate token.
#define T wm_ColorDracula

// QStringLiteral builds the string data at compile time, so calling this often costs no allocation
// for the text.
QString T::key() const { return QStringLiteral("dracula"); }
// A separate literal rather than a value computed from key(), so changing one leaves the other as
// it was.
QString T::preview_image() const { return QStringLiteral("theme_dracula"); }

// editor_table_button_alpha and its hover partner come from WM_DERIVED_DARK_THEME_MEMBERS, so a
// light theme has no such lines. Among the roles below, pressed and hover shades are often scaled
// from a base colour: chat_assistant_menu_new_background 0x2F66CA times 0.9 is the hover 0x2A5CB6,
// and times 0.8 the pressed 0x2652A2 (0x2F is 47, 47 * 0.9 = 42.3, or 0x2A). They are stored as
// literals, so a new base needs new shades. mindmap_style_button_selected is the exception: it
// takes the hover colour 0x3E434F and sets its alpha to 0.8, so it follows by itself.
WM_ALPHA(T, cloud_alpha, 0.8)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.6)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, editor_table_button_alpha, 0.6)
WM_ALPHA(T, editor_table_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.6)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 1)
WM_ALPHA(T, mindmap_ai_button_alpha, 1)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0x2E2F31))
WM_ROLE(T, library_app_lost_focus_background, rgb(0x2E2F31, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0x2E2F31))
WM_ROLE(T, scroll_bar_color, rgb(0x3E434F))
WM_ROLE(T, settings_tab_background, window_background())

// Groups list
WM_ROLE(T, group_button_text, rgb(0xD0D2D5))
WM_ROLE(T, group_button_highlight_background, rgb(0x3E434F))
WM_ROLE(T, group_button_mousedown_background, rgb(0x545863))
WM_ROLE(T, group_icon, rgb(0x9EA6B2))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0x3E434F))
WM_ROLE(T, sheet_card_focused_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_focused_background, rgb(0x3E434F))
WM_ROLE(T, sheet_card_hover_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_hover_background, rgb(0x4C5360))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0x2F66CA))
WM_ROLE(T, sheet_card_selected_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_selected_background, rgb(0x657081))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0x707A89))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x5D636D))
WM_ROLE(T, sheet_card_placeholder, rgb(0x50545F))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0x232425))
WM_ROLE(T, editor_disabled_background, rgb(0x2E2F31))
WM_ROLE(T, editor_text, rgb(0xD0D2D5))
WM_ROLE(T, editor_flag, rgb(0x475263))
WM_ROLE(T, editor_headings, rgb(0x289191))
WM_ROLE(T, editor_bold_text, rgb(0xCB7932))
WM_ROLE(T, editor_bold_flag, rgb(0x6F4A2B))
WM_ROLE(T, editor_italic_text, rgb(0xD6BF54))
WM_ROLE(T, editor_italic_flag, rgb(0x746A3A))
WM_ROLE(T, editor_line, rgb(0x3E434F))
WM_ROLE(T, editor_list_hover_background, rgb(0x2D2F30))
WM_ROLE(T, editor_separator, rgb(0x3E434F))
WM_ROLE(T, editor_quotes_text, rgb(0xDFDFD8))
WM_ROLE(T, editor_quotes_flag, rgb(0x787876))
WM_ROLE(T, editor_quotes_background, rgb(0x413C3E))
WM_ROLE(T, editor_code_text, rgb(0xDFDFD8))
WM_ROLE(T, editor_code_flag, rgb(0x787876))
WM_ROLE(T, editor_code_background, rgb(0x4B564E))
WM_ROLE(T, editor_codeblock_text, rgb(0xDFDFD8))
WM_ROLE(T, editor_codeblock_flag, rgb(0x787876))
WM_ROLE(T, editor_codeblock_background, rgb(0x4B564E))
WM_ROLE(T, editor_commentblock_text, rgb(0xDFDFD8))
WM_ROLE(T, editor_commentblock_background, rgb(0x323333))
WM_ROLE(T, editor_comment_text, rgb(0xA782BB))
WM_ROLE(T, editor_comment_flag, rgb(0x5E4E68))
WM_ROLE(T, editor_delete_text, rgb(0x818182))
WM_ROLE(T, editor_delete_flag, rgb(0x4D4E4F))
WM_ROLE(T, editor_marked_text, rgb(0xFDEE27))
WM_ROLE(T, editor_marked_flag, rgb(0x857F26))
WM_ROLE(T, editor_marked_background, rgb(0x3A524C))
WM_ROLE(T, editor_url_text, rgb(0x1B7CCC))
WM_ROLE(T, editor_line_number_text, rgb(0x475263))
WM_ROLE(T, editor_link_flag_background, rgb(0x222F39))
WM_ROLE(T, editor_link_flag_border, rgb(0x204768))
WM_ROLE(T, editor_link_flag_text, rgb(0x639ED0))
WM_ROLE(T, editor_placeholder_text, rgb(0x717274))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0x475263))
WM_ROLE(T, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_rootnode_background, rgb(0x2F66CA))
WM_ROLE(T, mindmap_level1node_text, rgb(0xD0D2D5))
WM_ROLE(T, mindmap_level1node_background, rgb(0x475263))
WM_ROLE(T, mindmap_level2node_text, rgb(0xD0D2D5))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0x2D2F30))
WM_ROLE(T, mindmap_selected_frame, rgb(0x2F66CA))
WM_ROLE(T, mindmap_style_button_hover, rgb(0x3E434F))
WM_ROLE(T, mindmap_style_button_click, rgb(0x545863))
WM_ROLE(T, mindmap_style_button_selected, with_alpha(mindmap_style_button_hover(), 0.8))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0x3E434F))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0x545863))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0x232425))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0x717274))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_text, rgb(0xD0D2D5))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x378E94))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x2B5EBA))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x2857AC))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x244E9A))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))

// AI chat panel
WM_ROLE(T, chat_input_background, editor_background())
WM_ROLE(T, chat_input_border, rgb(0x3E434F))
WM_ROLE(T, chat_input_placeholder, rgb(0x717274))
WM_ROLE(T, chat_send_btn_background, rgb(0x2F66CA))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0x464748))
WM_ROLE(T, chat_msg_user_background, rgb(0x2F3C53))
WM_ROLE(T, chat_preset_background, rgb(0x2D2F30))
WM_ROLE(T, chat_preset_hover_background, rgb(0x3A3C3D))
WM_ROLE(T, chat_preset_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x289191))
WM_ROLE(T, chat_msg_headings, rgb(0x289191))
WM_ROLE(T, chat_float_menu_background, rgb(0x3E434F))
WM_ROLE(T, chat_float_menu_border, rgb(0x3E434F))
WM_ROLE(T, chat_float_menu_icon, rgb(0xD0D2D5))
WM_ROLE(T, chat_float_menu_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_assistant_menu_background, rgb(0x3E434F))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0x2D2F30))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0x414344))
WM_ROLE(T, chat_assistant_menu_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x289191))
WM_ROLE(T, chat_assistant_menu_border, rgb(0x3E434F))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x2F66CA))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x2A5CB6))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x2652A2))

// Tables
WM_ROLE(T, table_border, rgb(0x3E434F))
WM_ROLE(T, table_header_background, rgb(0x2E2F30))
WM_ROLE(T, table_header_background_ai_chat, rgb(0x2E2F30))

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // Only the mouse case has its own colour, 0x3E434F, the same as the card background; otherwise
    // the dark theme's answer is used, and the flag passed on is then false. The wm_ColorDark::
    // prefix is essential: it bypasses virtual dispatch, whereas a plain call would come back to
    // this override and recurse without end. Any getter the dark version calls still resolves to
    // this theme's overrides, because the object stays the same.
    return mouse ? rgb(0x3E434F) : wm_ColorDark::insight_selected_row_background(mouse);
}
