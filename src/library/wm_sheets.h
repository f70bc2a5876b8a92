#pragma once

#include "library/wm_group.h"
#include "library/wm_sheet.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class wm_DBSheets;
class wm_SerialQueue;
class wm_SheetsSearchIndex;

inline const QString WM_START_LOADING_SHEETS = QStringLiteral("WM_START_LOADING_SHEETS");
inline const QString WM_SHEETS_REFRESHED_NOTIFICATION = QStringLiteral("WM_SHEETS_REFRESHED_NOTIFICATION");
inline const QString WM_SHEETS_RESORTED_NOTIFICATION = QStringLiteral("WM_SHEETS_RESORTED_NOTIFICATION");
inline const QString WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION =
    QStringLiteral("WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION");
inline const QString WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION =
    QStringLiteral("WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION");
// A downloaded sheet replaced its object in the shown list, or a shown object
// took the downloaded text; user-info "guid" and "object" (the wm_SheetPtr).
inline const QString WM_SINGLESHEET_SYNCED_NOTIFICATION = QStringLiteral("WM_SINGLESHEET_SYNCED_NOTIFICATION");

// One row move of an animated list update.
struct wm_SheetChange
{
    qint64 from_index = 0;
    qint64 to_index = 0;
    bool operator==(const wm_SheetChange &o) const { return from_index == o.from_index && to_index == o.to_index; }
};
Q_DECLARE_METATYPE(wm_SheetChange)

// Index sets of the row changes ("del", "ins") travel as sorted QList<qint64>,
// moves ("mov") as QList<wm_SheetChange>.
using wm_IndexSet = QList<qint64>;

// What the list needs to know of the folder tree. The default reads the
// stored folder rows; the folder tree installs its own when it starts.
struct wm_SheetsGroupHooks
{
    // The folder's sort type; 0 when the id has no folder.
    std::function<qint64(const QString &)> sort_type;
    std::function<bool(const QString &)> real_locked;
    std::function<QStringList()> all_real_locked;
    // The folder's remembered selection; nullopt when the id has no folder.
    std::function<std::optional<QString>(const QString &)> cur_sheet_guid;
    // Remembers a selection; false when the id has no folder.
    std::function<bool(const QString &, const QString &)> set_cur_sheet_guid;

    static wm_SheetsGroupHooks from_store();
};

// The one list of sheets shown for the folder tree's current selection.
// Loads run on a serial queue of their own; the list, its map, the selection
// and every notification change or go out on the GUI thread only.
class wm_Sheets : public QObject
{
    Q_OBJECT

public:
    using Block = std::function<void()>;

    static wm_Sheets *shared_sheets();
    wm_Sheets();
    ~wm_Sheets() override;

    void set_group_hooks(wm_SheetsGroupHooks hooks);

    // loading and publication
    void open_groups(const QStringList &ids, bool needs_animation, Block complete_block = {});
    void filter_by_keyword(const QString &keyword);
    void reload_sheets(bool animate, const QString &select_sheets, const QString &first_move, bool focus_editor,
                       Block complete_block = {});
    void reload_sheets_with_select(const QString &select_sheets);
    static QVariantMap compare_changes_from(const wm_SheetList &old_list, const wm_SheetList &new_list,
                                            const QString &first_move);
    void resort_sheets_with_select(const QString &select_sheets, bool make_selected_sheet_visible);
    void clear();

    // the comparator of a folder sort type (pinned first) or of "all"/"search"
    static bool sheet_before(const wm_Sheet &a, const wm_Sheet &b, qint64 sort_type, bool by_modification_only);

    // selection
    void set_cur_selected_sheets(const QStringList &guids);
    void open_sheets(const QStringList &guids);
    qint64 selected_sheet_count() const { return m_selected_sheet_count; }
    QString selected_sheet_guid() const { return m_cur_sheet_guid; }
    QStringList selected_sheet_list() const { return m_selected_sheet_list; }

