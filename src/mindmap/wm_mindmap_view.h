#pragma once

#include "mindmap/wm_edit_node_input_view.h"
#include "mindmap/wm_mindmap.h"
#include "mindmap/wm_mindmap_node.h"
#include "mindmap/wm_mindmap_view_delegate.h"
#include "platform/wm_standard_editing.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_popover.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QScrollArea;
class wm_UndoStack;

// The keep (type 2) or discard (type 1) button in the corner of an AI
// answer on the map.
class wm_MindMapAIConfirmButton : public wm_Button
{
    Q_OBJECT
  public:
    wm_MindMapAIConfirmButton(const QRect &frame, int type, QWidget *parent);
    QString key;
    int type() const { return m_type; }

  private:
    int m_type;
};

// The map itself: one model laid out in one of the five styles, painted
// 60 points in from its top left corner, and the user's gestures on it
// turned into requests to its window (wm_MindMapViewDelegate). The view
// never edits the sheet: every change comes back as update_para_range(),
// and every redraw is a full rebuild that lays the tree out again and
// carries the selection over by paragraph id.
//
// The image form (for_saving_image) is the same tree painted on white in
// the light theme, without a delegate, AI buttons or pointer handling.
class wm_MindMapView : public QWidget,
                       public wm_ButtonDelegate,
                       public wm_PopoverDelegate,
                       public wm_EditNodeInputViewDelegate,
                       public wm_StandardEditing
{
    Q_OBJECT
  public:
    static constexpr double kMargin = 60;
    // How far an answer's buttons are kept from the right edge of what is
    // shown (the window's zoom buttons stand in its rightmost 53 points)
    // and from its top (in a window the viewport already starts below the
    // toolbar; this keeps them clear of a scroll view's edge as well).
    static constexpr int kClearOfControlsX = 60;
    static constexpr int kClearOfControlsY = 45;

    // The window form; takes ownership of the model and lays it out once,
    // in the given style.
    wm_MindMapView(std::unique_ptr<wm_MindMap> mindmap, wm_MindMapViewDelegate *delegate,
                   QWidget *parent = nullptr, int style = 0);
    // The image form: laid out at once at the given scale and style.
    static std::unique_ptr<wm_MindMapView> for_saving_image(std::unique_ptr<wm_MindMap> mindmap, double scale,
                                                            int style);
    ~wm_MindMapView() override;

    wm_MindMap *mindmap() const { return m_mindmap.get(); }
    QPointF root_pos() const { return m_root_pos; }
    QSizeF map_size() const { return m_size; }
    // The view's size in a viewport: the map's, at least the viewport's,
    // and while answers wait, room past the map's right edge to scroll
    // their buttons clear of the window's zoom buttons.
    QSize size_in(QSize viewport) const;
    const QString &title() const { return m_title; }
    wm_MindMapViewDelegate *action_delegate() const { return m_delegate.get(); }
    // The window's undo history of map edits: one step per request that
    // changed the sheet.
    wm_UndoStack *undo_manager() const { return m_undo; }

    void reload(bool change_size, bool find_prefer_scale, bool keep_sel);
    // The colours of the theme and a new layout in them.
    void theme_changed();
    // The colours alone, for the view and the scroll area it was put in.
    void apply_theme_colors();
    void set_scale(double scale, QPointF base_point);
    void set_scale_delta(double factor, QPointF base_point);
    void reset_scale();
    void set_style(int style);
    int get_style() const { return m_style; }
    double get_scale() const { return m_scale; }

    // Selection.
    void make_select_node(wm_MindMapNode *node, bool make_visible);
    void select_node(const QString &para_id);
    bool selected_node() const { return m_sel_node != nullptr; }
    wm_MindMapNode *sel_node() const { return m_sel_node; }
    const std::vector<wm_MindMapNode *> &nodes() const { return m_nodes; }
    wm_MindMapNode *node_for_para_id(const QString &para_id) const;
    wm_MindMapNode *root() const { return m_root.get(); }
    void update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets);
    void update_para_range(wm_Range replace_range, qint64 delta_length);

    // Editing (each request that changed the sheet is one undo step).
    // Opens the node's editor over the node, as large as the node and
    // growing with the text as the node would.
    void edit_node(const wm_MindMapNode *node);
    void apply_text(const QString &text, const QString &para_id, wm_Range para_range);
    void insert_topic();
    void insert_subtopic();
    void delete_node();
    void fold_subtopic();
    bool can_fold_subtopic(bool *folded) const;
    void undo();
    void redo();
    wm_EditNodeInputView *node_editor() const;
    void close_node_editor();

    // Hit testing and keyboard navigation (points in map coordinates).
    wm_MindMapNode *get_node_by_point(QPointF p) const;
    wm_MindMapNode *get_target_node_by_point(QPointF p, int *sel_type) const;
    // 1 up, 2 right, 3 down, 4 left.
    wm_MindMapNode *find_next_node(int direction, const wm_MindMapNode *cur) const;

    // The map painted into an image at the view's size (the image form
    // paints on white, in the light theme).
    void paint_map(QPainter &p, const QRectF &exposed);
    // The AI answer regions of the last pass (map coordinates).
    const QMap<QString, QRectF> &ai_confirms() const { return m_ai_confirms; }
    const std::vector<wm_MindMapNode *> &thinking_nodes() const { return m_thinking_nodes; }
    int thinking_frame() const { return m_thinking_frame; } // 0: the empty first frame
    const QList<wm_MindMapAIConfirmButton *> &ai_confirm_buttons() const { return m_ai_confirm_buttons; }

    // The Edit menu on the map: Undo and Redo step through the map's own
    // history; the rest has nothing to act on.
    void edit_undo() override;
    void edit_redo() override;
    bool edit_can_undo() const override;
    bool edit_can_redo() const override;
    bool edit_can_cut() const override { return false; }
    bool edit_can_copy() const override { return false; }
    bool edit_can_paste() const override { return false; }
    // The root topic is the sheet itself and stays.
    bool edit_can_delete() const override;
    void edit_cut() override {}
    void edit_copy() override {}
    void edit_paste() override {}
    void edit_delete() override { delete_node(); }
    void edit_select_all() override {}

    void btn_click(wm_Button *btn) override;
    bool popover_should_close(wm_Popover *popover) override;
    void edit_node_input_view_close_with_text(wm_EditNodeInputView *view, const QString &text,
                                              const QString &para_id, wm_Range para_range) override;

    QSize sizeHint() const override;

    // One step of the window's undo history for a request that changed the
    // sheet (undoing it undoes one step of the editor's).
    void register_undo_step(bool undoing);

  protected:
    bool event(QEvent *e) override;
    // The keys keyPressEvent acts on, which no menu shortcut takes from it.
    static bool handles_key(const QKeyEvent *k);
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    wm_MindMapView(std::unique_ptr<wm_MindMap> mindmap, bool saving_image);
    friend void draw_node(wm_MindMapNode *node);
    void add_ai_confirm_node(wm_MindMapNode *node);
    void draw_ai_confirms();
    void reveal_new_ai_confirms();
    void paint_node(QPainter &p, wm_MindMapNode *node, double opacity) const;
    void paint_thinking_node(QPainter &p, const wm_MindMapNode *node) const;
    void paint_fold_button(QPainter &p, wm_MindMapNode *node, const QColor &fill) const;
    QColor line_color() const;
    QString theme_key() const;
    QScrollArea *scroll_area() const;
    void scroll_map_rect_visible(const QRectF &view_rect);
    void report_selection_async();
    void press_at(QPointF p, bool double_click);
    void process_arrow_key(int direction);
    QPointF map_point(QPointF widget_point) const { return widget_point - QPointF(kMargin, kMargin); }

    std::unique_ptr<wm_MindMap> m_mindmap;
    std::unique_ptr<wm_MindMapNode> m_root;
    std::vector<wm_MindMapNode *> m_nodes;          // drawn, in pre-order
    std::vector<wm_MindMapNode *> m_thinking_nodes; // drawn, never hit
    QMap<QString, QRectF> m_ai_confirms;
    // The answers whose buttons were already brought into sight.
    QSet<QString> m_revealed_ai_confirms;
    QList<wm_MindMapAIConfirmButton *> m_ai_confirm_buttons;
    QStringList m_ai_confirm_paras;
    std::optional<QPointF> m_last_mousedown_point;
    double m_scale = 1.0;
    bool m_saving_image = false;
    int m_style = 0;
    wm_MindMapNode *m_hover_node = nullptr;
    bool m_hover_on_fold_button = false;
    std::optional<QPointF> m_dragging_selected_node_offset;
    wm_MindMapNode *m_sel_node = nullptr;
    bool m_dragged = false;
    wm_MindMapNode *m_target_node = nullptr;
    int m_target_type = 0;
    QSizeF m_size;
    QPointer<wm_Popover> m_edit_node_popover;
    // How the open node editor sizes to its text, as its node would: at
    // least the node's size, the text's padding, its wrapping width, the
    // height of one of its lines and the most the window has room for.
    struct EditorFit
    {
        QSizeF least, padding, most;
        double wrap = 0, line = 0, font_size = 0;
        QString para_id;
    } m_editor_fit;
    QSize node_editor_size(const QString &markdown) const;
    void fit_node_editor();
    QString m_title;
    int m_thinking_frame = 0;
    QTimer *m_thinking_timer = nullptr;
    QPointF m_root_pos;
    QPointF m_pointer; // the last pointer position, map coordinates
    wm_UndoStack *m_undo = nullptr;
    wm_WeakDelegate<wm_MindMapViewDelegate> m_delegate;
};
