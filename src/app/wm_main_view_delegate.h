#pragma once

#include "library/wm_group.h"
#include "platform/wm_range.h"

#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>

class wm_TextStorage;

// What the main view asks of its owner, the main content controller: open a
// window or dialog, or keep the open mind maps in step with the editor. The
// main view passes its panes' requests up through these calls (the owner is
// its action delegate); every call does nothing by default.
class wm_MainViewDelegate
{
public:
    virtual ~wm_MainViewDelegate() = default;

    // The editor asks for the mind map of the section at para_id.
    virtual void mainview_open_mindmap(wm_TextStorage *text_storage, const QString &para_id, quint64 para_location,
                                       const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                       const QString &edit_para, bool ai_limited)
    {
    }
    // The table editor for a table paragraph (table id "new_table", empty
    // text, wm_Range::none() and −1, −1 for a new table).
    virtual void mainview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                                     qint64 def_row, qint64 def_col)
    {
    }
    // The editor's folded paragraphs and list items changed.
    virtual void mainview_update_folded_paras(wm_TextStorage *text_storage, const QSet<QString> &folded_paras,
                                              const QSet<QString> &folded_bullets)
    {
    }
    // The editor inserted a list item for a mind map.
    virtual void mainview_inserted_topic(wm_TextStorage *text_storage, const QString &para_id) {}

    // Windows and dialogs over sheets and folders.
    virtual void mainview_export_image(const QStringList &sheet_guids) {}
    virtual void mainview_share_sheets(const QStringList &sheet_guids) {}
    virtual void mainview_export_groups_to_image(const wm_GroupList &groups) {}
    virtual void mainview_statistics_sheets(const QStringList &sheet_guids) {}
    virtual void mainview_history_sheet(const QString &sheet_guid) {}
    virtual void mainview_format_sheet(const QString &sheet_guid) {}
    virtual void mainview_open_sheets(const QStringList &sheet_guids) {}
    virtual void mainview_set_lock_password() {}
    virtual void mainview_unlock_groups(const QStringList &group_guids) {}
    virtual void mainview_show_external_folder_warn() {}
    virtual void mainview_insert_footnote() {}

    // Popups at the caret (point in screen coordinates).
    virtual void mainview_should_insight(QPointF point, bool at_empty, bool full_empty, bool enough) {}
    virtual void mainview_ai_continue(QPointF point, double editor_width, const QString &ai_key) {}
    // YES: the AI command may run at once; NO: a dialog asks first.
    virtual bool mainview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task) { return false; }
};
