#pragma once

// The vocabulary every screen colours itself with, as X-macro lists so that the
// theme base class, the complete themes and the registry declare the same
// names in the same order without repeating them. Each role is a method
// without arguments answering a QColor (an invalid QColor means "no colour");
// each alpha a method answering a double.
//
// Suffixes: _text text, _background fill, _border/_line strokes, _flag the
// visible Markdown markers, _hover/_mouse_over/_mouseon under the mouse,
// _mousedown/_mouse_down/_click pressed, _selected a selected item, _focused an
// item of the list holding the keyboard focus, _app_no_focus/app_lost_focus
// while the application is inactive.

// Opacities of icons and icon buttons.
#define WM_THEME_ALPHAS(X)                                                                                       \
    X(cloud_alpha)                                                                                               \
    X(fav_alpha)                                                                                                 \
    X(editor_mindmap_button_alpha)                                                                               \
    X(editor_mindmap_button_hover_alpha)                                                                         \
    X(editor_table_button_alpha)                                                                                 \
    X(editor_table_button_hover_alpha)                                                                           \
    X(mindmap_style_button_alpha)                                                                                \
    X(mindmap_style_button_selected_alpha)                                                                       \
    X(mindmap_zoom_button_alpha)                                                                                 \
    X(mindmap_ai_button_alpha)

// Windows and plain text; groups list; sheet cards.
#define WM_THEME_ROLES_WINDOW(X)                                                                                 \
    X(text)                                                                                                      \
    X(gray_text)                                                                                                 \
    X(red_text)                                                                                                  \
    X(window_background)                                                                                         \
    X(library_app_lost_focus_background)                                                                         \
    X(library_app_got_focus_background)                                                                          \
    X(scroll_bar_color)                                                                                          \
    X(settings_tab_background)                                                                                   \
    X(group_button_text)                                                                                         \
    X(group_button_highlight_background)                                                                         \
    X(group_button_mousedown_background)                                                                         \
    X(group_icon)                                                                                                \
    X(sheet_card_background)                                                                                     \
    X(sheet_card_focused_text)                                                                                   \
    X(sheet_card_focused_background)                                                                             \
    X(sheet_card_hover_text)                                                                                     \
    X(sheet_card_hover_background)                                                                               \
    X(sheet_card_selected_focused_text)                                                                          \
    X(sheet_card_selected_focused_background)                                                                    \
    X(sheet_card_selected_text)                                                                                  \
    X(sheet_card_selected_background)                                                                            \
    X(sheet_card_selected_hover_background)                                                                      \
    X(sheet_card_empty_sheet_text)                                                                               \
    X(sheet_card_placeholder)

// Editor text and Markdown markup; editor bars.
#define WM_THEME_ROLES_EDITOR(X)                                                                                 \
    X(editor_background)                                                                                         \
    X(editor_disabled_background)                                                                                \
    X(editor_text)                                                                                               \
    X(editor_flag)                                                                                               \
    X(editor_headings)                                                                                           \
    X(editor_bold_text)                                                                                          \
    X(editor_bold_flag)                                                                                          \
    X(editor_italic_text)                                                                                        \
    X(editor_italic_flag)                                                                                        \
    X(editor_line)                                                                                               \
    X(editor_list_hover_background)                                                                              \
    X(editor_separator)                                                                                          \
    X(editor_quotes_text)                                                                                        \
    X(editor_quotes_flag)                                                                                        \
    X(editor_quotes_background)                                                                                  \
    X(editor_code_text)                                                                                          \
    X(editor_code_flag)                                                                                          \
    X(editor_code_background)                                                                                    \
    X(editor_codeblock_text)                                                                                     \
    X(editor_codeblock_flag)                                                                                     \
    X(editor_codeblock_background)                                                                               \
    X(editor_commentblock_text)                                                                                  \
    X(editor_commentblock_background)                                                                            \
    X(editor_comment_text)                                                                                       \
    X(editor_comment_flag)                                                                                       \
    X(editor_delete_text)                                                                                        \
    X(editor_delete_flag)                                                                                        \
    X(editor_marked_text)                                                                                        \
    X(editor_marked_flag)                                                                                        \
    X(editor_marked_background)                                                                                  \
    X(editor_url_text)                                                                                           \
    X(editor_line_number_text)                                                                                   \
    X(editor_image_flag_background)                                                                              \
    X(editor_image_flag_border)                                                                                  \
    X(editor_image_flag_text)                                                                                    \
    X(editor_link_flag_background)                                                                               \
    X(editor_link_flag_border)                                                                                   \
    X(editor_link_flag_text)                                                                                     \
    X(editor_placeholder_text)                                                                                   \
    X(editor_title_bar)                                                                                          \
    X(editor_findbar_background)                                                                                 \
    X(editor_findbar_border)                                                                                     \
    X(editor_findbar_background_app_no_focus)                                                                    \
    X(editor_findbar_border_app_no_focus)                                                                        \
    X(editor_notification_bar_warn)                                                                              \
    X(editor_notification_bar_error)                                                                             \
    X(editor_notification_bar_normal)                                                                            \
    X(editor_notification_bar_warn_text)                                                                         \
    X(editor_notification_bar_error_text)                                                                        \
    X(editor_notification_bar_normal_text)

