#pragma once

#include "platform/wm_attributed_string.h"
#include "platform/wm_range.h"
#include "store/wm_db_records.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class wm_Sheet;
class wm_DelayedPerform;
class wm_TextStorage;
class wm_MarkdownChunks;

// Posted by a sheet after every recorded edit; user-info "text_storage"
// (QObject*), "replace_range" (wm_Range) and "delta_length" (qint64).
inline const QString WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION =
    QStringLiteral("WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION");
// Posted after every summary generation; user-info "guid" and "object"
// (the wm_Sheet as QObject*).
inline const QString WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION =
    QStringLiteral("WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION");
// Word and character counts should be taken again (no user-info).
inline const QString WM_STATISTICS_UPDATE_COUNT = QStringLiteral("WM_STATISTICS_UPDATE_COUNT");
// The counts of the main editor's selection should be shown; user-info
// "sel_text" (the selected text, inline objects left out).
inline const QString WM_STATISTICS_UPDATE_SEL_COUNT = QStringLiteral("WM_STATISTICS_UPDATE_SEL_COUNT");
// A content save could not be written: the edit stays in memory, the sheet
// stays modified and tries again. User-info "guid" and "message" (a
// localised text the editor view shows). Posted once per run of failures.
inline const QString WM_SHEET_SAVE_FAILED_NOTIFICATION = QStringLiteral("WM_SHEET_SAVE_FAILED_NOTIFICATION");
// A save succeeded after failures; user-info "guid".
inline const QString WM_SHEET_SAVE_RECOVERED_NOTIFICATION =
    QStringLiteral("WM_SHEET_SAVE_RECOVERED_NOTIFICATION");
// The text of a sheet that was still being prepared off the GUI thread (an
// external sheet's archive unpacking) can be shown now; object the sheet.
inline const QString WM_SHEET_CONTENT_PREPARED_NOTIFICATION =
    QStringLiteral("WM_SHEET_CONTENT_PREPARED_NOTIFICATION");

// What a sheet asks of the sheets list after a save. The list installs these
// when it exists; until then a sheet saves without re-listing.
struct wm_SheetListHooks
{
    // Reload the list and select the sheet of guid (after a conflict copy).
    std::function<void(const QString &guid)> reload_sheets_with_select;
    // Whether the list's order depends on content or time.
    std::function<bool()> need_resort;
    std::function<void(const QString &guid, bool make_visible)> resort_sheets_with_select;
};

// Sheets are shared between the store's loaders (which build them on whatever
// thread asks), the sheets list, the editor and background exporters, none of
// which outlives the others in a fixed order; so every holder keeps a
// std::shared_ptr and the object is never given a QObject parent. Code that
// needs a non-owning handle for a signal connection takes a QPointer. Build
// sheets through init_with_guid: its deleter destroys the object on the GUI
// thread even when the last holder lets go on a background queue.
using wm_SheetPtr = std::shared_ptr<wm_Sheet>;
using wm_SheetList = QList<wm_SheetPtr>;

// One document of the library as its row in the sheets table describes it.
// A QObject so that edit timers and notifications can live on it; whatever
// thread builds it, it is handed to the GUI thread at once, where those run.
class wm_Sheet : public QObject
{
    Q_OBJECT

  public:
    wm_Sheet(const QString &guid, const QString &group, const QString &original_group, qint64 rank,
             qint64 original_rank, qint64 pos, const QDateTime &update_time, const QDateTime &create_time,
             double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin);
    ~wm_Sheet() override;

    static wm_SheetPtr init_with_guid(const QString &guid, const QString &group,
                                      const QString &original_group, qint64 rank, qint64 original_rank,
                                      qint64 pos, const QDateTime &update_time, const QDateTime &create_time,
                                      double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin);

    const QString &guid() const { return m_guid; }
    void set_guid(const QString &guid) { m_guid = guid; }
    const QString &group() const { return m_group; }
    void set_group(const QString &group) { m_group = group; }
    const QString &original_group() const { return m_original_group; }
    void set_original_group(const QString &group) { m_original_group = group; }
    qint64 rank() const { return m_rank; }
    void set_rank(qint64 rank) { m_rank = rank; }
    qint64 original_rank() const { return m_original_rank; }
    void set_original_rank(qint64 rank) { m_original_rank = rank; }
    qint64 pos() const { return m_pos; }
    void set_pos(qint64 pos) { m_pos = pos; }
    double scroll_pos() const { return m_scroll_pos; }
    void set_scroll_pos(double pos) { m_scroll_pos = pos; }
    const QDateTime &create_time() const { return m_create_time; }
    void set_create_time(const QDateTime &t) { m_create_time = t; }
    const QDateTime &update_time() const { return m_update_time; }
    void set_update_time(const QDateTime &t) { m_update_time = t; }
    qint64 version() const { return m_version; }
    void set_version(qint64 version) { m_version = version; }
    bool used_ai() const { return m_used_ai; }
    bool fav() const { return m_fav; }
    bool pin() const { return m_pin; }

    // Write-through setters (each through its store hook below).
    void set_fav(bool fav);
    void set_pin(bool pin);
    void set_used_ai();
    void save_pos(qint64 pos, double scroll_pos);

