// wm_Editor: Markdown text pasted or dropped, read as an imported file is
// (wm_CommonMarkReader). A short text is read at once; a longer one on a
// worker thread while the editor is frozen, the window answering. Keys typed
// and pastes made meanwhile wait for it and follow it, in order, so that
// nothing typed is lost and nothing lands inside the text still being read.
// The result goes in through __insert_text as one undo step; a reading that
// kept part of the text as plain text says so.
#include "editor/wm_editor.h"

#include "export/wm_commonmark_reader.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_packed_text.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <list>
#include <utility>

struct wm_Editor::MarkdownPaste
{
    QString sheet_guid;
    // Set when the editor goes: the reading stops at its next block.
    std::atomic<bool> stop{false};
    bool was_editable = true, was_selectable = true;
    // What the user did while the text was read, in order.
    struct Input
    {
        std::unique_ptr<QKeyEvent> key;
        std::unique_ptr<QMimeData> mime;
        bool plain = false; // a paste as plain text
    };
    std::list<Input> waiting;
    // A long text being written in slices (write_inserted_text): the
    // Markdown left of it from written on is rendered and goes in at at, a
    // slice at a time, then done runs with where it ended and how long its
    // rendering was. The slices after the first went in from later_from on.
    QString markdown;
    bool writing = false;
    qsizetype written = 0;
    qsizetype at = 0;
    qsizetype later_from = 0;
    qsizetype length = 0;
    PastedLists lists;
    InsertedDone done;
    // The text leaves a long paragraph at its end: the caret is placed
    // there (done runs) once the layout has set that paragraph's lines in
    // steps, and until then the layout does not follow the caret.
    QPointer<wm_LayoutManager> caret_waits;
    // A text being rewritten in steps (convert_in_steps).
    std::function<bool()> step;
    std::function<void()> then;
    // A long text being looked at on a worker (paste_long_text).
    bool looking = false;
};

namespace {

// A text up to this many characters is read in a few milliseconds, hostile
// shapes included (the reader's bounds escape them): it goes in at once,
// without a worker's round trip or freezing the editor around it.
constexpr qsizetype kReadAtOnceChars = 32 * 1024;

// A copy of what a clipboard or drop offers, kept while a paste waits:
// the clipboard may change before it is its turn.
std::unique_ptr<QMimeData> copy_of(const QMimeData *source)
{
    auto copy = std::make_unique<QMimeData>();
    for (const QString &format : source->formats())
        copy->setData(format, source->data(format));
    if (source->hasImage())
        copy->setImageData(source->imageData());
    if (source->hasUrls())
        copy->setUrls(source->urls());
    return copy;
}

} // namespace

void wm_Editor::insert_markdown_text(const QString &source)
{
    // Refused before it is read: the reading of a text too large to keep
    // would be all lost work.
    if (!m_sheet || refuse_too_large_text(source))
        return;
    // Invisible characters go first: taken out after the reading they could
    // join a "!" and a "[lnk:" into an object.
    const QString text = wm_StringUtils::remove_zero_width_char(source);
    const QString para_id = get_current_para_id(selected_range().location);
    if (para_id.endsWith(QLatin1String("codeblock")) || para_id.endsWith(QLatin1String("commentblock"))) {
        __insert_text(text, false, true, true);
        return;
    }
    if (text.size() <= kReadAtOnceChars) {
        wm_CommonMarkReader::Report report;
        const QString read = wm_CommonMarkReader().read(text, &report);
        insert_read_markdown(text, read, report.cut);
        return;
    }
    const std::shared_ptr<MarkdownPaste> job = hold_input_for_paste();
    QPointer<wm_Editor> self(this);
    wm_Dispatch::global_async([self, job, text] {
        wm_CommonMarkReader::Hooks hooks;
        // A quit waits for the pool's work: the reading ends at its next
        // block rather than at its time bound.
        hooks.stop = [job] { return job->stop.load() || wm_app_quitting() || QApplication::closingDown(); };
        wm_CommonMarkReader::Report report;
        const QString read = wm_CommonMarkReader(std::move(hooks)).read(text, &report);
        const bool cut = report.cut;
        wm_Dispatch::main_async([self, job, text, read, cut] {
            if (self && self->m_markdown_paste == job)
                self->markdown_read(text, read, cut);
        });
    });
}

