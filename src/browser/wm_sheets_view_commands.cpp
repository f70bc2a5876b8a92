// The sheets list's commands: from its context menu (targets by the menu
// row), the menu bar (the selection) and the cards' hover buttons. Each runs
// the library model's operation and asks for a sync in its completion, or
// hands the sheets to the owner; none changes the library itself.
#include "browser/wm_sheets_view.h"

#include "browser/wm_alerts.h"
#include "browser/wm_key_hold.h"
#include "platform/wm_reveal.h"
#include "browser/wm_sheets_list_model.h"
#include "library/wm_external_folder.h"
#include "library/wm_external_sheet.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

// How long new_sheet and del_sheet go on ignoring further calls after the library has reported
// their operation done. The time counts from the completion, not from the command, so a slow
// operation extends the wait.
constexpr int k_guard_ms = 500;
// How long typing waits for the editor to take the focus after New Sheet.
constexpr int k_held_typing_ms = 2000;
// How long after_switch waits between selecting another sheet and calling the owner.
constexpr int k_after_switch_ms = 200;

// The completions below call this without going through the view, so a sync is still asked for
// when the view was destroyed while the library worked.
wm_APIScheduler *scheduler()
{
    return wm_APIScheduler::shared_scheduler();
}

// Keeps the order of the sheets. Lists from get_will_apply_sheets are sorted by row, so the owner
// gets the guids from top to bottom.
QStringList guids_of(const wm_SheetList &sheets)
{
    QStringList out;
    for (const wm_SheetPtr &s : sheets)
        out.append(s->guid());
    return out;
}

} // namespace

// ---------------------------------------------------------------- context menu

