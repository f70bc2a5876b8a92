#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QString>
#include <QVariant>

// What the muse panel asks of its host.
class wm_MuseViewDelegate
{
public:
    virtual ~wm_MuseViewDelegate() = default;
    virtual void museview_show_hide_library(bool show) = 0;
    virtual void museview_new_sheet_text(const QString &text) = 0;
    // The AI request waiting for the privacy consent (opaque here).
    virtual bool museview_check_ai_privacy(const QVariant &proceed_ai_task) = 0;
};

// The muse panel that covers the editor pane while the "musing" entry of the
// library is selected. For now an empty panel in the editor's background
// colour; its content comes with the AI assistant.
class wm_MuseView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_MuseView(QWidget *parent = nullptr);

    void theme_changed();
    void place_controls() {}
    void viewWillStartLiveResize() {}
    void viewDidEndLiveResize() {}

    wm_MuseViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_MuseViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    wm_WeakDelegate<wm_MuseViewDelegate> m_delegate;
};
