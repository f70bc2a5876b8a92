// wm_Editor: the right-click menu, which depends on what is selected (an
// image, a link or a footnote that the right click itself selected, table
// cells, a table, a bare address, or text), and the table commands it
// offers.
//
// Qt's own context menu of a text edit knows nothing of the editor's undo
// history and clipboard formats (and the control is read-only to Qt), so
// the standard part is the editor's: Undo, Redo, Cut, Copy, Paste, Delete
// and Select All, named as Qt names its actions ("edit-cut", …), each
// running the editor's own command. The editor's entries are named by
// their localisation keys.
#include "editor/wm_editor.h"

#include "ai/wm_ai.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_app_state.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// Entries that only open a submenu: the final pass keeps them.
constexpr int kSubmenuTag = 9999;

// Parenting the action to the menu gives it an owner but does not list it; the caller places it
// with addAction or insert_at. The object name set here is what hide_items matches later.
QAction *make_item(QMenu *menu, const QString &name, const QString &title, std::function<void()> run)
{
    auto *a = new QAction(title, menu);
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, menu, [run = std::move(run)] { run(); });
    return a;
}

// Positions count the menu's separators and hidden entries too. At or past the end, the null
// "before" action makes insertAction append: with 9 actions, position 0 lands above Undo and
// position 9 goes last.
void insert_at(QMenu *menu, int position, QAction *item)
{
    const QList<QAction *> items = menu->actions();
    menu->insertAction(position < items.size() ? items.at(position) : nullptr, item);
}

// Made by hand rather than with QMenu::addSeparator, which can only append, so that insert_at can
// also put it among existing entries.
QAction *separator(QMenu *menu)
{
    auto *s = new QAction(menu);
    s->setSeparator(true);
    return s;
}

// Entries are hidden, not removed, so positions counted by insert_at do not shift. Names that
// match nothing are ignored, and separators, which get no name, are never matched.
void hide_items(QMenu *menu, std::initializer_list<const char *> names)
{
    for (QAction *a : menu->actions())
        for (const char *n : names)
            if (a->objectName() == QLatin1String(n))
                a->setVisible(false);
}

} // namespace

// Gives the short form of a link's target for the menu's open entry. A null result means the
// target is of no kind recognised here, and context_menu_for_selection then offers no open entry.
// The tests use an upper-case copy, so the scheme may be written in any case, while the result is
// built from the original.
QString wm_Editor::link_display_text(const QString &url)
{
    const QString upper = url.toUpper();
    if (upper.startsWith(QLatin1String("HTTP://")) || upper.startsWith(QLatin1String("HTTPS://"))) {
        // Only scheme and host are kept; port, path and query are dropped, which keeps the menu
        // entry short.
        const QUrl u(url, QUrl::TolerantMode);
        return QStringLiteral("%1://%2/...").arg(u.scheme(), u.host());
    }
    // 7 is the length of the "mailto:" prefix. The rest is cut from the original string, so its
    // letter case survives.
    if (upper.startsWith(QLatin1String("MAILTO:")))
        return url.mid(7).trimmed();
    const bool blank = std::any_of(url.cbegin(), url.cend(), [](QChar c) { return c.isSpace(); });
    // Without a scheme, the text counts as a mail address only if an "@" stands inside it, not at
    // either end, and no white space occurs anywhere.
    if (url.contains(u'@') && !url.startsWith(u'@') && !url.endsWith(u'@') && !blank)
        return url;
    return QString();
}

