#pragma once

#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_edit_link_view.h"
#include "editor/wm_editor_delegate.h"
#include "editor/wm_editor_line_heights.h"
#include "editor/wm_line_number_view.h"
#include "editor/wm_overlay_buttons.h"
#include "editor/wm_overlay_pool.h"
#include "editor/wm_overlay_records.h"
#include "editor/wm_separator_view.h"
#include "format/wm_attachment_host.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_view.h"
#include "format/wm_undo_manager.h"
#include "library/wm_sheet.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_standard_editing.h"
#include "ui/controls/wm_spinner.h"
#include "ui/controls/wm_swipe_tracker.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTextBlock>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class wm_PackedText;
class QLabel;
class QMenu;
struct wm_HtmlImage;
class wm_DelayedPerform;
class wm_ExternalSheet;
class wm_TextStorage;
class wm_Table;
class wm_SpellingPanel;

// One AI flag in the editor's text, with what the AI pass last read around
// it (remembered until an edit reaches that text): profiled, reading 50
// regions back through a 10 MB document's fragment tree on every keystroke
// cost a third of it, in cache misses an instruction count does not show.
struct wm_AIObjectAt
{
    qsizetype pos = 0;
    wm_TextAttachmentPtr owner;
    wm_TextAttachmentAI *ai = nullptr;
    QString checked_answer; // the answer last found intact before the flag
    qsizetype checked_gap = -1; // its line ends before the flag; -1: unchecked
    wm_Range paragraph = wm_Range::none(); // of the flag's first character, once asked
};

