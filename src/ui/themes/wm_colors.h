#pragma once

#include "ui/themes/wm_color.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// Posted on the GUI thread after every theme switch, once the new images are
// loaded; every window-level view re-themes itself and its subviews.
inline const QString WM_THEMECHANGED_NOTIFICATION = QStringLiteral("WM_THEMECHANGED_NOTIFICATION");

// Names of the application appearances (get_appearance_name).
inline const QString WM_APPEARANCE_LIGHT = QStringLiteral("light");
inline const QString WM_APPEARANCE_DARK = QStringLiteral("dark");

// Themed images: getter and asset base name. The asset used is "<base>" for
// the theme "light", "<base>_w" for "dark", and for any other theme
// "<base>_<key>" when it exists, else "<base>_w" for a dark theme and "<base>"
// for a light one.
#define WM_THEMED_IMAGES(X)                                                                                      \
    X(text_bullet, "bullet")                                                                                     \
    X(text_bullet_mouseon, "bullet_on")                                                                          \
    X(text_bullet_folded, "bullet_folded")                                                                       \
    X(text_bullet_folded_mouseon, "bullet_folded_on")                                                            \
    X(text_bullet_foldable_mouseon, "bullet_foldable_on")                                                        \
    X(text_mindmap_button, "mindmap_button")                                                                     \
    X(text_table_button, "table_button")                                                                         \
    X(mindmap_style_button, "mindmap_styles")                                                                    \
    X(mindmap_style1_button, "mindmap_style1")                                                                   \
    X(mindmap_style2_button, "mindmap_style2")                                                                   \
    X(mindmap_style3_button, "mindmap_style3")                                                                   \
    X(mindmap_style4_button, "mindmap_style4")                                                                   \
    X(mindmap_style5_button, "mindmap_style5")                                                                   \
    X(mindmap_zoomin_button, "zoom_in")                                                                          \
    X(mindmap_zoomout_button, "zoom_out")                                                                        \
    X(settings_font_selector, "font_sel")                                                                        \
    X(comment_flag, "comments")                                                                                  \
    X(mindmap_save_button, "save_mindmap")                                                                       \
    X(cloud_download, "clouddownload")                                                                           \
    X(cloud_download_tiny, "clouddownload_tiny")                                                                 \
    X(cloudfail_tiny, "cloudfail_tiny")                                                                          \
    X(cloud_upload_tiny, "cloudupload_tiny")                                                                     \
    X(ai_btn_edit, "ai_edit")                                                                                    \
    X(ai_btn_discard, "ai_discard")                                                                              \
    X(ai_unfold, "ai_unfold")                                                                                    \
    X(ai_close, "ai_close")                                                                                      \
    X(ai_close_mouseon, "ai_close_mouseon")                                                                      \
    X(menu_fav, "menu_fav")                                                                                      \
    X(statistics_close, "statistics_close")                                                                      \
    X(statistics_ontop, "statistics_ontop")                                                                      \
    X(group_lock, "lock")                                                                                        \
    X(group_unlock, "unlock")                                                                                    \
    X(mindmap_gen_article_button, "mindmap_gen_article")                                                         \
    X(mindmap_ext_node_button, "mindmap_ext_node")                                                               \
    X(about_logo, "about_logo")                                                                                  \
    X(hide_sidebar_button, "hide_sidebar_button")                                                                \
    X(show_sidebar_button, "show_sidebar_button")                                                                \
    X(add_sheet_button, "new_sheet")                                                                             \
    X(empty_sheet_plus_button, "newsheet_placeholder")                                                           \
    X(lock_big, "lockbig")                                                                                       \
    X(sheet_detail_panel_back, "sheet_detail_panel_back")                                                        \
    X(sheet_detail_panel_export_img, "sheet_detail_panel_export_img")                                            \
    X(sheet_detail_panel_export_docx, "sheet_detail_panel_export_docx")                                          \
    X(sheet_detail_panel_export_md, "sheet_detail_panel_export_md")                                              \
    X(sheet_detail_panel_export_lumra, "sheet_detail_panel_export_lumra")                                        \
    X(sheet_detail_panel_export_pdf, "sheet_detail_panel_export_pdf")                                            \
    X(menu_pin, "menu_pin")                                                                                      \
    X(pin, "pin")                                                                                                \
    X(fav, "fav")                                                                                                \
    X(hide_chat_button, "hide_chat_button")                                                                      \
    X(show_chat_button, "show_chat_button")

