/*
 * Gives the Nord theme its two identifying strings, icon opacities and colours, each as the answer
 * of one method. A role that gets no entry here, such as gray_text or
 * mindmap_level2node_background, is answered by wm_ColorDark, so a change there shows up in this
 * theme too. Some roles answer with another role instead of a constant: settings_tab_background
 * follows window_background(), chat_input_background follows editor_background(), and the quote,
 * code block and comment block texts follow editor_text(). Such references must never form a
 * circle, or the calls would recurse without end. The two command popup methods at the end are
 * written out because they take a mouse flag.
 */
#include "ui/themes/wm_color_nord.h"

// Shorthand for the class in the definitions below. The macro stays in force to the end of the
// file, so includes belong above it: in a header read after this line, a template parameter called
// T would be replaced by wm_ColorNord.
#define T wm_ColorNord

// The override gives this theme a key of its own in place of the one it would inherit from
// wm_ColorDark.
QString T::key() const { return QStringLiteral("nord"); }
// Only a bare name is returned, with no path or extension, so the caller has to turn it into an
// image.
QString T::preview_image() const { return QStringLiteral("theme_nord"); }

// Buttons at rest are fainter than in their active state: the editor buttons go from 0.6 to 1
// under the mouse, the style button from 0.8 to 1 when selected. fav_alpha is the one opacity not
// set here and comes from wm_ColorDark. In the colour roles that follow, equal constants are
// independent: changing 0x3B4252 in window_background also moves settings_tab_background and
// mindmap_style_button_selected, which call it, but not editor_code_background, which repeats the
// number.
WM_ALPHA(T, cloud_alpha, 0.8)
WM_ALPHA(T, editor_mindmap_button_alpha, 0.6)
WM_ALPHA(T, editor_mindmap_button_hover_alpha, 1)
WM_ALPHA(T, editor_table_button_alpha, 0.6)
WM_ALPHA(T, editor_table_button_hover_alpha, 1)
WM_ALPHA(T, mindmap_style_button_alpha, 0.8)
WM_ALPHA(T, mindmap_style_button_selected_alpha, 1)
WM_ALPHA(T, mindmap_zoom_button_alpha, 0.6)
WM_ALPHA(T, mindmap_ai_button_alpha, 1)

// Windows and plain text
WM_ROLE(T, window_background, rgb(0x3B4252))
WM_ROLE(T, library_app_lost_focus_background, rgb(0x3B4252, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0x3B4252))
WM_ROLE(T, scroll_bar_color, rgb(0x505B71))
WM_ROLE(T, settings_tab_background, window_background())

