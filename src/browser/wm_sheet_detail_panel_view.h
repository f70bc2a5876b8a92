#pragma once

#include "library/wm_sheet.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QList>
#include <QVariant>

#include <functional>

class wm_DelayedPerform;
class wm_Label;
class wm_LineView;
class wm_ScrollView;
class wm_View;

// What the detail panel reports to the sheets list.
class wm_SheetDetailPanelViewDelegate
{
public:
    virtual ~wm_SheetDetailPanelViewDelegate() = default;
    virtual void sheet_detail_panel_view_close_btn_click() {}
    virtual void sheet_detail_panel_view_export_btn_click(const QString &guid, const QString &format) {}
    virtual void sheet_detail_panel_view_heading_btn_click(const QString &guid, qint64 location) {}
    virtual void sheet_detail_panel_view_history(const QString &guid) {}
    // The headings of the sheet, a list of maps {"text", "level", "location"};
    // an invalid value for none.
    virtual QVariant sheet_detail_panel_headings(const QString &guid) { return {}; }
};

// The information panel that slides in over the sheets list for one sheet:
// its modification and creation dates, word and character counts with a
// reading time, five export buttons, for ordinary stored sheets the way into
// the version history, and its headings as buttons. It counts again when the
// sheet is edited, synced or replaced, the reading speed changes or the
// theme switches, never while the user types: each trigger waits 0.1 s x f
// and each count 0.4 s x f after the last key press, f growing with the
// sheet's last word count (1 to 4). It opens and exports nothing itself:
// every click goes to the delegate with the sheet's guid.
class wm_SheetDetailPanelView : public wm_BaseView, public wm_ButtonDelegate
{
    Q_OBJECT
public:
    explicit wm_SheetDetailPanelView(QWidget *parent = nullptr);
    ~wm_SheetDetailPanelView() override;

    // Shows the sheet of guid (none when no sheet has it).
    void update_sheet(const QString &guid);
    wm_SheetPtr sheet() const { return m_sheet; }
    QString sheet_guid() const { return m_sheet ? m_sheet->guid() : QString(); }

    // Hiding the panel clears its figures and headings.
    void setVisible(bool visible) override;
    void clear();
    void check_history();
    void refresh();
    void place_controls();
    void theme_changed();
    // Schedules a refresh (nothing while hidden); the second only for the
    // panel's own sheet (user info "guid").
    void update_statistics();
    void update_statistics(const QVariantMap &user_info);
    QVariantList heading_items() const;
    void end_slide();

    static QString string_format_date(const QDateTime &date);

    // Button actions.
    void back_btn_click();
    void export_img_click();
    void export_pdf_click();
    void export_docx_click();
    void export_md_click();
    void export_lumra_click();
    void history();
    void btn_click(wm_Button *btn) override;

    double delay_multiple() const { return m_delay_multiple; }
    bool refresh_pending() const;
    // Runs a pending refresh now (tests drive the delays).
    void fire_refresh();
    // Seconds since 1970 (the wall clock unless set).
    void set_clock(std::function<double()> now) { m_now = std::move(now); }

    // ---- parts ----
    wm_Label *modify_date() const { return m_modify_date; }
    wm_Label *create_date() const { return m_create_date; }
    wm_Label *word_number() const { return m_word_number; }
    wm_Label *word_text() const { return m_word_text; }
    wm_Label *char_number() const { return m_char_number; }
    wm_Label *char_text() const { return m_char_text; }
    wm_Label *time_number() const { return m_time_number; }
    wm_Button *history_button() const { return m_history; }
    wm_LineView *line3() const { return m_line3; }
    wm_LineView *line4() const { return m_line4; }
    wm_Button *back_button() const { return m_back_btn; }
    QList<wm_Button *> export_buttons() const;
    const QList<wm_Button *> &heading_views() const { return m_heading_views; }
    wm_View *content_view() const { return m_content_view; }

    wm_SheetDetailPanelViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetDetailPanelViewDelegate *d) { m_delegate.set(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show_counts(quint64 chars, quint64 words);
    wm_Label *make_label(double size);
    wm_Button *make_image_button(const char *name, void (wm_SheetDetailPanelView::*action)());
    void export_click(const QString &format);
    void schedule_refresh(double seconds);

    wm_SheetPtr m_sheet;
    QList<wm_Button *> m_heading_views;
    wm_ScrollView *m_scrolll_view = nullptr;
    wm_View *m_content_view = nullptr;
    wm_Button *m_back_btn = nullptr;
    wm_Label *m_modify_date = nullptr;
    wm_Label *m_modify_date_text = nullptr;
    wm_Label *m_create_date = nullptr;
    wm_Label *m_create_date_text = nullptr;
    wm_LineView *m_line1 = nullptr;
    wm_Label *m_word_number = nullptr;
    wm_Label *m_word_text = nullptr;
    wm_Label *m_char_number = nullptr;
    wm_Label *m_char_text = nullptr;
    wm_Label *m_time_number = nullptr;
    wm_Label *m_time_text = nullptr;
    wm_LineView *m_line2 = nullptr;
    wm_Label *m_lbl_export = nullptr;
    wm_Button *m_export_img = nullptr;
    wm_Button *m_export_docx = nullptr;
    wm_Button *m_export_md = nullptr;
    wm_Button *m_export_lumra = nullptr;
    wm_Button *m_export_pdf = nullptr;
    wm_LineView *m_line3 = nullptr;
    double m_delay_multiple = 1.0;
    wm_Button *m_history = nullptr;
    wm_LineView *m_line4 = nullptr;
    wm_DelayedPerform *m_refresh;
    std::function<double()> m_now;
    wm_WeakDelegate<wm_SheetDetailPanelViewDelegate> m_delegate;
};