// Images that are the same asset in every theme. The sheet card's action menu
// tints its five images itself with the sheet_action_btn_icon_ roles.
#define WM_FIXED_IMAGES(X)                                                                                       \
    X(ai_btn_keep, "ai_keep")                                                                                    \
    X(ai_thinking_1, "ai_thinking_1")                                                                            \
    X(ai_thinking_2, "ai_thinking_2")                                                                            \
    X(ai_thinking_3, "ai_thinking_3")                                                                            \
    X(sheet_action_menu_fav, "sheet_action_menu_fav")                                                            \
    X(sheet_action_menu_unfav, "sheet_action_menu_unfav")                                                        \
    X(sheet_action_menu_pinned, "sheet_action_menu_pinned")                                                      \
    X(sheet_action_menu_unpinned, "sheet_action_menu_unpinned")                                                  \
    X(sheet_action_menu_info, "sheet_action_menu_info")                                                          \
    X(chat_ai, "chat_helper")                                                                                    \
    X(chat_copy, "chat_copy")                                                                                    \
    X(chat_paste, "chat_paste")

// The theme registry: the ten theme objects under their keys, the current
// theme, every colour role and alpha of the current theme, and the themed
// images. The settings store (wm_Options) is the one caller of set_cur_theme.
//
// Threads: the current key changes at once on the calling thread (any thread);
// the image reload, the application appearance and WM_THEMECHANGED_NOTIFICATION
// follow together in one task on the GUI thread. Read images on the GUI thread.
class wm_Colors
{
public:
    static wm_Colors *shared_color();

    // Where the registry learns whether a user is signed in (the account's
    // session, which lives above the themes); the shell installs it at start
    // (wm_app_wiring). Without one a user counts as signed in. Any thread.
    static void set_signed_in_source(std::function<bool()> source);

    // Switches to a registered key that differs from the current one; anything
    // else (unknown key, other letter case, empty) is ignored.
    void set_cur_theme(const QString &key);
    // The current key; while nobody is signed in it first switches to "light".
    QString get_cur_theme();
    // The registered themes in registration order.
    QList<const wm_Color *> get_all_themes() const;
    bool is_valid_theme(const QString &key) const;
    bool is_dark_theme() const;
    // The theme object under key (nullptr when not registered).
    const wm_Color *theme_for_key(const QString &key) const;
    // The current theme object.
    const wm_Color *cur() const;

    // WM_APPEARANCE_DARK for a dark theme while a user is signed in, else
    // WM_APPEARANCE_LIGHT.
    QString get_appearance_name() const;
    // Give a widget, a popover (any popup widget) or the whole application the
    // palette of that appearance. Carried to the GUI thread when called off it.
    void set_appearance_for_view(QWidget *view);
    void set_appearance_for_popover(QWidget *popover);
    void set_appearance_for_app();

    // Alphas and colour roles of the current theme.
#define WM_FORWARD_ALPHA(name)                                                                                   \
    double name() const { return cur()->name(); }
    WM_THEME_ALPHAS(WM_FORWARD_ALPHA)
#undef WM_FORWARD_ALPHA
#define WM_FORWARD_ROLE(name)                                                                                    \
    QColor name() const { return cur()->name(); }
    WM_THEME_ROLES_PLAIN(WM_FORWARD_ROLE)
#undef WM_FORWARD_ROLE
    // The mind-map node roles of the theme under theme_key; an empty key asks
    // the current theme, an unregistered key answers an invalid colour.
#define WM_FORWARD_NODE_ROLE(name) QColor name(const QString &theme_key = QString()) const;
    WM_THEME_ROLES_MINDMAP_NODES(WM_FORWARD_NODE_ROLE)
#undef WM_FORWARD_NODE_ROLE

    QColor insight_selected_row_background(bool mouse) const { return cur()->insight_selected_row_background(mouse); }
    QColor insight_selected_row_text(bool mouse) const { return cur()->insight_selected_row_text(mouse); }
    bool insight_selected_row_icon_white(bool mouse) const { return cur()->insight_selected_row_icon_white(mouse); }
    bool insight_icon_white() const { return cur()->insight_icon_white(); }

    // Themed and fixed images as the last reload left them (null when the
    // asset does not exist).
#define WM_IMAGE_GETTER(getter, asset) QImage getter() const;
    WM_THEMED_IMAGES(WM_IMAGE_GETTER)
    WM_FIXED_IMAGES(WM_IMAGE_GETTER)
#undef WM_IMAGE_GETTER

    // An image asset by its full name ("bullet_w", "theme_nord"); null when
    // there is none. Rendered at twice its size for sharp drawing.
    static QImage load_image(const QString &name);
    static bool has_image(const QString &name);

private:
    wm_Colors();
    void reload_images();
    QImage get_image(const QString &base_name) const;

    std::vector<std::unique_ptr<wm_Color>> m_color_list;
    QMap<QString, const wm_Color *> m_colors;
    std::atomic<int> m_cur_index{0};

    enum ImageId {
#define WM_IMAGE_ID(getter, asset) IMG_##getter,
        WM_THEMED_IMAGES(WM_IMAGE_ID) WM_FIXED_IMAGES(WM_IMAGE_ID)
#undef WM_IMAGE_ID
            IMG_COUNT
    };
    std::array<QImage, IMG_COUNT> m_images;
};
