// wm_Editor: construction, binding to a sheet, theme and option changes,
// reset, the selection setters and the notification handlers.
#include "editor/wm_editor.h"

#include "ai/wm_ai.h"
#include "editor/wm_editor_line_heights.h"
#include "editor/wm_line_counter.h"
#include "editor/wm_line_number_view.h"
#include "format/wm_edit_table_view_controller.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStyleHints>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace {
// Stored carets and scroll positions beyond these are not restored.
constexpr qint64 kMaxRestoredPos = 6000;
constexpr double kMaxRestoredScroll = 6000.0;
const QString kStatisticsSet = QStringLiteral("WM_STATISTICS_SET");
} // namespace

namespace {

// Every editor alive (GUI thread): a storage's layout passes between those
// that show it.
QList<wm_Editor *> &live_editors()
{
    static QList<wm_Editor *> editors;
    return editors;
}

} // namespace

wm_Editor::wm_Editor(QWidget *parent) : wm_TextView(parent)
{
    live_editors().append(this);
    // Qt's text control keeps the caret and the selection; it never edits
    // (every edit goes through the funnel), so it is read-only to it.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setFocusPolicy(Qt::StrongFocus);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host lays its own overlay scroller over the column.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    // The caret is drawn by the editor itself.
    setCursorWidth(0);
    setAcceptDrops(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);

    m_line_counter = std::make_unique<wm_LineCounter>();
    m_linenumber_view = new wm_LineNumberView(viewport());
    m_cover_rect = QRectF();

    m_undo_mgr = new wm_UndoManager(this);
    m_undo_mgr->set_action_delegate(this);
    m_undo_mgr->set_levels_of_undo(1024);

    m_single_line_user_msg_height = QFontMetricsF(wm_system_font(15)).boundingRect(QStringLiteral("我gH")).height();
    m_ai_thinking_hint = wm_localized(QStringLiteral("ai_thinking")) + QStringLiteral("...");

    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    setFont(renderer->normal_font());
    m_typing_attributes = renderer->normal_attributes();

    m_margins_timer = new wm_DelayedPerform(this);
    m_caret_timer = new QTimer(this);
    m_caret_timer->setInterval(QGuiApplication::styleHints()->cursorFlashTime() > 0
                                   ? QGuiApplication::styleHints()->cursorFlashTime() / 2
                                   : 500);
    connect(m_caret_timer, &QTimer::timeout, this, &wm_Editor::blink_caret);

    m_empty_storage = std::make_unique<wm_TextStorage>();
    install_storage(m_empty_storage.get());

    // Every selection change Qt's control makes (arrows, mouse) is filtered;
    // the editor's own changes are recognised by m_setting_selection.
    auto selection_signal = [this] {
        const wm_Range now = selected_range();
        if (now == m_last_selection)
            return;
        const wm_Range old = m_last_selection;
        m_last_selection = now;
        update_caret_area();
        if (m_setting_selection > 0)
            return;
        platform_selection_changed(old);
    };
    connect(this, &QTextEdit::cursorPositionChanged, this, selection_signal);
    connect(this, &QTextEdit::selectionChanged, this, selection_signal);

    auto *nc = wm_NotificationCenter::shared_center();
    auto refreshed = [this](const wm_Notification &n) { nc_singlesheet_refreshed(n.user_info); };
    nc->add_observer(this, WM_SINGLESHEET_SYNCED_NOTIFICATION, refreshed);
    nc->add_observer(this, WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, refreshed);
    nc->add_observer(this, WM_APP_WILL_TERMINATE_NOTIFICATION, [this](const wm_Notification &) { nc_app_will_terminate(); });
    nc->add_observer(this, WM_ATTACHMENT_REFRESH, [this](const wm_Notification &) { nc_attachment_refresh(); });
    nc->add_observer(this, kStatisticsSet, [this](const wm_Notification &) { update_statistics_for_sel(); });
    nc->add_observer(this, WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION,
                     [this](const wm_Notification &) { nc_options_typewriter_mode_changed(); });
    // A sheet bound before its text could be had is shown once it can.
    nc->add_observer(this, WM_SHEET_CONTENT_PREPARED_NOTIFICATION, [this](const wm_Notification &n) {
        if (m_sheet && n.object == m_sheet.get() && !m_sheet->text_storage())
            set_sheet(m_sheet);
    });

    set_editable(false);
    apply_background_and_editability();
}

