#include "library/wm_sheet.h"

#include "format/wm_markdown_chunks.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_layout_manager.h"
#include "format/wm_front_matter.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_folder_ids.h"
#include "library/wm_library_object.h"
#include "library/wm_sheet_counter.h"
#include "platform/wm_allocator.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <atomic>

wm_Sheet::wm_Sheet(const QString &guid, const QString &group, const QString &original_group, qint64 rank,
                   qint64 original_rank, qint64 pos, const QDateTime &update_time,
                   const QDateTime &create_time, double scroll_pos, qint64 version, bool used_ai, bool fav,
                   bool pin)
    : m_guid(guid), m_group(group), m_original_group(original_group), m_rank(rank),
      m_original_rank(original_rank), m_pos(pos), m_update_time(update_time), m_create_time(create_time),
      m_scroll_pos(scroll_pos), m_version(version), m_used_ai(used_ai), m_fav(fav), m_pin(pin)
{
    wm_library_object::hand_to_gui_thread(this);
}

wm_Sheet::~wm_Sheet() = default;

wm_SheetPtr wm_Sheet::init_with_guid(const QString &guid, const QString &group, const QString &original_group,
                                     qint64 rank, qint64 original_rank, qint64 pos,
                                     const QDateTime &update_time, const QDateTime &create_time,
                                     double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin)
{
    return wm_library_object::make_shared<wm_Sheet>(guid, group, original_group, rank, original_rank, pos,
                                                    update_time, create_time, scroll_pos, version, used_ai,
                                                    fav, pin);
}

wm_SheetPtr wm_Sheet::init_with_record(const wm_SheetRecord &r)
{
    auto sheet =
        init_with_guid(r.guid, r.group, r.original_group, r.rank, r.original_rank, r.pos, r.update_time,
                       r.create_time, r.scroll_pos, r.version, r.used_ai, r.fav, r.pin);
    sheet->set_content_ready(r.content_ready);
    if (r.content_cut)
        sheet->set_content_head(r.content);
    else
        sheet->set_content(r.content);
    return sheet;
}

wm_SheetPtr wm_Sheet::init_with_record(const std::optional<wm_SheetRecord> &record)
{
    return record ? init_with_record(*record) : nullptr;
}

QList<wm_SheetPtr> wm_Sheet::list_with_records(const QList<wm_SheetRecord> &records)
{
    wm_SheetList list;
    list.reserve(records.size());
    for (const auto &r : records)
        list.append(init_with_record(r));
    return list;
}

void wm_Sheet::set_content(const QString &content)
{
    m_content = content;
    m_content_cut.store(false, std::memory_order_release);
    m_content_stale = false;
    m_empty = content.isEmpty();
    m_abstract.reset();
    m_abstract_max_loc = 0;
}

void wm_Sheet::set_content_head(const QString &head)
{
    set_content(head);
    m_content_cut.store(true, std::memory_order_release);
}

// ------------------------------------------------------------ edit timing

namespace {

wm_SheetListHooks &list_hooks()
{
    static wm_SheetListHooks hooks;
    return hooks;
}

const char *const kDelegateProperty = "lumra_sheet_delegate";

} // namespace

void wm_Sheet::set_list_hooks(wm_SheetListHooks hooks)
{
    list_hooks() = std::move(hooks);
}

wm_SheetListHooks wm_Sheet::current_list_hooks()
{
    return list_hooks();
}

wm_DelayedPerform *wm_Sheet::save_timer()
{
    if (!m_save_timer)
        m_save_timer = new wm_DelayedPerform(this);
    return m_save_timer;
}

wm_DelayedPerform *wm_Sheet::abstract_timer()
{
    if (!m_abstract_timer)
        m_abstract_timer = new wm_DelayedPerform(this);
    return m_abstract_timer;
}

bool wm_Sheet::save_pending() const
{
    return (m_save_timer && m_save_timer->is_pending()) || m_saving;
}

bool wm_Sheet::abstract_pending() const
{
    return m_abstract_timer && m_abstract_timer->is_pending();
}

void wm_Sheet::set_fav(bool fav)
{
    m_fav = fav;
    __do_update_fav();
}

void wm_Sheet::set_pin(bool pin)
{
    m_pin = pin;
    __do_update_pin();
}

