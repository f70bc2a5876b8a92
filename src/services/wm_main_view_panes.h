#pragma once

#include "library/wm_group.h"
#include "platform/wm_range.h"
#include "services/wm_editor_ai_answers.h"
#include "services/wm_editor_host_commands.h"
#include "store/wm_sheet_history.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class QAction;
class QWidget;
class wm_TextStorage;

// The three panes of the main view as the main view uses them: the library
// pane, the editor view and the AI chat pane. Each pane class answers these
// calls (directly or through a small adapter), so the main view neither
// includes the panes' own headers nor cares whether a pane is the full one or
// a stand-in, and tests put recording fakes in their place. Every call has a
// default that does nothing or answers empty.

class wm_MainViewPane
{
public:
    virtual ~wm_MainViewPane() = default;
    // The pane's widget; the main view puts it into its split view.
    virtual QWidget *widget() = 0;
    virtual void place_controls() {}
    virtual void theme_changed() {}
    // Around a show or hide of a side pane.
    virtual void begin_slide() {}
    virtual void end_slide() {}
};

class wm_LibraryPane : public wm_MainViewPane
{
public:
    // The pane slid in (shown) or out.
    virtual void end_slide_shown(bool shown) { end_slide(); }
    // Whether the pane is undimmed (the pointer or the focus is in it).
    virtual bool focusing() const { return false; }
    // Dims the pane (a second after the editor took the focus).
    virtual void lost_focus() {}
    virtual void app_got_focus() {}
    virtual void app_lost_focus() {}
    virtual void window_active() {}
    virtual void close_popovers() {}
    // Closes the sheets list's slide-in detail panel.
    virtual void close_detail_panel() {}
    virtual bool sheet_list_is_empty() const { return false; }
    virtual void freeze(bool freeze) {}

    // Commands of the menus, on the selected groups or sheets.
    virtual void new_sheet() {}
    virtual void new_group() {}
    virtual void new_external_folder() {}
    virtual void do_new_external_folder() {}
    virtual void show_search() {}
    virtual void prev_sheet() {}
    virtual void next_sheet() {}
    virtual void del_sheet() {}
    virtual void export_to_image() {}
    virtual void export_to_pdf() {}
    virtual void export_to_docx() {}
    virtual void export_to_md() {}
    virtual void export_to_txt() {}
    virtual void export_to_lumra() {}
    virtual void share() {}
    virtual void statistics() {}
    virtual void history() {}
    virtual void format() {}
    virtual void open_sheet_in_window() {}
    virtual void duplicate_sheet() {}
    virtual void lock_group() {}
    virtual void fav_sheet() {}
    virtual void unfav_sheet() {}
    virtual void merge_sheets() {}
    virtual void sheet_info() {}
    virtual void pin_sheet() {}
    virtual void unpin_sheet() {}
    virtual void group_overview() {}
    // format: "jpeg", "pdf", "docx", "md", "txt" or "lumra".
    virtual void export_groups_to_format(const QString &format) {}
};

class wm_EditorPane : public wm_MainViewPane, public wm_EditorHostCommands, public wm_EditorAIAnswers
{
public:
    // Saves the sheet on show (the editor's save, while it is shown).
    virtual void save() {}
    virtual void focus_editor() {}
    virtual void refresh_for_options_changed() {}
    virtual void app_lost_focus() {}
    virtual void window_active() {}
    virtual void window_inactive() {}
    virtual double get_editor_width() const { return 0; }
    // The storage of the sheet the editor shows (null for none): what a mind
    // map opened from it must edit.
    virtual wm_TextStorage *text_storage() const { return nullptr; }
    // The narrowest the editor column likes to be; narrower, a side pane
    // gives way.
    virtual double prefer_min_width() const { return 0; }
    virtual void insert_images(const QList<QUrl> &files) {}
    virtual void show_muse_view(bool show) {}
    virtual void heading_navigation(qint64 index) {}
    // One item per heading of the sheet (the caller owns them).
    virtual QList<QAction *> heading_items(const QString &sheet_guid) { return {}; }

    // AI answers and requests.
    virtual QVariantMap ai_commit_chat(const QString &text, const QString &from, const QVariantList &contexts)
    {
        return {};
    }
    virtual QVariantMap ai_commit_brainstorm(const QString &text, const QString &from) { return {}; }
    virtual QVariantMap ai_commit_ai(const QString &text, const QString &from) { return {}; }
    virtual void ai_insert_text(const QString &text) {}
    virtual void ai_insert_html_text(const QString &html) {}

    virtual void open_mindmap() {}
    virtual void new_mindmap() {}
};

class wm_ChatPane : public wm_MainViewPane
{
public:
    virtual void app_got_focus() {}
    virtual void app_lost_focus() {}
    virtual void set_sheet(const QString &sheet_guid, const QString &hint, bool locked) {}
    virtual void ai_exec(const QString &feature_id) {}
    virtual void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages) {}
    virtual void ai_not_exists(const QString &key) {}
    virtual void ai_pending(const QString &key) {}
    virtual void ai_ratelimited(const QString &key) {}
    virtual void ai_err(const QString &key) {}
};
