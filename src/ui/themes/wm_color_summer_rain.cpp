/*
 * Defines a light palette built around 0x3D9EA4, as a set of overrides on wm_ColorLight. That
 * value serves for headings, the focused selected card, the mind map root node and the main AI
 * buttons, with darker literals for some hover and pressed states. The members are declared
 * through WM_DERIVED_THEME_MEMBERS in the class, so a definition added here needs a declaration
 * there. wm_Colors reaches the object by key(), and callers then ask it for one role at a time.
 */
#include "ui/themes/wm_color_summer_rain.h"

// A renamed class needs its new name only here in this file, since the definitions reach it
// through T. Further includes belong above this point, because a template parameter called T in
// them would be replaced as well.
#define T wm_ColorSummerRain

// get_cur_theme returns this text while the theme is current and is_valid_theme accepts it, so
// code that keeps a chosen theme by its key depends on it staying the same. The underscore is part
// of the image names too: close becomes close_summer_rain.
QString T::key() const { return QStringLiteral("summer_rain"); }
// Leaves out the :/images/ folder and the extension, since wm_Colors::load_image adds both and
// tries svg before png.
QString T::preview_image() const { return QStringLiteral("theme_summer_rain"); }

// Resting and active opacities come in pairs: editor_mindmap_button goes from 0.6 to 1 on hover
// and mindmap_style_button from 0.5 to 1 when selected. Unlike in the Solarized palettes,
// mindmap_style_button_selected returns window_background(), 0xE2F2EC, and so does not depend on
// the hover colour. sheet_card_selected_text is black at 0.8: blended over the selected card,
// 0xAED5D4, its red channel comes to 0.2 times 174, about 35, so the text takes a tint of the
// card. Inline code and code blocks hold the same three colours as separate literals.
WM_ALPHA(T, cloud_alpha, 0.3)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.6)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.5)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 0.5)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0xE2F2EC))
WM_ROLE(T, library_app_lost_focus_background, rgb(0xCDE6E4, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0xCDE6E4))
WM_ROLE(T, scroll_bar_color, rgb(0x9DC0BF))
WM_ROLE(T, settings_tab_background, rgb(0x3D9EA4))