// Builds the entries that every selection menu starts from; context_menu_for_selection then hides
// some and adds its own around them. Whether an entry is enabled is decided once, here, and is not
// refreshed while the menu is open. The menu is a child of the editor until something deletes it
// sooner.
QMenu *wm_Editor::standard_context_menu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("editor_context_menu"));
    const wm_Range sel = selected_range();
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    // Any clipboard format is enough here, unlike in can_paste_text, which wants text or HTML and
    // refuses images.
    const bool can_paste = m_editable && clip && !clip->formats().isEmpty();
    // A row with a null name stands for a separator. The name identifies the action for
    // hide_items; the key is looked up for the visible title.
    const struct
    {
        const char *name, *key;
        void (wm_Editor::*run)();
        bool enabled;
    } items[] = {
        {"edit-undo", "undo", &wm_Editor::undo, m_editable && m_undo_mgr->can_undo()},
        {"edit-redo", "redo", &wm_Editor::redo, m_editable && m_undo_mgr->can_redo()},
        {nullptr, nullptr, nullptr, false},
        {"edit-cut", "cut", &wm_Editor::edit_cut, edit_can_cut()},
        {"edit-copy", "copy", &wm_Editor::edit_copy, sel.length > 0},
        {"edit-paste", "paste", &wm_Editor::edit_paste, can_paste},
        {"edit-delete", "delete", &wm_Editor::edit_delete, edit_can_delete()},
        {nullptr, nullptr, nullptr, false},
        {"select-all", "select_all", &wm_Editor::edit_select_all, storage()->length() > 0},
    };
    for (const auto &item : items) {
        if (!item.name) {
            menu->addAction(separator(menu));
            continue;
        }
        // The member pointer is copied into the lambda because the items array is gone by the time
        // the entry is clicked.
        QAction *a = make_item(menu, QLatin1String(item.name), wm_localized(QLatin1String(item.key)),
                               [this, run = item.run] { (this->*run)(); });
        a->setEnabled(item.enabled);
        menu->addAction(a);
    }
    return menu;
}