void wm_Sheet::set_used_ai()
{
    if (m_used_ai)
        return;
    m_used_ai = true;
    __do_update_used_ai();
}

void wm_Sheet::save_pos(qint64 pos, double scroll_pos)
{
    m_pos = pos;
    m_scroll_pos = scroll_pos;
    __do_update_pos();
}

std::optional<bool> wm_Sheet::__do_update_sheet_content()
{
    const auto write = __content_writer(m_update_time);
    return write ? write(content()) : std::nullopt;
}

std::function<std::optional<bool>(const QString &)> wm_Sheet::__content_writer(const QDateTime &time)
{
    return [guid = m_guid, time](const QString &text) {
        return wm_DBSheets::shared_db()->save_sheet_content(guid, text, time);
    };
}

void wm_Sheet::__do_update_pos()
{
    wm_DBSheets::shared_db()->update_sheet_pos(m_guid, m_pos, m_scroll_pos);
}

void wm_Sheet::__do_update_used_ai()
{
    wm_DBSheets::shared_db()->update_sheet_used_ai(m_guid);
}

void wm_Sheet::__do_update_fav()
{
    wm_DBSheets::shared_db()->update_sheet_fav(m_guid, m_fav);
}

void wm_Sheet::__do_update_pin()
{
    wm_DBSheets::shared_db()->update_sheet_pin(m_guid, m_pin);
}

// ------------------------------------------------------------ rendering

void wm_Sheet::become_delegate_of(const std::shared_ptr<wm_TextStorage> &storage)
{
    if (!storage)
        return;
    // One delegate per storage: a newer object of the same document takes
    // the storage over, and the older one stops recording its edits.
    storage->setProperty(kDelegateProperty, QVariant::fromValue<QObject *>(this));
    connect(storage.get(), &wm_TextStorage::did_process_editing, this, &wm_Sheet::storage_edited,
            Qt::UniqueConnection);
}

void wm_Sheet::read_whole_content() const
{
    // Read once, by whichever thread asks first; the others wait for it.
    std::lock_guard<std::mutex> lock(m_content_read);
    if (!m_content_cut.load(std::memory_order_acquire))
        return;
    m_content = wm_DBSheets::shared_db()->get_content_of_sheet(m_guid);
    m_content_cut.store(false, std::memory_order_release);
}

void wm_Sheet::sync_content() const
{
    if (!m_content_stale)
        return;
    m_content_stale = false;
    if (!m_text_storage)
        return;
    // Kept by chunks of paragraphs: after an edit only the chunks it touched
    // are written again (see wm_MarkdownChunks). They follow the document's
    // changes as they happen, so only on the storage's own thread.
    if (QThread::currentThread() != m_text_storage->thread()) {
        m_content = m_text_storage->full_string(wm_Range(0, m_text_storage->length()));
        return;
    }
    m_content = markdown_chunks()->text();
}

QString wm_Sheet::markdown(wm_Range range) const
{
    if (!m_text_storage)
        return QString();
    if (QThread::currentThread() != m_text_storage->thread())
        return m_text_storage->full_string(range);
    return markdown_chunks()->text(range);
}

bool wm_Sheet::markdown_is_kept() const
{
    return m_markdown && m_markdown->storage() == m_text_storage.get() && m_markdown->is_warm();
}

wm_MarkdownChunks *wm_Sheet::markdown_chunks() const
{
    // Written ahead from the event loop (or taken from the opened
    // Markdown), so the save after the first pause in typing writes only
    // what changed.
    if (!m_markdown || m_markdown->storage() != m_text_storage.get())
        m_markdown = wm_MarkdownChunks::of(m_text_storage.get());
    return m_markdown;
}

void wm_Sheet::set_text_storage(std::shared_ptr<wm_TextStorage> storage)
{
    sync_content();
    m_text_storage = std::move(storage);
}

void wm_Sheet::take_over_text_storage(std::shared_ptr<wm_TextStorage> storage)
{
    m_text_storage = std::move(storage);
    become_delegate_of(m_text_storage);
    if (m_text_storage)
        markdown_chunks();
}