// The main Markdown editor: shows one sheet's rendered text storage at a time
// (it never owns the text; the sheet does while it is open), paints its own
// look around the text (block backgrounds, guide lines, table borders, the
// caret), places overlay buttons over it, folds list items, and decides by
// paragraph kind what Return, Backspace, Delete and Tab do.
//
// One edit funnel. Qt's text control never edits the document: the widget is
// read-only to it and keeps only caret movement and selection. Typed keys,
// input-method commits, paste, drops, cut and every rule of the editor
// become one call, a range and its replacement, that asks the change guard
// (should_change_text_in_range), registers the inverse with the editor's
// undo manager, edits through wm_TextStorage::replace_characters (which
// re-renders the edited paragraphs at once) and then runs the after-edit
// pipeline. Undo and redo replay through the same path, so the guard and the
// pipeline see them too. Consecutive typing coalesces into one undo step
// until a program step, break_undo_coalescing() or a pause of over 2 s.
//
// Geometry: the layout holds the text-container inset (80 across, 100 down,
// more in typewriter mode), so layout rectangles are the editor's content
// coordinates; overlay widgets are children of the viewport placed at
// content coordinates less the scroll offset, and move with it.
//
// The class is large; its method families live in their own files:
// wm_editor.cpp (setup, binding, theme, notifications), _funnel (the edit
// funnel, change guard, find-and-replace, input), _overlays (the overlay
// pass), _drawing (backgrounds, caret, margins, scrolling), _folding,
// _paras (paragraph queries and list levels), _return, _delete (Backspace,
// Delete, Tab), _keys (the key filter), _tables_ai (tables, AI regions and
// inline objects in the editor); and on the host side _selection, _caret,
// _pipeline, _autoclose, _commands and _undo_hooks.
class wm_Editor : public wm_TextView,
                  public wm_StandardEditing,
                  public wm_UndoManagerDelegate,
                  public wm_AttachmentHost,
                  public wm_ButtonDelegate,
                  public wm_BulletDelegate,
                  public wm_MindMapButtonDelegate,
                  public wm_TableButtonDelegate,
                  public wm_EditLinkViewDelegate,
                  public wm_EditFootnoteViewDelegate
{
    Q_OBJECT
public:
    explicit wm_Editor(QWidget *parent = nullptr);
    ~wm_Editor() override;

    // ================================================================ setup and binding

    wm_EditorDelegate *action_delegate() const { return m_action_delegate.get(); }
    void set_action_delegate(wm_EditorDelegate *d) { m_action_delegate.set(d); }

    const wm_SheetPtr &sheet() const { return m_sheet; }
    // The storage shown: the bound sheet's, or an empty one of the editor's own.
    wm_TextStorage *storage() const { return text_storage(); }
    wm_UndoManager *undo_manager() const { return m_undo_mgr; }

    // The one width the text column follows (set by the host view). The
    // widget may be wider (it spans to the host's right edge); the text
    // container is should_width - 160 whatever the widget's width.
    double should_width() const { return m_should_width; }
    void set_should_width(double width);
    bool no_show_mindmap_btn() const { return m_no_show_mindmap_btn; }
    void set_no_show_mindmap_btn(bool on) { m_no_show_mindmap_btn = on; }
    bool in_main_window() const { return m_in_main_window; }
    void set_in_main_window(bool on) { m_in_main_window = on; }

    void set_sheet(const wm_SheetPtr &sheet);
    void set_sheet_with_content_updated(const wm_SheetPtr &sheet);
    void theme_changed();
    void refresh_for_options_changed();
    void reset();
    double get_should_top_point() const;

    // The selection as a range (location = the smaller end).
    wm_Range selected_range() const override;
    void set_selected_range(wm_Range range);
    // The one programmatic caret placement: (pos, 0) through the selection
    // filter, then set. Clamped to [0, length].
    void place_caret(qsizetype pos);

    // The editable and selectable switches (Qt's own read-only flag
    // stays on: the control never edits).
    bool is_editable() const { return m_editable; }
    void set_editable(bool on);
    bool is_selectable() const { return m_selectable; }
    void set_selectable(bool on);

    // Attributes typed text is inserted with (the pipeline resets them).
    const wm_Attributes &typing_attributes() const { return m_typing_attributes; }
    void set_typing_attributes(const wm_Attributes &attrs) { m_typing_attributes = attrs; }

    void close_edit_attachment_popover();
    void apply_and_close_edit_attachment_popover();
    void install_edit_attachment_popover_event_monitor();
    void remove_edit_attachment_popover_event_monitor();

    void nc_singlesheet_refreshed(const QVariantMap &user_info);
    void nc_app_will_terminate();
    void nc_attachment_refresh();
    void nc_options_typewriter_mode_changed();

    // ================================================================ overlays

    void refresh_editor();
    // How many overlay passes have run (tests).
    qint64 overlay_passes() const { return m_overlay_passes; }
    // How many times the table cells in view were looked up (tests).
    qint64 table_cell_lookups() const { return m_table_cell_lookups; }
    // How many table cells had their fragments read to find what they
    // paint (backgrounds of their text, their cell's marks) since
    // construction (diagnostics: a cell of one run is known by the format
    // the layout read when it placed it).
    qint64 cell_fragment_reads() const { return m_cell_fragment_reads; }
    // How many table cells were collected to draw their borders and
    // backgrounds since construction (diagnostics: a pass collects the
    // cells it shows).
    qint64 drawn_table_cells_collected() const { return m_drawn_table_cells_collected; }
    // How many line fragments the rectangles of ranges (rect_for_range,
    // line_rects) were measured from since construction (diagnostics: a
    // whole paragraph's reads its first and last lines' alone).
    qint64 fragment_rects_read() const { return m_fragment_rects_read; }
    bool separator_should_hide(wm_Range range) const;
    // Content-coordinate rectangle of a range's text (inset included).
    QRectF rect_for_range(wm_Range range) const;
    // rect_for_range of the first whole rows of the table cells of range,
    // as many as reach enough height (all: the rect of the whole table).
    QRectF table_top_rect(wm_Range range, double enough) const;
    static QRectF union_rect(const QRectF &a, const QRectF &b);
    // Content coordinates to viewport coordinates and back.
    QPointF content_to_viewport(const QPointF &p) const;
    QPointF viewport_to_content(const QPointF &p) const;
    // The visible part of the content (the visible rectangle).
    QRectF visible_rect() const;

    // ================================================================ drawing, margins and scrolling

    QSizeF text_container_inset() const { return m_inset; }
    void reset_margins(bool reset, bool adjust_scroll);
    void update_margins() { reset_margins(true, false); }
    // A change of the visible height waits to update the margins.
    bool margins_pending() const;
    void place_controls();
    void scroll_range_to_visible(wm_Range range);
    void disable_scroll();
    void enable_scroll() { hold_scroll(false); }
    void begin_slide() { hold_scroll(true); }
    void end_slide();
    // The caret's rectangle for a line rectangle the text system gives
    // (content coordinates); empty when no caret is drawn.
    QRectF caret_rect_for(const QRectF &line_rect) const;
    // The text system's caret line rectangle at the selection (content coordinates).
    QRectF platform_caret_rect() const;
    // The same for any document laid out by a wm_LayoutManager, at pos.
    static QRectF platform_caret_rect(const QTextDocument *document, int pos);
    // The caret beside inline objects (the editor's and the footnote
    // editor's rule): in a line taller than T it takes the height of a
    // picture right before it (left of left_edge excepted) or of one right
    // after it that still fits before right_edge, else a line of height C
    // at the line's foot; in a line up to T, height C; in a normal line,
    // one point lower and three shorter. before and after: the neighbours'
    // object sizes (invalid when no inline object stands there).
    struct CaretNeighbours
    {
        bool object_before = false, object_after = false;
        QSizeF before, after;
    };
    static QRectF caret_beside_objects(const QRectF &line, const CaretNeighbours &n, double C, double S, double T,
                                       double left_edge, double right_edge);
    // The inline objects beside pos in document.
    static CaretNeighbours caret_neighbours(const wm_TextStorage *storage, const QTextDocument *document,
                                            qsizetype pos);
    QRectF cover_rect() const { return m_cover_rect; }

    // ================================================================ folding

    void fold_para(const QString &para_id, wm_Range para_range);
    void unfold_para(const QString &para_id, wm_Range para_range, bool async_call_delegate);
    void fold_bullet(wm_Bullet *bullet);
    void unfold_bullet(wm_Bullet *bullet);
    void switch_fold_para(const QString &para_id, wm_Range para_range);
    bool is_hidden_position(qsizetype pos, wm_Range *effective_range) const;
    const QSet<QString> &folded_paras() const { return m_folded_paras; }
    const QSet<QString> &folded_paras_br() const { return m_folded_paras_br; }
    const QSet<QString> &folded_bullets() const { return m_folded_bullets; }

    void btn_click(wm_Button *button) override;
    void bullet_hover(wm_Bullet *bullet) override;
    void bullet_leave(wm_Bullet *bullet) override;
    void mindmap_button_hover(wm_MindMapButton *button) override;
    void mindmap_button_leave(wm_MindMapButton *button) override;
    void table_button_hover(wm_TableButton *button) override;
    void table_button_leave(wm_TableButton *button) override;
    void ai_share_btn_click();

    // ================================================================ paragraph queries and list levels

    QString get_current_para_id(qsizetype pos) const;
    QString get_current_para_type(qsizetype pos) const;
    QString get_current_para_text(qsizetype pos, wm_Range *para_range) const;
    // The range get_current_para_text() reads (its newline included), without
    // copying its text.
    wm_Range current_para_range(qsizetype pos) const;
    qint64 get_current_para_level(qsizetype pos) const;
    qint64 get_current_para_number(qsizetype pos) const;
    bool is_folded_position(qsizetype pos) const;
    bool range_in_single_para(wm_Range range) const;
    bool selection_in_single_para() const { return range_in_single_para(selected_range()); }
    bool selection_in_single_ulist() const;
    void inc_unorder_list_level();
    void dec_unorder_list_level(bool force, bool keep_sub_levels);
    qsizetype dec_unorder_list_level_from(qsizetype start, qint64 base_level, const QString &base_para_id,
                                          bool keep_levels);

    // ================================================================ Return

    void insert_newline();
    bool pre_process_for_enter();
    bool pre_process_for_enter_at_unorderlist_end(wm_Range para_range, const QString &para_id,
                                                  const QString &para_text);
    bool pre_process_for_enter_at_unorderlist_center(wm_Range para_range, const QString &para_id);
    bool pre_process_for_enter_at_folded_unorderlist_end(wm_Range para_range);
    bool pre_process_for_enter_at_folded_unorderlist_center(wm_Range para_range, const QString &para_id);
    bool pre_process_for_enter_at_orderedlist_end(wm_Range para_range, const QString &para_id,
                                                  const QString &para_text);
    bool pre_process_for_enter_at_orderedlist_center(wm_Range para_range, const QString &para_id);
    // Quote, code-block and comment-block lines share one rule per position,
    // told apart by the line prefix.
    bool pre_process_for_enter_at_block_end(wm_Range para_range, const QString &para_text, const QString &prefix);
    bool pre_process_for_enter_at_block_center(wm_Range para_range, const QString &prefix);
    bool is_after_table_ignoring_newlines(qsizetype pos) const;
    bool insert_empty_para_before_para(wm_Range para_range);

    // ================================================================ Backspace, Delete, Tab, typing

    void delete_backward();
    bool pre_process_for_backspace();
    void delete_forward();
    bool pre_process_for_delete();
    void insert_tab();
    void insert_backtab();
    // Typing and the editor's own insertions; a not-found replacement range
    // means the selection.
    void insert_text(const QString &text, wm_Range replacement_range = wm_Range::none());

    // ================================================================ key filter

    // The opening bracket or quote the last key produced, for automatic closing.
    QString last_enter_spec_char() const { return m_last_enter_spec_char; }
    qint64 press_arrow() const { return m_press_arrow; }
    qint64 press_arrow_with_shift() const { return m_press_arrow_with_shift; }

    // ================================================================ change guard, find-and-replace, funnel

    // The change guard; nullopt for an attribute-only change.
    bool should_change_text_in_range(wm_Range range, const std::optional<QString> &replacement);
    bool should_replace_characters_in_ranges(const QList<wm_Range> &ranges, const QStringList &strings);
    // No character of range is hidden syntax or folded away: the find bar
    // finds and replaces only what the user sees.
    bool is_range_shown(wm_Range range) const;
    void replace_characters_in_range(wm_Range range, const QString &text);
    // Replace All's matches (ascending, the guard asked): those of one
    // paragraph outside tables written as one edit, one step to undo.
    void replace_characters_in_ranges(const QList<wm_Range> &ranges, const QString &text);
    bool empties_table_cell(wm_Range range, const QString &text) const;
    // The storage edit under the funnel: registers the inverse with the undo
    // manager and replaces (re-rendering the edited paragraphs). No guard:
    // callers asked it. The plain-text form takes the attributes at range.
    void replace_in_storage(wm_Range range, const wm_AttributedString &text);
    void replace_in_storage(wm_Range range, const QString &text);
    // Registers the undo of an edit: inverse_text written in place of
    // inverse_range (through the guard and the pipeline), with keep_ids as a
    // text written rendered, its paragraphs keeping their ids; split_id, when
    // given, is the id of the paragraph that inverse_text's one line break
    // begins (see wm_StorageEdit::joined_id).
    void register_inverse_edit(wm_Range inverse_range, const wm_PackedText &inverse_text, bool keep_ids,
                               const QString &split_id = QString());
    // What the undo closure register_inverse_edit makes does: inverse_text
    // written in place of inverse_range through the guard and the pipeline.
    void replay_inverse_edit(wm_Range inverse_range, const wm_PackedText &inverse_text, bool find_replacement,
                             bool keep_ids, const QString &split_id);
    // A long text an undo step kept packed, written back in place of range
    // a part at a time (see give_back_in_parts in the undo hooks): the
    // first part at once, the rest from the event loop, the editor waiting
    // meanwhile as for a long paste (false then: the caret is placed and
    // the change told once the last part is in).
    bool give_back_in_parts(wm_Range range, const wm_PackedText &text);
    // Guard, then replace_in_storage; whether the edit was made.
    bool change_text(wm_Range range, const wm_AttributedString &text);
    bool change_text(wm_Range range, const QString &text);
    // A user's edit (typing, input-method commit, paste, drop, cut): guard,
    // replace, name it as typing (coalescing) unless a name is given, caret
    // after the replacement, then the pipeline.
    bool user_edit(wm_Range range, const QString &text, const QString &undo_name = QString());
    // Names the current undo step only when this turn registered a change
    // (a refused change leaves the step before it alone).
    void set_undo_action_name(const QString &name);
    void break_undo_coalescing();
    // The typing step name (not an "UNDO_" name: coalesces).
    static QString typing_action_name() { return QStringLiteral("Typing"); }
    // The search string every find bar shares (wm_FindPasteboard).
    static QString find_pasteboard_string();
    static void set_find_pasteboard_string(const QString &text);
    wm_Range undo_check_table_range() const { return m_undo_check_table_range; }
    qint64 find_replacing() const { return m_find_replacing; }
    void set_find_replacing(qint64 n) { m_find_replacing = n; }

    // ================================================================ tables, AI regions, inline objects

    bool is_in_table(qsizetype pos) const;
    bool is_after_table(qsizetype pos) const;
    bool is_before_table(qsizetype pos) const;
    wm_Range get_table_full_range(qsizetype pos) const;
    bool get_table_by_char_pos(qsizetype pos, wm_TextTablePtr *table, qint64 *row, qint64 *col) const;
    int get_table_by_pos(const QPointF &content_point, wm_TextTablePtr *table, qint64 *row, qint64 *col,
                         wm_Range *para_range) const;
    bool check_can_change_for_table(wm_Range range) const;
    void delete_table(qsizetype pos);
    // Whether range lies in one table cell (the caret: the cell it is in),
    // with that cell's row and column; whether it spans cells of one table.
    bool is_in_table_cell(wm_Range range, qint64 *row, qint64 *col) const;
    bool is_selected_cells_in_table(wm_Range range) const;
    // The characters of the cell at pos (its paragraphs); none outside a table.
    wm_Range get_table_cell_full_range(qsizetype pos) const;
    // The range runs from the first cell of a table into its last one.
    bool is_selected_full_table(wm_Range range) const;
    // Some paragraph the range touches is a table cell.
    bool contains_table(wm_Range range) const;
    // The table commands of the context menu, on the table at the selection
    // (the cell one on the cell the menu was opened on).
    void edit_table();
    void copy_cell();
    // The stored Markdown of a cell of the table at pos; none when no table
    // is there or it has no such cell.
    std::optional<QString> stored_table_cell(qsizetype pos, qint64 row, qint64 col) const;
    // The range lies in one table cell that shows nothing: an empty cell's
    // invisible character, or a cell's line break. Copy and Delete would act
    // on nothing the user sees there.
    bool is_blank_cell_selection(wm_Range range) const;
    void copy_table();
    void cut_table();
    void delete_table_at_selection();
    void insert_before_table();
    // The right-click menu for the selection as it stands; null when it has
    // none (an AI placeholder). The caller owns it.
    QMenu *context_menu_for_selection();
    // The one-entry menu of a right click on a pending answer (at: viewport
    // coordinates); null when the click is on no such answer.
    QMenu *ai_answer_menu(QPoint at);
    // What the link entry of the menu shows of an address: scheme and host
    // of a web address, the mail address of a mail link or a bare one, else
    // nothing (and no entry).
    static QString link_display_text(const QString &url);
    // The table editor's answer: a new table ("new_table") at the caret, or
    // the table of table_id found again and replaced.
    void update_table(const QString &table_id, wm_Range para_range, const QString &table_text);
    // A new table's flag at the selection, on a line of its own.
    void insert_new_table(const QString &flag);
    // Writes the table at pos back from its cells as they stand.
    void update_table_text(qsizetype pos);
    // Gives table the text of model, unless model's cells are what its
    // text holds already.
    static void write_table_model(const wm_TextTablePtr &table, const wm_Table &model);

    void refresh_editor_ai();
    bool check_folded_got_result_ai();
    bool is_full_or_part_in_ai_confirm(wm_Range range) const;
    bool is_full_or_part_in_ai_confirm() const; // the selection
    // The answer text of the pending AI answer holding range; {not_found, 0} when none.
    wm_Range msg_range_in_ai_confirm(wm_Range range) const;
    // The key of the pending answer whose text holds range; "" when none.
    QString key_in_ai_confirm(wm_Range range) const;
    bool is_full_in_ai_confirm() const;
    bool has_ai_confirm_in_child_para(qsizetype pos, qint64 cur_level, QString *key) const;
    bool is_in_ai(qsizetype pos) const;
    void ai_keep(const QString &key) { ai_confirm(key, true); }
    // Keeps every pending AI answer, as one undo step.
    void ai_keep_all();
    wm_Range ai_confirm(const QString &key, bool update) { return keep_ai_answer(key, update, true); }
    wm_Range ai_delete(const QString &key, bool update);
    void continue_ai(const QString &key, const QRectF &ai_confirm_rect);
    const std::map<QString, std::shared_ptr<wm_AIConfirmRec>> &ai_confirms() const { return m_ai_confirms; }
    const std::map<QString, std::shared_ptr<wm_AIRec>> &ai_thinkings() const { return m_ai_thinkings; }
    // The bar buttons placed by the last pass, and the waiting animation's tick.
    const QList<wm_AIConfirmButton *> &ai_buttons() const { return m_ai_buttons; }
    void on_timer();
    // The waiting animation's frame: 1 to 3, 0 between rounds.
    qint64 ai_thinking_steps() const { return m_ai_thinking_steps; }

    // An inline object counts as selected only when the range is exactly its
    // one character.
    wm_TextAttachmentPtr selected_attachment(wm_Range range) const;
    // The same with the object's key, the frame its popovers and focus are
    // anchored at, the rectangle of its line (both content coordinates) and
    // its kind ("img", "lnk", "fnt", "ait", "aic"); false when the range holds
    // no object.
    bool selected_attachment(wm_Range range, QString *key, QRectF *frame = nullptr, QRectF *line_rect = nullptr,
                             QString *type = nullptr) const;
    // For the current selection, without the line.
    bool selected_attachment(QString *key, QRectF *frame, QString *type) const;
    wm_TextAttachmentPtr selected_image() const;
    // The selected link or footnote, and where it is drawn (content
    // coordinates) for a popover to be anchored at.
    wm_TextAttachmentPtr selected_link(QRectF *frame = nullptr) const;
    wm_TextAttachmentPtr selected_footnote(QRectF *frame = nullptr) const;
    // The selection is one AI request or answer placeholder; the answer's.
    bool selected_ai() const;
    wm_TextAttachmentPtr selected_ai_confirm() const;
    // Puts the request of the selected answer on the clipboard as plain
    // text; nothing for an answer in a list or one without a request.
    void copy_aic();
    // The bound sheet when it belongs to an external folder (its pictures
    // go to its own media folder), else null.
    wm_ExternalSheet *external_sheet() const;
    void check_attachment_selection(wm_Range range);
    // The inline object whose drawn rectangle holds a viewport point: its
    // key, that rectangle (content coordinates) and its position.
    bool attachment_at_point(const QPointF &view_point, QString *key, QRectF *frame, qsizetype *pos = nullptr) const;
    // Where the object at pos is drawn (content coordinates); empty when
    // no object is drawn there.
    QRectF attachment_drawn_rect(qsizetype pos) const;
    void apply_edit_attachment_popover_update();

    // wm_AttachmentHost
    bool is_main_editor() const override { return true; }
    QRectF focused_attachment_frame() const override { return m_focused_attachment_frame; }
    void select_attachment(const QString &key, const QRectF &frame) override;
    void edit_link() override;
    void edit_footnote() override;
    void open_image() override;
    // The popovers' delegate calls: apply and close.
    void edit_link_view(wm_EditLinkView *view, const QString &text, const QString &url,
                        const QString &title) override;
    void edit_footnote_view(wm_EditFootnoteView *view, const QString &text) override;
    // The open link popover or footnote window (null when none).
    QWidget *edit_attachment_popover() const { return m_edit_attachment_popover; }

    // What the overlay pass placed (for the host and tests).
    const QHash<QString, QPointer<wm_Bullet>> &bullet_item_keys() const { return m_bullet_item_keys; }
    const QHash<QString, QPointer<wm_MindMapButton>> &mindmap_button_keys() const { return m_mindmap_button_keys; }
    const QHash<QString, QPointer<wm_SeparatorView>> &sep_item_keys() const { return m_sep_item_keys; }
    const QSet<QString> &mindmap_leading_paras() const { return m_mindmap_leading_paras; }
    const QList<wm_TableButton *> &table_buttons() const { return m_table_buttons; }
    const QList<wm_LineRec> &draw_lines() const { return m_draw_lines; }
    const QList<wm_BlockRec> &draw_blocks() const { return m_draw_blocks; }
    // The cells in view (found when first asked for after an overlay pass).
    const QList<wm_TableCellRec> &draw_table_cells() const;
    wm_LineNumberView *linenumber_view() const { return m_linenumber_view; }

    // ================================================================ host side
    // Selection rules, caret tracking and typewriter mode, the after-edit
    // pipeline, automatic closing, the markup commands, spelling, the undo
    // hooks and the content operations the host reaches (their own files:
    // _selection, _caret, _pipeline, _autoclose, _para_commands,
    // _markup_commands, _commands, _spelling, _undo_hooks, _content_ops).

    // Selection rules.
    virtual wm_Range text_view_will_change_selection(wm_Range old_range, wm_Range new_range);
    void text_view_did_change_selection();
    // The platform (Qt's control: arrows, mouse) moved the selection from
    // old_range; filter what it proposes.
    virtual void platform_selection_changed(wm_Range old_range);
    // Whether a caret may stand in a table cell (a stored version's view
    // lets it); where it may not, a right click on a cell selects the word
    // there, so the menu acts on the table.
    virtual bool caret_may_stand_in_table() const { return false; }
    // A mouse selection's proposed range: a click below the last list item
    // puts the caret at the item's start.
    wm_Range selection_range_for_proposed_range(wm_Range proposed);
    void update_statistics_for_sel();
    void update_touchbar_mindmap_button_status(wm_Range range);
    bool touchbar_should_show_mindmap_button() const { return m_touchbar_should_show_mindmap_button; }
    void _check_selected_full_unorder_list_para(bool include_next_marker, bool expand_to_left);

    // Caret tracking and typewriter mode.
    double get_caret_y() const;
    double get_caret_y(wm_Range range) const;
    double get_out_of_client_y() const;
    // Lays out what a view ending at the caret shows, so that it ends there
    // once painted.
    void lay_out_view_ending_at_caret() const;
    void scroll_by(double dy);
    void update_caret_y();
    // update_caret_y now and 0.05, 0.1 and 0.25 s later.
    void schedule_update_caret_y();
    void check_caret_y() { check_caret_y(true); }
    void check_caret_y(bool check_out_of_client);
    bool is_caret_at_first_line() const;
    bool is_caret_at_last_line() const;
    double last_caret_y() const { return m_last_caret_y; }

    // The after-edit pipeline.
    void text_did_change();
    // The paragraphs of a text written from its renderings (write_inserted_text),
    // by block number from first on: those that may be list items, with the
    // first two and the last two of each rendering (the storage renders the
    // edges again where they meet the text around them). The numbering walk
    // after the text steps over the others: a plain paragraph only ends the
    // list before it (a million pasted line breaks were walked one by one).
    struct PastedLists
    {
        int first = -1; // -1: nothing known, every paragraph is walked
        int paragraphs = 0; // the line ends the renderings held
        std::vector<int> items; // ascending
        // Notes the paragraphs of rendered, written from block on.
        void note(const wm_AttributedString &rendered, int block);
        // Where a walk at the plain paragraph block goes on.
        int next_after(int block) const;
    };
    void update_and_check(wm_Range range, const PastedLists *pasted = nullptr);
    void update_without_check();
    wm_Range union_prior_para_range_with_cur_para_range(wm_Range range) const;
    void check_lists_level_and_number(wm_Range range, bool not_refresh, const PastedLists *pasted = nullptr);
    // How many paragraphs the numbering walks have read (tests).
    qint64 list_walk_visits() const { return m_list_walk_visits; }
    // How many characters of pasted text the window's thread read into lines
    // for their rewriting (tests).
    static qint64 pasted_chars_read_on_window_thread();
    void renumber_footnotes();
    void check_separators_hidden(wm_Range range);

    // Automatic closing of markup.
    void check_auto_inserting_markup();
    wm_Range check_not_determined_text(qsizetype pos) const;
    bool check_para_not_determined_text(qsizetype pos, wm_Range *para_range, wm_Range *nd_range) const;
    wm_Range check_and_determine_not_determined_text(qsizetype pos);
    bool check_and_remove_not_determined_text(qsizetype pos);
    // Typing the closing character the editor completed (a bracket or quote
    // of a pair it closed, or the provisional closing flag of a run), right
    // in front of it, moves over it instead of typing another: whether the
    // typed text was taken so.
    bool type_over_completed_closer(const QString &text);
    // Where completed closing brackets and quotes stand (for tests).
    const QList<qsizetype> &completed_closers() const { return m_completed_closers; }

    // Paragraph-kind commands.
    void mark_paras_heading(qint64 level, wm_Range paras_range, bool allows_switch);
    void mark_paras_unorder_list(wm_Range paras_range, bool allows_switch);
    void mark_paras_ordered_list(wm_Range paras_range);
    void mark_paras_quote(wm_Range paras_range);
    void mark_paras_codeblock(wm_Range paras_range);
    void mark_paras_commentblock(wm_Range paras_range);
    // The whole paragraphs a range touches; (N, 0) on the empty last line.
    wm_Range paragraph_range_for_range(wm_Range range) const;
    void heading1();
    void heading2();
    void heading3();
    void heading4();
    void heading5();
    void heading6();
    void unordered_list();
    void ordered_list();
    void quote();
    void codeblock();
    void commentblock();
    void divider();

    // Inline markup commands.
    enum class InlineMarkup { strong, emphasis, code, comment, markup_delete, marked };
    void strong();
    void emphasis();
    void code();
    void comment();
    void markup_delete();
    void marked();
    void clear_markup();
    void clear_para_markup();

    // Indentation, history and small commands; the command popup's choices.
    bool can_paste_text() const;
    bool can_inc_indent() const;
    bool can_dec_indent() const;
    void inc_indent();
    void dec_indent();
    void open_mindmap();
    void save();
    void undo();
    void redo();
    // The Edit menu's standard commands (and their keys) with the editor's
    // own undo history, clipboard formats and selection rules: copy takes in
    // the hidden marker of a whole selected list item or heading, select all
    // the markers around it.
    void edit_undo() override { undo(); }
    void edit_redo() override { redo(); }
    bool edit_can_undo() const override;
    bool edit_can_redo() const override;
    // Cut and Delete are on only where the sheet takes the deletion: text
    // inside a table is changed in its table editor, so there they would
    // act on nothing (Cut would only copy).
    bool edit_can_cut() const override
    {
        return m_editable && edit_can_copy() && check_can_change_for_table(selected_range());
    }
    bool edit_can_copy() const override
    {
        return selected_range().length > 0 && !is_blank_cell_selection(selected_range());
    }
    bool edit_can_delete() const override { return edit_can_cut(); }
    bool edit_can_paste() const override;
    void edit_cut() override
    {
        if (edit_can_cut())
            cut_selection();
    }
    void edit_copy() override { copy_selection(); }
    void edit_paste() override;
    void edit_delete() override;
    void edit_select_all() override;
    void apply_markup_from_insight(const QString &key);
    void fold_list();
    void escape();

    // The find bar of the scroll view around the editor (the host's).
    static constexpr int kShowFindInterface = 1;
    static constexpr int kNextMatch = 2;
    static constexpr int kPreviousMatch = 3;
    static constexpr int kHideFindInterface = 11;
    static constexpr int kShowReplaceInterface = 12;
    void perform_find_panel_action(int tag);

    // The editor's background colour.
    QColor background_color() const;

    // Spelling.
    void set_continuous_spell_checking(bool on);
    void toggle_continuous_spell_checking();
    bool is_continuous_spell_checking_enabled() const { return m_spell_checking; }
    void set_grammar_checking(bool on);
    void toggle_grammar_checking();
    bool is_grammar_checking_enabled() const { return m_grammar_checking; }
    void set_automatic_spelling_correction(bool on);
    void toggle_automatic_spelling_correction();
    bool is_automatic_spelling_correction_enabled() const { return m_spelling_correction; }
    // Selects the next misspelt word after the selection (wrapping).
    bool check_spelling();
    // Shows the spelling panel on the selected misspelt word, or on the next.
    void show_guess_panel();
    wm_SpellingPanel *spelling_panel() const;
    void refresh_spelling();
    const QList<QTextEdit::ExtraSelection> &misspelt() const { return m_misspelt; }
    // Sentences of the visible text the grammar checker could not parse.
    const QList<QTextEdit::ExtraSelection> &ungrammatical() const { return m_ungrammatical; }
    // The word automatic correction just put in, while it is marked.
    wm_Range correction_mark() const;

    // Content operations the host and the command popup reach (thin until
    // the editor's content operations are built in full).
    // Pops up the date menu at the caret: five forms of now, the first the
    // medium date alone; choosing one types it (insert_datetime).
    void insert_date();
    void insert_datetime(const QString &title);
    static QStringList date_menu_titles(const QDateTime &now);
    // Opens the address under the caret (a URL the renderer recognised),
    // or the selected link object's; mail addresses as "mailto:". Web and
    // mail addresses open at once, others only once the user agrees.
    void open_link();
    void open_link_url();
    void open_address(const QString &address);
    // Opens an address typed or copied into any of Lumra's text views:
    // "a@b" as mail, web and mail addresses at once, any other scheme only
    // after the user agrees in a sheet over over's window.
    static void open_address_over(const QString &address, QWidget *over);
    // Where addresses go (the desktop's default program unless replaced).
    static void set_url_opener(std::function<bool(const QUrl &)> opener);
    // A drag of the selection: its content as copy writes it and the mark
    // of this drag; the selection is remembered as the dragged range
    // when it may move. end_drag forgets it.
    QMimeData *begin_drag();
    void end_drag();
    void paste_text();
    // The sheet's headings in text order, at most 200: {"level", "text"
    // (the title, over 64 characters cut to 59 and "..."), "location"}.
    QList<QVariantMap> heading_entries() const;
    // Their titles.
    QStringList heading_items() const;
    // Menu entries that jump to each heading, marked by level in the
    // desktop's appearance (system_appearance) or the editor's theme.
    QList<QAction *> heading_menuitems(bool system_appearance, QObject *parent);
    static QIcon heading_icon(qint64 level, bool dark);
    // Jumps to the index-th heading: selects its text, line break left out.
    void heading_navigation(qint64 index);
    void navigate_to_heading(qsizetype location);
    void at_empty(bool *at_empty, bool *full_empty) const;
    // The mind map's edits (_mindmap_ops). A node is named by its para id
    // and the range its paragraph had when the map was built; nothing
    // happens when the paragraph there no longer carries the id. The edits
    // answer whether the sheet changed.
    void touchbar_mindmap();
    void new_mindmap();
    void select_para(const QString &para_id, wm_Range para_range);
    bool delete_para(const QString &para_id, wm_Range para_range);
    QString get_node_text_for_para_id(const QString &para_id, wm_Range para_range) const;
    bool apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range);
    bool insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last);
    bool insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range);
    bool move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                             wm_Range parent_para_range);
    bool move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                         wm_Range above_para_range);
    bool move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                         wm_Range below_para_range);
    // The block of an item (the item and its deeper items; a heading with at
    // most one empty line and its list; for "DEFTITLE_unorderlist" the list
    // from para_loc), its folded items opened; not found when the paragraph
    // at para_loc does not carry the id. main_level: the item's level, -1
    // for a heading or the default title.
    wm_Range get_range_of_full_unorderlist_para(const QString &para_id, qsizetype para_loc, qint64 *main_level);
    void insert_files(const QStringList &files);
    // An image file stored for the bound sheet (regular files only): in the
    // attachment store, or in an external sheet's media folder.
    struct StoredImage
    {
        QString key, name;
        qint64 w = 0, h = 0;
    };
    bool store_image_file(const QString &path, StoredImage *out);
    static QString image_flag(const QString &key, const QString &original_filename, qint64 w, qint64 h,
                              const QString &size_tag);
    // Converts a web page into sheet Markdown on a worker thread, the editor
    // frozen meanwhile, stores its pictures (web pictures only when the user
    // agrees for this paste) and inserts the result at the selection, if the
    // same sheet is still bound. ignore_format: text only (paste as plain
    // text).
    void insert_html(const QString &html, bool ignore_format);
    // A conversion or its pictures are under way (the editor is frozen).
    bool html_paste_pending() const { return m_html_paste != nullptr; }
    // A pasted or dropped Markdown text is being read on a worker: the
    // editor is frozen, and keys typed and pastes made wait to follow it.
    bool markdown_paste_pending() const { return m_markdown_paste != nullptr; }
    // The fonts of every kind of text are ready (done once after the first
    // paint).
    bool text_styles_warm() const { return m_text_styles_warm; }
    // The spinner shown at the caret while a pasted page's pictures
    // download (null until the first download).
    wm_Spinner *loading_view() const { return m_loading_view; }
    // The type that carries sheet Markdown between Lumra's text views.
    static const QString kOriginalMime;
    // The selection as the clipboard gets it (HTML, text, the own type; one
    // object as itself; table cells as text), or null when nothing is to
    // be written.
    QMimeData *selection_mime_data();
    // The clipboard content of one selected inline object (an image: the
    // picture and its flag; a link: an anchor, its text and its flag; a
    // footnote: its text), null for one that is not copied (an AI
    // placeholder). Every Lumra text view copies objects this way.
    static QMimeData *object_mime_data(const wm_TextAttachmentPtr &object);
    // The clipboard content of copied Markdown: HTML, plain text and the own
    // type. A copy that starts inside a code block (in_codeblock) or inline
    // code (in_code) keeps the code's opening.
    static QMimeData *markdown_mime_data(QString markdown, bool in_codeblock, bool in_code);
    // The own type's Markdown, AI flags left out.
    static QString original_from_mime(const QMimeData *source);
    // The files a clipboard or drop offers (local file addresses only).
    static QStringList local_files(const QMimeData *source);
    // Stops the web pictures of an HTML paste (Escape); the rest goes in.
    bool cancel_html_image_fetch();
    // Rewrites a plain or Markdown text line by line to fit the paragraph at
    // the caret (list levels, quote, code and comment prefixes, pipe tables
    // as table flags, pasted footnotes as footnote flags) and replaces the
    // selection with it as one "UNDO_INSERTTEXT" step. check_escape: the text
    // comes from outside (footnotes are collected, lines escaped).
    void __insert_text(const QString &text, bool select, bool remove_extra_empty_line, bool check_escape);
    // Whether a plain string is to be pasted as Markdown: two Markdown lines,
    // or one and a double blank line.
    static bool editor_text_looks_like_markdown(const QString &text);
    // Text that looks like Markdown read as CommonMark into the sheet
    // dialect, as an imported file is (fences, lists, tables, links), and
    // inserted as one undo step; a long text is read on a worker while the
    // editor is frozen (markdown_paste_pending). Inside a code or comment
    // block it goes in literally.
    void insert_markdown_text(const QString &text);
    // Whether text, put in place of the selection, would make the sheet
    // larger than a sheet may be, in bytes or in lines (the bounds an
    // imported file keeps to); says so when it would. Nothing is changed
    // then.
    // bytes, when known, are the text's UTF-8 bytes (counted off the window's
    // thread).
    bool refuse_too_large_text(const QString &text, qint64 bytes = -1);
    // The same without the notice.
    bool too_large_text(const QString &text, qint64 bytes = -1) const;
    // Whether text, put in place of the selection, would give the sheet
    // more lines than a sheet may hold (wm_Import::kMaxLines).
    bool too_many_lines(const QString &text) const;
    // A long text from a clipboard or drop that offers no page or picture,
    // pasted as paste_mime pastes it: looked at for Markdown and rid of
    // invisible characters on a worker (both read it to its end), the
    // editor waiting meanwhile as for a Markdown paste. False, and nothing
    // done, for a short text, one beside a page or picture, or one too
    // large for the sheet (its caller refuses it at once).
    bool paste_long_text(const QMimeData *source, const QString &text);
    // Stores an image (pasted or dropped) as a JPEG attachment of the sheet
    // and inserts its flag at the selection.
    void __insert_image(const QImage &image);
    // Inserts the flag of an attachment that is stored already, undo name
    // "UNDO_PASTE".
    void insert_image(const QString &key, const QString &original_filename, qint64 w, qint64 h);
    // The image a clipboard or drop offers as PNG or TIFF (or as the
    // platform's own image), else a null image.
    static QImage pasteboard_image(const QMimeData *source);
    // Shows the notice and answers true while the selection lies in a
    // pending AI answer.
    bool refuse_image_in_ai_answer();
    // Whether a new link, footnote or date may go where the selection is:
    // not over text inside a table, which its table editor changes (they
    // would only have shrunk the selection there).
    bool can_insert_at_selection() const { return check_can_change_for_table(selected_range()); }
    // Turns the selection (its part in the first paragraph) into a link and
    // opens the link popover on it.
    void insert_link();
    // Puts an empty footnote right after the selected words and opens the
    // footnote popover on it.
    void insert_footnote();
    // The selection's text, a link as its text, other objects left out.
    QString get_selected_text() const;
    // Rewrite the selected link or footnote when anything changed.
    void apply_link_update(const QString &text, const QString &url, const QString &title);
    void apply_footnote_update(const QString &text);
    void delete_link();
    void delete_footnote();
    // Image commands on the selected image.
    void resize_image(const QString &tag);
    void show_img_small();
    void show_img_medium();
    void show_img_medium_plus();
    void show_img_large();
    void delete_image();
    // Asks for a file name (window-modal) and writes a copy of the image's
    // file there; a failure is shown in the notification bar.
    void save_image();
    // The copy itself: written to a temporary file beside path and renamed
    // over it once whole. Any thread.
    static bool save_image_file(const QString &key, const QString &path, QString *error);
    // The size tag an image shows at: its own, else the setting.
    static QString effective_image_size(const wm_TextAttachmentImage &image);
    // Rewrites the one selected object character as flag (the guard asked),
    // names the step, then selects after (through the selection filter).
    void replace_selected_attachment(const QString &flag, const QString &undo_name, wm_Range after);
    // Tidies the whole sheet by the chosen rules as one "UNDO_FORMAT" step
    // (pending AI answers are kept first); nothing when not editable.
    void format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                      bool insert_space_between_words, bool indent, bool fullwidth_punctuation);
    void aiview_exec_cmd(const QString &cmd, const QString &prior_key);
    void aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key);
    void ai_keep();
    void ai_discard();
    void ai_discard(const QString &key);
    void ai_edit();
    bool ai_gen_article(const QString &para_id, qsizetype para_location);
    bool ai_ext_node(const QString &para_id, qsizetype para_location, const QString &ext_para, wm_Range para_range);
    // An answer arrived for the request flag of key: placed as a result
    // region, or held back in its flag while the user is busy; nothing when
    // the flag is not in this text (the answer waits in the queue).
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages);
    // A click on a held-back answer: it is placed when it comes again.
    void clicked_on_folded_ai(const QString &key, const QString &context);
    // Every request flag of the text asks for its answer again (a sheet
    // shown again places what arrived while another one was shown).
    void replay_ai_answers();
    // The clock of the hold-back rule (seconds since 1970); tests set their own.
    void set_ai_clock(std::function<double()> now) { m_ai_clock = std::move(now); }
    // How long after the user's last edit an answer waits; tests shorten it.
    void set_ai_hold_back_seconds(double seconds) { m_ai_hold_back_seconds = seconds; }
    double ai_now() const;
    double last_edited_time() const { return m_last_edited_time; }
    void ai_not_exists(const QString &key);
    void ai_pending(const QString &key);
    void ai_ratelimited(const QString &key);
    void ai_err(const QString &key);
    void ai_insert_text(const QString &markdown);
    void ai_insert_html_text(const QString &html);
    QVariantMap ai_commit_chat(const QString &text, const QString &from, const QVariantList &contexts, bool is_musing);
    QVariantMap ai_commit_brainstorm(const QString &text, const QString &from, bool is_musing);
    QVariantMap ai_commit_ai(const QString &text, const QString &from, bool is_musing);
    // The request of a whole sheet or of the selection (two characters or
    // more) for an AI type; {"key"} of the queued request, empty when none.
    QVariantMap ai_proc_sheet_with_ai_type(const QString &ai_type, const QString &from, bool is_musing);
    // Queues prompt and, when its answer belongs in the sheet, writes the
    // request flag: after the result region of prior_key, else at the
    // selection's end, never inside a result region. The key, "" when
    // nothing was queued (also when the flag could not be written).
    QString ai_commit(const QString &prompt, const QString &ai_type, const QString &from, const QString &prior_key,
                      const QString &additional_insert_text, bool for_sel);
    QString ai_commit_at(const QString &prompt, const QString &ai_type, const QString &from,
                         const QVariantList &contexts, wm_Range sel_range, const QString &additional_insert_text);
    // {end of the result region of prior_key, 0}; the selection's end when none.
    wm_Range ai_continue(const QString &prior_key) const;
    // The map's request at `at` (the caret forced there), after the size rules.
    bool commit_map_ai_request(const QString &prompt, const QString &ai_type, qsizetype at, const QString &lead_in);
    // Whether a request of ai_type on text may go (not empty, long enough,
    // not too long); a refusal is shown through the delegate.
    bool check_ai_commit_size(const QString &text, const QString &ai_type, bool for_sel);
    // The clean Markdown (images left out) of the whole text or of a range.
    QString get_ai_should_proc_text(bool whole) const;
    QString ai_should_proc_text(wm_Range range) const;

    // Undo hooks (wm_UndoManagerDelegate).
    void undo_manager_before_undo_with_action_name(const QString &name) override;
    void undo_manager_after_undo_with_action_name(const QString &name) override;
    void undo_manager_before_redo_with_action_name(const QString &name) override;
    void undo_manager_after_redo_with_action_name(const QString &name) override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // For a view that shows Markdown of no sheet (the version history's
    // read-only view): storage is shown and decorated as a sheet's would be,
    // on the editor's background, with no AI buttons; the editor stays
    // read-only. null shows the editor's own empty storage.
    void show_unbound_storage(wm_TextStorage *storage);
    bool shows_unbound_storage() const { return m_shows_unbound; }
    // A fixed height of the text-container inset (typewriter mode ignored);
    // below 0 the editor's own rule.
    void set_fixed_inset_height(double h) { m_fixed_inset_height = h; }

    // While set, the selection filter takes a range as it is (a view's own
    // widening of a selection it made itself).
    bool force_selecting() const { return m_force_selecting; }
    // Which position tests a search skips over.
    struct FreeTests
    {
        bool hidden, folded, ai, table;
    };
    // The first position in [from, end) (from down to stop) that none of the
    // tests holds for; not_found when there is none. Whole hidden runs,
    // tables and folded paragraphs are stepped over at once.
    qsizetype free_forward(qsizetype from, qsizetype end, FreeTests tests) const;
    qsizetype free_backward(qsizetype from, qsizetype stop, FreeTests tests) const;