    // A detached copy for an editor window of its own: no summary, no
    // re-listing and no count notification after its saves.
    bool no_abstract() const { return m_no_abstract; }
    void set_no_abstract(bool no_abstract) { m_no_abstract = no_abstract; }
    bool modified() const { return m_modified; }

    // YES while the content is present locally; NO while newer content still
    // has to be downloaded.
    bool content_ready() const { return m_content_ready; }
    void set_content_ready(bool ready) { m_content_ready = ready; }

    // Null until a content is set. While the bound storage is edited the
    // Markdown is taken from it when it is asked for, not at every edit.
    const QString &content() const
    {
        if (!content_at_hand())
            read_whole_content();
        sync_content();
        return m_content;
    }
    // Calls settle with ever longer heads of the Markdown, whole paragraphs,
    // until it answers true or has had the whole text (whole set then). While
    // the sheet is open its text's head is written, not all of it (a 5 MB
    // sheet took a second to write whole); else the content. With
    // blank_runs_cut an open sheet's head may leave out line ends of a run
    // of more than two blank lines, and ends (whole) after a run longer than
    // the chunks write to look through (see wm_MarkdownChunks::head), for a
    // reader that cuts such runs anyway.
    void read_head(qsizetype first_chars, const std::function<bool(const QString &head, bool whole)> &settle,
                   bool blank_runs_cut = false) const;
    // Stores the text, recomputes empty and drops the cached list summary.
    void set_content(const QString &content);
    // Holds only the head of a stored text (as a list reads it): the whole
    // text is read from the store the first time content() is asked for.
    void set_content_head(const QString &head);
    // Whether content() has the text at hand (false: it would read it).
    bool content_at_hand() const { return !m_content_cut.load(std::memory_order_acquire); }
    // The text held now, never read for the asking: the whole text, or its
    // head while content_at_hand() is false.
    const QString &content_held() const
    {
        sync_content();
        return m_content;
    }
    bool empty() const { return m_empty; }
    void set_empty(bool empty) { m_empty = empty; }

    // The list summary; generated first whenever none is held (so reading it
    // on an empty sheet regenerates and announces each time). nullopt for an
    // empty sheet.
    const std::optional<wm_AttributedString> &abstract();
    // The summary held now, without generating.
    const std::optional<wm_AttributedString> &cached_abstract() const { return m_abstract; }
    quint64 abstract_max_loc() const { return m_abstract_max_loc; }
    void generate_abstract();

    // The object of a row the store loaded; null for none. A list keeps the
    // store's order.
    static wm_SheetPtr init_with_record(const wm_SheetRecord &record);
    static wm_SheetPtr init_with_record(const std::optional<wm_SheetRecord> &record);
    static QList<wm_SheetPtr> list_with_records(const QList<wm_SheetRecord> &records);

    // A copy of another object of the same document (see the definition).
    static wm_SheetPtr init_with_sheet(const wm_Sheet &other, bool no_abstract);
    // How many times an object has taken another guid (its edit moved to a
    // conflict copy) in this run: maps of objects by guid look for such
    // objects only when it moved.
    static quint64 guid_changes();

    // The rendered text while the sheet is open in an editor, else null.
    const std::shared_ptr<wm_TextStorage> &text_storage() const { return m_text_storage; }
    // Plain setter: the editor drops the storage when it leaves the sheet.
    void set_text_storage(std::shared_ptr<wm_TextStorage> storage);
    // Shares another object's storage of the same document and becomes the
    // one that records its edits (a sheet window and the main editor on one
    // sheet edit one text).
    void take_over_text_storage(std::shared_ptr<wm_TextStorage> storage);
    // The Markdown of range of the rendered text (its full_string), from the
    // paragraphs' kept Markdown where they are wholly inside it. Needs the
    // text storage.
    QString markdown(wm_Range range) const;
    // Whether every paragraph's Markdown is kept (written ahead from the
    // event loop after the text was opened or edited).
    bool markdown_is_kept() const;
    // Renders the content into the text storage, creating it when missing.
    void generate_content();
    // Called before the content is first rendered (an external sheet
    // unpacks its archive then, not when it is listed).
    virtual void prepare_content() {}
    // Whether the text can be rendered now without waiting. An external
    // sheet answers false until its archive is unpacked: an editor then
    // shows nothing editable, starts prepare_content_in_background and binds
    // the text at WM_SHEET_CONTENT_PREPARED_NOTIFICATION.
    virtual bool content_prepared() const { return true; }
    // Starts the preparing on a worker (GUI thread; once however often it is
    // asked); the notification comes when it is done.
    virtual void prepare_content_in_background() {}

    // Edit hooks the editor calls after every change, and after it replaced
    // the whole text.
    void real_edited();
    void real_edited_full();
    // Writes pending content now, on the calling (GUI) thread, after any
    // save still running in the background.
    void save_content();
    // Flushes a pending save at once (leaving the sheet, quitting); an
    // external sheet also packs its archive file then.
    virtual void save_for_close();
    // A delayed save is armed, or one is being written in the background.
    bool save_pending() const;
    bool abstract_pending() const;