// Takes the first case that fits: image, link, footnote, table cells, a selection with an end in a
// table, then plain text. The order matters, since an object inside a table gets the object's menu
// and not the table's. Object and cell entries go to the top through a running position, while the
// delete entries of objects are appended below the standard part. Returns null when there is
// nothing to show.
QMenu *wm_Editor::context_menu_for_selection()
{
    storage()->finish_rendering();
    const wm_Range sel = selected_range();
    // An AI placeholder has no menu.
    if (const auto object = selected_attachment(sel);
        object && (object->get_type() == QLatin1String("ait") || object->get_type() == QLatin1String("aic")))
        return nullptr;
    // Forgets the cell of an earlier menu, so that edit_table does not open on it. Only the
    // single-cell case below sets it again, and the value must outlast this call because the
    // commands read it when clicked.
    m_cur_table_cell_pos = wm_Range(wm_Range::not_found, wm_Range::not_found);
    QMenu *menu = standard_context_menu();
    // Only creates the entry; each use below decides whether it goes to the top or the bottom.
    const auto add = [&](const char *name, const QString &title, void (wm_Editor::*run)()) {
        QAction *a = make_item(menu, QLatin1String(name), title, [this, run] { (this->*run)(); });
        return a;
    };
    const auto key = [](const char *k) { return wm_localized(QLatin1String(k)); };
    const QString edit_title = QStringLiteral("%1...").arg(key("edit_object"));

    // A selected object has a delete entry of its own.
    if (selected_image() || selected_link() || selected_footnote())
        hide_items(menu, {"edit-delete"});
    if (const auto image = selected_image()) {
        const auto *img = static_cast<const wm_TextAttachmentImage *>(image.get());
        // An image in this state keeps neither the clipboard entries nor the size, open and save
        // entries; deletion, added after both branches, remains.
        if (img->status() == -1) {
            hide_items(menu, {"edit-paste", "edit-cut", "edit-copy"});
        } else {
            // The check marks come from comparing this value with the tags. The tags all differ,
            // so at most one size is checked, and none if the value matches no tag.
            const QString size = effective_image_size(*img);
            const struct
            {
                const char *name, *tag;
                void (wm_Editor::*run)();
            } sizes[] = {{"image_as_small", "small", &wm_Editor::show_img_small},
                         {"image_as_medium", "medium", &wm_Editor::show_img_medium},
                         {"image_as_medium_plus", "medium+", &wm_Editor::show_img_medium_plus},
                         {"image_as_large", "large", &wm_Editor::show_img_large}};
            // Each insertion pushes the standard entries down by one: the sizes take positions 0
            // to 3, a separator 4, the open entry 5 and another separator 6, which leaves Undo at
            // 7.
            int at = 0;
            for (const auto &s : sizes) {
                QAction *a = add(s.name, key(s.name), s.run);
                a->setCheckable(true);
                a->setChecked(size == QLatin1String(s.tag));
                insert_at(menu, at++, a);
            }
            insert_at(menu, at++, separator(menu));
            insert_at(menu, at++, add("image_open", key("image_open"), &wm_Editor::open_image));
            insert_at(menu, at++, separator(menu));
            menu->addAction(add("image_save", key("image_save"), &wm_Editor::save_image));
            menu->addAction(separator(menu));
        }
        menu->addAction(add("delete_image", key("delete"), &wm_Editor::delete_image));
    } else if (const auto link = selected_link()) {
        const QString url = static_cast<const wm_TextAttachmentLink *>(link.get())->url;
        const QString shown = link_display_text(url);
        int at = 0;
        // With an open entry and its separator in place the edit entry lands at position 2,
        // otherwise at 0.
        if (!shown.isEmpty()) {
            insert_at(menu, at++,
                      make_item(menu, QStringLiteral("open_link"),
                                QStringLiteral("%1: %2").arg(key("editor_open_link"), shown),
                                [this] { open_link_url(); }));
            insert_at(menu, at++, separator(menu));
        }
        insert_at(menu, at++, add("edit_link", edit_title, &wm_Editor::edit_link));
        insert_at(menu, at++, separator(menu));
        menu->addAction(separator(menu));
        menu->addAction(add("delete_link", key("delete"), &wm_Editor::delete_link));
    } else if (selected_footnote()) {
        insert_at(menu, 0, add("edit_footnote", edit_title, &wm_Editor::edit_footnote));
        insert_at(menu, 1, separator(menu));
        menu->addAction(separator(menu));
        menu->addAction(add("delete_footnote", key("delete"), &wm_Editor::delete_footnote));
    } else if (qint64 row = -1, col = -1; is_in_table_cell(sel, &row, &col) || is_selected_cells_in_table(sel)) {
        // A selected line break alone gets no copy entry for the cell, even where the cell has
        // text.
        const bool one_break = sel.length == 1 && char_at(sel.location) == u'\n';
        const bool several = is_selected_cells_in_table(sel);
        // The range serves as a pair here, not as a stretch of text: location holds the row and
        // length the column, so row 2, column 1 is stored as (2, 1). A selection across cells
        // leaves it unset.
        if (!several && row >= 0 && col >= 0)
            m_cur_table_cell_pos = wm_Range(row, col);
        // A cell's text is changed in the table editor: Delete, as Cut,
        // would act on nothing here.
        hide_items(menu, {"edit-paste", "edit-cut", "edit-delete"});
        // Copy goes for a blank selection as well as for a bare caret, which
        // is_blank_cell_selection does not count as blank. A selection across several cells keeps
        // it.
        if (is_blank_cell_selection(sel))
            hide_items(menu, {"edit-copy"});
        else if (sel.length == 0)
            hide_items(menu, {"edit-copy"});
        int at = 0;
        insert_at(menu, at++, add("edit_table", key("edit_table"), &wm_Editor::edit_table));
        insert_at(menu, at++, separator(menu));
        // An empty cell shows an invisible character only: nothing to copy.
        const bool has_text = !several && !stored_table_cell(sel.location, row, col).value_or(QString()).isEmpty();
        if (has_text && !one_break)
            insert_at(menu, at++, add("copy_cell", key("copy_cell"), &wm_Editor::copy_cell));
        insert_at(menu, at++, add("copy_table", key("copy_table"), &wm_Editor::copy_table));
        insert_at(menu, at++, separator(menu));
        insert_at(menu, at++, add("cut_table", key("cut_table"), &wm_Editor::cut_table));
        insert_at(menu, at++, add("delete_table", key("delete_table"), &wm_Editor::delete_table_at_selection));
        insert_at(menu, at++, separator(menu));
        const wm_Range table = get_table_full_range(sel.location);
        // Offered only where the table begins the text or directly follows another table, as there
        // is then no character outside a table just before it where a line could be typed.
        if (table.is_found() && (table.location == 0 || is_in_table(table.location - 1))) {
            menu->addAction(separator(menu));
            menu->addAction(add("insert_before_table", key("insert_before_table"), &wm_Editor::insert_before_table));
        }
    } else if (is_in_table(sel.location) || (sel.length > 0 && is_in_table(sel.end() - 1))) {
        // Reached when the first or last selected character is in a table but the selection is not
        // within one table, for example when it runs from a paragraph into a table.
        hide_items(menu, {"edit-paste", "edit-cut"});
    } else {
        add_text_items(menu);
    }

    return menu;
}

