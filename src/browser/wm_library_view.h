#pragma once

#include "browser/wm_groups_view.h"
#include "browser/wm_sheets_view.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class wm_DelayedPerform;

// What the library pane asks of its owner (the main view). Every call has a
// do-nothing default; get_headings answers an empty value.
class wm_LibraryViewDelegate
{
public:
    virtual ~wm_LibraryViewDelegate() = default;
    virtual void library_view_export_sheets(const QStringList &guids, const QString &format) {}
    virtual void library_view_export_image(const QStringList &guids) {}
    virtual void library_view_share_sheets(const QStringList &guids) {}
    virtual void library_view_statistics_sheets(const QStringList &guids) {}
    virtual void library_view_history_sheet(const QString &guid) {}
    // Without argument: toggle; with one: show (true) or hide.
    virtual void library_view_show_hide_library() {}
    virtual void library_view_show_hide_library(bool show) {}
    virtual void library_view_grayed() {}
    virtual void library_view_whited() {}
    virtual void library_view_should_focus_editor() {}
    virtual void library_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) {}
    virtual void library_view_set_lock_password() {}
    virtual void library_view_unlock_groups(const QStringList &guids) {}
    virtual void library_view_show_external_folder_warn() {}
    virtual void library_view_show_muse_view(bool show) {}
    virtual void library_view_heading_navigation(qint64 location) {}
    virtual QVariant library_view_get_headings_navigation(const QString &guid) { return {}; }
    virtual void library_view_format_sheet(const QString &guid) {}
    virtual void library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                            const QString &output_directory, const QString &export_format)
    {
    }
    virtual void library_view_export_groups_to_image(const wm_GroupList &groups) {}
    virtual void library_view_open_sheets(const QStringList &guids) {}
};

// The library pane, the left pane of the main view: the groups tree and,
// 261 points wide at its right edge, the sheets list. It turns a selection
// of groups or sheets into calls on the library model, relays every other
// request of its two children to its owner, and dims itself (alpha 0.7)
// while the keyboard focus is elsewhere: 1.0 s after the pointer leaves it
// without focus, 0.5 s after activation without focus, at once when the
// application deactivates.
class wm_LibraryView : public wm_BaseView, public wm_GroupsViewDelegate, public wm_SheetsViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kSheetsWidth = 261;

    explicit wm_LibraryView(QWidget *parent = nullptr);
    ~wm_LibraryView() override;

    wm_GroupsView *groups_view() const { return m_groups_view; }
    wm_SheetsView *sheets_view() const { return m_sheets_view; }

    void place_controls();
    void theme_changed();

    // ---- what the owner calls ----
    void close_popovers();
    void close_detail_panel();
    void new_group();
    void new_external_folder();
    void do_new_external_folder();
    void new_sheet();
    void show_search();
    void prev_sheet();
    void next_sheet();
    void del_sheet();
    void export_to_image();
    void export_to_pdf();
    void export_to_docx();
    void export_to_md();
    void export_to_txt();
    void export_to_lumra();
    void share();
    void statistics();
    void history();
    void format();
    void open_sheet_in_window();
    void duplicate_sheet();
    void fav_sheet();
    void unfav_sheet();
    void merge_sheets();
    void sheet_info();
    void pin_sheet();
    void unpin_sheet();
    void begin_slide();
    void end_slide(bool shown);
    void window_active();
    bool sheet_list_is_empty() const;
    void freeze(bool on);
    void lock_group();
    void group_overview();
    void group_export(const QString &format);
    void export_groups_to_image(const wm_GroupList &groups, const QString &format);
    void touchbar_hidelib();
    void touchbar_search();

    // ---- focus and dimming ----
    void app_got_focus();
    void app_lost_focus();
    void lost_focus();
    bool focusing() const;
    // The owner's rule when the editor takes the focus: dim 1.0 s later.
    void delay_lost_focus();
    bool lost_focus_pending() const;
    double alpha() const { return m_alpha; }
    bool disable_animation() const { return m_disable_animation; }
    bool app_active() const { return m_app_active; }

    // ---- the groups tree ----
    void groups_view_selected_groups(const QStringList &ids, bool needs_animation) override;
    void groups_view_clicked_new_sheet() override;
    void groups_view_close_sheet_detail_panel() override;
    void groups_view_show_hide_library(bool show) override;
    void groups_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) override;
    void groups_view_set_lock_password() override;
    void groups_view_unlock_groups(const QStringList &guids) override;
    void groups_view_show_external_folder_warn() override;
    void groups_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                   const QString &output_directory, const QString &export_format) override;
    void groups_view_export_groups_to_image(const wm_GroupList &groups) override;

    // ---- the sheets list ----
    void sheets_view_selected_sheets(const QStringList &guids) override;
    void sheets_view_item_clicked(const QString &guid) override;
    void sheets_view_unlock() override;
    void sheets_view_show_hide_library(bool show) override;
    void sheets_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) override;
    void sheets_view_export_image(const QStringList &guids) override;
    void sheets_view_export_sheets(const QStringList &guids, const QString &format) override;
    void sheets_view_share_sheets(const QStringList &guids) override;
    void sheets_view_statistics_sheets(const QStringList &guids) override;
    void sheets_view_history_sheet(const QString &guid) override;
    void sheets_view_format_sheet(const QString &guid) override;
    void sheets_view_open_sheets(const QStringList &guids) override;
    void sheets_view_should_focus_editor() override;
    void sheets_view_heading_clicked(qint64 location) override;
    QVariant sheets_view_get_headings(const QString &guid) override;

    wm_LibraryViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_LibraryViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set_alpha(double alpha);
    void whiten();

    wm_GroupsView *m_groups_view;
    wm_SheetsView *m_sheets_view;
    bool m_disable_animation = false;
    bool m_app_active = true;
    double m_alpha = 1.0;
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation *m_dim_animation = nullptr;
    wm_DelayedPerform *m_lost_focus;
    bool m_watching_moves = false;
    wm_WeakDelegate<wm_LibraryViewDelegate> m_delegate;
};