void wm_SheetsView::build_context_menu()
{
    // Built once and kept. Each entry's object name is its localization key, which is what
    // menu_action searches by. The actions go to the menu manager at the end, and it is handed the
    // current targets each time the menu is about to show.
    m_context_menu = new QMenu(this);
    m_context_menu->setObjectName(QStringLiteral("sheet_context"));
    m_context_menu->setTitle(QStringLiteral("sheet_context"));
    // Adds one entry that calls a member function without arguments, which is why the commands
    // have a _from_context_menu form: the entry has no way to pass the flag. With dots set, "..."
    // is appended to the translated title.
    auto add = [this](QMenu *menu, const QString &key, void (wm_SheetsView::*action)(), bool dots = false) {
        QAction *a = menu->addAction(dots ? QStringLiteral("%1...").arg(wm_localized(key)) : wm_localized(key));
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, action] { (this->*action)(); });
        return a;
    };
    QMenu *m = m_context_menu;
    m_fav_menu = add(m, QStringLiteral("menu_fav"), &wm_SheetsView::fav_from_context_menu);
    QAction *unfav = add(m, QStringLiteral("menu_unfav"), &wm_SheetsView::unfav_from_context_menu);
    m->addSeparator();
    m_pin_menu = add(m, QStringLiteral("pin"), &wm_SheetsView::pin_from_context_menu);
    QAction *unpin = add(m, QStringLiteral("unpin"), &wm_SheetsView::unpin_from_context_menu);
    m->addSeparator();
    auto *export_menu = new QMenu(wm_localized(QStringLiteral("export")), m);
    export_menu->setObjectName(QStringLiteral("export"));
    // addMenu returns the submenu's own action. It needs the name as well as the menu does, since
    // menu_action looks at actions only.
    QAction *export_item = m->addMenu(export_menu);
    export_item->setObjectName(QStringLiteral("export"));
    // Pairs of localization key and format name. The format is copied into each entry's lambda and
    // passed to export_sheets_to_format, which treats "jpeg" apart from the others.
    const QList<QPair<QString, QString>> formats = {
        {QStringLiteral("export_to_img"), QStringLiteral("jpeg")}, {QStringLiteral("export_to_pdf"), QStringLiteral("pdf")},
        {QStringLiteral("export_to_docx"), QStringLiteral("docx")}, {QStringLiteral("export_to_md"), QStringLiteral("md")},
        {QStringLiteral("export_to_txt"), QStringLiteral("txt")},  {QStringLiteral("export_to_lumra"), QStringLiteral("lumra")}};
    for (const auto &[key, format] : formats) {
        if (format == QStringLiteral("lumra"))
            export_menu->addSeparator();
        QAction *a = export_menu->addAction(QStringLiteral("%1...").arg(wm_localized(key)));
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, format] { export_sheets_to_format(format, true); });
    }
    QAction *share_item = add(m, QStringLiteral("share"), &wm_SheetsView::share_from_context_menu, true);
    m->addSeparator();
    QAction *statistics_item = add(m, QStringLiteral("statistics"), &wm_SheetsView::statistics_from_context_menu);
    m->addSeparator();
    QAction *format_item = add(m, QStringLiteral("menu_format"), &wm_SheetsView::format_from_context_menu, true);
    m->addSeparator();
    QAction *info_item = add(m, QStringLiteral("sheet_info"), &wm_SheetsView::sheetinfo_from_context_menu);
    QAction *history_item = add(m, QStringLiteral("version_history"), &wm_SheetsView::history_from_context_menu, true);
    m->addSeparator();
    QAction *reveal_item = add(m, QStringLiteral("reveal_in_folder"), &wm_SheetsView::reveal_in_folder);
    m->addSeparator();
    QAction *open_item =
        add(m, QStringLiteral("menu_opensheet_sheet"), &wm_SheetsView::open_sheet_in_window_from_context_menu);
    QAction *dup_item = add(m, QStringLiteral("duplicate"), &wm_SheetsView::duplicate_sheet_from_context_menu);
    QAction *merge_item = add(m, QStringLiteral("merge_sheets"), &wm_SheetsView::merge_sheets_from_context_menu);
    m->addSeparator();
    QAction *del_item = add(m, QStringLiteral("del_sheet"), &wm_SheetsView::del_sheet_from_context_menu);
    QAction *putback_item = add(m, QStringLiteral("put_back"), &wm_SheetsView::put_back);
    QAction *erase_item = add(m, QStringLiteral("erase"), &wm_SheetsView::erase, true);
    // The cast picks the new_sheet overload without arguments. The menu row is still marked when
    // it runs, so a row clicked outside the selection becomes the sheet the new one is made from.
    QAction *new_item = add(m, QStringLiteral("new_sheet"), static_cast<void (wm_SheetsView::*)()>(&wm_SheetsView::new_sheet));
    m->addSeparator();
    QAction *finder_item = add(m, QStringLiteral("menu_show_in_finder"), &wm_SheetsView::show_in_finder);

    // The entries are refreshed at every opening, because their state depends on the row and
    // selection of that moment.
    connect(m, &QMenu::aboutToShow, this, [this] { menu_needs_update(m_context_menu); });
    connect(m, &QMenu::aboutToHide, this, [this] { menu_closed(); });
    m_table->set_menu(m);
    // The actions are passed by position and all have the same type, so two swapped arguments
    // would still compile. Keep this order in step with the parameters of set_sheet_context_menu.
    wm_MenuMgr::shared_mgr()->set_sheet_context_menu(export_item, share_item, del_item, putback_item, erase_item,
                                                     new_item, statistics_item, info_item, reveal_item, open_item,
                                                     dup_item, finder_item, m_fav_menu, unfav, merge_item, m_pin_menu,
                                                     unpin, history_item, format_item);
}

// Finds an entry by its localization key, or gives null when there is none. findChildren searches
// recursively, so the formats inside the export submenu are found too.
QAction *wm_SheetsView::menu_action(const QString &key) const
{
    const QList<QAction *> all = m_context_menu->findChildren<QAction *>();
    for (QAction *a : all) {
        if (a->objectName() == key)
            return a;
    }
    return nullptr;
}

