/*
 * Holds a dark blue palette, mostly as one-line definitions that expand to const member functions
 * building their colour when asked. A role or alpha with no definition here is answered by the
 * base class. Some roles call another role instead of naming a colour: settings_tab_background()
 * follows window_background(), and chat_input_background() follows editor_background(). The
 * 0x36475F shared by cards, lines and borders is written out at each place, so changing one of
 * them leaves the others as they are.
 */
#include "ui/themes/wm_color_ayu_dark.h"

// The short name has to come after the include, because a macro called T would otherwise rewrite
// the template parameters of that name in the Qt headers. WM_ALPHA and WM_ROLE paste it in front
// of "::name", so each name used below must also be declared in the class, or the definition does
// not compile.
#define T wm_ColorAyuDark

// QStringLiteral lays the text out at compile time, so asking for the key does not build a new
// string each time. The text does not depend on the class name, and renaming the class leaves it
// unchanged.
QString T::key() const { return QStringLiteral("ayu_dark"); }
QString T::preview_image() const { return QStringLiteral("theme_ayu_dark"); }

// The table button gets its own 0.6 and 1 instead of the root's call to the mind-map button, so
// the two pairs have to be edited together to stay alike. These alphas are separate from the
// opacity inside a colour. That one is the second argument of rgb(), or is set by with_alpha():
// mindmap_style_button_selected() takes the hover colour, 0x36475F at 0.6, and returns it at 0.8,
// not at 0.48. It therefore follows a new hover colour but not a new hover opacity.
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
WM_ROLE(T, window_background, rgb(0x273446))
WM_ROLE(T, library_app_lost_focus_background, rgb(0x273446, 0.8))
WM_ROLE(T, library_app_got_focus_background, rgb(0x273446))
WM_ROLE(T, scroll_bar_color, rgb(0x36475F))
WM_ROLE(T, settings_tab_background, window_background())

// Groups list
WM_ROLE(T, group_button_text, rgb(0xD0D2D5))
WM_ROLE(T, group_button_highlight_background, rgb(0x36475F, 0.6))
WM_ROLE(T, group_button_mousedown_background, rgb(0x36475F, 0.8))
WM_ROLE(T, group_icon, rgb(0x9EA6B2))

// Sheet cards
WM_ROLE(T, sheet_card_background, rgb(0x36475F))
WM_ROLE(T, sheet_card_focused_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_focused_background, rgb(0x36475F))
WM_ROLE(T, sheet_card_hover_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_hover_background, rgb(0x3C5069))
WM_ROLE(T, sheet_card_selected_focused_text, rgb(0x202A39))
WM_ROLE(T, sheet_card_selected_focused_background, rgb(0xB3D0E6))
WM_ROLE(T, sheet_card_selected_text, rgb(0xD0D2D5))
WM_ROLE(T, sheet_card_selected_background, rgb(0x48607C))
WM_ROLE(T, sheet_card_selected_hover_background, rgb(0x566B85))
WM_ROLE(T, sheet_card_empty_sheet_text, rgb(0x546982))
WM_ROLE(T, sheet_card_placeholder, rgb(0x48586D))

// Editor text and markup
WM_ROLE(T, editor_background, rgb(0x202A39))
WM_ROLE(T, editor_disabled_background, rgb(0x273446))
WM_ROLE(T, editor_text, rgb(0xD0D2D5))
WM_ROLE(T, editor_flag, rgb(0x48607C))
WM_ROLE(T, editor_headings, rgb(0x00CBF9))
WM_ROLE(T, editor_bold_text, rgb(0xE1786F))
WM_ROLE(T, editor_bold_flag, rgb(0x774D51))
WM_ROLE(T, editor_italic_text, rgb(0xF0C826))
WM_ROLE(T, editor_italic_flag, rgb(0x7E7130))
WM_ROLE(T, editor_line, rgb(0x36475F))
WM_ROLE(T, editor_list_hover_background, rgb(0x273243))
WM_ROLE(T, editor_separator, rgb(0x36475F))
WM_ROLE(T, editor_quotes_text, rgb(0xD3D8DB))
WM_ROLE(T, editor_quotes_flag, rgb(0x717882))
WM_ROLE(T, editor_quotes_background, rgb(0x151F2C))
WM_ROLE(T, editor_code_text, rgb(0x7CC67B))
WM_ROLE(T, editor_code_flag, rgb(0x497057))
WM_ROLE(T, editor_code_background, rgb(0x192535))
WM_ROLE(T, editor_codeblock_text, rgb(0x74B975))
WM_ROLE(T, editor_codeblock_flag, rgb(0x466A54))
WM_ROLE(T, editor_codeblock_background, rgb(0x192535))
WM_ROLE(T, editor_commentblock_text, rgb(0x8EBAC9))
WM_ROLE(T, editor_commentblock_background, rgb(0x293645))
WM_ROLE(T, editor_comment_text, rgb(0xB16CD7))
WM_ROLE(T, editor_comment_flag, rgb(0x614880))
WM_ROLE(T, editor_delete_text, rgb(0xA7ACB0))
WM_ROLE(T, editor_delete_flag, rgb(0x5D646F))
WM_ROLE(T, editor_marked_text, rgb(0xF5F5E4))
WM_ROLE(T, editor_marked_flag, rgb(0x808586))
WM_ROLE(T, editor_marked_background, rgb(0x6F726A))
WM_ROLE(T, editor_url_text, rgb(0x14B5D9))
WM_ROLE(T, editor_line_number_text, rgb(0x48607C))
WM_ROLE(T, editor_link_flag_background, rgb(0x1F3B4C))
WM_ROLE(T, editor_link_flag_border, rgb(0x1B6279))
WM_ROLE(T, editor_link_flag_text, rgb(0x5FC1D7))
WM_ROLE(T, editor_placeholder_text, rgb(0x6F767F))