// The mind map's lines and nodes by level. The registry also answers these for
// a named theme (saved mind-map images always use the light theme's).
#define WM_THEME_ROLES_MINDMAP_NODES(X)                                                                          \
    X(mindmap_line)                                                                                              \
    X(mindmap_rootnode_text)                                                                                     \
    X(mindmap_rootnode_background)                                                                               \
    X(mindmap_level1node_text)                                                                                   \
    X(mindmap_level1node_background)                                                                             \
    X(mindmap_level2node_text)                                                                                   \
    X(mindmap_level2node_background)

// Mind-map window buttons; statistics window; command popup; inline AI regions.
#define WM_THEME_ROLES_MINDMAP_AI(X)                                                                             \
    X(mindmap_hover_fold_button_background)                                                                      \
    X(mindmap_selected_frame)                                                                                    \
    X(mindmap_style_button_hover)                                                                                \
    X(mindmap_style_button_click)                                                                                \
    X(mindmap_style_button_selected)                                                                             \
    X(mindmap_zoom_button_hover)                                                                                 \
    X(mindmap_zoom_button_click)                                                                                 \
    X(statistics_background)                                                                                     \
    X(statistics_number)                                                                                         \
    X(statistics_text)                                                                                           \
    X(statistics_line)                                                                                           \
    X(insight_diabled_row_text)                                                                                  \
    X(insight_separator)                                                                                         \
    X(ai_border)                                                                                                 \
    X(ai_background)                                                                                             \
    X(ai_thinking_text)                                                                                          \
    X(ai_confirm_btn_border)                                                                                     \
    X(ai_confirm_btn_border_mouse_over)                                                                          \
    X(ai_confirm_btn_text)                                                                                       \
    X(ai_confirm_btn_text_mouse_over)                                                                            \
    X(ai_keep_btn_background)                                                                                    \
    X(ai_keep_btn_background_mouse_over)                                                                         \
    X(ai_keep_btn_text)                                                                                          \
    X(ai_limited_text)                                                                                           \
    X(ai_limited_share_text)