// Adds what applies to ordinary text: opening an address at the top, then indentation, AI and
// navigation below the standard entries. The two flags record which groups were added, so that a
// separator is placed only after a group that exists.
void wm_Editor::add_text_items(QMenu *menu)
{
    const wm_Range sel = selected_range();
    const auto key = [](const char *k) { return wm_localized(QLatin1String(k)); };
    // A bare address written in the text.
    wm_Range url_run = wm_Range::none();
    // A caret at the very end has no character of its own, so the last one is asked instead: with
    // 10 characters and the caret at 10, position 9 is read. The call is made for the range it
    // writes to url_run; its return value is not used.
    if (storage()->length() > 0 && get_current_para_type(sel.location) == QLatin1String("url"))
        char_attribute(WM_ATTR_TYPE, std::min(sel.location, storage()->length() - 1), &url_run);
    if (url_run.is_found() && url_run.length > 0) {
        insert_at(menu, 0, make_item(menu, QStringLiteral("open_address"), key("editor_open_link"), [this] {
                      open_link();
                  }));
        insert_at(menu, 1, separator(menu));
    }
    bool indent_added = false;
    if (can_inc_indent()) {
        menu->addAction(make_item(menu, QStringLiteral("inc_indent"), key("inc_indent"), [this] { inc_indent(); }));
        indent_added = true;
    }
    if (can_dec_indent()) {
        menu->addAction(make_item(menu, QStringLiteral("dec_indent"), key("dec_indent"), [this] { dec_indent(); }));
        indent_added = true;
    }
    bool ai_added = false;
    wm_AI *ai = wm_AI::shared_ai();
    // The AI commands appear once the editor can carry them out.
    if (!is_full_or_part_in_ai_confirm() && in_main_window() && ai->popup_commands_available()) {
        if (indent_added)
            menu->addAction(separator(menu));
        auto *sub = new QMenu(key("lumra_ai"), menu);
        // The delegate is fetched when an item is clicked, not when the menu is built, and a click
        // without one does nothing. The feature goes the same way as an unmatched key in
        // apply_markup_from_insight.
        ai->create_ai_menu_in(sub, 0, ai->get_ai_menuitems_with_full_empty(false, false, true),
                              [this](wm_AIMenuItem *item) {
                                  if (wm_EditorDelegate *d = action_delegate())
                                      d->editor_ai_do(item->feature_id());
                              });
        QAction *entry = menu->addMenu(sub);
        entry->setObjectName(QStringLiteral("lumra_ai"));
        entry->setData(kSubmenuTag);
        ai_added = true;
    }
    auto *nav = new QMenu(key("navigation"), menu);
    const QList<QAction *> headings = heading_menuitems(false, nav);
    // Without headings the submenu is deleted at once instead of staying an unused child of the
    // menu, and returning here also avoids a separator with nothing under it.
    if (headings.isEmpty()) {
        delete nav;
        return;
    }
    if (indent_added || ai_added)
        menu->addAction(separator(menu));
    nav->addActions(headings);
    QAction *entry = menu->addMenu(nav);
    entry->setObjectName(QStringLiteral("navigation"));
    entry->setData(kSubmenuTag);
}

// Null means that this menu does not apply, and contextMenuEvent then tries
// context_menu_for_selection.
QMenu *wm_Editor::ai_answer_menu(QPoint at)
{
    // A pending answer outside a list offers only copying its request; its
    // buttons keep their own clicks.
    const wm_TextAttachmentPtr object = selected_ai_confirm();
    if (!object || static_cast<const wm_TextAttachmentAI *>(object.data())->in_unorderlist)
        return nullptr;
    for (const wm_AIConfirmButton *b : m_ai_buttons)
        if (b && b->isVisible() && b->geometry().contains(at))
            return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ai_answer_menu"));
    menu->addAction(make_item(menu, QStringLiteral("copy_aic"), wm_localized(QStringLiteral("copy")), [this] { copy_aic(); }));
    return menu;
}

