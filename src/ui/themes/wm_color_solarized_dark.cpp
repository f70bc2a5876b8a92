/*
 * Answers the colour and opacity questions for a dark theme by overriding wm_ColorDark role by
 * role. The WM_ALPHA entries give opacities, the WM_ROLE entries give colours, and a role without
 * an entry here keeps the answer of wm_ColorDark. wm_Colors builds one object of the class, finds
 * it by key() and hands it out as a const wm_Color, so callers read the same role names whichever
 * theme is current. A few entries call another role instead of holding a literal, which ties the
 * two together.
 */
#include "ui/themes/wm_color_solarized_dark.h"

// Short name for the class in the entries below. It is set after the include because T is a common
// template parameter name in Qt headers, and a macro of that name would rewrite them.
#define T wm_ColorSolarizedDark

// wm_Colors matches this text exactly in set_cur_theme and theme_for_key, and get_image adds it to
// image names: a base name of close is looked up as close_solarized_dark first. Renaming the key
// therefore also means renaming images made for this theme. It must differ from the other themes'
// keys, because m_colors holds one theme per key.
QString T::key() const { return QStringLiteral("solarized_dark"); }
// A bare image name without folder or extension, the form wm_Colors::load_image accepts.
QString T::preview_image() const { return QStringLiteral("theme_solarized_dark"); }

// Opacities run from 0 to 1. The two table button values are set here but not in the Solarized
// Light and Summer Rain palettes. Among the colours further down, two follow another role:
// mindmap_style_button_selected is built from mindmap_style_button_hover() with 0.5, and
// chat_input_background returns editor_background(), now 0x002B35. The rest are literals, even
// where they match: chat_msg_headings and editor_headings both hold 0x2E95A0, so a change to one
// must be repeated in the other to keep them alike.
WM_ALPHA(T, cloud_alpha, 0.8)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.6)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, editor_table_button_alpha, 0.6)
WM_ALPHA(T, editor_table_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.6)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 1)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0x083D49))
WM_ROLE(T, library_app_lost_focus_background, rgb(0x083D49, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0x083D49))
WM_ROLE(T, scroll_bar_color, rgb(0x115669))
WM_ROLE(T, settings_tab_background, rgb(0x2E95A0))

