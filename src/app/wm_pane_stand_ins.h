#pragma once

#include "app/wm_main_view_panes.h"
#include "library/wm_sheet.h"

#include <QPointer>
#include <QWidget>

class wm_AIChatView;
class wm_MainView;
class wm_TextView;

// Plain panes behind the calls the main view makes of its panes, for as long
// as the full editor view and chat are not part of the program: a text view
// on the selected sheet's storage (typing saves the sheet as the editor
// would), and the empty chat pane.

class wm_EditorStandIn : public QWidget, public wm_EditorPane
{
    Q_OBJECT
public:
    explicit wm_EditorStandIn(wm_MainView *host);
    ~wm_EditorStandIn() override;

    QWidget *widget() override { return this; }
    void theme_changed() override;
    void save() override;
    void focus_editor() override;
    void app_lost_focus() override { save(); }
    double get_editor_width() const override { return width(); }
    double prefer_min_width() const override { return 400; }
    void undo() override;
    void redo() override;

    // The sheet on show (null for none or several).
    wm_SheetPtr sheet() const { return m_sheet; }
    wm_TextView *text_view() const { return m_text; }

private:
    void show_selected_sheet();

    wm_MainView *m_host;
    wm_TextView *m_text = nullptr;
    wm_SheetPtr m_sheet;
};

class wm_ChatStandIn : public wm_ChatPane
{
public:
    wm_ChatStandIn();
    QWidget *widget() override;
    void theme_changed() override;
    void app_got_focus() override;
    void app_lost_focus() override;

private:
    QPointer<wm_AIChatView> m_view;
};