std::shared_ptr<wm_Editor::MarkdownPaste> wm_Editor::hold_input_for_paste()
{
    auto job = std::make_shared<MarkdownPaste>();
    job->sheet_guid = m_sheet->guid();
    job->was_editable = is_editable();
    job->was_selectable = is_selectable();
    m_markdown_paste = job;
    // Neither typing nor the mouse moves the selection where the text goes
    // in; the library keeps the sheet shown.
    if (auto *d = action_delegate())
        d->editor_freeze(true);
    set_editable(false);
    set_selectable(false);
    show_loading_view();
    return job;
}

void wm_Editor::release_input_after_paste(const MarkdownPaste &job)
{
    m_markdown_paste.reset();
    if (m_loading_view && !m_html_paste)
        m_loading_view->stop();
    set_editable(job.was_editable);
    set_selectable(job.was_selectable);
    if (auto *d = action_delegate())
        d->editor_freeze(false);
}

void wm_Editor::markdown_read(const QString &text, const QString &read, bool cut)
{
    // (A copy: the wait's end lets the editor's own pointer go.)
    const std::shared_ptr<MarkdownPaste> job = m_markdown_paste;
    go_on_after_paste_wait(job, [&] { insert_read_markdown(text, read, cut); });
}

void wm_Editor::go_on_after_paste_wait(const std::shared_ptr<MarkdownPaste> &job, const std::function<void()> &then)
{
    release_input_after_paste(*job);
    if (m_sheet && m_sheet->guid() == job->sheet_guid)
        then();
    // A text written in slices holds the input on: what waits follows it.
    if (m_markdown_paste)
        m_markdown_paste->waiting.splice(m_markdown_paste->waiting.end(), job->waiting);
    else
        follow_waiting_input(job);
}

bool wm_Editor::paste_long_text(const QMimeData *source, const QString &text)
{
    // A long text where no page or picture comes first is looked at on a
    // worker: a look at a 15 MB text held the window a tenth of a second.
    // (One that is too large for the sheet is refused by the caller at once.)
    constexpr qsizetype kLookedAwayFrom = 256 * 1024;
    if (text.size() <= kLookedAwayFrom || source->hasHtml() || source->hasImage() ||
        source->hasFormat(QStringLiteral("image/png")) || source->hasFormat(QStringLiteral("image/tiff")) ||
        too_large_text(text))
        return false;
    const std::shared_ptr<MarkdownPaste> job = hold_input_for_paste();
    job->looking = true;
    QPointer<wm_Editor> self(this);
    wm_Dispatch::global_async([self, job, text] {
        // As paste_mime and paste_plain_text look at a text.
        const bool markdown = editor_text_looks_like_markdown(text);
        const QString cleaned = markdown ? QString() : wm_StringUtils::remove_zero_width_char(text);
        const bool cleaned_markdown = !markdown && cleaned != text && editor_text_looks_like_markdown(cleaned);
        // Plain text is read into its lines and weighed here too, as
        // __insert_text reads and weighs it.
        const bool plain = !markdown && !cleaned_markdown;
        const std::shared_ptr<PastedLines> lines = plain ? read_pasted_lines(cleaned, true) : nullptr;
        const qint64 bytes = plain ? wm_StringUtils::utf8_bytes(cleaned) : -1;
        wm_Dispatch::main_async([self, job, text, cleaned, markdown, cleaned_markdown, lines, bytes] {
            if (!self || self->m_markdown_paste != job || !job->looking)
                return;
            job->looking = false;
            self->go_on_after_paste_wait(job, [&] {
                if (!lines)
                    self->insert_markdown_text(markdown ? text : cleaned);
                else if (self->m_sheet && !self->refuse_too_large_text(cleaned, bytes))
                    self->insert_read_lines(lines, false, false, true);
            });
        });
    });
    return true;
}