    // queries (GUI thread)
    const wm_SheetList &get_sheet_list() const { return m_sheet_list; }
    QStringList get_sheet_guid_list() const;
    wm_SheetPtr sheet_by_guid(const QString &guid) const;
    // The object the list shows for guid, without asking the store; null for none.
    wm_SheetPtr shown_sheet_by_guid(const QString &guid) const { return m_sheet_nodes.value(guid); }
    static bool sheet_list_contains_guid(const wm_SheetList &list, const QString &guid);
    int sheet_index_by_guid(const QString &guid) const;
    QString cur_keyword() const { return m_cur_search_keyword.value_or(QString()); }
    QStringList cur_groups() const;
    bool in_search() const;
    qint64 cur_groups_count() const { return cur_groups().size(); }
    bool need_resort() const { return m_need_resort.load(); }
    bool changing_sheet_property() const { return m_changing_sheet_property; }
    bool creating_new_sheet() const { return m_creating_new_sheet.load(); }
    void set_creating_new_sheet(bool on) { m_creating_new_sheet = on; }
    void set_reload_delay(bool on) { m_reload_delay = on; }

    // waits until every queued load ran (tests and shutdown)
    void wait_for_loads();

    // ---- sheet operations and capability tests (wm_sheets_ops.cpp) ----
    // Every batch of store writes applies all or none. Sheets of external
    // folders ("ext:") are left alone by trash, favourite and pin.

    // GUI thread. A sheet whose content is present and empty is deleted
    // instead; the sheet after the trashed ones is selected.
    void trash_sheets(const wm_SheetList &sheets, Block complete_block = {});
    // Back to each sheet's former folder (the inbox when that is gone or in
    // the trash); the tree then shows the folder of the sheet given last.
    void putback_sheets(const wm_SheetList &sheets, Block complete_block = {});
    void delete_sheets(const QStringList &guids, Block complete_block = {});
    // complete_block runs after the reload that follows; changing_sheet_property
    // stays set until then.
    void fav_sheets(const wm_SheetList &sheets, Block complete_block);
    void unfav_sheets(const wm_SheetList &sheets, Block complete_block);
    void pin_sheets(const wm_SheetList &sheets);
    void unpin_sheets(const wm_SheetList &sheets);
    // Drop on a folder: to its top, or into the trash when it is (inside) the trash.
    void move_sheets(const QStringList &guids, const wm_GroupPtr &target_parent, Block complete_block = {});
    // Reorder by dragging (GUI thread): every shown row gets rank 200 + its new place.
    void move_sheets(const QStringList &guids, qint64 position, Block complete_block = {});
    // The guid to select once the sheets left the shown list; "" for none.
    QString get_should_select_sheet_guid(const wm_SheetList &sheets) const;
    static QString should_select_in(const wm_SheetList &list, const wm_SheetList &leaving);
    // The texts of the sheets in order, one empty line between two.
    QString get_sheets_content(const QStringList &guids) const;
    // The same with the external sheets' texts taken from shown.
    static QString sheets_content_in(const wm_SheetList &shown, const QStringList &guids);
    static bool is_guide_sheet(const QString &guid);
    // The folder object of the single current id; null for none or several.
    wm_GroupPtr cur_single_group() const;

    // What the menus may offer (GUI thread).
    bool cur_groups_all_locked() const;
    bool cur_groups_has_external() const;
    bool cur_groups_can_lock() const;
    bool cur_groups_can_overview() const;
    bool can_fav() const;
    bool can_unfav() const;
    bool can_pin() const;
    bool can_unpin() const;

    // ---- end of sheet operations ----