// Groups list
WM_ROLE(T, group_button_text, rgb(0xACCBCC))
WM_ROLE(T, group_button_highlight_background, rgb(0x115669, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0x115669, 0.8))
WM_ROLE(T, group_icon, rgb(0xACCBCC))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0x115669))
WM_ROLE(T, sheet_card_focused_text, rgb(0xACCBCC))
WM_ROLE(T, sheet_card_focused_background, rgb(0x115669))
WM_ROLE(T, sheet_card_hover_text, rgb(0xACCBCC))
WM_ROLE(T, sheet_card_hover_background, rgb(0x246C7C))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0x2E95A0))
WM_ROLE(T, sheet_card_selected_text, rgb(0xACCBCC))
WM_ROLE(T, sheet_card_selected_background, rgb(0x4795A0))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0x519AA4))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x2E95A0))
WM_ROLE(T, sheet_card_placeholder, rgb(0x246475))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0x002B35))
WM_ROLE(T, editor_disabled_background, rgb(0x083D49))
WM_ROLE(T, editor_text, rgb(0xACCBCC))
WM_ROLE(T, editor_flag, rgb(0x115669))
WM_ROLE(T, editor_headings, rgb(0x2E95A0))
WM_ROLE(T, editor_bold_text, rgb(0xAF3475))
WM_ROLE(T, editor_bold_flag, rgb(0x4F2F52))
WM_ROLE(T, editor_italic_text, rgb(0xAD9757))
WM_ROLE(T, editor_italic_flag, rgb(0x4E5C44))
WM_ROLE(T, editor_line, rgb(0x083D49))
WM_ROLE(T, editor_list_hover_background, rgb(0x0C343D))
WM_ROLE(T, editor_separator, rgb(0x083D49))
WM_ROLE(T, editor_quotes_text, rgb(0x89A2CC))
WM_ROLE(T, editor_quotes_flag, rgb(0x3E6179))
WM_ROLE(T, editor_quotes_background, rgb(0x304059))
WM_ROLE(T, editor_code_text, rgb(0x4297BC))
WM_ROLE(T, editor_code_flag, rgb(0x1E5C72))
WM_ROLE(T, editor_code_background, rgb(0x03426D))
WM_ROLE(T, editor_codeblock_text, rgb(0x67B7B5))
WM_ROLE(T, editor_codeblock_flag, rgb(0x2E6A6F))
WM_ROLE(T, editor_codeblock_background, rgb(0x004A5D))
WM_ROLE(T, editor_commentblock_text, rgb(0xB2B290))
WM_ROLE(T, editor_commentblock_background, rgb(0x0E363C))
WM_ROLE(T, editor_comment_text, rgb(0x4E916D))
WM_ROLE(T, editor_comment_flag, rgb(0x23594E))
WM_ROLE(T, editor_delete_text, rgb(0x4D5C60))
WM_ROLE(T, editor_delete_flag, rgb(0x234148))
WM_ROLE(T, editor_marked_text, rgb(0xE0DCB8))
WM_ROLE(T, editor_marked_flag, rgb(0x657B70))
WM_ROLE(T, editor_marked_background, rgb(0x817E43))
WM_ROLE(T, editor_url_text, rgb(0x1B7CCC))
WM_ROLE(T, editor_line_number_text, rgb(0x115669))
WM_ROLE(T, editor_link_flag_background, rgb(0x033547))
WM_ROLE(T, editor_link_flag_border, rgb(0x0B4B71))
WM_ROLE(T, editor_link_flag_text, rgb(0x559CCC))
WM_ROLE(T, editor_placeholder_text, rgb(0x4D7379))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0x155C6D))
WM_ROLE(T, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_rootnode_background, rgb(0x2E95A0))
WM_ROLE(T, mindmap_level1node_text, rgb(0xACCBCC))
WM_ROLE(T, mindmap_level1node_background, rgb(0x2F6977))
WM_ROLE(T, mindmap_level2node_text, rgb(0xACCBCC))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0x0C343D))
WM_ROLE(T, mindmap_selected_frame, rgb(0x3D9EA4))
WM_ROLE(T, mindmap_style_button_hover, rgb(0x115669, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0x115669, 0.8))
WM_ROLE(T, mindmap_style_button_selected, with_alpha(mindmap_style_button_hover(), 0.5))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0x115669, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0x115669, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0x002B35))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0x4D7379))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_text, rgb(0xACCBCC))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x378E94))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x2A8993))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x277F88))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x23717A))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))

// AI chat panel
WM_ROLE(T, chat_input_background, editor_background())
WM_ROLE(T, chat_input_border, rgb(0x083D49))
WM_ROLE(T, chat_input_placeholder, rgb(0x4D7379))
WM_ROLE(T, chat_send_btn_background, rgb(0x2E95A0))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0x224B53))
WM_ROLE(T, chat_msg_user_background, rgb(0x0D4B58))
WM_ROLE(T, chat_preset_background, rgb(0x0C343D))
WM_ROLE(T, chat_preset_hover_background, rgb(0x194048))
WM_ROLE(T, chat_preset_text, rgb(0xACCBCC))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x2E95A0))
WM_ROLE(T, chat_msg_headings, rgb(0x2E95A0))
WM_ROLE(T, chat_float_menu_background, rgb(0x115669))
WM_ROLE(T, chat_float_menu_border, rgb(0x083D49))
WM_ROLE(T, chat_float_menu_icon, rgb(0xACCBCC))
WM_ROLE(T, chat_float_menu_text, rgb(0xACCBCC))
WM_ROLE(T, chat_assistant_menu_background, rgb(0x115669))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0x0C343D))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0x1F464E))
WM_ROLE(T, chat_assistant_menu_text, rgb(0xACCBCC))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x2E95A0))
WM_ROLE(T, chat_assistant_menu_border, rgb(0x083D49))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x2E95A0))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x298690))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x257780))

// Tables
WM_ROLE(T, table_border, rgb(0x0C5B6E))
WM_ROLE(T, table_header_background, rgb(0x003643))
WM_ROLE(T, table_header_background_ai_chat, rgb(0x003643))

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // Written out by hand because this role takes an argument. With mouse true the row gets
    // 0x115669, the same value as sheet_card_background; with mouse false the base theme decides.
    // The wm_ColorDark:: prefix is needed: without it the call would come back to this method with
    // the same false and recurse without end.
    return mouse ? rgb(0x115669) : wm_ColorDark::insight_selected_row_background(mouse);
}