namespace {

// A text longer than this many characters is written in slices: written
// whole, a 15 MB text held the window for 12 s.
constexpr qsizetype kSlicedFrom = 256 * 1024;
// About how many characters of Markdown one slice renders and writes, and
// at most how many lines: each line is a paragraph of the document, and a
// slice of 64 K empty lines held the window most of a second.
constexpr qsizetype kSliceChars = 64 * 1024;
constexpr qsizetype kSliceLines = 4000;

// Where the lines-th line end from from on stands, or the first at least
// chars on when that comes sooner (-1: none).
qsizetype line_end_within(const QString &markdown, qsizetype from, qsizetype chars, qsizetype lines)
{
    qsizetype i = from - 1;
    for (qsizetype n = 0; n < lines; ++n) {
        i = markdown.indexOf(u'\n', i + 1);
        if (i < 0 || i >= from + chars)
            return markdown.indexOf(u'\n', from + chars);
    }
    return i;
}

// Where the slice of markdown that starts at from ends: after the first
// line end at least chars on (or after lines lines), unless a table's line
// follows it (a slice that began with a table is rendered whole where it
// meets the text before); the text's end when there is none. A table is
// one line of Markdown, so no cut falls inside one.
qsizetype slice_end(const QString &markdown, qsizetype from, qsizetype chars)
{
    for (qsizetype i = line_end_within(markdown, from, chars, kSliceLines); i >= 0;
         i = markdown.indexOf(u'\n', i + 1)) {
        if (i + 1 >= markdown.size())
            break;
        if (!QStringView(markdown).sliced(i + 1).startsWith(QLatin1String("![tbl:")))
            return i + 1;
    }
    return markdown.size();
}

// Whether markdown written in place of sel leaves a paragraph longer than
// the layout sets at once where it ends (the caret's paragraph then).
bool ends_in_long_paragraph(const wm_TextStorage &s, wm_Range sel, const QString &markdown)
{
    constexpr qsizetype kLong = wm_LayoutManager::kCachedBlockLength;
    // Only the text's end is looked at: a 15 MB text of short lines is not
    // read again for its last line break.
    const QStringView end = QStringView(markdown).right(kLong + 1);
    const qsizetype last_break = end.lastIndexOf(u'\n');
    qsizetype chars = end.size() - (last_break + 1);
    if (last_break < 0 && end.size() == markdown.size())
        chars += sel.location - s.paragraph_range(sel.location).location;
    chars += s.paragraph_range(sel.end()).end() - sel.end();
    return chars > kLong;
}

// Runs write, which writes text that ends in a long paragraph, with held's
// layout (if any) deferred: the paragraph is not laid out in the event that
// writes it. Its first line takes Qt's setup of the whole paragraph
// (profiled: for 2 MB, zeroing some 60 MB, two thirds of the write), which
// falls to the paint or the turn after it instead.
template <typename Write>
bool written_unlaid(wm_LayoutManager *held, Write &&write)
{
    const bool was_deferred = held && held->layout_deferred();
    if (held)
        held->set_layout_deferred(true);
    const bool written = write();
    if (held)
        held->set_layout_deferred(was_deferred);
    return written;
}

// Notes the paragraphs of rendered, written at at.
void note_written(wm_Editor::PastedLists &lists, const QTextDocument *doc, const wm_AttributedString &rendered,
                  qsizetype at)
{
    lists.note(rendered, doc->findBlock(int(at)).blockNumber());
}

// lists, when the text that ends at end holds the paragraphs they counted
// (else nothing known: the walk reads every paragraph).
wm_Editor::PastedLists checked(wm_Editor::PastedLists lists, const QTextDocument *doc, qsizetype end)
{
    if (lists.first < 0 || doc->findBlock(int(end)).blockNumber() != lists.first + lists.paragraphs)
        return {};
    return lists;
}

} // namespace