wm_Editor::~wm_Editor()
{
    take_back_sliced_text();
    stop_markdown_paste();
    wm_NotificationCenter::shared_center()->remove_observer(this);
    remove_edit_attachment_popover_event_monitor();
    // The document goes with its storage: let go of it before either dies,
    // hearing nothing more of the cursor.
    disconnect(this, &QTextEdit::cursorPositionChanged, nullptr, nullptr);
    disconnect(this, &QTextEdit::selectionChanged, nullptr, nullptr);
    for (const auto &c : m_storage_connections)
        disconnect(c);
    live_editors().removeAll(this);
    release_layout(text_storage());
    set_text_storage(nullptr);
}

// ---------------------------------------------------------------- storage

void wm_Editor::install_storage(wm_TextStorage *storage)
{
    for (const auto &c : m_storage_connections)
        disconnect(c);
    m_storage_connections.clear();
    if (text_storage() != storage)
        release_layout(text_storage());
    // Before the document is shown: its first layout pass reads the folds.
    if (storage)
        attach_layout(storage);
    // Qt places the caret in the document it is given, laying out the
    // paragraph it stands in, before it gives the document the view's
    // width: at the storage's own width, a long paragraph was laid out for
    // nothing first.
    if (storage && lineWrapMode() == FixedPixelWidth && lineWrapColumnOrWidth() > 0 &&
        storage->document()->textWidth() != lineWrapColumnOrWidth())
        storage->document()->setTextWidth(lineWrapColumnOrWidth());
    // Qt brings its caret into view in the document it is given; in a long
    // paragraph that took up the paragraph's whole shaping and break rules
    // again once its lines were set, and kept them. The editor places the
    // caret itself, on its line alone (show_caret_at_start()).
    if (storage)
        storage->layout_manager()->set_long_blocks_unasked(true);
    set_text_storage(storage);
    // The spelling and grammar marks went with the outgoing text: the new
    // one is checked once it is laid out and scrolled into place.
    schedule_spelling();
    if (!storage)
        return;
    // Qt keeps the caret's width on the document's layout, and every sheet
    // brings a layout of its own: without this, Qt drew its own thin black
    // caret beside the editor's, blinking out of step with it. (Qt
    // repaints its caret's place for it, placing the caret again.)
    setCursorWidth(0);
    wm_LayoutManager *layout = storage->layout_manager();
    layout->set_long_blocks_unasked(false);
    // A long paragraph is laid out down to the view and the caret, the rest
    // in steps: the caret is this view's while it shows the document.
    layout->set_caret_source([self = QPointer<wm_Editor>(this), doc = QPointer<QTextDocument>(storage->document())] {
        return self && doc && self->document() == doc ? self->textCursor().position() : -1;
    });
    rebuild_line_counter();
    m_storage_connections << connect(storage->document(), &QTextDocument::contentsChange, this,
            [this, storage](int from, int removed, int added) {
                if (text_storage() == storage)
                    document_contents_changed(from, removed, added);
            });
    // A layout pass that reaches the end of the text tells the host.
    m_storage_connections << connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this, storage] {
        if (text_storage() != storage)
            return;
        if (auto *d = action_delegate())
            d->editor_end_loading(this);
    });
    // What the menus offer at the caret waits for a long sheet to be whole
    // (see update_touchbar_mindmap_button_status); queued, as the last slice
    // may be stored in the middle of an edit that reads the text.
    m_storage_connections << connect(storage, &wm_TextStorage::did_finish_rendering, this, [this, storage] {
        if (text_storage() == storage)
            update_touchbar_mindmap_button_status(selected_range());
    }, Qt::QueuedConnection);
    m_last_selection = selected_range();
}