void wm_SheetsView::menu_needs_update(QMenu *menu)
{
    if (menu != m_context_menu)
        return;
    // Passes on the very sheets a command chosen from this menu would work on, so the entries are
    // judged by the same targets.
    wm_MenuMgr::shared_mgr()->update_sheet_context(get_will_apply_sheets(true));
}

void wm_SheetsView::menu_closed()
{
    // The triggered command runs after the menu hid: the mark goes after it.
    QPointer<wm_SheetsView> self(this);
    // The zero timer runs on the next turn of the event loop. Clearing the row at once would leave
    // the command without targets, since get_will_apply_sheets(true) returns nothing for row -1.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_table->set_menu_row(-1);
    });
}

// Decides which sheets a command works on. A menu row outside the selection stands alone, while a
// menu row inside it stands for the whole selection. With rows 2 and 4 selected, a menu on row 7
// gives only 7, and a menu on row 4 gives 2 and 4. Without a menu row the selection is used,
// except for context menu commands, which then get an empty list.
wm_SheetList wm_SheetsView::get_will_apply_sheets(bool from_context_menu) const
{
    const int r = m_table->menu_row();
    if (from_context_menu && r < 0)
        return {};
    QList<int> rows;
    // The flag is not asked here: as long as a menu row is set, it also decides for callers that
    // pass false.
    if (r >= 0 && !m_table->selectionModel()->isRowSelected(r, QModelIndex())) {
        rows.append(r);
    } else {
        for (const QModelIndex &i : m_table->selectionModel()->selectedRows())
            rows.append(i.row());
        // selectedRows gives no promise about order. Sorting makes the result follow the list, so
        // rows picked as 5 and then 2 come out as 2, 5, and last() is the lowest one on screen.
        // new_sheet and merge_sheets rely on that.
        std::sort(rows.begin(), rows.end());
    }
    wm_SheetList out;
    for (int row : rows) {
        // Rows for which the model has no sheet are left out, so the result can be shorter than
        // the selection and callers need not check for null.
        if (wm_SheetPtr s = m_model->sheet(row))
            out.append(s);
    }
    return out;
}

// ---------------------------------------------------------------- new, delete, put back, erase