void wm_Sheet::generate_content()
{
    if (!m_text_storage)
        prepare_content();
    // The storage renders the first screens at once and the rest in slices;
    // any read of it (ours included) has the whole text.
    sync_content();
    const QString &text = content();
    // The chunks follow the storage from its first stored piece on: the
    // opened Markdown serves as theirs.
    if (m_text_storage) {
        markdown_chunks();
        m_text_storage->set_full_string(text);
        return;
    }
    m_text_storage = std::make_shared<wm_TextStorage>();
    markdown_chunks();
    m_text_storage->set_full_string(text);
    become_delegate_of(m_text_storage);
}

void wm_Sheet::storage_edited()
{
    auto *storage = qobject_cast<wm_TextStorage *>(sender());
    if (!storage)
        return;
    if (storage->property(kDelegateProperty).value<QObject *>() != this)
        return;
    // Only character edits reach here; the edited paragraphs' range tells
    // where the text changed. A storage that skipped its re-render reports
    // no range: count the edit as one at the start.
    const wm_Range r = storage->replaced_range();
    m_edited_range = r.is_found() ? r : wm_Range(0, storage->length());
}

// ------------------------------------------------------------ editing

void wm_Sheet::post_edited()
{
    QVariantMap info;
    info.insert(QStringLiteral("text_storage"), QVariant::fromValue<QObject *>(m_text_storage.get()));
    info.insert(QStringLiteral("replace_range"),
                QVariant::fromValue(m_text_storage ? m_text_storage->replaced_range() : wm_Range::none()));
    info.insert(QStringLiteral("delta_length"), m_text_storage ? m_text_storage->delta_length() : qint64(0));
    wm_NotificationCenter::shared_center()->post(WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION, this, info);
}

void wm_Sheet::post_count()
{
    wm_NotificationCenter::shared_center()->post_async(WM_STATISTICS_UPDATE_COUNT);
}

void wm_Sheet::real_edited()
{
    if (!m_content_ready || !m_edited_range.is_found() || !m_text_storage)
        return;
    // The Markdown of the whole text is made when it is read (the save, the
    // summary, the lists), not at every keystroke.
    m_content_stale = true;
    m_modified = true;
    ++m_edit_serial;
    m_update_time = QDateTime::currentDateTime();
    // Read off the document: the length of a sheet still being stored
    // would store the rest at once (and more text is to come then).
    m_empty = !m_text_storage->is_rendering() && m_text_storage->document()->characterCount() <= 1;

    // The summary reads the head of the text's Markdown. Right after opening
    // a large sheet most of it may not be written yet (it is written ahead
    // in short passes): read then, the head up to the first words after a
    // long run of blank lines was written in one pass (tens of milliseconds
    // among 5 M line breaks). The summary waits for the writing instead,
    // helping it on in passes of the save's length.
    struct WhenWritten
    {
        wm_Sheet *sheet;
        void operator()() const
        {
            const auto &storage = sheet->m_text_storage;
            if (storage && QThread::currentThread() == storage->thread() && !storage->is_rendering()) {
                wm_MarkdownChunks *chunks = sheet->markdown_chunks();
                if (chunks->is_checking()) {
                    sheet->abstract_timer()->arm(kSaveCheckWaitMs, *this);
                    return;
                }
                if (!chunks->is_nearly_warm()) {
                    chunks->write_for(kSavePassMs);
                    sheet->abstract_timer()->arm(0, *this);
                    return;
                }
            }
            sheet->generate_abstract();
        }
    };
    if ((m_abstract_max_loc == 0 || quint64(m_edited_range.location) <= m_abstract_max_loc) && !m_no_abstract)
        abstract_timer()->arm(kAbstractDelayMs, WhenWritten{this});
    // A long stretch of text let go (an Undo of a long paste, a long cut):
    // the allocator keeps what it held for reuse, and an undone paste of
    // 15 MB left the process hundreds of megabytes larger. It goes back to
    // the system, off the window's thread.
    if (m_text_storage->delta_length() <= -kReleaseAfterChars)
        wm_Dispatch::global_async([] { wm_release_free_memory(); });

    post_edited();
    save_timer()->arm(kSaveDelayMs, [this] { save_in_background(); });
}