    // ---- server results (wm_sheets_sync.cpp) ----
    // The sync scheduler's lists and answers. Each does nothing while nobody
    // is signed in, except sheet_version_updated.
    // Server list and deleted list: merged on the caller's thread, then the
    // list reloads when the store changed.
    void set_sheets(const QVariantList &sheets, const QVariantList &deleted);
    // The same for the first full check after launch, merged on the list queue.
    void set_sheets_for_fullcheck(const QVariantList &sheets, const QVariantList &deleted);
    // The server's answers to a metadata upload; the store keeps the versions.
    void set_sheets_version(const QVariantList &items);
    // Marks the sheets for a fresh download; reloads without animation when it did.
    void reset_sheets(const QStringList &guids);
    // One downloaded sheet ({"local_id", content fields}). A sheet that stays
    // in place is swapped in the shown list (WM_SINGLESHEET_SYNCED_NOTIFICATION);
    // a rank change reloads. An open sheet with unsaved edits never lets them
    // overwrite the server's text: the edit is kept as a conflict copy.
    void set_sheet(const QVariantMap &sheet);
    // Several downloads merged as set_sheet does, in one store transaction
    // (a first sync brings thousands: one transaction and one pass over the
    // GUI thread for a batch, not for each sheet); downloads that arrive
    // while the store is busy join the next transaction.
    void set_sheets(const QList<QVariantMap> &sheets);
    // The same; stored runs (on the list queue) once they and every sheet
    // handed in before them are in the store, or could not be stored.
    void set_downloaded_sheets(const QList<QVariantMap> &sheets, std::function<void()> stored);
    void sheet_version_updated(const QString &guid, qint64 version);
    // What set_sheet does on the GUI thread once the store merged a download:
    // before and after are the stored sheet around the merge (null when
    // absent). Patches or reloads the list.
    void sheet_merged(const QString &guid, const wm_SheetPtr &before, const wm_SheetPtr &after);

    // ---- end of server results ----

    // ---- new sheets and imports (wm_sheets_new.cpp) ----
    // Completion of a creation: success, and the new guid(s) joined by ","
    // ("" when nothing was created). Runs on the GUI thread.
    using CreatedBlock = std::function<void(bool, const QString &)>;
    // One new sheet next to the reference sheet (or at the top of the
    // folder), in the folder the tree shows (switching the tree to the target
    // first when needed); shown selected with the editor focused. In an
    // external folder it is a new archive file. Before the tree has loaded it
    // waits for the tree.
    void new_sheet_with_selected_sheet(const wm_SheetPtr &sheet, const QString &content, bool fav,
                                       CreatedBlock complete_block = {});
    // One sheet per text, into group (a folder id; "" for the folder the tree
    // shows) at position at (-1: after the folder's selected sheet). Ranks and
    // times (milliseconds) are used when all three have one entry per text.
    void import_sheets(const QStringList &contents, const QList<qint64> &ranks, const QList<qint64> &create_time_ints,
                       const QList<qint64> &update_time_ints, const QString &group, qint64 at,
                       CreatedBlock complete_block = {});
    // A start's import, written before the list's first load: read runs
    // on the list queue and answers the texts, which go into group as
    // import_sheets puts them into the folder shown (at as there; -1: after
    // the sheets of remembered, the folder's stored selection, that it
    // lists, else after the row its first list selects). The next load lists
    // them selected, the editor focused, in place of the folder's remembered
    // selection; when that load lists another entry, the folder is shown
    // then. complete_block runs on the GUI thread once they are listed, or
    // at once when nothing was written.
    void import_sheets_ahead(const QString &group, qint64 at, const QString &remembered,
                             std::function<QStringList()> read, CreatedBlock complete_block);
    // The folder a new sheet (with_reference: it may follow the reference
    // sheet's folder) or an import goes to when none is given; "" when the
    // tree has no folder objects yet.
    QString target_group_for_new_sheet(const wm_SheetPtr &reference, bool for_import) const;
    // Installs the hooks through which loads see the folder tree
    // (wm_Groups::shared_groups()): sort types, real locks and the folders'
    // remembered selections.
    void use_groups_tree();
    static wm_SheetsGroupHooks groups_tree_hooks();

    // ---- end of new sheets and imports ----

    // ---- external folders' sheets (wm_sheets_external.cpp) ----

    // The archive files (".lumra", any case) of the external folder at path
    // (ending "/") as external sheets, sorted by the folder's sort type.
    // Objects still open for a file are reused (no second unpacking); other
    // files are unpacked into a new temporary folder, and those that do not
    // unpack are left out. sort_type and cur_sheet receive the folder's
    // stored values (0 and "" when it has no row, which lists nothing).
    // Runs on the list queue: it reads the reused objects only through their
    // thread-safe snapshots and changes none of them.
    static wm_SheetList load_external_sheets(const QString &path, const wm_SheetList &before, qint64 *sort_type,
                                             QString *cur_sheet);
    // The open external sheet of an "ext:" guid, else null; any thread.
    static wm_SheetPtr external_sheet_by_guid(const QString &guid);
    // Makes archive exports find the open external sheets.
    static void install_external_sources();

