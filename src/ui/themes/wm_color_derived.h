#pragma once

#include "ui/themes/wm_color_dark.h"
#include "ui/themes/wm_color_light.h"

// The roles and alphas every further theme sets itself: its look (backgrounds,
// text, selection, markup, mind map, accents of AI and chat elements, tables).
// Everything else (the title, find and notification bars, the image chips,
// the statistics texts and the rest of the family roles) it answers as light
// or dark does, so the bars look the same in every theme of a family.
#define WM_DERIVED_THEME_MEMBERS \
    QString key() const override; \
    QString preview_image() const override; \
    double cloud_alpha() const override; \
    double editor_mindmap_button_alpha() const override; \
    double editor_mindmap_button_hover_alpha() const override; \
    double mindmap_style_button_alpha() const override; \
    double mindmap_style_button_selected_alpha() const override; \
    double mindmap_zoom_button_alpha() const override; \
    double mindmap_ai_button_alpha() const override; \
    QColor window_background() const override; \
    QColor library_app_lost_focus_background() const override; \
    QColor library_app_got_focus_background() const override; \
    QColor scroll_bar_color() const override; \
    QColor settings_tab_background() const override; \
    QColor group_button_text() const override; \
    QColor group_button_highlight_background() const override; \
    QColor group_button_mousedown_background() const override; \
    QColor group_icon() const override; \
    QColor sheet_card_background() const override; \
    QColor sheet_card_focused_text() const override; \
    QColor sheet_card_focused_background() const override; \
    QColor sheet_card_hover_text() const override; \
    QColor sheet_card_hover_background() const override; \
    QColor sheet_card_selected_focused_text() const override; \
    QColor sheet_card_selected_focused_background() const override; \
    QColor sheet_card_selected_text() const override; \
    QColor sheet_card_selected_background() const override; \
    QColor sheet_card_selected_hover_background() const override; \
    QColor sheet_card_empty_sheet_text() const override; \
    QColor sheet_card_placeholder() const override; \
    QColor editor_background() const override; \
    QColor editor_disabled_background() const override; \
    QColor editor_text() const override; \
    QColor editor_flag() const override; \
    QColor editor_headings() const override; \
    QColor editor_bold_text() const override; \
    QColor editor_bold_flag() const override; \
    QColor editor_italic_text() const override; \
    QColor editor_italic_flag() const override; \
    QColor editor_line() const override; \
    QColor editor_list_hover_background() const override; \
    QColor editor_separator() const override; \
    QColor editor_quotes_text() const override; \
    QColor editor_quotes_flag() const override; \
    QColor editor_quotes_background() const override; \
    QColor editor_code_text() const override; \
    QColor editor_code_flag() const override; \
    QColor editor_code_background() const override; \
    QColor editor_codeblock_text() const override; \
    QColor editor_codeblock_flag() const override; \
    QColor editor_codeblock_background() const override; \
    QColor editor_commentblock_text() const override; \
    QColor editor_commentblock_background() const override; \
    QColor editor_comment_text() const override; \
    QColor editor_comment_flag() const override; \
    QColor editor_delete_text() const override; \
    QColor editor_delete_flag() const override; \
    QColor editor_marked_text() const override; \
    QColor editor_marked_flag() const override; \
    QColor editor_marked_background() const override; \
    QColor editor_url_text() const override; \
    QColor editor_line_number_text() const override; \
    QColor editor_link_flag_background() const override; \
    QColor editor_link_flag_border() const override; \
    QColor editor_link_flag_text() const override; \
    QColor editor_placeholder_text() const override; \
    QColor mindmap_line() const override; \
    QColor mindmap_rootnode_text() const override; \
    QColor mindmap_rootnode_background() const override; \
    QColor mindmap_level1node_text() const override; \
    QColor mindmap_level1node_background() const override; \
    QColor mindmap_level2node_text() const override; \
    QColor mindmap_hover_fold_button_background() const override; \
    QColor mindmap_selected_frame() const override; \
    QColor mindmap_style_button_hover() const override; \
    QColor mindmap_style_button_click() const override; \
    QColor mindmap_style_button_selected() const override; \
    QColor mindmap_zoom_button_hover() const override; \
    QColor mindmap_zoom_button_click() const override; \
    QColor statistics_background() const override; \
    QColor insight_diabled_row_text() const override; \
    QColor ai_border() const override; \
    QColor ai_confirm_btn_border() const override; \
    QColor ai_confirm_btn_border_mouse_over() const override; \
    QColor ai_confirm_btn_text() const override; \
    QColor ai_confirm_btn_text_mouse_over() const override; \
    QColor ai_keep_btn_background() const override; \
    QColor ai_keep_btn_background_mouse_over() const override; \
    QColor sheet_action_btn_select_focused_background() const override; \
    QColor sheet_action_btn_select_focused_background_mouse_over() const override; \
    QColor sheet_action_btn_select_focused_background_mouse_down() const override; \
    QColor sheet_action_btn_icon_select_focused_background() const override; \
    QColor sheet_action_btn_icon_select_focused_background_mouse_over() const override; \
    QColor chat_input_background() const override; \
    QColor chat_input_border() const override; \
    QColor chat_input_placeholder() const override; \
    QColor chat_send_btn_background() const override; \
    QColor chat_send_btn_disabled_background() const override; \
    QColor chat_msg_user_background() const override; \
    QColor chat_preset_background() const override; \
    QColor chat_preset_hover_background() const override; \
    QColor chat_preset_text() const override; \
    QColor chat_msg_user_cmd_text() const override; \
    QColor chat_msg_headings() const override; \
    QColor chat_float_menu_background() const override; \
    QColor chat_float_menu_border() const override; \
    QColor chat_float_menu_icon() const override; \
    QColor chat_float_menu_text() const override; \
    QColor chat_assistant_menu_background() const override; \
    QColor chat_assistant_menu_hover_background() const override; \
    QColor chat_assistant_menu_mousedown_background() const override; \
    QColor chat_assistant_menu_text() const override; \
    QColor chat_assistant_menu_hover_text() const override; \
    QColor chat_assistant_menu_border() const override; \
    QColor chat_assistant_menu_new_background() const override; \
    QColor chat_assistant_menu_new_hover_background() const override; \
    QColor chat_assistant_menu_new_mousedown_background() const override; \
    QColor table_border() const override; \
    QColor table_header_background() const override; \
    QColor table_header_background_ai_chat() const override; \
    QColor insight_selected_row_background(bool mouse) const override;

// Dark sets its own table-button alphas, so a further dark theme restates them.
#define WM_DERIVED_DARK_THEME_MEMBERS \
    double editor_table_button_alpha() const override; \
    double editor_table_button_hover_alpha() const override;
