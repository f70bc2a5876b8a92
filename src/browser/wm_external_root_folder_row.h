#pragma once

#include "browser/wm_external_root_folder_view.h"
#include "ui/controls/wm_base_view.h"

// A row of the storage preferences' list of external root folders: a selected row is filled with the theme's selected
// card colour, and the row passes its state to the folder views it holds.
class wm_ExternalRootFolderRow : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_ExternalRootFolderRow(QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void set_selected(bool on);
    bool emphasized() const { return m_emphasized; }
    void set_emphasized(bool on);
    // The fill on show (clear while not selected).
    QColor background_color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    bool m_emphasized = false;
};