void wm_SheetsView::new_sheet()
{
    // Calls made while a sheet is being created are dropped, not queued. The flag is cleared by
    // release, so every path that leaves after this point has to call it.
    if (m_newing_sheet)
        return;
    m_newing_sheet = true;
    close_detail_panel_view();
    QPointer<wm_SheetsView> self(this);
    // Copied into the completion below, so it holds the view through a QPointer and not through
    // this.
    auto release = [self] {
        QTimer::singleShot(k_guard_ms, self, [self] {
            if (self)
                self->m_newing_sheet = false;
        });
    };
    const wm_GroupPtr single = m_sheets->cur_single_group();
    // External folders are directories on disk: the sheet is created as a file there and the list
    // is reloaded with it selected. No sync is asked for on this path, and the typing is not held.
    if (single && wm_FolderIds::is_external(single->guid())) {
        // A new archive named after the time of day, numbered when taken.
        const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(single);
        // When the group is not a wm_ExternalFolder, the directory is taken from its guid, which
        // is the external prefix followed by the path. The separator is added because the file
        // name is joined on directly below.
        const QString key = folder ? folder->key()
                                   : wm_FilePathUtils::add_path_char(single->guid().mid(wm_FolderIds::ext_prefix.size()));
        // Gives names such as "2024-05-03 14.07.09.lumra"; dots stand between the time parts
        // because Windows allows no colons in file names. The two-argument arg() replaces both
        // places in one pass, so a "%2" inside the folder path stays as it is.
        const QString name = QStringLiteral("%1%2.lumra")
                                 .arg(key, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
        const QString path = wm_FilePathUtils::get_unique_filename(name);
        // The file has to exist before the reload, which selects it by its guid of prefix and
        // path. When it can't be created, the list is left alone and only the guard is released.
        if (wm_LumraFile::create_sheet_file(QString(), path))
            m_sheets->reload_sheets_with_select(wm_FolderIds::ext_prefix + path);
        release();
        return;
    }
    const wm_SheetList targets = get_will_apply_sheets(false);
    // The lowest of the target rows serves as the reference for the new sheet. It is null when
    // nothing is selected, as in an empty list.
    const wm_SheetPtr reference = targets.isEmpty() ? nullptr : targets.last();
    // A sheet made while the favourites are the single selected group starts as a favourite
    // itself.
    const bool fav = single && single->guid() == wm_FolderIds::fav;
    // Made away from its folder, the sheet takes a moment (its folder is
    // shown first): what the writer types meanwhile waits for it.
    give_held_typing();
    // The give_held_typing call above has already ended an earlier hold, so no more than one is
    // kept here. It is made for the window but owned by the view, and so goes away with it.
    m_key_hold = new wm_KeyHold(window());
    m_key_hold->setParent(this);
    m_key_hold_ready = false;
    // The completion may come after the view is gone. The sync requests don't need the view, while
    // new_sheet_made is called only if it still exists.
    m_sheets->new_sheet_with_selected_sheet(reference, QString(), fav, [self, release](bool made, const QString &) {
        scheduler()->set_need_sync_single_sheet();
        scheduler()->set_need_sync_groups_and_sheets();
        if (self)
            self->new_sheet_made(made);
        release();
    });
}

void wm_SheetsView::new_sheet_made(bool made)
{
    // The hold may have ended already through give_held_typing, and then there is nothing left to
    // wait for.
    if (!m_key_hold)
        return;
    if (!made) {
        m_key_hold->release_to(nullptr);
        m_key_hold->deleteLater();
        return;
    }
    // The editor takes the focus a few turns after the list selects the
    // sheet (see focus_editor_soon); should that never come, the typing
    // goes where the focus is rather than being held on.
    m_key_hold_ready = true;
    // The hold is the timer's context object, so the timer dies with it. A second sheet can be
    // started before the 2000 ms are over, and the first sheet's timer must not cut short the
    // second hold. It also makes the plain this usable, since the hold is a child of the view.
    QTimer::singleShot(k_held_typing_ms, m_key_hold, [this] { give_held_typing(); });
}

// Ends the hold and sends the typing to whatever widget has the focus now. Without a hold it only
// resets the ready mark, so it can be called at any time, as new_sheet does before it makes a new
// one.
void wm_SheetsView::give_held_typing()
{
    m_key_hold_ready = false;
    if (!m_key_hold)
        return;
    wm_KeyHold *hold = m_key_hold;
    // Cleared before the keys go out, so that a call coming back in during the release finds no
    // hold and returns.
    m_key_hold = nullptr;
    hold->release_to(QApplication::focusWidget());
    hold->deleteLater();
}

void wm_SheetsView::del_sheet()
{
    if (m_deleting_sheet)
        return;
    // Set before the targets are known. The overload called next clears it at once when there are
    // none, and otherwise after the trashing has completed.
    m_deleting_sheet = true;
    del_sheet(false);
}

void wm_SheetsView::del_sheet_from_context_menu()
{
    del_sheet(true);
}

// Shared by both delete commands. It moves sheets to the trash and does not erase them; erase does
// that, after a confirmation.
void wm_SheetsView::del_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (targets.isEmpty()) {
        m_deleting_sheet = false;
        return;
    }
    // Guide sheets stay; files of external folders are never trashed here.
    wm_SheetList kept;
    // Sheets that must stay are dropped from the list without stopping the command, so a selection
    // of a guide sheet and two ordinary ones trashes the two.
    const QSet<QString> &guide = wm_DBSheets::guide_sheet_guids();
    for (const wm_SheetPtr &s : targets) {
        if (!guide.contains(s->guid()) && !wm_FolderIds::is_external(s->guid()))
            kept.append(s);
    }
    QPointer<wm_SheetsView> self(this);
    m_sheets->trash_sheets(kept, [self] {
        scheduler()->set_need_sync_groups_and_sheets();
        QTimer::singleShot(k_guard_ms, self, [self] {
            if (self)
                self->m_deleting_sheet = false;
        });
    });
}