// Sheet detail panel and the action button of a sheet card (fill and icon for
// each card state: plain, selected, selected in the focused list; and each
// mouse state: rest, over, pressed).
#define WM_THEME_ROLES_SHEET_ACTIONS(X)                                                                          \
    X(sheet_detail_panel_text)                                                                                   \
    X(sheet_detail_panel_line)                                                                                   \
    X(sheet_action_btn_background)                                                                               \
    X(sheet_action_btn_background_mouse_over)                                                                    \
    X(sheet_action_btn_background_mouse_down)                                                                    \
    X(sheet_action_btn_select_background)                                                                        \
    X(sheet_action_btn_select_background_mouse_over)                                                             \
    X(sheet_action_btn_select_background_mouse_down)                                                            \
    X(sheet_action_btn_select_focused_background)                                                                \
    X(sheet_action_btn_select_focused_background_mouse_over)                                                     \
    X(sheet_action_btn_select_focused_background_mouse_down)                                                     \
    X(sheet_action_btn_icon_background)                                                                          \
    X(sheet_action_btn_icon_background_mouse_over)                                                               \
    X(sheet_action_btn_icon_background_mouse_down)                                                               \
    X(sheet_action_btn_icon_select_background)                                                                   \
    X(sheet_action_btn_icon_select_background_mouse_over)                                                        \
    X(sheet_action_btn_icon_select_background_mouse_down)                                                        \
    X(sheet_action_btn_icon_select_focused_background)                                                           \
    X(sheet_action_btn_icon_select_focused_background_mouse_over)                                                \
    X(sheet_action_btn_icon_select_focused_background_mouse_down)

// AI chat panel; text tables in the editors and in chat messages.
#define WM_THEME_ROLES_CHAT(X)                                                                                   \
    X(chat_input_background)                                                                                     \
    X(chat_input_border)                                                                                         \
    X(chat_input_placeholder)                                                                                    \
    X(chat_send_btn_background)                                                                                  \
    X(chat_send_btn_disabled_background)                                                                         \
    X(chat_send_btn_arrow)                                                                                       \
    X(chat_send_btn_disabled_arrow)                                                                              \
    X(chat_msg_user_background)                                                                                  \
    X(chat_msg_assistant_background)                                                                             \
    X(chat_msg_assistant_line)                                                                                   \
    X(chat_preset_background)                                                                                    \
    X(chat_preset_hover_background)                                                                              \
    X(chat_preset_text)                                                                                          \
    X(chat_msg_user_cmd_text)                                                                                    \
    X(chat_msg_tips_text)                                                                                        \
    X(chat_msg_headings)                                                                                         \
    X(chat_msg_bold_text)                                                                                        \
    X(chat_msg_italic_text)                                                                                      \
    X(chat_float_menu_background)                                                                                \
    X(chat_float_menu_shadow)                                                                                    \
    X(chat_float_menu_border)                                                                                    \
    X(chat_float_menu_icon)                                                                                      \
    X(chat_float_menu_text)                                                                                      \
    X(chat_assistant_menu_background)                                                                            \
    X(chat_assistant_menu_hover_background)                                                                      \
    X(chat_assistant_menu_mousedown_background)                                                                  \
    X(chat_assistant_menu_text)                                                                                  \
    X(chat_assistant_menu_hover_text)                                                                            \
    X(chat_assistant_menu_border)                                                                                \
    X(chat_assistant_menu_new_background)                                                                        \
    X(chat_assistant_menu_new_hover_background)                                                                  \
    X(chat_assistant_menu_new_mousedown_background)                                                              \
    X(chat_assistant_menu_new_text)                                                                              \
    X(table_border)                                                                                              \
    X(table_header_background)                                                                                   \
    X(table_border_ai_chat)                                                                                      \
    X(table_header_background_ai_chat)

// Every colour role without arguments except the seven mind-map node roles.
#define WM_THEME_ROLES_PLAIN(X)                                                                                  \
    WM_THEME_ROLES_WINDOW(X)                                                                                     \
    WM_THEME_ROLES_EDITOR(X)                                                                                     \
    WM_THEME_ROLES_MINDMAP_AI(X)                                                                                 \
    WM_THEME_ROLES_SHEET_ACTIONS(X)                                                                              \
    WM_THEME_ROLES_CHAT(X)

// Every colour role without arguments (163; with the two command-popup roles
// that take the mouse flag, 165).
#define WM_THEME_ROLES(X)                                                                                        \
    WM_THEME_ROLES_PLAIN(X)                                                                                      \
    WM_THEME_ROLES_MINDMAP_NODES(X)