private:
    // The displayed character at pos ('\n' between paragraphs, a null QChar
    // outside the text), without taking the whole text.
    QChar char_at(qsizetype pos) const;
    bool text_ends_with_newline() const;
    // The displayed characters of a short range.
    QString chars_in(wm_Range range) const;
    bool caret_free(qsizetype p) const;
    bool range_free(qsizetype p) const;
    wm_DelayedPerform *statistics_timer();
    qsizetype caret_position() const;
    double caret_line_bottom() const;
    // The pipeline's steps after the list walk.
    void run_pipeline_steps(bool check_markup);
    // A command's edits are one undo step of their own.
    class CommandStep
    {
    public:
        explicit CommandStep(wm_Editor *editor);
        ~CommandStep();

    private:
        wm_Editor *m_editor;
    };
    // A command's edit as the platform's text input makes it: the guard, the
    // edit, a typing step, the pipeline. False when the guard refused.
    bool text_input(wm_Range range, const QString &text);
    wm_Range flag_run_at(qsizetype q, const char *flag) const;
    void unfold_item(const QString &para_id);
    enum class ParaTarget { heading, unorderlist, orderedlist, quote, codeblock, commentblock };
    void mark_paras(ParaTarget target, wm_Range range, bool allows_switch, qint64 level);
    void heading(qint64 level);
    void inline_markup(InlineMarkup markup);
    bool remove_runs(const std::vector<wm_Range> &runs);
    void for_each_attribute_run(quint16 key, wm_Range range,
                                const std::function<void(const QVariant &, wm_Range)> &fn) const;
    bool indent_conditions() const;
    void place_caret_in_text(std::optional<qint64> pos);
    void refresh_tables_after_replace();
    // While undoing or redoing: widens m_undo_check_table_range over a
    // replayed change of range to text of replacement_length.
    void note_replayed_change(wm_Range range, qsizetype replacement_length);
    // The change guard's rules (should_change_text_in_range answers with
    // them and cleans up after a refusal).
    bool edit_allowed(wm_Range range, const std::optional<QString> &replacement);
    void schedule_spelling();
    void watch_for_spelling();
    bool spelling_skips(qsizetype pos) const;
    QList<wm_Range> misspelt_words(qsizetype from, qsizetype to) const;
    QList<wm_Range> ungrammatical_sentences(qsizetype from, qsizetype to);
    // The word the selection holds when it is a misspelt one, else "".
    QString selected_misspelt_word() const;
    void update_spelling_panel();
    // After typed went in before the caret: when it finished a misspelt
    // word and automatic correction is on, the speller's confident guess
    // takes its place (once the speller answers, if the word is still as
    // typed), marked for a moment.
    void correct_finished_word(const QString &typed);
    // Whether a misspelt word may be corrected without asking: not a name
    // inside a sentence, not a word the sheet holds elsewhere.
    bool corrects_automatically(wm_Range word, const QString &w) const;
    // A misspelt word finished with automatic correction on, waiting for
    // the speller: where it is, what was typed and what finished it, and
    // how the undo history stood right after it (its count of changes, and
    // its depth, -1 when the history was at its limit).
    struct PendingCorrection
    {
        quint64 id = 0;
        const wm_TextStorage *storage = nullptr;
        qsizetype at = 0;
        QString typed;
        QChar finisher;
        bool capital = false;
        quint64 history_changes = 0;
        qsizetype history_depth = -1;
    };
    void take_correction(quint64 id, const QString &guess);
    // A correction that comes in once more was typed after its word: that
    // typing is taken back, the correction goes in as its own step and the
    // typing comes back after it. Whether it went in.
    bool put_correction_before_later_typing(const PendingCorrection &p, const QString &correction);
    void replace_with_correction(wm_Range word, const QString &correction);
    static QTextCharFormat correction_format();
    void show_correction_mark(wm_Range range, const QString &typed);
    void clear_correction_mark();
    // A press at pos on the corrected word gives back what was typed.
    bool give_back_corrected_word(qsizetype pos);
    QList<wm_Range> heading_ranges() const;
    // Mind-map helpers (_mindmap_ops).
    enum class MoveTarget { parent, above, below };
    bool move_para(MoveTarget target, const QString &para_id, wm_Range para_range, const QString &dest_id,
                   wm_Range dest_range);
    bool insert_list_item(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last,
                          bool child);
    void open_mindmap_for(const QString &para_id, qsizetype para_location);
    bool find_list_root(const QString &item_id, qsizetype item_start, QString *root_id, qsizetype *root_start) const;
    // Context menu pieces.
    QMenu *standard_context_menu();
    void add_text_items(QMenu *menu);
    // Suggestions for a misspelt word under pos, at the menu's top.
    void add_spelling_items(QMenu *menu, const QPoint &pos);

    // Fields of the host side.
    wm_DelayedPerform *m_statistics_timer = nullptr;
    wm_DelayedPerform *m_caret_y_timers[3] = {nullptr, nullptr, nullptr};
    wm_SwipeTracker m_swipe;
    // Set while the filter settles provisional text (which places the caret itself).
    bool m_settling_provisional = false;
    // > 0 while an edit or the pipeline after it runs: selection changes
    // then are the text's, not the user's.
    int m_edit_depth = 0;
    // The last edit took or gave an inline object: footnotes are numbered again.
    bool m_objects_edited = false;
    bool m_spell_checking = false;
    bool m_grammar_checking = false;
    bool m_spelling_correction = false;
    wm_DelayedPerform *m_spelling_timer = nullptr;
    QList<QTextEdit::ExtraSelection> m_misspelt;
    QList<QTextEdit::ExtraSelection> m_ungrammatical;
    QPointer<wm_SpellingPanel> m_spelling_panel;
    // The word automatic correction put in last (its cursor follows edits)
    // and what had been typed there, while it is marked.
    QTextCursor m_correction;
    QString m_corrected_from;
    wm_DelayedPerform *m_correction_timer = nullptr;
    QObject *m_correction_clicks = nullptr;
    // Oldest first (the speller answers in the order asked).
    QList<PendingCorrection> m_pending_corrections;
    quint64 m_correction_serial = 0;
    // Steps pushed, joined, undone or redone in the undo history so far
    // (counted from the first correction asked for).
    quint64 m_history_changes = 0;
    bool m_counting_history = false;