void wm_Editor::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click into a window of an application in the background
    // only brings it forward.
    if (!wm_AppState::is_active())
        return;
    // The answer's menu takes precedence; the selection's menu is built only if there is none.
    // Whichever is chosen also gets the spelling entries.
    QMenu *menu = ai_answer_menu(event->pos());
    if (!menu)
        menu = context_menu_for_selection();
    if (!menu)
        return;
    add_spelling_items(menu, event->pos());
    // popup returns while the menu is still open, so it cannot be deleted here. Without this
    // attribute each right click would leave another menu alive as a child of the editor.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- table commands

bool wm_Editor::is_in_table_cell(wm_Range range, qint64 *row, qint64 *col) const
{
    if (range.length == 0) {
        // The caret's cell is the one the commands act on.
        return get_table_by_char_pos(range.location, nullptr, row, col);
    }
    // A selection is judged by its first and last characters. The end is exclusive, hence the
    // minus one: a range at 10 of length 5 looks up 10 and 14.
    wm_TextTablePtr t1, t2;
    qint64 r1 = -1, c1 = -1, r2 = -1, c2 = -1;
    if (!get_table_by_char_pos(range.location, &t1, &r1, &c1) || !get_table_by_char_pos(range.end() - 1, &t2, &r2, &c2))
        return false;
    // The tables are compared as well, because two tables can both have a cell with the same row
    // and column.
    if (t1 != t2 || r1 != r2 || c1 != c2)
        return false;
    // For a selection the outputs are written only on success, so the -1 a caller starts with
    // survives a failure. Either pointer may be null.
    if (row)
        *row = r1;
    if (col)
        *col = c1;
    return true;
}

// The counterpart of is_in_table_cell: both ends in the same table but in different cells, so the
// two never hold together for one range. A selection from row 0 to row 2 of one column qualifies,
// while a caret never does.
bool wm_Editor::is_selected_cells_in_table(wm_Range range) const
{
    if (range.length == 0)
        return false;
    wm_TextTablePtr t1, t2;
    qint64 r1 = -1, c1 = -1, r2 = -1, c2 = -1;
    if (!get_table_by_char_pos(range.location, &t1, &r1, &c1) || !get_table_by_char_pos(range.end() - 1, &t2, &r2, &c2))
        return false;
    return t1 && t1 == t2 && (r1 != r2 || c1 != c2);
}

// Changes no text itself but hands the table's id, text and full range to the delegate. The
// remembered cell goes along as row and column; -1 for both says that no particular cell was
// meant.
void wm_Editor::edit_table()
{
    const wm_Range full = get_table_full_range(selected_range().location);
    wm_TextTablePtr table;
    if (!full.is_found() || !get_table_by_char_pos(full.location, &table, nullptr, nullptr) || !table)
        return;
    const bool cell = m_cur_table_cell_pos.location != wm_Range::not_found &&
                      m_cur_table_cell_pos.length != wm_Range::not_found;
    if (wm_EditorDelegate *d = action_delegate())
        d->editor_edit_table(get_current_para_id(full.location), table->table_text(), full,
                             cell ? m_cur_table_cell_pos.location : -1, cell ? m_cur_table_cell_pos.length : -1);
}

// Needs the cell remembered by context_menu_for_selection and does nothing without it. The whole
// cell is selected to show what is copied, but the clipboard gets the text stored in the table,
// not the characters on display.
void wm_Editor::copy_cell()
{
    const qint64 row = m_cur_table_cell_pos.location, col = m_cur_table_cell_pos.length;
    const qsizetype at = selected_range().location;
    wm_TextTablePtr table;
    if (row == wm_Range::not_found || col == wm_Range::not_found || !get_table_by_char_pos(at, &table, nullptr, nullptr) ||
        !table)
        return;
    // The cell's text, all of its lines.
    QTextBlock first = document()->findBlock(int(at)), last = first;
    // The validity test ends the walks below at the start and end of the document, where the
    // neighbouring block is invalid. Comparing the table keeps them from running into an adjacent
    // table's cell with the same numbers.
    const auto same_cell = [&](const QTextBlock &b) {
        wm_TextTablePtr t;
        qint64 r = -1, c = -1;
        return b.isValid() && get_table_by_char_pos(b.position(), &t, &r, &c) && t == table && r == row && c == col;
    };
    while (same_cell(first.previous()))
        first = first.previous();
    while (same_cell(last.next()))
        last = last.next();
    // A block's length includes its closing separator, which is left out for the last block. With
    // blocks at 20 (length 6) and 26 (length 4), the length is 26 + 4 - 1 - 20 = 9, covering 20 to
    // 28.
    const wm_Range cell(first.position(), last.position() + last.length() - 1 - first.position());
    set_selected_range(text_view_will_change_selection(selected_range(), cell));
    const std::optional<QString> text = stored_table_cell(at, row, col);
    if (!text)
        return;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    auto *data = new QMimeData;
    data->setText(*text);
    QApplication::clipboard()->setMimeData(data);
}