void wm_Sheet::real_edited_full()
{
    if (!m_content_ready || !m_text_storage)
        return;
    m_edited_range = wm_Range(0, m_text_storage->length());
    ++m_edit_serial;
    m_content = m_text_storage->full_string();
    m_content_cut.store(false, std::memory_order_release);
    m_content_stale = false;
    m_empty = m_content.isEmpty();
    if (!m_no_abstract)
        generate_abstract();
    post_edited();

    if (m_save_timer)
        m_save_timer->cancel();
    settle_background_saves();
    const std::optional<bool> result = __do_update_sheet_content();
    if (result.value_or(false)) {
        rebind_to_conflict_copy();
        if (list_hooks().reload_sheets_with_select)
            list_hooks().reload_sheets_with_select(m_guid);
    }
    // Modified stays set when the write failed (finish_write retries).
    m_modified = true;
    if (finish_write(result))
        count_saved(m_content, m_update_time.toMSecsSinceEpoch());
    post_count();
}

namespace {
std::atomic<quint64> g_guid_changes{0};
} // namespace

quint64 wm_Sheet::guid_changes()
{
    return g_guid_changes.load();
}

void wm_Sheet::rebind_to_conflict_copy()
{
    // The store moved this edit into a copy and re-created this guid empty,
    // waiting for the server's newer text. Staying bound to the old guid
    // would write the next save over that text once it arrives, so the
    // object follows its edit: the store answers the copy of this guid (a
    // repeat of the same edit lands in that copy, it makes no second one).
    auto db = wm_DBSync::shared_db();
    const QString copy = db->process_conflict_for(m_guid, content());
    if (copy.isEmpty() || copy == m_guid)
        return;
    const wm_SheetPtr stored = wm_Sheet::init_with_record(db->family<wm_DBSheets>().get_single_sheet(copy));
    m_guid = copy;
    ++g_guid_changes;
    m_version = 0; // the server has never seen the copy
    if (!stored)
        return;
    m_rank = stored->rank();
    m_original_rank = stored->original_rank();
    m_update_time = stored->update_time();
    // The copy's text starts with a line that tells where it came from; the
    // object takes that text so its next save keeps the line.
    if (stored->content() != content()) {
        set_content(stored->content());
        if (m_text_storage)
            generate_content();
        if (!m_no_abstract)
            generate_abstract();
    }
}

bool wm_Sheet::finish_write(const std::optional<bool> &result, bool edited_since)
{
    auto *nc = wm_NotificationCenter::shared_center();
    if (!result) {
        // The store refused the write: this object holds the only copy of
        // the edit, so it stays modified and is written again later; the user
        // is told once per run of failures.
        save_timer()->arm(kRetryDelayMs, [this] { save_in_background(); });
        if (!m_save_failing) {
            m_save_failing = true;
            nc->post(WM_SHEET_SAVE_FAILED_NOTIFICATION, this,
                     {{QStringLiteral("guid"), m_guid},
                      {QStringLiteral("message"), wm_localized(QStringLiteral("sheet_save_failed"))}});
        }
        return false;
    }
    // A text edited while its older version was written still waits for its
    // own save (armed by the edit).
    m_modified = edited_since;
    if (m_save_failing) {
        m_save_failing = false;
        nc->post(WM_SHEET_SAVE_RECOVERED_NOTIFICATION, this, {{QStringLiteral("guid"), m_guid}});
    }
    return true;
}

// One queue for every background content save: saves of one text land in
// the order they were taken, and a save made on the GUI thread first waits
// for what is queued (settle_background_saves).
namespace {

wm_SerialQueue &save_queue()
{
    static wm_SerialQueue queue(QStringLiteral("lumra.sheet-saves"));
    return queue;
}

} // namespace

struct wm_SheetSave
{
    std::vector<wm_MarkdownChunks::Part> parts; // the text in pieces, joined by the queue
    QString text;
    QDateTime time;
    quint64 edit_serial = 0;
    std::optional<bool> result; // written by the queue before the result is posted
};

void wm_Sheet::save_content()
{
    if (m_save_timer)
        m_save_timer->cancel();
    settle_background_saves();
    if (!m_content_ready || !m_modified)
        return;
    const QString text = content();
    const QDateTime time = m_update_time;
    const std::optional<bool> result = __do_update_sheet_content();
    if (finish_write(result))
        after_save(*result, text, time.toMSecsSinceEpoch());
}