// Groups list
WM_ROLE(T, group_button_text, rgb(0xEAF0FC))
WM_ROLE(T, group_button_highlight_background, rgb(0x545F72, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0x545F72, 0.8))
WM_ROLE(T, group_icon, rgb(0x8F9EB2))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0x434C5E))
WM_ROLE(T, sheet_card_focused_text, rgb(0xD6DCE8))
WM_ROLE(T, sheet_card_focused_background, rgb(0x434C5E))
WM_ROLE(T, sheet_card_hover_text, rgb(0xD6DCE8))
WM_ROLE(T, sheet_card_hover_background, rgb(0x515A6D))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0x2E3440))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0x8FBCBB))
WM_ROLE(T, sheet_card_selected_text, rgb(0xD6DCE8))
WM_ROLE(T, sheet_card_selected_background, rgb(0x6A7488))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0x757E92))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x7B8A9E))
WM_ROLE(T, sheet_card_placeholder, rgb(0x555D6F))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0x2E3440))
WM_ROLE(T, editor_disabled_background, rgb(0x3B4252))
WM_ROLE(T, editor_text, rgb(0xD6DCE8))
WM_ROLE(T, editor_flag, rgb(0x48607C))
WM_ROLE(T, editor_headings, rgb(0xD08770))
WM_ROLE(T, editor_bold_text, rgb(0x9DB787))
WM_ROLE(T, editor_bold_flag, rgb(0x606F60))
WM_ROLE(T, editor_italic_text, rgb(0xB28DAB))
WM_ROLE(T, editor_italic_flag, rgb(0x695C70))
WM_ROLE(T, editor_line, rgb(0x434C5E))
WM_ROLE(T, editor_list_hover_background, rgb(0x343B4A))
WM_ROLE(T, editor_separator, rgb(0x434C5E))
WM_ROLE(T, editor_quotes_text, editor_text())
WM_ROLE(T, editor_quotes_flag, rgb(0x7A808C))
WM_ROLE(T, editor_quotes_background, rgb(0x4D6174))
WM_ROLE(T, editor_code_text, rgb(0xEBEFF5))
WM_ROLE(T, editor_code_flag, rgb(0x838891))
WM_ROLE(T, editor_code_background, rgb(0x3B4252))
WM_ROLE(T, editor_codeblock_text, editor_text())
WM_ROLE(T, editor_codeblock_flag, rgb(0x7A808C))
WM_ROLE(T, editor_codeblock_background, rgb(0x4B678A))
WM_ROLE(T, editor_commentblock_text, editor_text())
WM_ROLE(T, editor_commentblock_background, rgb(0x3B414D))
WM_ROLE(T, editor_comment_text, rgb(0x80A0C0))
WM_ROLE(T, editor_comment_flag, rgb(0x53657A))
WM_ROLE(T, editor_delete_text, rgb(0x57647A))
WM_ROLE(T, editor_delete_flag, rgb(0x404A5A))
WM_ROLE(T, editor_marked_text, rgb(0xBDAE89))
WM_ROLE(T, editor_marked_flag, rgb(0x6E6B61))
WM_ROLE(T, editor_marked_background, rgb(0x635A48))
WM_ROLE(T, editor_url_text, rgb(0x5E80AA))
WM_ROLE(T, editor_line_number_text, rgb(0x48607C))
WM_ROLE(T, editor_link_flag_background, rgb(0x343D4D))
WM_ROLE(T, editor_link_flag_border, rgb(0x41526A))
WM_ROLE(T, editor_link_flag_text, rgb(0x8EA5C3))
WM_ROLE(T, editor_placeholder_text, rgb(0x7A808C))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0x434C5E))
WM_ROLE(T, mindmap_rootnode_text, rgb(0x2E3440))
WM_ROLE(T, mindmap_rootnode_background, rgb(0x8FBCBB))
WM_ROLE(T, mindmap_level1node_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_level1node_background, rgb(0x434C5E))
WM_ROLE(T, mindmap_level2node_text, rgb(0xFFFFFF))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0x343B4A))
WM_ROLE(T, mindmap_selected_frame, rgb(0x8FBCBB))
WM_ROLE(T, mindmap_style_button_hover, rgb(0x545F72, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0x545F72, 0.8))
WM_ROLE(T, mindmap_style_button_selected, window_background())
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0x545F72, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0x545F72, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0x2E3440))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0x7A808C))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_text, rgb(0xD6DCE8))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x445A79))
WM_ROLE(T, ai_keep_btn_background, rgb(0x445A79))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x3D516D))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0x84ADAC))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x7AA09F))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x6D8F8E))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0x2E3440))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0x2E3440))

// AI chat panel
WM_ROLE(T, chat_input_background, editor_background())
WM_ROLE(T, chat_input_border, rgb(0x434C5E))
WM_ROLE(T, chat_input_placeholder, rgb(0x7A808C))
WM_ROLE(T, chat_send_btn_background, rgb(0x2F66CA))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0x505662))
WM_ROLE(T, chat_msg_user_background, rgb(0x414D58))
WM_ROLE(T, chat_preset_background, rgb(0x343B4A))
WM_ROLE(T, chat_preset_hover_background, rgb(0x414857))
WM_ROLE(T, chat_preset_text, rgb(0xD6DCE8))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0xD08770))
WM_ROLE(T, chat_msg_headings, rgb(0xD08770))
WM_ROLE(T, chat_float_menu_background, rgb(0x434C5E))
WM_ROLE(T, chat_float_menu_border, rgb(0x434C5E))
WM_ROLE(T, chat_float_menu_icon, rgb(0xD6DCE8))
WM_ROLE(T, chat_float_menu_text, rgb(0xD6DCE8))
WM_ROLE(T, chat_assistant_menu_background, rgb(0x434C5E))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0x343B4A))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0x474E5D))
WM_ROLE(T, chat_assistant_menu_text, rgb(0xD6DCE8))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0xD08770))
WM_ROLE(T, chat_assistant_menu_border, rgb(0x434C5E))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x2F66CA))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x2A5CB6))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x2652A2))

// Tables
WM_ROLE(T, table_border, rgb(0x505B71))
WM_ROLE(T, table_header_background, rgb(0x3B414E))
WM_ROLE(T, table_header_background_ai_chat, rgb(0x3B414E))

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // Both states share one base colour and differ only in the second argument: 0.6 with the mouse
    // flag set, 1.0 without it.
    return rgb(0x505B71, mouse ? 0.6 : 1.0);
}
// The parameter is unnamed because the answer is the same for both mouse states, but it must stay
// in the signature for the override to match. The text therefore has to be readable on both fills
// returned by insight_selected_row_background.
QColor T::insight_selected_row_text(bool) const
{
    // Calling the role instead of repeating 0xD6DCE8 keeps the selected row in step with the
    // editor text when that colour is changed.
    return editor_text();
}