void wm_Editor::PastedLists::note(const wm_AttributedString &rendered, int block)
{
    const QString &text = rendered.string();
    const auto &runs = rendered.runs();
    std::vector<int> noted;
    size_t run = 0;
    const auto item_at = [&](qsizetype at) {
        while (run < runs.size() && runs[run].start + runs[run].length <= at)
            ++run;
        const QVariant *id = run < runs.size() ? runs[run].attrs.find(WM_ATTR_PARA_ID) : nullptr;
        if (!id || id->metaType() != QMetaType::fromType<QString>())
            return false;
        const QString &kind = *static_cast<const QString *>(id->constData());
        return kind.endsWith(QLatin1String("unorderlist")) || kind.endsWith(QLatin1String("orderedlist"));
    };
    // Every character of the newline set ends a paragraph, as the storage
    // writes it.
    int paragraph = 0;
    if (!text.isEmpty() && item_at(0))
        noted.push_back(block);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c != u'\n' && c != u'\r' && c != 0x0085 && c != 0x2028 && c != 0x2029)
            continue;
        ++paragraph;
        if (at + 1 < text.size() && item_at(at + 1))
            noted.push_back(block + paragraph);
    }
    for (const int edge : {0, 1, paragraph - 1, paragraph})
        if (edge >= 0 && edge <= paragraph)
            noted.push_back(block + edge);
    std::sort(noted.begin(), noted.end());
    noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
    if (first < 0)
        first = block;
    paragraphs += paragraph;
    // A slice begins where the one before it ended: its first paragraph may
    // be that one's last.
    if (!items.empty() && !noted.empty() && noted.front() <= items.back())
        noted.erase(noted.begin(), std::upper_bound(noted.begin(), noted.end(), items.back()));
    items.insert(items.end(), noted.begin(), noted.end());
}

wm_AttributedString wm_Editor::render_inserted_slice(const QString &markdown, qsizetype from, qsizetype to) const
{
    wm_TextStorage *s = storage();
    // A small editor's own rule renders whole texts only: it gets no slices.
    wm_AttributedString rendered = from == 0 && to == markdown.size() && s->has_own_render()
                                       ? render(markdown)
                                       : s->attributed_string_of_lines(markdown, from, to);
    // The renderer ends a last line with a break of its own that the text
    // did not bring.
    if (to == markdown.size() && !markdown.endsWith(QLatin1Char('\n')) && rendered.string().endsWith(u'\n'))
        rendered.remove(wm_Range(rendered.length() - 1, 1));
    return rendered;
}

bool wm_Editor::write_inserted_text(wm_Range sel, const QString &markdown, InsertedDone done)
{
    wm_TextStorage *s = storage();
    const qsizetype first = markdown.size() > kSlicedFrom && !s->has_own_render()
                                ? slice_end(markdown, 0, kSliceChars)
                                : markdown.size();
    // Rendered a slice at a time: the storage renders again only where a
    // slice meets the text around it.
    const wm_AttributedString rendered = render_inserted_slice(markdown, 0, first);
    const bool caret_waits = ends_in_long_paragraph(*s, sel, markdown);
    if (first >= markdown.size() && !caret_waits) {
        s->prepare_for_rendered_text();
        if (!change_text(sel, rendered)) {
            s->prepare_for_rendered_text(false);
            return false;
        }
        PastedLists lists;
        note_written(lists, document(), rendered, sel.location);
        const qsizetype end = sel.location + rendered.length();
        done(end, rendered.length(), checked(std::move(lists), document(), end));
        return true;
    }
    // The slices are one step, Undo takes them together; what is typed
    // meanwhile waits and follows them. The edits before them are saved
    // first: a delayed save running between two slices would write the
    // text half in. (The slices arm no save; the step's end does.)
    if (m_sheet->save_pending())
        m_sheet->save_content();
    m_undo_mgr->begin_whole_step();
    // Each line is a paragraph at least.
    if (first < markdown.size())
        s->reserve_paragraphs(QStringView(markdown).count(u'\n') + 1);
    wm_LayoutManager *layout = s->layout_manager();
    if (caret_waits)
        layout->set_caret_unasked(true);
    s->prepare_for_rendered_text();
    if (!written_unlaid(caret_waits ? layout : nullptr, [&] { return change_text(sel, rendered); })) {
        layout->set_caret_unasked(false);
        s->prepare_for_rendered_text(false);
        m_undo_mgr->end_undo_grouping();
        return false;
    }
    const std::shared_ptr<MarkdownPaste> job = hold_input_for_paste();
    note_written(job->lists, document(), rendered, sel.location);
    job->markdown = markdown;
    job->writing = true;
    job->written = first;
    job->at = s->position_after_rendering(sel.location + rendered.length());
    job->later_from = job->at;
    job->length = rendered.length();
    job->done = std::move(done);
    if (caret_waits)
        job->caret_waits = layout;
    // (A text written whole waits a turn for its caret all the same: its
    // paragraph is laid out on the next.)
    QPointer<wm_Editor> self(this);
    const bool all_written = first >= markdown.size();
    QTimer::singleShot(0, this, [self, job, all_written] {
        if (self && all_written)
            self->end_written_text(job);
        else if (self)
            self->write_next_slice(job);
    });
    return true;
}