void wm_Sheet::save_in_background()
{
    if (m_save_timer)
        m_save_timer->cancel();
    if (!m_content_ready || !m_modified)
        return;
    if (m_saving) {
        // One write of a text at a time; the next starts when it is back.
        m_save_again = true;
        return;
    }
    // Profiled: the store's part of a 5 MB save (reading the previous text
    // and version, writing, keeping a version) held the GUI thread over a
    // second. Taking the text is a shared copy; the rest runs on the queue.
    auto write = __content_writer(m_update_time);
    if (!write) {
        save_content();
        return;
    }
    auto save = std::make_shared<wm_SheetSave>();
    save->time = m_update_time;
    save->edit_serial = m_edit_serial;
    if (m_content_stale && m_text_storage && QThread::currentThread() == m_text_storage->thread()) {
        if (m_text_storage->is_rendering()) {
            // Typed into while it is still being stored: its Markdown read
            // now would store the rest at once (most of a second at 5 MB),
            // so the save waits for the slices. Closing or quitting
            // meanwhile saves at once.
            save_timer()->arm(kSaveCheckWaitMs, [this] { save_in_background(); });
            return;
        }
        wm_MarkdownChunks *chunks = markdown_chunks();
        if (chunks->is_checking()) {
            // A sheet saved right after opening: its own Markdown serves
            // for all but the edited chunks once a worker has checked it
            // (a writing of ~250 ms at 5 MB otherwise); the save waits.
            save_timer()->arm(kSaveCheckWaitMs, [this] { save_in_background(); });
            return;
        }
        if (!chunks->is_nearly_warm()) {
            // A sheet saved right after opening: its Markdown (~250 ms at
            // 5 MB) is written in passes that leave typing its turn, the
            // save follows. Closing or quitting meanwhile saves at once.
            chunks->write_for(kSavePassMs);
            save_timer()->arm(0, [this] { save_in_background(); });
            return;
        }
        // The chunks of a large text are joined on the queue too: a pass of
        // its own at 5 MB.
        save->parts = chunks->parts();
    } else {
        save->text = content();
    }
    m_saving = save;
    save_queue().async([save, write = std::move(write), self = QPointer<wm_Sheet>(this)]() mutable {
        if (!save->parts.empty())
            save->text = wm_MarkdownChunks::join(std::exchange(save->parts, {}));
        save->result = write(save->text);
        // Writing a long text (its UTF-8, the store's pages, the version
        // kept) and the edit before it (a long paste's conversions) left
        // their freed memory with the allocator, which keeps it for reuse:
        // a paste of 16 MB left the process some 100 MB larger for good.
        if (save->text.size() >= kReleaseAfterChars)
            wm_release_free_memory();
        // The sheet may be gone when the result arrives: the text is stored
        // all the same, and nobody is left to tell.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [save, self = std::move(self)] {
                if (self)
                    self->finish_background_save(save);
            },
            Qt::QueuedConnection);
    });
}

void wm_Sheet::finish_background_save(const std::shared_ptr<wm_SheetSave> &save)
{
    if (m_saving != save)
        return; // already taken by settle_background_saves
    m_saving.reset();
    const bool edited_since = save->edit_serial != m_edit_serial;
    if (finish_write(save->result, edited_since))
        after_save(*save->result, save->text, save->time.toMSecsSinceEpoch());
    if (m_save_again) {
        m_save_again = false;
        if (m_modified && !(m_save_timer && m_save_timer->is_pending()))
            save_in_background();
    }
}

void wm_Sheet::settle_background_saves()
{
    if (!m_saving)
        return;
    save_queue().sync([] {});
    const auto save = m_saving;
    m_save_again = false;
    finish_background_save(save);
}

void wm_Sheet::after_save(bool conflict, const QString &text, qint64 time_ms)
{
    if (conflict) {
        // The object now stands for the copy, whose row holds its own text and time.
        rebind_to_conflict_copy();
        count_saved(content(), m_update_time.toMSecsSinceEpoch());
    } else {
        count_saved(text, time_ms);
    }
    const auto &hooks = list_hooks();
    if (conflict && !m_no_abstract) {
        if (hooks.reload_sheets_with_select)
            hooks.reload_sheets_with_select(m_guid);
    } else if (!conflict && !m_no_abstract && hooks.need_resort && hooks.need_resort() &&
               hooks.resort_sheets_with_select) {
        hooks.resort_sheets_with_select(m_guid, true);
    }
    if (!m_no_abstract)
        post_count();
}

