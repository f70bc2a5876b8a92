#include "textviews/wm_read_only_editor.h"

#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScopedValueRollback>

namespace {
constexpr double kInsetHeight = 40;
} // namespace

wm_ReadOnlyEditor::wm_ReadOnlyEditor(QWidget *parent)
    : wm_Editor(parent)
{
    setObjectName(QStringLiteral("read_only_editor"));
    set_fixed_inset_height(kInsetHeight);
    setAcceptDrops(false);
    set_content(QString());
}

wm_ReadOnlyEditor::~wm_ReadOnlyEditor()
{
    // The editor lets go of the storage before the view's own goes.
    show_unbound_storage(nullptr);
}

void wm_ReadOnlyEditor::set_content(const QString &markdown)
{
    m_markdown = markdown;
    auto storage = std::make_unique<wm_TextStorage>();
    // The first screens at once, the rest in slices from the event loop, as
    // a sheet opens in the editor.
    storage->set_full_string(markdown);
    show_unbound_storage(storage.get());
    m_storage = std::move(storage); // the old storage goes once the new one is shown
}

wm_ReadOnlyEditor::ScrollPass wm_ReadOnlyEditor::scroll_pass_now() const
{
    return {document(), document()->characterCount(),
            QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value())};
}

void wm_ReadOnlyEditor::scrollContentsBy(int dx, int dy)
{
    wm_Editor::scrollContentsBy(dx, dy);
    m_scroll_pass = storage() ? scroll_pass_now() : ScrollPass();
}

void wm_ReadOnlyEditor::refresh_after_scroll()
{
    if (!storage() || m_scroll_pass != scroll_pass_now())
        refresh_editor();
}

void wm_ReadOnlyEditor::refresh_for_options_changed()
{
    theme_changed();
    set_content(m_markdown);
}

QStringList wm_ReadOnlyEditor::context_menu_keys() const
{
    QStringList keys;
    const wm_Range sel = selected_range();
    const auto object = sel.length == 1 ? selected_attachment(sel) : wm_TextAttachmentPtr();
    const QString type = object ? object->get_type() : QString();
    if (type == QLatin1String("ait") || type == QLatin1String("aic"))
        return keys; // an AI placeholder has no menu
    const bool empty = sel.length == 0 ||
                       (sel.length == 1 && storage()->attributed_substring(sel).string() == QLatin1String("\n"));
    if (is_in_table_cell(sel, nullptr, nullptr) || is_selected_cells_in_table(sel)) {
        const wm_Range whole = get_table_full_range(sel.location);
        const bool full = whole.is_found() && sel.location <= whole.location && sel.end() >= whole.end() - 1;
        if (empty || full)
            keys << QStringLiteral("copy_table");
        if (!empty)
            keys << QStringLiteral("copy");
    } else {
        if (type == QLatin1String("img"))
            keys << QStringLiteral("image_open") << QString();
        else if (type == QLatin1String("lnk") ||
                 (!object && get_current_para_type(sel.location) == QLatin1String("url")))
            keys << QStringLiteral("editor_open_link") << QString();
        if (sel.length > 0)
            keys << QStringLiteral("copy");
    }
    keys << QStringLiteral("select_all");
    return keys;
}