void wm_Editor::write_next_slice(const std::shared_ptr<MarkdownPaste> &job)
{
    if (m_markdown_paste != job || !job->writing)
        return;
    wm_TextStorage *s = storage();
    const qsizetype end = slice_end(job->markdown, job->written, kSliceChars);
    const wm_AttributedString rendered = render_inserted_slice(job->markdown, job->written, end);
    s->prepare_for_rendered_text();
    // The editor takes no input meanwhile, but the paste's own slices go in.
    const bool was_editable = std::exchange(m_editable, job->was_editable);
    m_undo_mgr->disable_undo_registration();
    const bool written = written_unlaid(job->caret_waits, [&] { return change_text(wm_Range(job->at, 0), rendered); });
    m_undo_mgr->enable_undo_registration();
    m_editable = was_editable;
    if (!written)
        s->prepare_for_rendered_text(false);
    if (written) {
        note_written(job->lists, document(), rendered, job->at);
        job->at = s->position_after_rendering(job->at + rendered.length());
        job->length += rendered.length();
    }
    job->written = end;
    if (written && end < job->markdown.size()) {
        QPointer<wm_Editor> self(this);
        QTimer::singleShot(0, this, [self, job] {
            if (self)
                self->write_next_slice(job);
        });
        return;
    }
    // The last slice (or one the guard refused, which ends the text there).
    end_written_text(job);
}

void wm_Editor::end_written_text(const std::shared_ptr<MarkdownPaste> &job)
{
    if (m_markdown_paste != job || !job->writing)
        return;
    if (wm_LayoutManager *layout = job->caret_waits) {
        // The paragraph the caret goes to is set in steps from the event
        // loop, down from what is shown (or, not shown, from its top);
        // the caret follows once they are done: there its line is found
        // among lines already set, as after any step.
        const QTextBlock block = document()->findBlock(int(job->at));
        if (!layout->layout_steps_pending() && block.isValid())
            layout->ensure_layout_for_position(block.position());
        if (layout->layout_steps_pending()) {
            QPointer<wm_Editor> self(this);
            QTimer::singleShot(0, this, [self, job] {
                if (self)
                    self->end_written_text(job);
            });
            return;
        }
        layout->set_caret_unasked(false);
        job->caret_waits = nullptr;
    }
    register_removal_of_later_slices(*job);
    release_input_after_paste(*job);
    job->done(job->at, job->length, checked(std::move(job->lists), document(), job->at));
    m_undo_mgr->end_undo_grouping();
    follow_waiting_input(job);
}

void wm_Editor::register_removal_of_later_slices(MarkdownPaste &job)
{
    job.writing = false;
    job.markdown.clear();
    if (job.caret_waits)
        job.caret_waits->set_caret_unasked(false);
    job.caret_waits = nullptr;
    // Written as rendered: Redo gives them back without rendering them
    // again, but where they meet the text around them.
    if (job.at > job.later_from)
        register_inverse_edit(wm_Range(job.later_from, job.at - job.later_from), wm_AttributedString(), true);
}