// Reads a cell from the table's own text, which is parsed anew on each call. No value means there
// is no such table or cell, whereas an empty string means the cell exists and is empty; callers
// that need not tell them apart use value_or.
std::optional<QString> wm_Editor::stored_table_cell(qsizetype pos, qint64 row, qint64 col) const
{
    wm_TextTablePtr table;
    if (row < 0 || col < 0 || !get_table_by_char_pos(pos, &table, nullptr, nullptr) || !table)
        return std::nullopt;
    const wm_Table model(table->table_text());
    if (row >= model.row_count() || col >= model.col_count())
        return std::nullopt;
    return model.get_cell(row, col);
}

// True for a selection inside one cell that holds nothing worth copying. A lone line break counts
// as blank whatever else the cell contains, and so does a cell whose stored text cannot be found.
bool wm_Editor::is_blank_cell_selection(wm_Range range) const
{
    qint64 row = -1, col = -1;
    if (range.length == 0 || !is_in_table_cell(range, &row, &col))
        return false;
    if (range.length == 1 && char_at(range.location) == u'\n')
        return true;
    return stored_table_cell(range.location, row, col).value_or(QString()).isEmpty();
}

// Offers the table in two forms, so the receiving program can take HTML or plain Markdown. The
// table is left selected afterwards, and cut_table relies on the selection still starting in it.
void wm_Editor::copy_table()
{
    const wm_Range full = get_table_full_range(selected_range().location);
    wm_TextTablePtr table;
    if (!full.is_found() || !get_table_by_char_pos(full.location, &table, nullptr, nullptr) || !table)
        return;
    set_selected_range(text_view_will_change_selection(selected_range(), full));
    QString markdown, html;
    wm_Table(table->table_text()).get_markdown_text(&markdown, &html);
    auto *data = new QMimeData;
    data->setHtml(html);
    // Only the plain text goes through the zero-width removal; the HTML is set as the table
    // produced it.
    data->setText(wm_StringUtils::remove_zero_width_char(markdown));
    QApplication::clipboard()->setMimeData(data);
}

// The copy must come first, since it reads the table's text from the document, and the deletion
// then finds the table again through the selection.
void wm_Editor::cut_table()
{
    copy_table();
    delete_table_at_selection();
}

void wm_Editor::delete_table_at_selection()
{
    const qsizetype at = selected_range().location;
    if (!is_in_table(at))
        return;
    // Opened only after the table check, so a call outside a table starts no command step.
    const CommandStep step(this);
    delete_table(at);
}

// Puts an empty line in front of the table and the caret on it. The new line break carries the
// normal attributes rather than the table's.
void wm_Editor::insert_before_table()
{
    const wm_Range full = get_table_full_range(selected_range().location);
    if (!full.is_found())
        return;
    const CommandStep step(this);
    // Set only after the early return, so that path cannot leave it on. It stays on through
    // update_and_check, unlike in the divider command, which clears it right after its change.
    m_force_edit_in_table = true;
    if (change_text(wm_Range(full.location, 0),
                    wm_AttributedString(QStringLiteral("\n"), wm_MarkdownRenderer::shared_renderer()->normal_attributes())))
        set_undo_action_name(QStringLiteral("UNDO_INSERTTEXT"));
    // The line break now sits where the table began, so the old start is the new line: for a table
    // at 0, the caret goes to 0 and the table starts at 1.
    const wm_Range line(full.location, 0);
    set_selected_range(text_view_will_change_selection(selected_range(), line));
    update_and_check(full);
    m_force_edit_in_table = false;
}