void wm_Editor::attach_layout(wm_TextStorage *storage)
{
    wm_LayoutManager *layout = storage->layout_manager();
    layout->set_text_container_inset(m_inset);
    layout->typesetter()->set_folded_paras(&m_folded_paras_br);
    layout->glyph_generator()->set_folded_paras(&m_folded_paras);
    layout->set_attachment_host(this);
    // Every line takes the height of its paragraph kind. The rule is shared
    // and stateless: the storage may outlive this editor.
    layout->set_line_height_delegate(wm_EditorLineHeights::shared());
}

void wm_Editor::release_layout(wm_TextStorage *storage)
{
    if (!storage)
        return;
    wm_LayoutManager *layout = storage->layout_manager();
    if (layout->attachment_host() != static_cast<wm_AttachmentHost *>(this) &&
        layout->glyph_generator()->folded_paras() != &m_folded_paras)
        return;
    // The layout must not read this editor's sets once it is gone.
    layout->typesetter()->set_folded_paras(nullptr);
    layout->glyph_generator()->set_folded_paras(nullptr);
    layout->set_attachment_host(nullptr);
    for (wm_Editor *other : std::as_const(live_editors())) {
        if (other != this && other->text_storage() == storage) {
            other->take_layout();
            break;
        }
    }
}

void wm_Editor::take_layout()
{
    wm_TextStorage *storage = text_storage();
    if (!storage)
        return;
    attach_layout(storage);
    // An editor going away with its window has nothing to show again. Qt
    // lays the whole text out again at this call even with the same width,
    // so only when the other editor's width is in force.
    if (!isVisible())
        return;
    if (document()->textWidth() != lineWrapColumnOrWidth())
        setLineWrapColumnOrWidth(lineWrapColumnOrWidth());
    reset_margins(true, false);
}

void wm_Editor::set_should_width(double width)
{
    m_should_width = width;
    // The text column follows this width only, never the widget's. Qt lays
    // the whole document out again at every call, even with the same width:
    // every paragraph falls back to its estimated height and the text under
    // an unchanged scroll position moves (closing the find bar showed some
    // 150 paragraphs further on). The host calls this at each of its layouts.
    const int px = int(std::lround(width));
    if (lineWrapColumnOrWidth() != px) {
        // Pictures are sized from the column's width: the new width has to be
        // in force before Qt lays the lines out again, or a picture grows or
        // shrinks over lines laid out for its old size.
        if (storage())
            wm_Attachments::shared_attachments()->set_editor_width(width - 2 * m_inset.width());
        setLineWrapColumnOrWidth(px);
    }
}

// ---------------------------------------------------------------- binding