public:
    // ================================================================ end of host side

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    // Binding helpers.
    void install_storage(wm_TextStorage *storage);
    // The storage's one layout reads this editor's folds and draws its inline
    // objects. Another editor may show the same storage (a sheet window and
    // the main editor): the one installed last serves, and the layout goes
    // back to the other when it lets go.
    void attach_layout(wm_TextStorage *storage);
    void release_layout(wm_TextStorage *storage);
    // Attaches the shown storage's layout and lays the text out again for
    // this editor's column and margins: the document has one wrap width,
    // set by whichever editor set it last.
    void take_layout();
    void restore_caret_and_scroll(qint64 pos, double scroll_pos, bool write_back);
    void apply_background_and_editability();
    double visible_y() const;
    // The height of the content (the document with its insets), at least
    // the visible height.
    double content_height() const;
    // Brings the scroll range up to the layout's size now.
    void sync_scroll_range();
    // Switches scrolling off (holding the view where it is) or on.
    void hold_scroll(bool on);
    void set_scroll_y(double y);
    // The key handling after the filter: the editor's actions, or Qt's
    // caret movement.
    void interpret_key(QKeyEvent *event);
    void handle_navigation_key(QKeyEvent *event);
    // looked_plain: the caller found text no Markdown already, and it is
    // asked again only when taking the invisible characters out changed it
    // (the look reads a plain text to its end: twice was a tenth of a second
    // of a 15 MB paste).
    void paste_plain_text(const QString &text, bool looked_plain = false);
    // Paste of a clipboard's (or drop's) content, the richest kind first.
    void paste_mime(const QMimeData *source);
    static QString &find_pasteboard();
    // Shows an input method's preedit text at the caret (laid out, not stored).
    void set_preedit(const QString &preedit);
    // Records an opening bracket or quote an input method committed.
    void record_spec_char_from_text(const QString &text);
    // Start of the text of the table cell holding pos (its first line).
    qsizetype table_cell_start(qsizetype pos) const;
    // Where pos lies in its cell's Markdown: a link in a cell is one
    // character shown and its whole flag written.
    qsizetype cell_markdown_offset(qsizetype pos) const;
    // Replaces the selected object of a table cell with flag (empty: takes
    // it out) in the cell's Markdown, and the table with the new one.
    void change_object_in_cell(const QString &flag);
    void cut_selection();
    void copy_selection();
    // The overlay pass's pieces.
    struct OverlayPass;
    void place_paragraph_overlays(OverlayPass &pass, const QString &id, wm_Range range);
    void collect_inline_backgrounds(wm_Range range);
    // The rectangles of a range's text, one per line (content coordinates).
    QList<QRectF> line_rects(wm_Range range) const;
    // The text of block's lines in view and a line above and below them
    // (the whole block when it has few lines).
    wm_Range shown_lines(const QTextBlock &block) const;
    bool block_counts_as_line(const QTextBlock &block) const;
    void rebuild_line_counter();
    void document_contents_changed(int from, int removed, int added);
    qint64 ai_uncounted_before(qsizetype pos) const;
    double heading_sample_height(int index, const QFont &font);
    void warm_text_styles();
    void stock_overlays();
    void collect_table_cells(wm_Range range) const;
    // From the first cell of top's table row (top itself outside a table)
    // to the last of bottom's, the last block's separator included.
    wm_Range whole_rows(QTextBlock top, QTextBlock bottom) const;
    // The numbers of the first and last blocks range meets (first > last: none).
    std::pair<int, int> block_numbers_of(wm_Range range) const;
    void count_lines_before(OverlayPass &pass, qsizetype g);
    template <typename U, typename T> U *reuse_widget(wm_OverlayPool<T> &pool, const QString &key);
    template <typename T> void clear_pool(QHash<QString, QPointer<T>> &pool);
    void place_ai_buttons(wm_AIConfirmRec &rec, double W, double I);
    // Keeps the answer of key; own_step: the keep is an undo step of its own
    // (Keep All keeps every answer in one step instead).
    wm_Range keep_ai_answer(const QString &key, bool update, bool own_step);
    // A region's characters with the line breaks its request added around it.
    wm_Range region_with_added_breaks(wm_Range body, const QString &context) const;
    // The request flag of key in the text: its position and object.
    qsizetype find_ai_request_flag(const QString &key, wm_TextAttachmentAI **object) const;
    // Held-back answers come again once the user has not typed for this long.
    void recheck_held_ai_after(double seconds);
    // The AI regions' own change of range to markdown: guarded, one step
    // named undo_name; made(the new text's range) runs when it was made.
    bool ai_self_change(wm_Range range, const QString &markdown, const QString &undo_name,
                        const std::function<void(wm_Range)> &made);
    // Writes a request flag at range (guarded, one "UNDO_AI_COMMIT" step);
    // whether it was written.
    bool write_ai_request_flag(wm_Range range, const QString &key, const QString &prompt,
                               const QString &additional_insert_text);
    void drop_unused_overlays();
    // Folding helpers.
    // The walks answer where the last paragraph they reached ends.
    qsizetype fold_walk(const QString &para_id, qsizetype start, qint64 level);
    qsizetype unfold_walk(const QString &para_id, qsizetype start, qint64 level);
    void mark_hidden(wm_Range range, bool hidden);
    void apply_folded_sets(qsizetype from, qsizetype to);
    void tell_folded_paras(bool async);
    // Paragraph walking: calls fn(id, range) for each paragraph meeting
    // [from, to); fn answers false to stop.
    void for_each_paragraph(qsizetype from, qsizetype to,
                            const std::function<bool(const QString &, wm_Range)> &fn) const;
    QString para_id_of_block_at(qsizetype pos) const;
    QVariant char_attribute(quint16 key, qsizetype pos, wm_Range *run = nullptr) const;
    // An attribute by the queries' position rule (end of text: the last
    // paragraph, or "" after a final newline).
    QVariant para_attribute(quint16 key, qsizetype pos) const;
    bool selection_is_one_newline() const;
    // The selection, the paragraph range around it and its para id.
    struct RuleContext
    {
        wm_Range sel, para;
        QString id;
    };
    RuleContext rule_context() const;
    // A selected image opens, a link (and with footnotes a footnote) is
    // edited; whether one inline object was selected.
    bool open_selected_attachment(bool footnotes);
    // Rule helpers.
    wm_AttributedString render(const QString &markdown) const;
    wm_AttributedString render(const QString &markdown, const QString &para_id) const;
    // The paragraph range that covers the selection, newline included.
    wm_Range selection_para_range() const;
    bool is_at_para_end(wm_Range para, const QString &markdown) const;
    // Deletes a non-empty selection (through the guard) and re-reads para.
    bool delete_selection_first(wm_Range &para);
    // Splits para at the caret with inserted between the halves, naming the
    // step "<undo_name>:split:split+inserted" and placing the caret at split
    // + caret_offset.
    bool split_para(wm_Range para, const QString &inserted, const QString &undo_name, qsizetype caret_offset);
    // Deletes a paragraph prefix, names the step, places the caret at the
    // range's start and runs the pipeline over para.
    bool delete_prefix(wm_Range range, const QString &undo_name, wm_Range para);
    // Cuts a selection that runs over several paragraphs down to its part
    // in the first (no trailing line break).
    void cut_selection_to_first_para();
    // Replaces the selection with a new object's flag, the object selected.
    void insert_new_object(const QString &flag);
    void delete_selected_object();
    // Puts the caret right after the object at object_range.
    void select_after(wm_Range object_range);
    // Where a popover hangs from an object drawn at frame (viewport coordinates).
    QRect popover_anchor(const QRectF &frame) const;
    // How the text lies in the view: scrolled where, shown how large, laid
    // out how wide. A popover hangs from its object as the view lay when it
    // opened.
    struct ViewPlace
    {
        QPoint scroll;
        QSize view;
        double column = 0;
        bool operator==(const ViewPlace &) const = default;
    };
    ViewPlace view_place() const;
    class PopoverCloser;
    class PopoverMonitor;
    // The key filter's calls on the window registry.
    void key_down_stamp();
    bool route_key_to_command_popup(QKeyEvent *event);
    void close_ai_window();
    // Closes the command popup and the AI window when they are open.
    void close_caret_popups();
    void ask_for_command_popup(wm_EditorDelegate *d);
    // AI flags: every one in the text, in order, and those a block holds.
    void scan_ai_objects(const std::function<void(qsizetype, wm_TextAttachmentAI *)> &fn) const;
    // plain: the format indexes met so far that carry no object, for a walk
    // over many blocks (a long text repeats a handful of formats over a
    // great many fragments, and reading each fragment's format was a few
    // percent of a long paste).
    void collect_ai_objects(const QTextBlock &block, std::vector<wm_AIObjectAt> &out,
                            QSet<int> *plain = nullptr) const;
    // Whether a character format of the document holds an object for which
    // is answers true. A format outlives its text, so true may only mean that there
    // was one; false is certain. A document has far fewer formats than
    // fragments: asked first, it spares a walk over a long paste's.
    // A document only ever adds formats (each object of a long sheet brings
    // its own, tens of thousands at 10 MB): scan remembers what the last look
    // read, and the next reads only the formats made since.
    struct FormatScan
    {
        QPointer<QTextDocument> doc;
        qsizetype scanned = 0;
        QTextFormat last; // the last one read: another there means a new set
        bool found = false;
    };
    bool any_format_holds(FormatScan &scan, bool (*is)(const wm_TextAttachment *)) const;
    // The line ends (0 or 1) between an answer and its flag at loc, or -1
    // when the text before the flag is no longer that answer.
    qsizetype ai_answer_gap(qsizetype loc, const QString &answer);
    // Null: no flag there. The entry lives in m_ai_objects, which any read
    // through the storage may rebuild (it stores the rest of a sheet still
    // being stored): never hold it across one.
    wm_AIObjectAt *ai_object_at(qsizetype loc) const;
    // The paragraph of a region's flag (its line end before it, if any).
    wm_Range ai_flag_paragraph(const wm_AIConfirmRec &region) const;
    // The characters an answer's Markdown shows in the text: an object it
    // brought (a footnote, a link, a table) shows otherwise than the flag
    // that writes it. An answer the user edited is shown text already.
    QString shown_ai_answer(const QString &answer) const;
    // The caret's paint state.
    void blink_caret();
    // Whether the selection [start, end) is the text cursor's already, in
    // a long paragraph: it is not set again, only brought into view.
    bool keep_selection_in_place(qsizetype start, qsizetype end);
    // The caret at the start of a document just handed over: where a long
    // first paragraph holds Qt's, it is left as Qt placed it, the paragraph
    // not laid out (placed again, Qt took up all of its shaping).
    void show_caret_at_start();
    void update_caret_area();

    // ---------------------------------------------------------------- fields
    wm_WeakDelegate<wm_EditorDelegate> m_action_delegate;
    wm_SheetPtr m_sheet;
    std::unique_ptr<wm_TextStorage> m_empty_storage; // shown while no sheet's storage is
    double m_should_width = 0;
    bool m_no_show_mindmap_btn = false;
    bool m_in_main_window = true;
    QRectF m_focused_attachment_frame;
    bool m_editable = false;
    bool m_selectable = true;
    wm_Attributes m_typing_attributes;
    QSizeF m_inset{80, 100};

    bool m_loaded = false;
    bool m_shows_unbound = false;
    double m_fixed_inset_height = -1;
    bool m_disable_typing = false;
    wm_UndoManager *m_undo_mgr = nullptr;
    QPointer<wm_LineNumberView> m_linenumber_view;
    QPointer<QWidget> m_edit_attachment_popover;
    ViewPlace m_popover_view_place; // the view under the open popover's object
    bool m_closing_edit_attachment_popover = false;
    std::shared_ptr<PopoverCloser> m_popover_closer; // shared: its type is complete only where made
    QObject *m_popover_monitor = nullptr;            // while the footnote window is open
    QElapsedTimer m_last_double_click;               // tells a triple click on an object
    double m_single_line_user_msg_height = 0;
    QString m_ai_thinking_hint;
    double m_last_edited_time = 0;
    QSet<QString> m_folded_paras, m_folded_paras_br, m_folded_bullets;
    QRectF m_cover_rect;
    qsizetype m_last_fold_end = 0;
    QList<wm_BlockRec> m_draw_blocks;
    QList<wm_LineRec> m_draw_lines;
    // The cells in view are found once a frame, when painted (or asked
    // for), over the range the last overlay pass left: a key may make
    // several passes (the caret kept in view scrolls, each scroll a pass),
    // and the rows of a table of 1,000 columns in view are 25,000 cells.
    mutable QList<wm_TableCellRec> m_draw_table_cells;
    wm_Range m_table_cells_range = wm_Range::none();
    mutable bool m_table_cells_due = false;
    QHash<QString, QPointer<wm_SeparatorView>> m_sep_item_keys;
    QHash<QString, QPointer<wm_Bullet>> m_bullet_item_keys;
    QHash<QString, QPointer<wm_MindMapButton>> m_mindmap_button_keys;
    QSet<QString> m_mindmap_leading_paras;
    QList<wm_TableButton *> m_table_buttons;
    // Overlay widgets kept across passes, by para id (or table id); a pass
    // takes what it needs and hides the rest.
    wm_OverlayPool<wm_Bullet> m_bullet_pool;
    wm_OverlayPool<wm_MindMapButton> m_mindmap_pool;
    wm_OverlayPool<wm_TableButton> m_table_pool;
    wm_OverlayPool<wm_SeparatorView> m_sep_pool;
    wm_OverlayPool<QWidget> m_mark_pool;
    QHash<QString, QPointer<wm_AIConfirmButton>> m_ai_button_pool; // by "type:key"
    QList<wm_AIConfirmButton *> m_ai_buttons;
    QTimer *m_ai_timer = nullptr;
    // Fires when the typing pause has lasted long enough for held-back
    // answers to be placed; nothing else would bring them out.
    QTimer *m_ai_hold_back_timer = nullptr;
    double m_ai_hold_back_seconds = 15;
    QSet<QWidget *> m_used_overlays;
    qint64 m_overlay_passes = 0;
    mutable qint64 m_table_cell_lookups = 0;
    mutable qint64 m_cell_fragment_reads = 0;
    mutable qint64 m_drawn_table_cells_collected = 0;
    mutable qint64 m_fragment_rects_read = 0;
    qint64 m_list_walk_visits = 0;
    bool m_text_styles_warm_posted = false;
    bool m_text_styles_warm = false;
    // The AI flags in the text by position, ascending, kept in step with
    // each edit: the AI pass reads them without walking the document.
    mutable std::vector<wm_AIObjectAt> m_ai_objects; // mutable: remembers what passes read
    mutable FormatScan m_footnote_formats, m_ai_formats; // what any_format_holds read so far
    mutable QHash<QString, QString> m_ai_shown_answers; // answers with objects, by their Markdown
    std::function<double()> m_ai_clock;
    std::unique_ptr<class wm_LineCounter> m_line_counter;
    QString m_heading_sample_font[4];
    double m_heading_sample_height[4] = {};
    std::map<QString, std::shared_ptr<wm_AIConfirmRec>> m_ai_confirms;
    std::map<QString, std::shared_ptr<wm_AIRec>> m_ai_thinkings;
    QHash<QString, QString> m_ai_confirm_para_keys; // para id -> region key
    qint64 m_ai_thinking_steps = 1;
    bool m_disabled_scroll = false;
    int m_held_scroll = -1;       // the scroll value held while scrolling is off
    bool m_self_scrolling = false; // the editor itself moves the view
    double m_last_width = 0, m_last_height = 0;
    double m_last_caret_y = std::nan("");
    bool m_no_update_caret_y = false;
    wm_DelayedPerform *m_margins_timer = nullptr;
    QTimer *m_caret_timer = nullptr;
    bool m_caret_on = true;
    QRectF m_last_caret_rect;
    bool m_caret_area_pending = false; // update_caret_area() queued after an edit

    QString m_last_enter_spec_char;
    qint64 m_press_arrow = 0, m_press_arrow_with_shift = 0;
    bool m_clicking_button = false;
    bool m_moving_paras = false;
    // While set, an edit keeps the para id each paragraph of its text
    // carries (a whole sheet tidied), and so does its Undo and Redo.
    bool m_keeping_para_ids = false;
    // A text an undo step kept packed being given back a part at a time
    // (give_back_in_parts).
    struct GiveBack;
    // Writes job's next part; false when none was left to write.
    bool write_next_given_part(GiveBack &job);
    // Writes what job has left, places the caret, and lets the undo step
    // it belongs to go on (once).
    void end_giving_back(GiveBack &job);
    // While set, the whole displayed text as it stands, read already by the
    // command editing it: the edit's undo record is taken from it instead
    // of reading the sheet again.
    const wm_AttributedString *m_shown_text = nullptr;
    bool m_touchbar_should_show_mindmap_button = false;
    bool m_force_selecting = false;
    bool m_auto_inserting = false;
    bool m_selecting_attachment = false;
    bool m_force_edit_in_table = false;
    bool m_ai_self_changing = false;
    // Undo or redo of a step of many edits runs: the caret and the pipeline
    // wait for its end (finish_replaying_many).
    bool m_replaying_many = false;
    void finish_replaying_many();
    bool m_force_update_ai = false;
    bool m_last_statistics_for_sel = false;
    bool m_selection_anchor_valid = false;
    wm_Range m_dragging_range = wm_Range::none();
    qint64 m_drag_serial = 0;
    bool m_drag_candidate = false; // a press in the selection may start a drag
    QPointF m_drag_press;
    // The object a press that may start a drag landed on (-1: none), and
    // the frame it is drawn in, for the click the press is when nothing
    // is dragged.
    qsizetype m_drag_object_at = -1;
    QRectF m_drag_object_frame;
    void click_object(qsizetype pos, const QRectF &frame, int click_count);
    // A double click in text, for the third press of a triple click, which
    // selects the paragraph however it lands on the word just selected.
    QElapsedTimer m_last_text_double_click;
    QPointF m_last_text_double_click_at;
    // Where a left press landed in a table (-1: elsewhere). The caret rule
    // moves the caret off the table at once, so a drag that follows selects
    // from here, not from the caret's new place after the table.
    qsizetype m_table_press_at = -1;
    // Whether Qt's control is handling a mouse press: the caret rule's move
    // of the caret it placed leaves the view where the user clicked.
    bool m_handling_press = false;
    bool extend_table_press_selection(QMouseEvent *event);
    // A right click on a table cell's text outside the selection selects
    // the word there (the line break of an empty cell), as a right click in
    // text usually does, so the menu that follows offers the table's commands.
    void select_word_in_table_at(const QPointF &view_point);
    // A right click on a web or mail address written in the text, outside
    // the selection, puts the caret in it: the menu's Open Link opens the
    // address under the pointer, not one the caret was left in.
    void put_caret_on_address_at(const QPointF &view_point);
    bool is_own_drag(const QMimeData *mime) const;
    bool accepts_drag(const QMimeData *mime) const;
    bool press_may_start_drag(QMouseEvent *event);
    bool press_may_start_drag_of_object(QMouseEvent *event, qsizetype at, const QRectF &frame);
    bool start_drag_from_press(QMouseEvent *event);
    bool move_dragged_text(qsizetype at);
    // The HTML paste under way, if any.
    struct HtmlPaste;
    std::shared_ptr<HtmlPaste> m_html_paste;
    void html_converted(const QString &markdown, const QList<wm_HtmlImage> &images);
    void ask_for_web_images();
    void fetch_web_images();
    // Reads the pictures of sources (per image of the page; temporary: the
    // sources are downloads to remove) on a worker, stores them, then runs
    // then, unless the paste was stopped.
    void store_pasted_pictures(const std::shared_ptr<HtmlPaste> &job, const QStringList &sources,
                               bool temporary, std::function<void()> then);
    void store_ready_pictures(const std::shared_ptr<HtmlPaste> &job, qsizetype from,
                              const std::function<void()> &then);
    static void drop_ready_pictures(HtmlPaste &job);
    void finish_html_paste();
    // The Markdown paste being read, if any.
    struct MarkdownPaste;
    std::shared_ptr<MarkdownPaste> m_markdown_paste;
    void markdown_read(const QString &text, const QString &read, bool cut);
    // A paste that takes more than one turn of the event loop: the editor
    // frozen, neither typing nor the mouse moving the selection, the loading
    // view shown, until release gives the editor back as it was.
    std::shared_ptr<MarkdownPaste> hold_input_for_paste();
    void release_input_after_paste(const MarkdownPaste &job);
    // Inserts the reading of a pasted text; cut: part of it was kept as
    // plain text (a notice says so).
    void insert_read_markdown(const QString &text, QString read, bool cut);
    // Keeps a key or a paste (plain: as plain text) made while a Markdown
    // paste is read, to follow it; false when none is being read.
    bool wait_for_markdown_paste(const QKeyEvent *key);
    bool wait_for_markdown_paste(const QMimeData *mime, bool plain);
    // What waited for a reading, in order, once its text is in.
    void follow_waiting_input(const std::shared_ptr<MarkdownPaste> &done);
    void stop_markdown_paste();
    // Writes the rendering of markdown (a text __insert_text made) in place
    // of sel as one undo step, then runs done with where the text ends and
    // how long its rendering is. A long text is rendered and written in
    // slices from the event loop, the editor waiting meanwhile as for a
    // Markdown paste (markdown_paste_pending), and done runs after the last
    // slice. False, nothing written, when the guard refused.
    // Runs step from the event loop, a call a turn, until it answers true,
    // the editor waiting meanwhile as for a Markdown paste (what is typed
    // follows), then then. A sheet closed or a quit meanwhile ends it
    // without then.
    void convert_in_steps(std::function<bool()> step, std::function<void()> then);
    // What ends every wait for a paste: the input goes free, then runs
    // (unless the sheet changed meanwhile), and what was typed or pasted
    // meanwhile follows, or waits on for the text then still going in.
    void go_on_after_paste_wait(const std::shared_ptr<MarkdownPaste> &job, const std::function<void()> &then);
    void next_conversion_step(const std::shared_ptr<MarkdownPaste> &job);
    // The rest of __insert_text once the pasted lines are rewritten: the
    // rewritten text fitted to the caret's place and written in place of
    // sel as one undo step.
    struct PastedLines;
    // __insert_text's reading of a text into its lines, on any thread (a
    // worker reads a long text: on the window's thread a 15 MB text's took
    // a tenth of a second), and the rest of __insert_text after it.
    static std::shared_ptr<PastedLines> read_pasted_lines(const QString &source, bool check_escape);
    void insert_read_lines(const std::shared_ptr<PastedLines> &c, bool select, bool remove_extra_empty_line,
                           bool check_escape);
    void insert_pasted_lines(PastedLines &lines, wm_Range sel, bool select, bool ended_with_break);
    // The rendering of markdown[from, to) (whole lines) as part of the
    // whole, without a line break the text's end does not bring.
    wm_AttributedString render_inserted_slice(const QString &markdown, qsizetype from, qsizetype to) const;
    using InsertedDone = std::function<void(qsizetype end, qsizetype length, const PastedLists &lists)>;
    bool write_inserted_text(wm_Range sel, const QString &markdown, InsertedDone done);
    void write_next_slice(const std::shared_ptr<MarkdownPaste> &job);
    // The text is all written: done runs and the step ends, once the long
    // paragraph the text ends in (if so) has its lines, the editor waiting
    // meanwhile.
    void end_written_text(const std::shared_ptr<MarkdownPaste> &job);
    // The slices after the first are written without an undo registration
    // each: one removal of all of them is registered instead, so Undo takes
    // them back in one edit rather than one per slice.
    void register_removal_of_later_slices(MarkdownPaste &job);
    // A text still being written in slices is taken back, the text before
    // it given back, with the step that held it (a quit, the sheet closed):
    // a sheet saved meanwhile is never saved half pasted.
    void take_back_sliced_text();
    void paste_text_from(const QMimeData *source);
    QPointer<wm_Spinner> m_loading_view;
    void show_loading_view();
    wm_Range m_cur_table_cell_pos{wm_Range::not_found, wm_Range::not_found};
    wm_Range m_undo_check_table_range = wm_Range::none();
    qint64 m_find_replacing = 0;
    // A run of Replace All's matches written (or replayed) as one edit: the
    // length of its first match's replacement and of its last match, where
    // Redo and Undo leave the caret as they did match by match; -1 outside.
    std::pair<qsizetype, qsizetype> m_find_run{-1, -1};
    QString m_mindmap_open_para;
    qsizetype m_selection_anchor = 0;
    double m_cur_sum = 0, m_scroll_delta_x = 0, m_scroll_delta_y = 0;

    // The funnel's state.
    int m_setting_selection = 0;   // > 0 while the editor sets the selection itself
    wm_Range m_last_selection{0, 0}; // the selection as the last change left it
    // The bound sheet's storage, held while shown (the sheet may drop its own).
    std::shared_ptr<wm_TextStorage> m_storage_holder;
    QList<QMetaObject::Connection> m_storage_connections;
    bool m_undo_registered = false; // the current undo step got a change this turn
    int m_history_depth = 0;        // > 0 while Undo or Redo runs, its hooks included
    // The closing brackets and quotes the editor completed and the user has
    // not moved away from, by position (kept in step with every edit).
    QList<qsizetype> m_completed_closers;
    // The rest of a multi-character closing flag being typed over ("*" of
    // "**"), and where the caret stands for it; the caret never stands
    // inside the settled, hidden flag.
    QString m_flag_type_over_rest;
    qsizetype m_flag_type_over_at = -1;
    void forget_completed_closers();
    // Moves the completed closers over an edit of range whose text took
    // inserted characters; those the edit touched are forgotten.
    void shift_completed_closers(wm_Range range, qint64 inserted, qint64 length_change);
    QString m_preedit;
    QTextBlock m_preedit_block;
};