void wm_Sheet::count_saved(const QString &text, qint64 time_ms)
{
    // The overview's count of this text, made now rather than when an
    // overview first needs it; a text outside the library has no row to keep
    // it by.
    if (!wm_FolderIds::is_external(m_guid))
        wm_SheetCounter::shared_counter()->count_saved(m_guid, text, time_ms);
}

void wm_Sheet::save_for_close()
{
    save_content();
}

// ------------------------------------------------------------ summary and title

void wm_Sheet::generate_abstract()
{
    if (m_abstract_timer)
        m_abstract_timer->cancel();
    if (m_empty) {
        m_abstract.reset();
        m_abstract_max_loc = 0;
    } else {
        quint64 max_loc = 0;
        m_abstract = summary_of_content(max_loc);
        m_abstract_max_loc = max_loc;
    }
    wm_NotificationCenter::shared_center()->post(
        WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION, this,
        {{QStringLiteral("guid"), m_guid}, {QStringLiteral("object"), QVariant::fromValue<QObject *>(this)}});
}

wm_AttributedString wm_Sheet::summary_of_content(quint64 &max_loc) const
{
    // Profiled: the Markdown of a whole 5 MB sheet for a summary of its
    // first lines held the window ~250 ms after the first pause in typing.
    auto *exporter = wm_MarkdownExporter::shared_exporter();
    wm_AttributedString out;
    read_head(4096, [&](const QString &head, bool whole) {
        if (whole) {
            out = exporter->export_for_summary(head, max_loc);
            return true;
        }
        auto summary = exporter->export_for_summary_of_head(head, max_loc);
        if (summary)
            out = *summary;
        return summary.has_value();
    }, true); // the summary cuts long blank runs itself
    return out;
}