    // ---- end of external folders' sheets ----

private:
    struct LoadState
    {
        QStringList cur_groups;
        bool creating_new_sheet = false;
        wm_SheetsGroupHooks hooks;
    };
    LoadState snapshot() const;
    // Store writes a caller made and whose results its objects already hold:
    // the change log's entries in (after, to].
    struct OwnWrites
    {
        quint64 after;
        quint64 to;
    };
    void load_sheets(bool animate, const wm_SheetList &before, const QString &select_sheets,
                     const QString &first_move, bool focus_editor, const std::optional<QString> &keyword,
                     OwnWrites own = {0, 0});
    // reload_sheets for a list whose objects already hold the own writes.
    void reload_after_own_writes(OwnWrites own, const QString &first_move, Block complete_block);
    // The folder's list the last load published, brought up to date with the
    // rows the store changed since; nullopt when it must be read whole
    // (another folder or sort order, a structural change, too many rows).
    // List queue only.
    std::optional<wm_SheetList> follow_changes(const std::shared_ptr<wm_DBSheets> &db, const QString &id,
                                               const QString &folder, qint64 sort_type, OwnWrites own);
    // Remembers a folder's list read whole at generation (list queue only).
    void follow(const std::shared_ptr<wm_DBSheets> &db, const QString &id, qint64 sort_type, quint64 generation,
                const wm_SheetList &list);
    // Shows list, the result of a load that started from before; info holds
    // the rows that changed between them when changes_known.
    void publish(const wm_SheetList &list, const wm_SheetList &before, const QVariantMap &info, bool changes_known);
    qint64 sort_type_for(const QString &id, const wm_SheetsGroupHooks &hooks) const;
    // A copy of list in the order of the entry id (the re-sort's comparator).
    wm_SheetList sorted_for(const wm_SheetList &list, const QString &id, const wm_SheetsGroupHooks &hooks) const;

    // Guards what a load reads from another thread: the current ids and the hooks.
    mutable std::mutex m_state_mutex;
    QStringList m_cur_groups;
    wm_SheetsGroupHooks m_hooks;

    std::optional<QString> m_cur_search_keyword;
    wm_SheetList m_sheet_list;
    QHash<QString, wm_SheetPtr> m_sheet_nodes;
    // wm_Sheet::guid_changes() when m_sheet_nodes was last made: while it
    // stays, every key is its object's guid.
    quint64 m_guid_changes_seen = 0;
    std::unique_ptr<wm_SerialQueue> m_set_sheet_thread;
    // Downloads waiting for their merge, and whom to tell once it is done.
    std::mutex m_downloads_lock;
    QList<QVariantMap> m_downloads_waiting;
    QList<std::function<void()>> m_downloads_stored;
    bool m_downloads_merge_queued = false;
    // The "all"/"search" list kept for searching (used on the list queue).
    std::unique_ptr<wm_SheetsSearchIndex> m_search_index;
    // The folder list the last load published, kept on the list queue: the
    // next load of the same folder reads only the rows the change log names
    // (a trash, a move, a mark, a save) and keeps every other row's object,
    // so a one-sheet operation costs one row, not the folder.
    struct Followed
    {
        QString id;
        qint64 sort_type = 0;
        quint64 generation = 0;
        std::weak_ptr<const wm_DBSheets> db;
        // The objects as published; later loads queued with an older shown
        // list start from these, never from that list.
        wm_SheetList list;
        bool valid = false;
        // The objects of list by the guid each held when listed (while
        // wm_Sheet::guid_changes() stays at guids_seen), so a changed row is
        // found by its object without reading the guid of every row.
        QHash<QString, const wm_Sheet *> objects;
        quint64 guids_seen = 0;
        // A copy of list of its own, made on the list queue once a load is
        // published: the next change edits it in place instead of copying
        // every row while the user waits. Of list when spare_of == version.
        wm_SheetList spare;
        quint64 version = 0, spare_of = 0;
    };
    // Makes m_followed's spare copy (on the list queue).
    void make_spare_followed();
    Followed m_followed;
    bool m_reload_delay = false;
    qint64 m_selected_sheet_count = 0;
    QStringList m_selected_sheet_list;
    QString m_cur_sheet_guid;
    std::atomic<bool> m_creating_new_sheet{false};
    std::atomic<bool> m_need_resort{false};
    bool m_changing_sheet_property = false;
    QList<Block> m_complete_blocks;