void wm_Editor::set_sheet(const wm_SheetPtr &s)
{
    if (s)
        m_loaded = true;
    const wm_SheetPtr o = m_sheet;
    const bool same = s && o && s->guid() == o->guid();
    const bool shortcut = same && o->text_storage() && o->text_storage() == s->text_storage() &&
                          o->content_ready() == s->content_ready();
    // What was typed into an open link or footnote popover belongs to the
    // outgoing sheet: written before it is saved, as a click elsewhere would.
    if (!shortcut)
        apply_edit_attachment_popover_update();
    // A text still going in slices never goes half into a save.
    if (!shortcut)
        take_back_sliced_text();
    m_disable_typing = true;
    if (o && o->text_storage() && o->content_ready()) {
        o->save_for_close();
        o->save_pos(selected_range().location == wm_Range::not_found ? 0 : selected_range().location, visible_y());
    }
    m_last_edited_time = 0;

    if (shortcut) {
        m_sheet = s;
    } else {
        close_edit_attachment_popover();
        // Show the editor's own empty storage first: the outgoing one may go.
        install_storage(m_empty_storage.get());
        m_storage_holder.reset();
        if (o && o->text_storage()) {
            wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
            o->set_text_storage(nullptr);
        }
        wm_Attachments::shared_attachments()->clear_cached_text_attachments();
        // A key's object must not carry another sheet's state (in a list or
        // not, its answer).
        wm_AI::shared_ai()->clear_cached_text_attachments();
        reset();
        m_sheet = s;
        // A text still being prepared (a large archive unpacking on a
        // worker) is not shown meanwhile: the editor stays empty and
        // read-only, so nothing can be typed into a stand-in and saved over
        // the sheet's file.
        if (s && !s->content_prepared()) {
            s->prepare_content_in_background();
        } else if (s && (s->content_ready() || same)) {
            if (!s->text_storage())
                s->generate_content();
            m_storage_holder = s->text_storage();
            install_storage(m_storage_holder.get());
            show_caret_at_start();
        }
    }

    renumber_footnotes();
    m_typing_attributes = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    reset_margins(false, false);

    if (!shortcut && m_sheet && m_sheet->content_ready() && m_sheet->text_storage()) {
        const qint64 pos = m_sheet->pos();
        const double scroll = m_sheet->scroll_pos();
        if (pos <= kMaxRestoredPos && scroll <= kMaxRestoredScroll)
            restore_caret_and_scroll(pos, scroll, true);
    }

    apply_background_and_editability();
    m_disable_typing = false;
    refresh_editor();
    // Answers that arrived while another sheet was shown take their place.
    if (!shortcut && m_sheet)
        replay_ai_answers();
}

void wm_Editor::show_unbound_storage(wm_TextStorage *s)
{
    m_loaded = true;
    m_shows_unbound = true;
    close_edit_attachment_popover();
    install_storage(s ? s : m_empty_storage.get());
    reset();
    show_caret_at_start();
    m_last_selection = selected_range();
    renumber_footnotes();
    reset_margins(false, false);
    set_scroll_y(0);
    apply_background_and_editability();
    refresh_editor();
}

void wm_Editor::restore_caret_and_scroll(qint64 pos, double scroll_pos, bool write_back)
{
    if (pos > 0) {
        const qsizetype p = std::min<qsizetype>(pos, storage()->length());
        const wm_Range r = text_view_will_change_selection({p, 0}, {p, 0});
        // Qt places its cursor in a long paragraph through all of its
        // shaping: in one not laid out yet (a sheet just shown) it is placed
        // before the paragraph is laid out, and the view is set below.
        storage()->layout_manager()->set_long_blocks_unasked(true);
        set_selected_range(r);
        storage()->layout_manager()->set_long_blocks_unasked(false);
    }
    // Lay out down to the restored position (not the whole sheet: a long
    // sheet is laid out as it is shown), so the scroll range is exact there.
    const double viewport_h = viewport()->height();
    const double want = std::max(0.0, scroll_pos) + viewport_h;
    auto *layout = storage()->layout_manager();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        layout->ensure_layout_for_position(b.position());
        if (layout->blockBoundingRect(b).bottom() > want)
            break;
    }
    double y;
    if (scroll_pos > 0) {
        const double limit = std::max(0.0, content_height() - viewport_h);
        if (scroll_pos > limit && write_back && m_sheet) {
            m_sheet->set_scroll_pos(limit);
            scroll_pos = limit;
        }
        y = std::min(scroll_pos, limit);
    } else {
        y = get_should_top_point();
    }
    set_scroll_y(y);
}

void wm_Editor::set_sheet_with_content_updated(const wm_SheetPtr &s)
{
    if (!s || s != m_sheet || !s->content_ready() || !s->text_storage() ||
        s->content() == s->text_storage()->full_string()) {
        set_sheet(s);
        return;
    }
    m_disable_typing = true;
    const qsizetype loc = selected_range().location;
    const double v = visible_y();
    wm_Attachments::shared_attachments()->clear_cached_text_attachments();
    wm_AI::shared_ai()->clear_cached_text_attachments();
    reset();
    install_storage(m_empty_storage.get());
    m_storage_holder.reset();
    s->set_text_storage(nullptr);
    s->generate_content();
    m_storage_holder = s->text_storage();
    install_storage(m_storage_holder.get());
    renumber_footnotes();
    if (loc != wm_Range::not_found && loc <= kMaxRestoredPos && loc < storage()->length() && v <= kMaxRestoredScroll) {
        const wm_Range r = text_view_will_change_selection({loc, 0}, {loc, 0});
        set_selected_range(r);
        restore_caret_and_scroll(0, v, false);
        if (v <= 0)
            set_scroll_y(get_should_top_point());
    } else {
        set_selected_range(text_view_will_change_selection({0, 0}, {0, 0}));
    }
    s->real_edited_full();
    m_disable_typing = false;
    refresh_editor();
}