void wm_Sheet::read_head(qsizetype first_chars, const std::function<bool(const QString &head, bool whole)> &settle,
                         bool blank_runs_cut) const
{
    // The open text is the truth even where another object of the sheet
    // (its own window) records the edits and this content lags behind.
    if (m_text_storage && QThread::currentThread() == m_text_storage->thread()) {
        // A sheet still being stored gives its head from the part stored so
        // far: the chunks read the whole text, and a long sheet opened in
        // the window was stored whole before its first paint for the chat
        // pane's count.
        const bool storing = m_text_storage->is_rendering();
        wm_TextStorage::LocalInput input(storing ? m_text_storage.get() : nullptr);
        for (qsizetype chars = std::max<qsizetype>(first_chars, 1);; chars *= 8) {
            QString head;
            bool whole = false;
            if (storing) {
                // Whole paragraphs, as the chunks give them (shown characters
                // write at least as much Markdown). A table is one line whose
                // flag holds all of it: a head ending in one of its cells is
                // cut inside its flag, as the chunks' head of a large table
                // is, rather than writing the whole table's flag at every
                // step (a large table shown at start spent a tenth of the
                // start here).
                const QTextDocument *doc = m_text_storage->document();
                auto table_head = [&](QTextBlock cell) -> std::optional<QString> {
                    const QString table_id = cell.blockFormat().stringProperty(wm_block_property::table_id);
                    if (table_id.isEmpty())
                        return std::nullopt;
                    // Back to its first cell through the part stored (asking
                    // the storage for the table's range stores all of it):
                    // the layout knows it at once, the walk back from a cell
                    // far down a large table visited every cell before it.
                    const auto same_table = [&](const QTextBlock &b) {
                        return b.isValid() && b.blockFormat().stringProperty(wm_block_property::table_id) == table_id;
                    };
                    const QTextBlock first =
                        doc->findBlockByNumber(m_text_storage->layout_manager()->table_first_block(cell.blockNumber()));
                    if (same_table(first) && !same_table(first.previous()))
                        cell = first;
                    while (same_table(cell.previous()))
                        cell = cell.previous();
                    QString out = m_text_storage->full_string(wm_Range(0, cell.position()));
                    // The flag is known from its first cell: the head goes on
                    // into it as far as the read asks. Ended at the flag's
                    // start, a read wanting more grew and stored the whole
                    // table before the first frame (the chat pane's count of
                    // a sheet opened with a large table), for the same head.
                    // Only that part of the flag is written (a large table's
                    // is megabytes long).
                    const QString table_text = wm_MarkdownRenderer::table_text_of(
                        m_text_storage->attribute(wm_MarkdownRenderer::keys().text_table, cell.position()));
                    const QLatin1String opening("![tbl:");
                    const qsizetype room = std::max<qsizetype>(opening.size(), chars - out.size());
                    out += opening;
                    out += QStringView(table_text).left(room - opening.size());
                    if (room > opening.size() + table_text.size())
                        out += QLatin1Char(']');
                    return out;
                };
                // A head reaching past the part stored so far from inside a
                // table whose flag is longer than the head is that head
                // whatever more is stored: nothing more is stored for it
                // (the chat pane's count stored 65,536 characters of a large
                // table's cells before the first frame).
                std::optional<QString> in_table;
                std::optional<QString> past;
                if (chars - 1 >= doc->lastBlock().position())
                    in_table = table_head(doc->lastBlock());
                // A head reaching past the part stored whole takes the rest
                // from the Markdown still to be stored, storing none of it:
                // past a large table of several, it stored that table's
                // cells before the first frame.
                if (!in_table || in_table->size() < chars)
                    past = m_text_storage->head_without_storing(chars, &whole);
                if (past) {
                    head = std::move(*past);
                } else if (in_table && in_table->size() >= chars) {
                    head = std::move(*in_table);
                } else {
                    const wm_Range para = m_text_storage->paragraph_range(chars - 1);
                    whole = !m_text_storage->is_rendering() && chars >= doc->characterCount() - 1;
                    in_table = whole ? std::nullopt : table_head(doc->findBlock(int(para.location)));
                    head = in_table ? std::move(*in_table) : m_text_storage->full_string(wm_Range(0, para.end()));
                }
                // A blank run looked through further than the chunks' head
                // writes of one ends the head there, as theirs does: the
                // card's summary of a sheet of millions of line breaks still
                // being stored (after every pause in typing) grew its head
                // eightfold until it was all of the part stored, seconds of
                // the window's time.
                if (blank_runs_cut && !whole) {
                    qsizetype ends = 0;
                    while (ends < head.size() && head.at(head.size() - 1 - ends) == u'\n')
                        ++ends;
                    if (ends > wm_MarkdownChunks::kBlankRunWriteBudget) {
                        head = wm_MarkdownExporter::without_long_blank_runs(head);
                        whole = true;
                    }
                }
            } else {
                // A head that took every chunk is the whole text, however
                // far past the ask it reaches: a chunk holds a large table's
                // whole flag, so a sheet of large tables gave all of its
                // text for a short ask, and that text, taken for a head,
                // was read again at each growth (most of a key's work).
                bool all = false;
                head = markdown_chunks()->head(chars, blank_runs_cut, &all);
                whole = all || head.size() < chars;
            }
            if (settle(head, whole) || whole)
                return;
            // The next ask reaches past what this one gave: a head longer
            // than asked (whole paragraphs) is given again for any ask it
            // covers, and was read and summarised once more for each.
            chars = std::max(chars, head.size());
        }
    }
    // A sheet listed with its head alone: the head's whole lines may do
    // (a summary of a sheet's first lines read none of the rest).
    if (!content_at_hand()) {
        const QString head = m_content;
        const qsizetype lines_end = head.lastIndexOf(QLatin1Char('\n'));
        if (lines_end > 0 && settle(head.left(lines_end), false))
            return;
    }
    settle(content(), true);
}

const std::optional<wm_AttributedString> &wm_Sheet::abstract()
{
    if (!m_abstract)
        generate_abstract();
    return m_abstract;
}