// Mind map
WM_ROLE(T, mindmap_line, rgb(0x2E3D53))
WM_ROLE(T, mindmap_rootnode_text, rgb(0x202A39))
WM_ROLE(T, mindmap_rootnode_background, rgb(0xB3D0E6))
WM_ROLE(T, mindmap_level1node_text, rgb(0xD0D2D5))
WM_ROLE(T, mindmap_level1node_background, rgb(0x2E3D53))
WM_ROLE(T, mindmap_level2node_text, rgb(0xD0D2D5))
WM_ROLE(T, mindmap_hover_fold_button_background, rgb(0x273243))
WM_ROLE(T, mindmap_selected_frame, rgb(0xB3D0E6))
WM_ROLE(T, mindmap_style_button_hover, rgb(0x36475F, 0.6))
WM_ROLE(T, mindmap_style_button_click, rgb(0x36475F, 0.8))
WM_ROLE(T, mindmap_style_button_selected, with_alpha(mindmap_style_button_hover(), 0.8))
WM_ROLE(T, mindmap_zoom_button_hover, rgb(0x36475F, 0.6))
WM_ROLE(T, mindmap_zoom_button_click, rgb(0x36475F, 0.8))

// Statistics window
WM_ROLE(T, statistics_background, rgb(0x202A39))

// Command popup rows
WM_ROLE(T, insight_diabled_row_text, rgb(0x6F767F))

// Inline AI regions
WM_ROLE(T, ai_border, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_border, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_border_mouse_over, rgb(0x445A79))
WM_ROLE(T, ai_confirm_btn_text, rgb(0xD0D2D5))
WM_ROLE(T, ai_confirm_btn_text_mouse_over, rgb(0x445A79))
WM_ROLE(T, ai_keep_btn_background, rgb(0x445A79))
WM_ROLE(T, ai_keep_btn_background_mouse_over, rgb(0x3D516D))

// Sheet card action button
WM_ROLE(T, sheet_action_btn_select_focused_background, rgb(0xA5BFD4))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_over, rgb(0x98B1C4))
WM_ROLE(T, sheet_action_btn_select_focused_background_mouse_down, rgb(0x889EAF))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background, rgb(0x202A39))
WM_ROLE(T, sheet_action_btn_icon_select_focused_background_mouse_over, rgb(0x202A39))

// AI chat panel
WM_ROLE(T, chat_input_background, editor_background())
WM_ROLE(T, chat_input_border, rgb(0x36475F))
WM_ROLE(T, chat_input_placeholder, rgb(0x6F767F))
WM_ROLE(T, chat_send_btn_background, rgb(0x2F66CA))
WM_ROLE(T, chat_send_btn_disabled_background, rgb(0x434C58))
WM_ROLE(T, chat_msg_user_background, rgb(0x475363))
WM_ROLE(T, chat_preset_background, rgb(0x273243))
WM_ROLE(T, chat_preset_hover_background, rgb(0x353F4F))
WM_ROLE(T, chat_preset_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_msg_user_cmd_text, rgb(0x00CBF9))
WM_ROLE(T, chat_msg_headings, rgb(0x00CBF9))
WM_ROLE(T, chat_float_menu_background, rgb(0x36475F))
WM_ROLE(T, chat_float_menu_border, rgb(0x36475F))
WM_ROLE(T, chat_float_menu_icon, rgb(0xD0D2D5))
WM_ROLE(T, chat_float_menu_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_assistant_menu_background, rgb(0x36475F))
WM_ROLE(T, chat_assistant_menu_hover_background, rgb(0x273243))
WM_ROLE(T, chat_assistant_menu_mousedown_background, rgb(0x3B4555))
WM_ROLE(T, chat_assistant_menu_text, rgb(0xD0D2D5))
WM_ROLE(T, chat_assistant_menu_hover_text, rgb(0x00CBF9))
WM_ROLE(T, chat_assistant_menu_border, rgb(0x36475F))
WM_ROLE(T, chat_assistant_menu_new_background, rgb(0x2F66CA))
WM_ROLE(T, chat_assistant_menu_new_hover_background, rgb(0x2A5CB6))
WM_ROLE(T, chat_assistant_menu_new_mousedown_background, rgb(0x2652A2))

// Tables
WM_ROLE(T, table_border, rgb(0x36475F))
WM_ROLE(T, table_header_background, rgb(0x28384F))
WM_ROLE(T, table_header_background_ai_chat, rgb(0x28384F))

// Command popup selection
QColor T::insight_selected_row_background(bool mouse) const
{
    // The row under the mouse gets the lighter 0x405169; a keyboard or click selection gets
    // 0x36475F, the value of the card background written out again, so recolouring the cards does
    // not recolour this row. Both are opaque and do not depend on what is painted beneath them.
    return mouse ? rgb(0x405169) : rgb(0x36475F);
}
// The flag is unnamed because both backgrounds above are dark enough for the same light text.
// Borrowing the selected card's text, as wm_ColorDark does for a keyboard or click selection,
// would put 0x202A39 on 0x36475F, dark on dark.
QColor T::insight_selected_row_text(bool) const
{
    // Goes through the role instead of repeating 0xD0D2D5, so a new editor text colour reaches the
    // popup as well.
    return editor_text();
}
