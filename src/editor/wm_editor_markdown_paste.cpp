// wm_Editor: Markdown text pasted or dropped, read as an imported file is
// (wm_CommonMarkReader). A short text is read at once; a longer one on a
// worker thread while the editor is frozen, the window answering. Keys typed
// and pastes made meanwhile wait for it and follow it, in order, so that
// nothing typed is lost and nothing lands inside the text still being read.
// The result goes in through __insert_text as one undo step; a reading that
// kept part of the text as plain text says so.
#include "editor/wm_editor.h"

#include "export/wm_commonmark_reader.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>

#include <atomic>
#include <list>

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
    if (!m_sheet)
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
    QPointer<wm_Editor> self(this);
    wm_Dispatch::global_async([self, job, text] {
        wm_CommonMarkReader::Hooks hooks;
        // A quit waits for the pool's work: the reading ends at its next
        // block rather than at its time bound.
        hooks.stop = [job] { return job->stop.load() || QApplication::closingDown(); };
        wm_CommonMarkReader::Report report;
        const QString read = wm_CommonMarkReader(std::move(hooks)).read(text, &report);
        const bool cut = report.cut;
        wm_Dispatch::main_async([self, job, text, read, cut] {
            if (self && self->m_markdown_paste == job)
                self->markdown_read(text, read, cut);
        });
    });
}

void wm_Editor::markdown_read(const QString &text, const QString &read, bool cut)
{
    const std::shared_ptr<MarkdownPaste> job = std::move(m_markdown_paste);
    m_markdown_paste.reset();
    if (m_loading_view && !m_html_paste)
        m_loading_view->stop();
    set_editable(job->was_editable);
    set_selectable(job->was_selectable);
    if (auto *d = action_delegate())
        d->editor_freeze(false);
    if (m_sheet && m_sheet->guid() == job->sheet_guid)
        insert_read_markdown(text, read, cut);
    follow_waiting_input(job);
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