// Exists only for the context menu, so it always asks for the menu row's targets.
void wm_SheetsView::put_back()
{
    const wm_SheetList targets = get_will_apply_sheets(true);
    if (targets.isEmpty())
        return;
    m_sheets->putback_sheets(targets, [] { scheduler()->set_need_sync_groups_and_sheets(); });
}

void wm_SheetsView::erase()
{
    const wm_SheetList targets = get_will_apply_sheets(true);
    if (targets.isEmpty())
        return;
    const bool one = targets.size() == 1;
    // The targets are fixed before the question is asked. The menu row is cleared soon after the
    // menu hides, so asking for them again in the answer could give other sheets or none.
    const QStringList guids = guids_of(targets);
    QPointer<wm_SheetsView> self(this);
    // Nothing is deleted unless this callback runs. The view may have been destroyed while the
    // question was open, hence the check before m_sheets is used.
    wm_Alerts::confirm(window(), QStringLiteral("erase_confirm"),
                       one ? QStringLiteral("erase_sheet_warning1") : QStringLiteral("erase_sheet_warning1s"),
                       one ? QStringLiteral("erase_sheet_warning2") : QStringLiteral("erase_sheet_warning2s"),
                       QMessageBox::Critical, [self, guids] {
                           if (!self)
                               return;
                           self->m_sheets->delete_sheets(guids,
                                                         [] { scheduler()->set_need_sync_groups_and_sheets(); });
                       });
}

// ---------------------------------------------------------------- duplicate, merge

void wm_SheetsView::duplicate_sheet()
{
    duplicate_sheet(false);
}

void wm_SheetsView::duplicate_sheet_from_context_menu()
{
    duplicate_sheet(true);
}

void wm_SheetsView::duplicate_sheet(bool from_context_menu)
{
    close_detail_panel_view();
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    // Works on one sheet only; with several selected the command does nothing.
    if (targets.size() != 1)
        return;
    const wm_SheetPtr sheet = targets.first();
    // Guide sheets and sheets in the trash are not duplicated.
    if (wm_Sheets::is_guide_sheet(sheet->guid()) || wm_Groups::shared_groups()->is_trash_group(sheet->group()))
        return;
    // An external sheet is a file, so the file itself is copied beside the original and the list
    // is reloaded to show it.
    if (const auto external = std::dynamic_pointer_cast<wm_ExternalSheet>(sheet)) {
        const QString original = external->original_filename();
        // QFile::copy never overwrites and fails when the target exists, so a free name has to be
        // found first.
        const QString copy = wm_FilePathUtils::get_unique_filename(original);
        if (QFile::copy(original, copy)) {
            // The original may be read-only while it is open: the copy is the user's.
            QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
            m_sheets->reload_sheets_with_select(wm_FolderIds::ext_prefix + copy);
        }
        return;
    }
    // The copy is a new library sheet made with the original as its reference, and it takes over
    // the content and the favourite mark, but no pin is passed on.
    m_sheets->new_sheet_with_selected_sheet(sheet, sheet->content(), sheet->fav(), [](bool, const QString &) {
        scheduler()->set_need_sync_single_sheet();
        scheduler()->set_need_sync_groups_and_sheets();
    });
}

void wm_SheetsView::merge_sheets()
{
    merge_sheets(false);
}

void wm_SheetsView::merge_sheets_from_context_menu()
{
    merge_sheets(true);
}

void wm_SheetsView::merge_sheets(bool from_context_menu)
{
    // The targets come in list order, and their guids are handed over in that order to have the
    // content put together. The result goes into a new sheet made with the lowest one as its
    // reference; the merged sheets are not removed here.
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (targets.size() < 2)
        return;
    const QString content = m_sheets->get_sheets_content(guids_of(targets));
    m_sheets->new_sheet_with_selected_sheet(targets.last(), content, false, [](bool, const QString &) {
        scheduler()->set_need_sync_single_sheet();
        scheduler()->set_need_sync_groups_and_sheets();
    });
}