void wm_Editor::apply_background_and_editability()
{
    const bool editable =
        m_sheet && ((m_sheet->content_ready() && m_sheet->content_prepared()) || m_sheet->text_storage());
    set_editable(editable);
    auto *colors = wm_Colors::shared_color();
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, editable || m_shows_unbound ? colors->editor_background()
                                                             : colors->editor_disabled_background());
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    pal.setColor(QPalette::Text, colors->editor_text());
    viewport()->setPalette(pal);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    if (auto *d = action_delegate())
        d->editor_color_changed();
}

double wm_Editor::get_should_top_point() const
{
    return wm_Options::shared_options()->typewriter_mode() ? m_inset.height() - 100 : 0;
}

void wm_Editor::set_editable(bool on)
{
    m_editable = on;
    setAttribute(Qt::WA_InputMethodEnabled, on);
}

void wm_Editor::set_selectable(bool on)
{
    m_selectable = on;
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
}

// ---------------------------------------------------------------- theme and options

template <typename T> void wm_Editor::clear_pool(QHash<QString, QPointer<T>> &pool)
{
    for (auto &w : pool)
        delete w.data();
    pool.clear();
}

void wm_Editor::theme_changed()
{
    auto *colors = wm_Colors::shared_color();
    m_ai_thinking_hint = wm_localized(QStringLiteral("ai_thinking")) + QStringLiteral("...");
    wm_AI::shared_ai()->clear_cached_text_attachments();
    // The popover is drawn in the old colours; what was typed into it stays.
    apply_and_close_edit_attachment_popover();
    {
        QPalette pal = viewport()->palette();
        pal.setColor(QPalette::Base, m_editable || m_shows_unbound ? colors->editor_background()
                                                                   : colors->editor_disabled_background());
        pal.setColor(QPalette::Window, pal.color(QPalette::Base));
        pal.setColor(QPalette::Text, colors->editor_text());
        viewport()->setPalette(pal);
        setPalette(pal);
    }
    if (auto *d = action_delegate())
        d->editor_color_changed();
    reset();
    if (m_linenumber_view)
        m_linenumber_view->theme_changed();
    // Overlay widgets carry the old theme's images: new ones are made.
    m_bullet_pool.clear();
    m_mindmap_pool.clear();
    m_table_pool.clear();
    m_sep_pool.clear();
    m_mark_pool.clear();
    clear_pool(m_ai_button_pool);
    m_ai_buttons.clear();
    // The stock of ready ones too, once the pass below has taken its own.
    if (m_text_styles_warm)
        QTimer::singleShot(0, this, [this] { stock_overlays(); });

    // A sheet whose text is still being prepared is shown with the new theme
    // once it is.
    if (!m_sheet || !m_sheet->content_prepared())
        return;
    m_no_update_caret_y = true;
    const wm_Range sel = selected_range();
    // The text laid out anew must stay where the reader had it: the
    // character at the top of the view keeps its place there (a new theme
    // scrolled to the caret, or to the top).
    const auto cursor_at = [this](int pos) {
        QTextCursor c(document());
        c.setPosition(std::clamp(pos, 0, std::max(0, document()->characterCount() - 1)));
        return c;
    };
    const int top_char = cursorForPosition(QPoint(0, 0)).position();
    const int top_y = cursorRect(cursor_at(top_char)).top();
    std::vector<std::pair<wm_Range, QString>> old_tables;
    if (m_sheet->text_storage() && m_sheet->content_ready()) {
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            const QString id = wm_TextStorage::para_id(b);
            if (id.endsWith(QLatin1String("_table")) &&
                (old_tables.empty() || old_tables.back().second != id))
                old_tables.emplace_back(wm_Range(b.position(), 0), id);
        }
        m_sheet->save_for_close();
        install_storage(m_empty_storage.get());
        m_storage_holder.reset();
        m_sheet->set_text_storage(nullptr);
    }
    m_sheet->generate_content();
    m_storage_holder = m_sheet->text_storage();
    install_storage(m_storage_holder.get());
    m_typing_attributes = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    if (!old_tables.empty()) {
        QVariantMap ids;
        for (const auto &[range, old_id] : old_tables) {
            const QString new_id = get_current_para_id(range.location);
            if (new_id.endsWith(QLatin1String("_table")))
                ids.insert(old_id, new_id);
        }
        wm_NotificationCenter::shared_center()->post(WM_TABLE_ID_CHANGED, nullptr, ids);
    }
    refresh_editor();
    set_selected_range(text_view_will_change_selection(sel, sel));
    m_no_update_caret_y = false;
    check_caret_y();
    set_scroll_y(verticalScrollBar()->value() + cursorRect(cursor_at(top_char)).top() - top_y);
}