// Groups list
WM_ROLE(T, group_button_text, rgb(0x25332E))
WM_ROLE(T, group_button_highlight_background, rgb(0xAED5D4, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0xAED5D4, 0.8))
WM_ROLE(T, group_icon, rgb(0x394742))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0xF3FAF8))
WM_ROLE(T, sheet_card_focused_text, rgb(0x394742))
WM_ROLE(T, sheet_card_focused_background, rgb(0xF3FAF8))
WM_ROLE(T, sheet_card_hover_text, rgb(0x394742))
WM_ROLE(T, sheet_card_hover_background, rgb(0xDBEDEB))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0xFFFFFF))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0x3D9EA4))
WM_ROLE(T, sheet_card_selected_text, rgb(0x000000, 0.8))
WM_ROLE(T, sheet_card_selected_background, rgb(0xAED5D4))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0xA2C7C5))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x8CB8B7))
WM_ROLE(T, sheet_card_placeholder, rgb(0xDDE5E2))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0xF3FAF8))
WM_ROLE(T, editor_disabled_background, rgb(0xE2F2EC))
WM_ROLE(T, editor_text, rgb(0x394742))
WM_ROLE(T, editor_flag, rgb(0xBCCEC9))
WM_ROLE(T, editor_headings, rgb(0x3D9EA4))
WM_ROLE(T, editor_bold_text, rgb(0x5570CB))
WM_ROLE(T, editor_bold_flag, rgb(0xACBCE4))
WM_ROLE(T, editor_italic_text, rgb(0xFB8500))
WM_ROLE(T, editor_italic_flag, rgb(0xF7C588))
WM_ROLE(T, editor_line, rgb(0xCCDED9))
WM_ROLE(T, editor_list_hover_background, rgb(0xE1F4ED))
WM_ROLE(T, editor_separator, rgb(0xCCDED9))
WM_ROLE(T, editor_quotes_text, rgb(0x022B3A))
WM_ROLE(T, editor_quotes_flag, rgb(0x879DA2))
WM_ROLE(T, editor_quotes_background, rgb(0xC6E2E9))
WM_ROLE(T, editor_code_text, rgb(0x118C7C))
WM_ROLE(T, editor_code_flag, rgb(0x8DC8C0))
WM_ROLE(T, editor_code_background, rgb(0xB6E2D3))
WM_ROLE(T, editor_codeblock_text, rgb(0x118C7C))
WM_ROLE(T, editor_codeblock_flag, rgb(0x8DC8C0))
WM_ROLE(T, editor_codeblock_background, rgb(0xB6E2D3))
WM_ROLE(T, editor_commentblock_text, rgb(0x80765C))
WM_ROLE(T, editor_commentblock_background, rgb(0xEAEFEC))
WM_ROLE(T, editor_comment_text, rgb(0x5B9ABA))
WM_ROLE(T, editor_comment_flag, rgb(0xAFCFDC))
WM_ROLE(T, editor_delete_text, rgb(0xCBC7CC))
WM_ROLE(T, editor_delete_flag, rgb(0xE1E3E4))
WM_ROLE(T, editor_marked_text, rgb(0x3B3633))
WM_ROLE(T, editor_marked_flag, rgb(0xA0A29F))
WM_ROLE(T, editor_marked_background, rgb(0xD5F1EE))
WM_ROLE(T, editor_url_text, rgb(0x26408B))
WM_ROLE(T, editor_line_number_text, rgb(0xBCCEC9))
WM_ROLE(T, editor_link_flag_background, rgb(0xDAE4EB))
WM_ROLE(T, editor_link_flag_border, rgb(0xA1B0CC))
WM_ROLE(T, editor_link_flag_text, rgb(0x2E436E))
WM_ROLE(T, editor_placeholder_text, rgb(0x9FA9A6))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0xCCDED9))
WM_ROLE(T, mindmap_rootnode_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_rootnode_background, rgb(0x3D9EA4))
WM_ROLE(T, mindmap_level1node_text, rgb(0x394742))
WM_ROLE(T, mindmap_level1node_background, rgb(0x83C4C3))
WM_ROLE(T, mindmap_level2node_text, rgb(0x3F474F))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0xE1F4ED))
WM_ROLE(T, mindmap_selected_frame, rgb(0x3D9EA4))
WM_ROLE(T, mindmap_style_button_hover, rgb(0xAED5D4, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0xAED5D4, 0.8))
WM_ROLE(T, mindmap_style_button_selected, window_background())
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0xAED5D4, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0xAED5D4, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0xF3FAF8))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0x9FA9A6))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_confirm_btn_text, rgb(0x394742))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background, rgb(0x3D9EA4))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x378E94))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x3A969C))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x34868B))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x2E787D))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0xFFFFFF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0xFFFFFF))

// AI chat panel
WM_ROLE(T, chat_input_background, rgb(0xF3FAF8))
WM_ROLE(T, chat_input_border, rgb(0xCCDED9))
WM_ROLE(T, chat_input_placeholder, rgb(0x9FA9A6))
WM_ROLE(T, chat_send_btn_background, rgb(0x3D9EA4))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0xCED6D4))
WM_ROLE(T, chat_msg_user_background, rgb(0xD9F7F6))
WM_ROLE(T, chat_preset_background, rgb(0xE1F4ED))
WM_ROLE(T, chat_preset_hover_background, rgb(0xD4E6DF))
WM_ROLE(T, chat_preset_text, rgb(0x394742))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x3D9EA4))
WM_ROLE(T, chat_msg_headings, editor_headings())
WM_ROLE(T, chat_float_menu_background, rgb(0xF3FAF8))
WM_ROLE(T, chat_float_menu_border, rgb(0xCCDED9))
WM_ROLE(T, chat_float_menu_icon, rgb(0x394742))
WM_ROLE(T, chat_float_menu_text, rgb(0x394742))
WM_ROLE(T, chat_assistant_menu_background, rgb(0xF3FAF8))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0xE1F4ED))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0xCDDFD8))
WM_ROLE(T, chat_assistant_menu_text, rgb(0x394742))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x3D9EA4))
WM_ROLE(T, chat_assistant_menu_border, rgb(0xCCDED9))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x3D9EA4))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x378E94))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x317E83))

// Tables
WM_ROLE(T, table_border, rgb(0xCCDED9))
WM_ROLE(T, table_header_background, rgb(0xDFEAE8))
WM_ROLE(T, table_header_background_ai_chat, table_header_background())

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // True gives 0xAED5D4, equal to sheet_card_selected_background but a literal that does not
    // follow that role. False passes the question up, so a change to the light theme's row colour
    // shows here too. The class prefix makes that call skip virtual dispatch and so avoids endless
    // recursion.
    return mouse ? rgb(0xAED5D4) : wm_ColorLight::insight_selected_row_background(mouse);
}