    // fields of sheet operations
    // What the operations read of the GUI-thread state, taken on the GUI
    // thread so that work on the list queue never reads it there.
    struct ShownState
    {
        QStringList ids;
        wm_SheetList list;
        wm_GroupPtr single_group;
        QString selected_guid;
        std::optional<QString> keyword;
    };
    ShownState shown_state() const;
    void change_fav(const wm_SheetList &sheets, bool fav, Block complete_block);
    void change_pin(const wm_SheetList &sheets, bool pin);
    // Reloads selecting the sheet after the ones that left the shown list
    // (leaving; the last of the leaving_count sheets acted on is
    // last_leaving); an external folder's list selects none.
    void reload_with_neighbour(const ShownState &state, const QStringList &leaving, const QString &last_leaving,
                               qsizetype leaving_count, Block complete_block);
    void show_group_and_reload(const wm_GroupPtr &group, const QString &select, Block complete_block);
    bool selection_test(bool (*flag)(const wm_Sheet &), bool all) const;

    // fields of server results
    // sheet_merged for several downloads: the list patched in place or
    // reloaded once for all.
    struct Merged
    {
        QString guid;
        wm_SheetPtr before;
        wm_SheetPtr after;
    };
    void merge_downloads();
    void sheets_merged(const QList<Merged> &merged);
    // The stored object takes the shown one's place (at index in the list,
    // when it is there) with its open text.
    void swap_sheet_in_place(const wm_SheetPtr &old, const wm_SheetPtr &fresh, qsizetype index);
    // The shown object takes the stored text when it holds no unsaved edit.
    bool take_stored_content(const wm_SheetPtr &shown);
    // An unsaved edit of the shown object that the server's text superseded
    // becomes a conflict copy; answers whether one was made.
    bool keep_edit_as_conflict(const QString &guid, const wm_SheetPtr &shown, const wm_SheetPtr &before,
                               const wm_SheetPtr &after);
    void load_after_merge(bool animate);
    // Captures the shown list on the GUI thread, merges on the list queue and
    // loads when the merge changed the store.
    void merge_then_load(std::function<bool()> merge, bool animate, bool ask_content_sync);

    // fields of new sheets and imports
    // Brings the copy of the tree's state that loads read off the GUI thread
    // up to date (GUI thread; nothing while the tree hooks are not in use).
    static void refresh_groups_mirror();
    // Runs work now when the tree has folder objects, else after its load.
    void when_tree_loaded(std::function<void()> work);
    // Shows the target: selects it in the tree and runs work 0.25 s after
    // the tree's reload, with the list pointed at the target.
    void show_target_then(const QString &target, std::function<void()> work);
    void point_list_at(const QString &target);
    // One sheet per text into the folder target (no external one), placed
    // as an import places them (see import_anchor); the new guids. List
    // queue.
    static QStringList write_imported(const QString &target, qint64 at, const QString &selected,
                                      std::optional<qint64> first_row_order, bool shown,
                                      const QStringList &contents, const QList<qint64> &ranks,
                                      const QList<qint64> &create_time_ints, const QList<qint64> &update_time_ints,
                                      bool *all_written);
    // A start's import written ahead of the first load, until a load takes
    // it (list queue only); done(shown) once that load is published.
    struct AheadImport
    {
        QString folder;
        QString joined;
        std::function<void(bool shown)> done;
    };
    std::optional<AheadImport> m_ahead_import;
    // Writes one archive per text into an external folder; the new guids.
    QStringList create_external_sheets(const QString &target, const QStringList &contents, bool *all_written);

    // fields of external folders' sheets

};