// ---------------------------------------------------------------- favourite and pin

namespace {

// Turns on the option for the favourites entry when it is off. Both ways of marking a favourite
// call it, so that the marked sheet can be found there; removing a mark leaves the option as it
// is.
void show_fav_entry()
{
    if (!wm_Options::shared_options()->show_fav())
        wm_Options::shared_options()->set_show_fav(true);
}

} // namespace

void wm_SheetsView::fav_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (targets.isEmpty())
        return;
    m_sheets->fav_sheets(targets, [] {});
    show_fav_entry();
}

void wm_SheetsView::unfav_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (!targets.isEmpty())
        m_sheets->unfav_sheets(targets, [] {});
}

void wm_SheetsView::pin_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (!targets.isEmpty())
        m_sheets->pin_sheets(targets);
}

void wm_SheetsView::unpin_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (!targets.isEmpty())
        m_sheets->unpin_sheets(targets);
}

void wm_SheetsView::fav_sheet() { fav_sheet(false); }
void wm_SheetsView::unfav_sheet() { unfav_sheet(false); }
void wm_SheetsView::pin_sheet() { pin_sheet(false); }
void wm_SheetsView::unpin_sheet() { unpin_sheet(false); }
void wm_SheetsView::fav_from_context_menu() { fav_sheet(true); }
void wm_SheetsView::unfav_from_context_menu() { unfav_sheet(true); }
void wm_SheetsView::pin_from_context_menu() { pin_sheet(true); }
void wm_SheetsView::unpin_from_context_menu() { unpin_sheet(true); }

// The card's button names its own sheet, so the selection and the menu row play no part. It
// toggles by the sheet's present state, and a guid the library no longer knows is ignored.
void wm_SheetsView::sheet_view_fav_btn_click(const QString &guid)
{
    const wm_SheetPtr s = m_sheets->sheet_by_guid(guid);
    if (!s)
        return;
    if (s->fav()) {
        m_sheets->unfav_sheets({s}, [] {});
    } else {
        m_sheets->fav_sheets({s}, [] {});
        show_fav_entry();
    }
}

void wm_SheetsView::sheet_view_pinned_btn_click(const QString &guid)
{
    const wm_SheetPtr s = m_sheets->sheet_by_guid(guid);
    if (!s)
        return;
    if (s->pin())
        m_sheets->unpin_sheets({s});
    else
        m_sheets->pin_sheets({s});
}

// ---------------------------------------------------------------- to the owner

void wm_SheetsView::export_sheets_to_format(const QString &format, bool from_context_menu)
{
    // Targets and delegate are both checked first, so the owner is never called with an empty
    // list. Images go through a call of their own, and every other format is passed on by name.
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    auto *d = m_delegate.get();
    if (targets.isEmpty() || !d)
        return;
    if (format == QStringLiteral("jpeg"))
        d->sheets_view_export_image(guids_of(targets));
    else
        d->sheets_view_export_sheets(guids_of(targets), format);
}

void wm_SheetsView::export_to_image() { export_sheets_to_format(QStringLiteral("jpeg"), false); }
void wm_SheetsView::export_to_pdf() { export_sheets_to_format(QStringLiteral("pdf"), false); }
void wm_SheetsView::export_to_docx() { export_sheets_to_format(QStringLiteral("docx"), false); }
void wm_SheetsView::export_to_md() { export_sheets_to_format(QStringLiteral("md"), false); }
void wm_SheetsView::export_to_txt() { export_sheets_to_format(QStringLiteral("txt"), false); }
void wm_SheetsView::export_to_lumra() { export_sheets_to_format(QStringLiteral("lumra"), false); }