void wm_Editor::refresh_for_options_changed()
{
    theme_changed();
    check_folded_got_result_ai();
}

void wm_Editor::reset()
{
    if (m_linenumber_view)
        m_linenumber_view->set_linenumbers({});
    wm_TextStorage *s = storage();
    if (s && (!m_folded_paras.isEmpty() || !m_folded_bullets.isEmpty()))
        mark_hidden(wm_Range(0, document()->characterCount() - 1), false);
    m_folded_paras.clear();
    m_folded_paras_br.clear();
    m_folded_bullets.clear();
    m_sep_item_keys.clear();
    m_bullet_item_keys.clear();
    m_mindmap_button_keys.clear();
    m_mindmap_leading_paras.clear();
    m_ai_confirms.clear();
    m_ai_thinkings.clear();
    m_undo_mgr->remove_all_actions();
    forget_completed_closers();
    m_cover_rect = QRectF();
    viewport()->update();
}

// ---------------------------------------------------------------- selection

wm_Range wm_Editor::selected_range() const
{
    const QTextCursor c = textCursor();
    if (c.isNull())
        return wm_Range::none();
    return wm_Range(c.selectionStart(), c.selectionEnd() - c.selectionStart());
}

void wm_Editor::set_selected_range(wm_Range range)
{
    if (!range.is_found())
        range = wm_Range(0, 0);
    const qsizetype len = document()->characterCount() - 1;
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, len);
    if (!keep_selection_in_place(start, end)) {
        // Placed through the layout's lines (see place_text_cursor()).
        const wm_LayoutManager::KeepingLines keep(text_layout());
        QTextCursor c(document());
        c.setPosition(int(start));
        if (end > start)
            c.setPosition(int(end), QTextCursor::KeepAnchor);
        ++m_setting_selection;
        place_text_cursor(c);
        --m_setting_selection;
    }
    m_last_selection = wm_Range(start, end - start);
    // Typing right after a table does not continue the cell's style.
    if (end == start && is_after_table(start))
        m_typing_attributes = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    update_caret_area();
}

