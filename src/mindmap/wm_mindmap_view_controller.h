#pragma once

#include "mindmap/wm_mindmap_base_view.h"
#include "services/wm_mindmap_commands.h"
#include "mindmap/wm_mindmap_scroll_view.h"
#include "mindmap/wm_mindmap_view.h"
#include "mindmap/wm_mindmap_view_controller_delegate.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class wm_TextStorage;

// One mind-map window: the map of one section of a sheet open in the main
// editor. It keeps the map in step with the sheet's edits, sizes itself
// from the map, serves the menu's map commands, and passes every edit the
// user makes on the map to the main window's controller, which has the
// editor apply it.
class wm_MindMapViewController : public QWidget,
                                 public wm_MindMapCommands,
                                 public wm_MindMapViewDelegate,
                                 public wm_MindMapBaseViewDelegate,
                                 public wm_MindMapScrollViewDelegate
{
    Q_OBJECT
public:
    wm_MindMapViewController(wm_TextStorage *text_storage, const QString &para_id, quint64 para_location,
                             const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                             const QString &edit_para, wm_MindMapViewControllerDelegate *delegate);
    ~wm_MindMapViewController() override;

    const QString &para_id() const { return m_para_id; }
    quint64 para_location() const { return m_para_location; }
    wm_MindMapView *map_view() const { return m_view; }
    wm_MindMapBaseView *base_view() const { return m_base_view; }
    wm_MindMapScrollView *scroll_view() const { return m_scrollview; }
    // Shows the window at the map's size, centred on the screen of over (or
    // its own), and brings it to the front.
    void show_window(QWidget *over);
    // Told when the window closes (the shell unregisters it).
    std::function<void(wm_MindMapViewController *)> on_close;
    // Told when the window becomes or stops being the active one, and when
    // its style changes (the shell updates its menus).
    std::function<void(wm_MindMapViewController *)> on_activation_change;
    // Where a saved picture goes: asks the user (a save dialog) unless a
    // test puts its own answer in; an empty answer cancels.
    static void set_save_path_chooser(std::function<QString(QWidget *, const QString &proposed)> chooser);

    // wm_MindMapCommands
    wm_TextStorage *text_storage() const override { return m_text_storage; }
    void update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets) override;
    void select_node(const QString &para_id) override;
    void insert_topic() override;
    void insert_subtopic() override;
    void zoom_def() override;
    void zoom_inc() override;
    void zoom_dec() override;
    void fold_subtopic() override;
    void select_style(int style) override;
    void save_image() override { mindmap_save(); }
    void ext_node() override;
    void gen_article() override;
    bool selected_node() const override;
    bool can_fold_subtopic(bool *folded) const override;
    int get_style() const override;

    // wm_MindMapViewDelegate
    void mindmap_view_prefer_size_changed(QSizeF size, bool change_size) override;
    void mindmap_view_foldbtn_clicked(const QString &para_id, wm_Range para_range) override;
    void mindmap_view_select_para_id(const QString &para_id, wm_Range para_range) override;
    bool mindmap_view_delete_para_id(const QString &para_id, wm_Range para_range) override;
    void mindmap_view_scale_changed(double scale) override;
    bool mindmap_view_apply_node_text(const QString &text, const QString &para_id, wm_Range para_range) override;
    QString mindmap_view_get_node_text_for_para_id(const QString &para_id, wm_Range para_range) override;
    bool mindmap_view_insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range,
                                   bool at_last) override;
    bool mindmap_view_insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range) override;
    void mindmap_view_make_selected_node_visible(wm_MindMapNode *node) override;
    bool mindmap_view_move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                                          wm_Range parent_para_range) override;
    bool mindmap_view_move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                      wm_Range above_para_range) override;
    bool mindmap_view_move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                      wm_Range below_para_range) override;
    void mindmap_view_undo() override;
    void mindmap_view_redo() override;
    bool mindmap_view_ai_confirm(const QString &ai_key) override;
    bool mindmap_view_ai_discard(const QString &ai_key) override;

    // wm_MindMapBaseViewDelegate
    void mindmap_style_selected(qint64 style) override;
    qint64 mindmap_selected_style() override { return m_view->get_style(); }
    double mindmap_get_scale() override { return m_view->get_scale(); }
    void mindmap_set_scale(double scale) override { m_view->set_scale(scale, QPointF(0, 0)); }
    void mindmap_save() override;
    bool mindmap_gen_article() override;
    bool mindmap_ext_node(const QString &para_id, wm_Range para_range) override;
    bool mindmap_check_ai_privacy(const QString &ai_type) override;

    // wm_MindMapScrollViewDelegate
    void mindmap_scrollview_zooming(double factor) override;

    // Brings the map into sight after a new layout: the whole map where it
    // fits, else the root and the selected topic, else the root, each
    // centred in the part of the window below the toolbar.
    void reset();
    // The scroll value along one axis that centres the first of the spans
    // (start, end), in view coordinates, that fits the viewport with a
    // margin; the start of the last is shown when none does.
    static int scroll_to_show(const QList<std::pair<double, double>> &spans, int viewport);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void place_controls();
    void got_prefer_size(QSizeF size, bool async_reset);
    void alert(const QString &text, bool critical);

    // Runs a request the editor answers without saying whether the sheet
    // changed, and tells by the text's revision.
    bool sheet_changes(const std::function<void()> &request);
    QPointer<wm_TextStorage> m_text_storage;
    QString m_para_id;
    quint64 m_para_location;
    QString m_edit_para;
    QPointer<QWidget> m_over;
    QSize m_opened_size; // the size Lumra gave the window; another is the user's
    wm_WeakDelegate<wm_MindMapViewControllerDelegate> m_delegate;
    wm_MindMapBaseView *m_base_view = nullptr;
    wm_MindMapScrollView *m_scrollview = nullptr;
    wm_MindMapView *m_view = nullptr;
    bool m_closed = false;
};