void wm_Editor::convert_in_steps(std::function<bool()> step, std::function<void()> then)
{
    const std::shared_ptr<MarkdownPaste> job = hold_input_for_paste();
    job->step = std::move(step);
    job->then = std::move(then);
    QPointer<wm_Editor> self(this);
    QTimer::singleShot(0, this, [self, job] {
        if (self)
            self->next_conversion_step(job);
    });
}

void wm_Editor::next_conversion_step(const std::shared_ptr<MarkdownPaste> &job)
{
    if (m_markdown_paste != job || !job->step)
        return;
    if (!job->step()) {
        QPointer<wm_Editor> self(this);
        QTimer::singleShot(0, this, [self, job] {
            if (self)
                self->next_conversion_step(job);
        });
        return;
    }
    // What the steps held (the pasted text) goes with them.
    job->step = nullptr;
    const std::function<void()> then = std::exchange(job->then, nullptr);
    go_on_after_paste_wait(job, then);
}

void wm_Editor::take_back_sliced_text()
{
    const std::shared_ptr<MarkdownPaste> job = m_markdown_paste;
    // A text still being looked at or rewritten has written nothing yet:
    // it is dropped.
    if (job && (job->step || job->looking)) {
        job->step = nullptr;
        job->then = nullptr;
        job->looking = false;
        release_input_after_paste(*job);
        return;
    }
    if (!job || !job->writing)
        return;
    register_removal_of_later_slices(*job);
    release_input_after_paste(*job);
    // The step closed holds every slice written: its Undo takes them back
    // (named, or the undo manager would take the step before it too).
    m_undo_mgr->set_action_name(QStringLiteral("UNDO_INSERTTEXT"));
    m_undo_mgr->end_undo_grouping();
    if (m_undo_mgr->can_undo())
        m_undo_mgr->undo();
}

void wm_Editor::insert_read_markdown(const QString &text, QString read, bool cut)
{
    // A final line break is part of what was copied: the text after the
    // caret goes on on a line of its own.
    if (text.endsWith(u'\n') && !read.isEmpty())
        read += u'\n';
    __insert_text(read, false, false, false);
    if (cut)
        if (auto *d = action_delegate())
            d->editor_show_notification(wm_localized(QStringLiteral("markdown_read_partly")));
}

void wm_Editor::follow_waiting_input(const std::shared_ptr<MarkdownPaste> &done)
{
    std::list<MarkdownPaste::Input> waiting = std::move(done->waiting);
    while (!waiting.empty()) {
        MarkdownPaste::Input input = std::move(waiting.front());
        waiting.pop_front();
        if (input.key)
            keyPressEvent(input.key.get());
        else if (input.plain)
            paste_text_from(input.mime.get());
        else
            paste_mime(input.mime.get());
        // A paste that is read in turn takes the rest after it.
        if (m_markdown_paste) {
            m_markdown_paste->waiting.splice(m_markdown_paste->waiting.end(), waiting);
            return;
        }
    }
}

bool wm_Editor::wait_for_markdown_paste(const QKeyEvent *key)
{
    if (!m_markdown_paste)
        return false;
    // A paste by its key takes the clipboard as it is now.
    if (key->matches(QKeySequence::Paste))
        return wait_for_markdown_paste(QApplication::clipboard()->mimeData(), false);
    MarkdownPaste::Input input;
    input.key = std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                            key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                            key->isAutoRepeat(), key->count());
    m_markdown_paste->waiting.push_back(std::move(input));
    return true;
}

bool wm_Editor::wait_for_markdown_paste(const QMimeData *mime, bool plain)
{
    if (!m_markdown_paste)
        return false;
    if (mime) {
        MarkdownPaste::Input input;
        input.mime = copy_of(mime);
        input.plain = plain;
        m_markdown_paste->waiting.push_back(std::move(input));
    }
    return true;
}

void wm_Editor::stop_markdown_paste()
{
    if (m_markdown_paste)
        m_markdown_paste->stop = true;
}
