#pragma once

#include "editor/wm_editor_view_delegate.h"

#include <QObject>
#include <QPointer>

class wm_MainView;

// The main view as the owner of the main window's editor view: each request
// of the editor view goes to the main view's editorview_… relay of the same
// name. It lives as a child of the editor view and answers nothing once the
// main view is gone.
class wm_MainEditorRelay : public QObject, public wm_EditorViewDelegate
{
    Q_OBJECT
public:
    wm_MainEditorRelay(wm_MainView *view, QObject *parent);

    void editorview_set_sheet(const QString &sheet_id, const QString &hint, bool locked) override;
    void editorview_color_changed(const QColor &color) override;
    void editorview_got_focus() override;
    bool editorview_current_empty_list() override;
    void editorview_new_sheet() override;
    bool editorview_libery_visible() override;
    void editorview_open_mindmap(wm_TextStorage *storage, const QString &para_id, quint64 para_location,
                                 const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                 const QString &edit_para, bool ai_limited) override;
    void editorview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                               qint64 def_row, qint64 def_col) override;
    void editorview_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                        const QSet<QString> &folded_bullets) override;
    void editorview_inserted_topic(wm_TextStorage *storage, const QString &para_id) override;
    void editorview_show_hide_library() override;
    void editorview_show_hide_library(bool show) override;
    void editorview_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty,
                                   bool enough) override;
    void editorview_freeze(bool freeze) override;
    void editorview_insert_image() override;
    void editorview_insert_footnote() override;
    void editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key) override;
    bool editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task) override;
    void editorview_ai_do(const QString &key) override;

private:
    QPointer<wm_MainView> m_view;
};