void wm_SheetsView::share_sheets(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (auto *d = m_delegate.get(); d && !targets.isEmpty())
        d->sheets_view_share_sheets(guids_of(targets));
}

void wm_SheetsView::statistics_sheets(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (auto *d = m_delegate.get(); d && !targets.isEmpty())
        d->sheets_view_statistics_sheets(guids_of(targets));
}

void wm_SheetsView::open_sheet_in_window(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (auto *d = m_delegate.get(); d && !targets.isEmpty())
        d->sheets_view_open_sheets(guids_of(targets));
}

void wm_SheetsView::share() { share_sheets(false); }
void wm_SheetsView::statistics() { statistics_sheets(false); }
void wm_SheetsView::open_sheet_in_window() { open_sheet_in_window(false); }
void wm_SheetsView::share_from_context_menu() { share_sheets(true); }
void wm_SheetsView::statistics_from_context_menu() { statistics_sheets(true); }
void wm_SheetsView::open_sheet_in_window_from_context_menu() { open_sheet_in_window(true); }

// Runs the call with the given sheet open in the editor: at once when it is already the current
// one, otherwise after switching to it and waiting 200 ms.
void wm_SheetsView::after_switch(const QString &guid, std::function<void(wm_SheetsViewDelegate *)> call)
{
    if (guid == wm_NaviMgr::shared_mgr()->get_cur_sheet()) {
        if (auto *d = m_delegate.get())
            call(d);
        return;
    }
    // The editor shows the sheet by the time the window or dialog opens.
    switch_sheet(guid);
    // View and delegate are looked up again when the timer fires, because either may have gone in
    // the meantime.
    QPointer<wm_SheetsView> self(this);
    QTimer::singleShot(k_after_switch_ms, this, [self, call] {
        if (self)
            if (auto *d = self->m_delegate.get())
                call(d);
    });
}

void wm_SheetsView::history_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (targets.size() != 1 || !m_delegate.get())
        return;
    close_detail_panel_view();
    // Only the guid is kept for the delayed call, so it does not depend on the selection, which
    // the switch changes.
    const QString guid = targets.first()->guid();
    after_switch(guid, [guid](wm_SheetsViewDelegate *d) { d->sheets_view_history_sheet(guid); });
}

void wm_SheetsView::format_sheet(bool from_context_menu)
{
    const wm_SheetList targets = get_will_apply_sheets(from_context_menu);
    if (targets.size() != 1 || !m_delegate.get())
        return;
    const QString guid = targets.first()->guid();
    after_switch(guid, [guid](wm_SheetsViewDelegate *d) { d->sheets_view_format_sheet(guid); });
}

void wm_SheetsView::history() { history_sheet(false); }
void wm_SheetsView::format() { format_sheet(false); }
void wm_SheetsView::history_from_context_menu() { history_sheet(true); }
void wm_SheetsView::format_from_context_menu() { format_sheet(true); }

// Selects the sheet in the list and returns false when it is not listed. While the musing group is
// current, the sheet is opened through the inbox instead, and true then means only that the change
// was started.
bool wm_SheetsView::switch_sheet(const QString &guid)
{
    if (wm_NaviMgr::shared_mgr()->cur_group() == wm_FolderIds::musing) {
        open_in_inbox(guid, {});
        return true;
    }
    if (m_model->row_of(guid) < 0)
        return false;
    select_guids({guid});
    return true;
}

void wm_SheetsView::open_in_inbox(const QString &guid, std::function<void()> done)
{
    // The groups are deselected first so that the inbox ends up as the only one selected, with the
    // sheet as its current one. Callers that need the new list pass done to the reload and don't
    // carry on directly.
    auto *tree = wm_Groups::shared_groups();
    tree->deselect_all_groups();
    if (const wm_GroupPtr inbox = tree->get_group_by_guid(wm_FolderIds::inbox)) {
        wm_Groups::set_group_selected(inbox, true);
        wm_Groups::set_group_cur_sheet(inbox, guid);
    }
    tree->reload_groups(std::move(done));
}