QMenu *wm_ReadOnlyEditor::build_context_menu()
{
    const QStringList keys = context_menu_keys();
    if (keys.isEmpty())
        return nullptr;
    auto *menu = new QMenu(this);
    const wm_Range sel = selected_range();
    const auto object = sel.length == 1 ? selected_attachment(sel) : wm_TextAttachmentPtr();
    const bool link_object = object && object->get_type() == QLatin1String("lnk");
    for (const QString &key : keys) {
        if (key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(wm_localized(key));
        a->setObjectName(key);
        if (key == QLatin1String("image_open"))
            connect(a, &QAction::triggered, this, [this] { open_image(); });
        else if (key == QLatin1String("editor_open_link"))
            connect(a, &QAction::triggered, this, [this, link_object] { link_object ? open_link_url() : open_link(); });
        else if (key == QLatin1String("copy_table"))
            connect(a, &QAction::triggered, this, [this] { copy_table(); });
        else if (key == QLatin1String("copy"))
            connect(a, &QAction::triggered, this, [this] { edit_copy(); });
        else if (key == QLatin1String("select_all"))
            connect(a, &QAction::triggered, this, [this] { edit_select_all(); });
    }
    return menu;
}

void wm_ReadOnlyEditor::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    QMenu *menu = build_context_menu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- selection

wm_Range wm_ReadOnlyEditor::text_view_will_change_selection(wm_Range old_range, wm_Range new_range)
{
    if (force_selecting() || !storage())
        return new_range;
    const qsizetype N = storage()->length();
    const qsizetype o = old_range.is_found() ? old_range.location : 0;
    qsizetype r = new_range.is_found() ? std::clamp<qsizetype>(new_range.location, 0, N) : 0;
    qsizetype rl = std::clamp<qsizetype>(new_range.length, 0, N - r);
    const FreeTests tests{true, false, true, false};
    if (rl == 0 && (is_hidden_position(r, nullptr) || is_in_ai(r))) {
        qsizetype p = wm_Range::not_found;
        if (o - r == 1) {
            // A step left lands on the free position before the syntax.
            p = free_backward(r, 1, tests);
            if (p == wm_Range::not_found)
                p = free_forward(0, N, tests);
        } else {
            p = free_forward(r, N, tests);
        }
        r = p == wm_Range::not_found ? N : p;
    }
    wm_Range run;
    if (rl > 0 && is_hidden_position(r, &run)) {
        const qsizetype start = std::max(r, run.end());
        rl = std::max<qsizetype>(0, r + rl - start);
        r = start;
    }
    const wm_Range result(r, rl);
    check_separators_hidden(result);
    check_attachment_selection(result);
    return result;
}

void wm_ReadOnlyEditor::edit_select_all()
{
    storage()->finish_rendering();
    const wm_Range answer = msg_range_in_ai_confirm(selected_range());
    if (answer.is_found() && answer.length > 0)
        set_selected_range(text_view_will_change_selection(selected_range(), answer));
    else
        selectAll();
}

void wm_ReadOnlyEditor::platform_selection_changed(wm_Range)
{
    const wm_Range proposed = selected_range();
    if (m_mouse_selecting)
        selection_range_for_proposed_range(proposed);
    else
        check_separators_hidden(proposed);
    check_attachment_selection(selected_range());
    text_view_did_change_selection();
}

void wm_ReadOnlyEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QScopedValueRollback<bool> mouse(m_mouse_selecting, true);
    wm_Editor::mouseMoveEvent(event);
}

void wm_ReadOnlyEditor::mousePressEvent(QMouseEvent *event)
{
    const QScopedValueRollback<bool> mouse(m_mouse_selecting, true);
    // A right press selects the object under the pointer for the menu, as in
    // the editor; a left press only places the caret or starts a selection:
    // objects open nothing here and no text is dragged away.
    if (event->button() == Qt::RightButton) {
        wm_Editor::mousePressEvent(event);
        return;
    }
    wm_TextView::mousePressEvent(event);
}

void wm_ReadOnlyEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    wm_TextView::mouseDoubleClickEvent(event);
}

void wm_ReadOnlyEditor::resizeEvent(QResizeEvent *event)
{
    // The text column follows the view (the editor's host sets it there).
    set_should_width(event->size().width());
    wm_Editor::resizeEvent(event);
}

// Copy and Select All are the view's own keys: the window that shows it is
// modal, so the menu bar's shortcuts do not reach it.
bool wm_ReadOnlyEditor::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return wm_Editor::event(event);
}

void wm_ReadOnlyEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        edit_copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        edit_select_all();
        return;
    }
    // The arrows, Home and End move and select as in any read-only text
    // (the editor's own keys edit, and edit nothing here).
    if (event->key() == Qt::Key_Escape) {
        wm_Editor::keyPressEvent(event);
        return;
    }
    wm_TextView::keyPressEvent(event);
}