    void update_content_from(const wm_Sheet &other);
    void copy_editing_content_from(wm_Sheet &other);

    // The title of a Markdown text; the localised "no_title" when it has none.
    static QString get_title_of_sheet_content(const std::optional<QString> &text);

    static void set_list_hooks(wm_SheetListHooks hooks);
    // The hooks in use (the sheets list installs them when it is made).
    static wm_SheetListHooks current_list_hooks();

    // Delays of the debounced work, in milliseconds.
    static constexpr int kSaveDelayMs = 600;
    static constexpr int kAbstractDelayMs = 300;
    static constexpr int kRetryDelayMs = 5000;
    static constexpr int kSavePassMs = 5; // each pass writing a text's Markdown ahead of its save
    static constexpr int kSaveCheckWaitMs = 20; // between looks at the opened Markdown's check
    // An edit taking out at least this many characters hands the memory
    // freed back to the system.
    static constexpr qint64 kReleaseAfterChars = 1024 * 1024;

  protected:
    // Store hooks; an external sheet writes its archive instead. The content
    // hook answers true for a conflict copy and nullopt when nothing could be
    // written.
    virtual std::optional<bool> __do_update_sheet_content();
    // The write of a text stamped time as work that may run on any thread
    // (the store serialises it on its own queue), so the delayed save of a
    // large text leaves the window's thread free; answers as the content
    // hook. Empty for a sheet that writes only on the GUI thread.
    virtual std::function<std::optional<bool>(const QString &text)> __content_writer(const QDateTime &time);
    virtual void __do_update_pos();
    virtual void __do_update_used_ai();
    virtual void __do_update_fav();
    virtual void __do_update_pin();

  protected:
    // Takes the storage's Markdown when edits left the content behind.
    void sync_content() const;
    // Reads the whole text of a sheet held as its head.
    void read_whole_content() const;
    // The storage's Markdown in chunks, made for the storage held now (on its thread).
    wm_MarkdownChunks *markdown_chunks() const;
    // The list summary of the text, read from its head where that suffices.
    wm_AttributedString summary_of_content(quint64 &max_loc) const;

  private:
    // The storage's edit signal (the sheet is its delegate).
    void storage_edited();
    void become_delegate_of(const std::shared_ptr<wm_TextStorage> &storage);
    void post_edited();
    void post_count();
    wm_DelayedPerform *save_timer();
    wm_DelayedPerform *abstract_timer();
    // The delayed save: the text is taken here and written on the save queue;
    // the result comes back to the GUI thread (finish_background_save).
    void save_in_background();
    void finish_background_save(const std::shared_ptr<struct wm_SheetSave> &save);
    // Waits for the background saves queued so far and takes this sheet's
    // result, so a write made now lands after them.
    void settle_background_saves();
    // After a write: clears modified on success unless the text was edited
    // since it was taken, else keeps the edit and tries again later. Answers
    // whether it was written.
    bool finish_write(const std::optional<bool> &result, bool edited_since = false);
    // The rest of a successful save of text stamped time_ms: a conflict copy,
    // the overview's count, the list's order and the counts shown.
    void after_save(bool conflict, const QString &text, qint64 time_ms);
    // After a write: the saved text's count for the group overview, on a worker.
    void count_saved(const QString &text, qint64 time_ms);
    // After a save the store kept as a conflict copy: binds this object to
    // the copy (guid, rank, text), leaving the sheet's guid to the server.
    void rebind_to_conflict_copy();

  protected:
    QString m_guid;
    QString m_group;
    QString m_original_group;
    qint64 m_rank = 0;
    qint64 m_original_rank = 0;
    qint64 m_pos = 0;
    QDateTime m_update_time;
    QDateTime m_create_time;
    double m_scroll_pos = 0;
    qint64 m_version = 0;
    bool m_used_ai = false;
    bool m_fav = false;
    bool m_pin = false;
    bool m_content_ready = false;
    bool m_empty = true;
    mutable QString m_content;
    mutable bool m_content_stale = false; // the storage holds a newer text
    // m_content is the head of the stored text (read whole on first use,
    // from whichever thread asks first).
    mutable std::atomic<bool> m_content_cut{false};
    mutable std::mutex m_content_read;
    std::optional<wm_AttributedString> m_abstract;
    quint64 m_abstract_max_loc = 0;
    bool m_modified = false;
    bool m_no_abstract = false;
    bool m_save_failing = false;
    wm_Range m_edited_range = wm_Range::none();
    quint64 m_edit_serial = 0;                   // bumped by every recorded edit
    std::shared_ptr<struct wm_SheetSave> m_saving; // the background save in flight
    bool m_save_again = false;                   // the delay ran out while one was in flight
    std::shared_ptr<wm_TextStorage> m_text_storage;
    mutable QPointer<wm_MarkdownChunks> m_markdown; // of m_text_storage, shared by every reader of it
    // Made on first use, on the GUI thread (a loader may build the sheet elsewhere).
    wm_DelayedPerform *m_save_timer = nullptr;
    wm_DelayedPerform *m_abstract_timer = nullptr;
};