QString wm_Sheet::get_title_of_sheet_content(const std::optional<QString> &text)
{
    auto skippable = [](const QString &line) {
        return line.isEmpty() || line.startsWith(QLatin1String("%% ")) || line == QLatin1String("%%") ||
               line == QLatin1String("*") || line == QLatin1String("-") || line == QLatin1String("+") ||
               wm_MarkdownUtils::is_separaor(line);
    };
    auto is_newline = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x85 || u == 0x0B || u == 0x0C;
    };
    const QStringView all = text ? QStringView(*text) : QStringView();
    // The end of the line from at.
    const auto line_end = [&](qsizetype at) {
        while (at < all.size() && !is_newline(all[at]))
            ++at;
        return at;
    };
    // Where the sheet's front matter ends, for code lines from at that
    // spell it; -1 when they do not. A file's YAML front matter is kept as
    // code ("`` ---", "`` title: …", under a "%% yaml" comment line) and is
    // no title: readers of such a file take the line after it (the sheet
    // was titled "---", and its export offered "---.md").
    const auto after_front_matter = [&](qsizetype at) -> qsizetype {
        static const QString code_prefix = QStringLiteral("`` ");
        QString code;
        for (qsizetype lines = 0; at < all.size(); ++lines) {
            const qsizetype end = line_end(at);
            const QStringView line = all.mid(at, end - at);
            if (!line.startsWith(code_prefix) && line.trimmed() != QLatin1String("``"))
                return -1;
            const QStringView yaml = line.mid(std::min<qsizetype>(line.size(), code_prefix.size()));
            code += yaml;
            code += u'\n';
            at = end + 1;
            const QStringView closing = yaml.trimmed();
            if (lines > 0 && (closing == QLatin1String("---") || closing == QLatin1String("...")))
                return wm_FrontMatter::length(code) == code.size() ? at : -1;
        }
        return -1;
    };
    // Line by line up to the first that is not skipped: an export asks for
    // the title of a long sheet on the GUI thread, where cutting the whole
    // sheet into lines held the window.
    qsizetype from = 0;
    QString candidate;
    bool front_matter_looked_at = false;
    for (;;) {
        const qsizetype end = line_end(from);
        candidate = all.mid(from, end - from).trimmed().toString();
        if (!skippable(candidate) && !front_matter_looked_at) {
            front_matter_looked_at = true;
            if (candidate == QLatin1String("`` ---")) {
                if (const qsizetype after = after_front_matter(from); after >= 0) {
                    if (after >= all.size()) {
                        candidate.clear();
                        break;
                    }
                    from = after;
                    continue;
                }
            }
        }
        if (!skippable(candidate) || end >= all.size())
            break;
        from = end + 1;
    }
    const QString title = wm_MarkdownExporter::shared_exporter()->export_for_title(candidate).string();
    return title.isEmpty() ? wm_localized(QStringLiteral("no_title")) : title;
}

// ------------------------------------------------------------ copies

wm_SheetPtr wm_Sheet::init_with_sheet(const wm_Sheet &o, bool no_abstract)
{
    auto s = init_with_guid(o.m_guid, o.m_group, o.m_original_group, o.m_rank, o.m_original_rank, o.m_pos,
                            o.m_update_time, o.m_create_time, o.m_scroll_pos, o.m_version, o.m_used_ai, o.m_fav,
                            o.m_pin);
    s->m_content_ready = o.m_content_ready;
    s->m_modified = o.m_modified;
    s->set_content(QString(o.content()));
    s->m_no_abstract = no_abstract;
    return s;
}

void wm_Sheet::update_content_from(const wm_Sheet &other)
{
    set_content(other.content());
    m_update_time = other.m_update_time;
    m_modified = other.m_modified;
}

void wm_Sheet::copy_editing_content_from(wm_Sheet &other)
{
    // An open text that was emptied is taken over too: the editor keeps
    // showing that storage with its undo history, so the text deleted (or
    // undone) stays one Undo (or Redo) away after the list reloads.
    if (other.m_content_ready && m_content_ready && other.m_text_storage) {
        m_modified = other.m_modified;
        if (!(m_update_time > other.m_update_time))
            m_update_time = other.m_update_time;
        m_content = other.content();
        m_content_cut.store(false, std::memory_order_release);
        m_content_stale = false;
        m_abstract = other.abstract();
        m_abstract_max_loc = other.m_abstract_max_loc;
        m_version = std::max(m_version, other.m_version);
        m_empty = other.m_empty;
        m_text_storage = other.m_text_storage;
        become_delegate_of(m_text_storage);
        // The pending save moves with the edit. The old object no longer
        // records edits of this storage, so a late save of its own would
        // write stale text over the newer object's saves.
        if (other.save_pending() && m_modified)
            save_timer()->arm(kSaveDelayMs, [this] { save_in_background(); });
        if (other.m_save_timer)
            other.m_save_timer->cancel();
        other.m_modified = false;
    } else if (other.m_content_ready || !m_content_ready) {
        m_modified = other.m_modified;
    }
}
