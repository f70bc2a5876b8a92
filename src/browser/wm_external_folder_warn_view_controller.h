#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class wm_Button;
class wm_Label;
class wm_View;

class wm_ExternalFolderWarnViewControllerDelegate
{
public:
    virtual ~wm_ExternalFolderWarnViewControllerDelegate() = default;
    // The user acknowledged the warning; the folder chooser comes next.
    virtual void external_folder_warn_viewcontroller_agree_and_continue() {}
};

// The acknowledgement shown once, before the very first external folder is
// added: what keeping sheets in a folder on disk means, in a heading, a
// paragraph and three points. Continuing is possible only while the check
// box is ticked; it closes the window first and then tells the delegate.
// 350 wide, as tall as its texts need.
class wm_ExternalFolderWarnViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 350;

    explicit wm_ExternalFolderWarnViewController(QWidget *parent = nullptr);

    void view_did_layout();
    void update_agreen_state();
    void agree_button_click();

    QCheckBox *cb_agree() const { return m_cb_agree; }
    wm_Button *btn_agree() const { return m_btn_agree; }
    QLabel *text_view() const { return m_text_view; }
    wm_Label *title_label() const { return m_title_label; }

    wm_ExternalFolderWarnViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_ExternalFolderWarnViewControllerDelegate *d) { m_delegate.set(d); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    wm_View *m_base_view;
    wm_Label *m_title_label;
    QLabel *m_text_view;
    QCheckBox *m_cb_agree;
    wm_Button *m_btn_agree;
    bool m_appeared = false;
    wm_WeakDelegate<wm_ExternalFolderWarnViewControllerDelegate> m_delegate;
};