bool wm_Editor::keep_selection_in_place(qsizetype start, qsizetype end)
{
    // Qt places a new cursor (its x kept for Up and Down) and brings it
    // into view through the paragraph's whole shaping and break rules, which
    // a long paragraph let go once its lines were set: after a key or an
    // Undo there, that took them up again, as much as laying the paragraph
    // out. The cursor the edit moved along with the text is most often
    // where it is asked to be: it stays as it is, and is brought into view
    // as Qt brings it (its line's text, 5 points either side of it, on
    // whole points), from the caret's own place.
    const QTextCursor now = textCursor();
    if (now.anchor() != start || now.position() != end)
        return false;
    const QTextBlock block = document()->findBlock(int(end));
    if (!block.isValid() || block.length() <= wm_LayoutManager::kCachedBlockLength)
        return false;
    // The caret's place first: it lays the paragraph out (a sheet just
    // handed over has not been).
    const QRectF caret = platform_caret_rect();
    const wm_LayoutManager::CaretLine line =
        storage()->layout_manager()->line_holding(block, int(end) - block.position());
    if (!line.valid() || caret.isEmpty())
        return false;
    bring_into_view(caret_rect_at(int(end)));
    return true;
}

void wm_Editor::show_caret_at_start()
{
    // The caret Qt placed at the start of a document just handed over is
    // kept where a long paragraph holds it, and the view stays at the top:
    // placed again, Qt took up the paragraph's whole shaping. It is not
    // laid out here either: a caret restored further in is placed in it
    // before it is (restore_caret_and_scroll).
    const QTextCursor now = textCursor();
    if (!now.hasSelection() && now.position() == 0 &&
        document()->firstBlock().length() > wm_LayoutManager::kCachedBlockLength)
        return;
    ++m_setting_selection;
    setTextCursor(QTextCursor(document()));
    --m_setting_selection;
}

void wm_Editor::place_caret(qsizetype pos)
{
    const qsizetype len = document()->characterCount() - 1;
    pos = std::clamp<qsizetype>(pos, 0, len);
    set_selected_range(text_view_will_change_selection({pos, 0}, {pos, 0}));
}

// ---------------------------------------------------------------- popover plumbing

void wm_Editor::close_edit_attachment_popover()
{
    if (!m_edit_attachment_popover)
        return;
    remove_edit_attachment_popover_event_monitor();
    // The footnote's window is a window of its own: the keyboard it held
    // goes back to the sheet, or no window would have it (Undo and the
    // other shortcuts went nowhere after Escape).
    QWindow *popover_window = m_edit_attachment_popover->windowHandle();
    const bool had_keyboard = popover_window && QGuiApplication::focusWindow() == popover_window;
    m_closing_edit_attachment_popover = true;
    m_edit_attachment_popover->close();
    m_closing_edit_attachment_popover = false;
    m_edit_attachment_popover.clear();
    if (had_keyboard && window()->isVisible()) {
        window()->activateWindow();
        setFocus(Qt::PopupFocusReason);
    }
}

void wm_Editor::apply_and_close_edit_attachment_popover()
{
    apply_edit_attachment_popover_update();
    close_edit_attachment_popover();
}

// ---------------------------------------------------------------- notifications

void wm_Editor::nc_singlesheet_refreshed(const QVariantMap &user_info)
{
    if (user_info.isEmpty() || !m_sheet || user_info.value(QStringLiteral("guid")).toString() != m_sheet->guid())
        return;
    wm_SheetPtr next = user_info.value(QStringLiteral("object")).value<wm_SheetPtr>();
    if (!next)
        return;
    // A sheet window edits a detached copy of its own.
    if (!m_in_main_window)
        next = wm_Sheet::init_with_sheet(*next, true);
    set_sheet(next);
}

void wm_Editor::nc_app_will_terminate()
{
    take_back_sliced_text();
    if (m_sheet && m_sheet->text_storage() && m_sheet->content_ready()) {
        m_sheet->save_for_close();
        m_sheet->save_pos(selected_range().location, visible_y());
    }
}

void wm_Editor::nc_attachment_refresh()
{
    // A picture's state changes several times as it goes up to the server.
    // Estimating the whole text again each time made it shorter than it is:
    // the scroll range shrank under the view, which slid up past the caret.
    // Only the paragraphs holding objects are laid out again, and the text
    // at the top of the view stays there.
    if (!storage())
        return;
    scroll_by(storage()->layout_manager()->relayout_inline_objects(visible_y()));
    refresh_editor();
}

void wm_Editor::nc_options_typewriter_mode_changed()
{
    reset_margins(true, true);
}