// ---------------------------------------------------------------- reveal

void wm_SheetsView::reveal_in_folder()
{
    const wm_SheetList targets = get_will_apply_sheets(true);
    if (targets.size() != 1 || !m_delegate.get())
        return;
    const wm_SheetPtr sheet = targets.first();
    const auto db = wm_DBInfo::shared_db();
    // Announced before the first write, since the steps below change the selection piece by piece:
    // all groups off, then the sheet's folder on with the sheet as its current one. The reload at
    // the end brings the tree in line.
    wm_Groups::begin_selection_change();
    db->family<wm_DBGroups>().deselect_all_groups();
    // The inbox and the trash keep their selection and current sheet as saved info values, while
    // other folders keep theirs through wm_DBGroups. That is why the same two facts are written in
    // two ways.
    if (sheet->group() == wm_FolderIds::inbox) {
        db->save_info(sheet->guid(), QStringLiteral("sheet_inbox"));
        db->save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
    } else if (sheet->group() == wm_FolderIds::trash) {
        db->save_info(sheet->guid(), QStringLiteral("sheet_trash"));
        db->save_info(QStringLiteral("1"), QStringLiteral("sel_trash"));
    } else {
        db->family<wm_DBGroups>().update_group_cur_sheet(sheet->guid(), sheet->group());
        db->family<wm_DBGroups>().update_group_selected(true, sheet->group());
    }
    wm_Groups::shared_groups()->reload_groups();
}

void wm_SheetsView::show_in_finder()
{
    const wm_SheetList targets = get_will_apply_sheets(true);
    if (targets.size() != 1)
        return;
    // Only external sheets have a file of their own to show, so for library sheets the command
    // does nothing.
    if (const auto external = std::dynamic_pointer_cast<wm_ExternalSheet>(targets.first()))
        wm_Reveal::show_item(external->original_filename());
}

// ---------------------------------------------------------------- previous, next

namespace {

// The selected row the previous and next commands step from: the current
// row when it is selected, else the last selected row, -1 for none.
int step_row(QItemSelectionModel *sel)
{
    const QModelIndex cur = sel->currentIndex();
    // The current index can lie on a row that is not selected, so it counts only when it is. With
    // rows 3 and 6 selected and the current index on 9, the step starts from 6.
    if (cur.isValid() && sel->isRowSelected(cur.row(), QModelIndex()))
        return cur.row();
    int s = -1;
    for (const QModelIndex &i : sel->selectedRows())
        s = std::max(s, i.row());
    return s;
}

} // namespace

void wm_SheetsView::step_selection(int delta)
{
    close_detail_panel_view();
    const int s = step_row(m_table->selectionModel());
    // From no selection both go to row 0; neither goes beyond the ends.
    const int row = delta < 0 ? std::max(s, 1) - 1 : std::min(s + 1, m_model->rowCount() - 1);
    if (row == s || row < 0 || m_model->rowCount() == 0)
        return;
    select_guids({m_model->guid(row)});
    make_selected_sheets_visible(true);
}

void wm_SheetsView::prev_sheet()
{
    step_selection(-1);
}

void wm_SheetsView::next_sheet()
{
    step_selection(1);
}

// ---------------------------------------------------------------- the rest

void wm_SheetsView::begin_slide()
{
    hide_buttons();
    m_scrollview->begin_slide();
}

void wm_SheetsView::end_slide()
{
    m_scrollview->end_slide();
    m_detailpanel_view->end_slide();
}

void wm_SheetsView::freeze(bool on)
{
    m_freezing = on;
    // A disabled widget takes no mouse or keyboard input, so the list can't be used while frozen.
    m_table->setEnabled(!on);
}

void wm_SheetsView::focus()
{
    m_table->setFocus(Qt::OtherFocusReason);
}

void wm_SheetsView::locked_sheets_view_unlock()
{
    if (auto *d = m_delegate.get())
        d->sheets_view_unlock();
}
