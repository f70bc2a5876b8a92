// wm_Editor: web pages pasted or dropped. A small page is converted at once;
// a larger one on a worker thread while the editor is frozen. Its pictures
// come from the web alone (wm_LinkAddress::picture_may_come_in), and only
// when the user agrees for this paste, the editor frozen while it asks; they
// are read and shrunk on a worker thread and stored on the GUI thread, one a
// turn, each file once however often the page shows it; the result goes in
// through __insert_text as one undo step.
#include "editor/wm_editor.h"
#include "editor/wm_pasted_picture.h"
#include "export/wm_web_image_fetch.h"
#include "format/wm_html_to_markdown.h"

#include "format/wm_text_storage.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_spinner.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <atomic>

struct wm_Editor::HtmlPaste
{
    QString sheet_guid;
    wm_HtmlConvertOptions options;
    QString markdown;
    QList<wm_HtmlImage> images;
    QStringList flags; // per image: its flag once stored, else empty
    // The page's picture addresses, each once, and for each image the
    // index of its own: a page showing one picture many times downloads
    // and stores it once.
    QList<QUrl> addresses;
    QList<qsizetype> address_of;
    QPointer<wm_WebImageFetch> fetch;
    // Per image: the file to store once read (empty: none), while storing.
    QList<wm_PastedPicture::Ready> ready;
    // What each file stored so far was stored as: a picture the page shows
    // many times is one attachment.
    QHash<QString, StoredImage> stored;
    bool storing = false;
    // Set by Escape on the GUI thread, read by the worker reading pictures.
    std::atomic<bool> stop_storing{false};
    bool was_editable = false, was_selectable = true;
    bool frozen = false;

    // While the page is on its way in (converting, or waiting for the user
    // or the web) neither typing, selecting nor the window's commands reach
    // the editor.
    void freeze(wm_Editor *editor)
    {
        if (frozen)
            return;
        frozen = true;
        was_editable = editor->is_editable();
        was_selectable = editor->is_selectable();
        if (auto *d = editor->action_delegate())
            d->editor_freeze(true);
        editor->set_editable(false);
        editor->set_selectable(false);
    }
};

namespace {

// A page up to this many characters converts in a few milliseconds (about
// 0.15 ms a kilobyte here): it goes in at once, without a worker thread's
// round trip or freezing the editor around it. A larger page's conversion
// would stall the window, so it goes to a worker.
constexpr qsizetype kConvertAtOnceChars = 64 * 1024;

// The last small page converted at once and what it became. The same page
// is often pasted again (into a second place, after an Undo), and
// converting is about a third of a small paste; what a page becomes hangs
// only on the page and the options, never on the sheet, so it is kept.
struct LastConversion
{
    QString html;
    wm_HtmlConvertOptions options;
    QString markdown;
    QList<wm_HtmlImage> images;
};

LastConversion &last_conversion()
{
    static LastConversion last; // GUI thread only
    return last;
}

} // namespace

void wm_Editor::insert_html(const QString &html, bool ignore_format)
{
    // One conversion at a time: a second paste waits for the user.
    if (!m_sheet || m_html_paste || !m_editable)
        return;
    auto job = std::make_shared<HtmlPaste>();
    job->sheet_guid = m_sheet->guid();
    job->options.ignore_format = ignore_format;
    job->options.ignore_attachments = is_full_in_ai_confirm();
    job->options.insert_in_codeblock =
        get_current_para_id(selected_range().location).endsWith(QLatin1String("codeblock"));
    job->options.default_size_tag = wm_Options::shared_options()->show_image_size();
    m_html_paste = job;

    if (html.size() <= kConvertAtOnceChars) {
        LastConversion &last = last_conversion();
        if (last.html != html || !(last.options == job->options)) {
            wm_HtmlToMarkdown converter(job->options);
            last.markdown = converter.convert(html);
            last.images = converter.images();
            last.html = html;
            last.options = job->options;
        }
        const QString markdown = last.markdown; // shared, not copied
        const QList<wm_HtmlImage> images = last.images;
        html_converted(markdown, images);
        return;
    }
    job->freeze(this);
    auto converter = std::make_shared<wm_HtmlToMarkdown>(job->options);
    QPointer<wm_Editor> self(this);
    wm_Dispatch::global_async([self, job, converter, html] {
        const QString markdown = converter->convert(html);
        const QList<wm_HtmlImage> images = converter->images();
        wm_Dispatch::main_async([self, job, markdown, images] {
            if (self && self->m_html_paste == job)
                self->html_converted(markdown, images);
        });
    });
}

void wm_Editor::html_converted(const QString &markdown, const QList<wm_HtmlImage> &images)
{
    HtmlPaste &job = *m_html_paste;
    job.markdown = markdown;
    job.images = images;
    job.flags = QStringList(images.size(), QString());
    // The converter names web pictures only: nothing of this computer is
    // read for a page (a picture file itself comes in by insert_files).
    if (m_sheet && m_sheet->guid() == job.sheet_guid) {
        QHash<QString, qsizetype> seen;
        for (const wm_HtmlImage &image : images) {
            const auto it = seen.constFind(image.src);
            if (it != seen.constEnd()) {
                job.address_of.append(*it);
                continue;
            }
            seen.insert(image.src, job.addresses.size());
            job.address_of.append(job.addresses.size());
            job.addresses.append(QUrl(image.src));
        }
    }
    ask_for_web_images();
}

void wm_Editor::ask_for_web_images()
{
    HtmlPaste &job = *m_html_paste;
    const qsizetype web = job.addresses.size();
    if (web == 0) {
        finish_html_paste();
        return;
    }
    job.freeze(this);
    // Nothing is fetched from the web unless the user says so, this time.
    // One paste fetches at most kMaxCount pictures: the question names what
    // will be fetched rather than promise the whole page.
    const QString question =
        web > wm_WebImageFetch::kMaxCount
            ? wm_localized(QStringLiteral("html_web_images_ask_capped"))
                  .arg(QString::number(web), QString::number(wm_WebImageFetch::kMaxCount))
            : wm_localized(QStringLiteral("html_web_images_ask")).replace(QLatin1String("%@"), QString::number(web));
    auto *ask = new QMessageBox(QMessageBox::Question, wm_localized(QStringLiteral("html_web_images_title")), question,
                                QMessageBox::NoButton, window());
    ask->setObjectName(QStringLiteral("html_web_images_ask"));
    ask->setWindowModality(Qt::WindowModal);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *fetch = ask->addButton(wm_localized(QStringLiteral("html_web_images_fetch")), QMessageBox::AcceptRole);
    QPushButton *leave = ask->addButton(wm_localized(QStringLiteral("html_web_images_leave_out")),
                                        QMessageBox::RejectRole);
    ask->setDefaultButton(leave);
    ask->setEscapeButton(leave);
    auto job_ptr = m_html_paste;
    connect(ask, &QMessageBox::finished, this, [this, ask, fetch, job_ptr] {
        if (m_html_paste != job_ptr)
            return;
        if (ask->clickedButton() == fetch)
            fetch_web_images();
        else
            finish_html_paste();
    });
    ask->open();
}

void wm_Editor::fetch_web_images()
{
    HtmlPaste &job = *m_html_paste;
    auto *fetch = new wm_WebImageFetch(this);
    job.fetch = fetch;
    auto job_ptr = m_html_paste;
    connect(fetch, &wm_WebImageFetch::finished, this, [this, fetch, job_ptr](const QStringList &files) {
        fetch->deleteLater();
        if (m_html_paste != job_ptr) {
            for (const QString &file : files)
                if (!file.isEmpty())
                    QFile::remove(file);
            return;
        }
        QStringList per_image;
        for (const qsizetype address : std::as_const(job_ptr->address_of))
            per_image.append(files.value(address));
        store_pasted_pictures(job_ptr, per_image, true, [this] { finish_html_paste(); });
    });
    fetch->start(job.addresses);
    show_loading_view();
}

void wm_Editor::store_pasted_pictures(const std::shared_ptr<HtmlPaste> &job, const QStringList &sources,
                                      bool temporary, std::function<void()> then)
{
    job->storing = true;
    // Read and shrunk on a worker: a large photograph takes a second or
    // more to decode, which the window would otherwise stand still for.
    // The store itself then copies the files. An external sheet keeps its
    // pictures as they are; the store shrinks only when the user lets it.
    const bool shrink = !external_sheet() && wm_Options::shared_options()->add_image_type() >= 0;
    QPointer<wm_Editor> self(this);
    wm_Dispatch::global_async([self, job, sources, temporary, shrink, then = std::move(then)] {
        QList<wm_PastedPicture::Ready> ready(sources.size());
        QHash<QString, qsizetype> first;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const QString &source = sources.at(i);
            if (source.isEmpty())
                continue;
            // A picture the page shows again is read once.
            if (const auto it = first.constFind(source); it != first.constEnd()) {
                ready[i] = ready.at(*it);
                continue;
            }
            first.insert(source, i);
            if (!job->stop_storing) {
                ready[i] = wm_PastedPicture::prepare(source, shrink);
                ready[i].temporary = ready[i].temporary || (temporary && ready[i].file == source);
            }
            // A download not stored as it is goes now (Escape leaves it).
            if (temporary && ready[i].file != source)
                QFile::remove(source);
        }
        wm_Dispatch::main_async([self, job, ready, then] {
            job->ready = ready;
            if (self && self->m_html_paste == job)
                self->store_ready_pictures(job, 0, then);
            else
                drop_ready_pictures(*job);
        });
    });
}

void wm_Editor::drop_ready_pictures(HtmlPaste &job)
{
    for (const wm_PastedPicture::Ready &r : std::as_const(job.ready))
        if (r.temporary)
            QFile::remove(r.file);
    job.ready.clear();
    job.stored.clear();
    job.storing = false;
}

// One picture a turn of the event loop: the window paints and answers
// between pictures rather than after all of them. The editor stays frozen,
// so nothing typed meanwhile can land where the page goes in.
void wm_Editor::store_ready_pictures(const std::shared_ptr<HtmlPaste> &job, qsizetype from,
                                     const std::function<void()> &then)
{
    const auto current = [&] { return m_html_paste == job && !job->stop_storing; };
    qsizetype i = from;
    while (i < job->ready.size() && job->ready.at(i).file.isEmpty())
        ++i;
    if (i < job->ready.size() && current() && m_sheet && m_sheet->guid() == job->sheet_guid) {
        const wm_PastedPicture::Ready &r = job->ready.at(i);
        auto known = job->stored.constFind(r.file);
        if (known == job->stored.constEnd()) {
            StoredImage stored;
            QPointer<wm_Editor> self(this);
            // The store may ask whether to shrink the picture (a window-modal
            // alert), in a loop of its own: this editor may be gone after it.
            const bool ok = store_image_file(r.file, &stored);
            if (!self) {
                drop_ready_pictures(*job);
                return;
            }
            stored.name = r.name;
            known = job->stored.insert(r.file, ok ? stored : StoredImage{});
        }
        if (!known->key.isEmpty())
            job->flags[i] =
                image_flag(known->key, known->name, known->w, known->h, job->images.at(i).size_tag);
        if (current()) {
            QTimer::singleShot(0, this, [this, job, i, then] { store_ready_pictures(job, i + 1, then); });
            return;
        }
    }
    // Done, stopped, or no longer this editor's paste: files not stored go.
    drop_ready_pictures(*job);
    if (m_html_paste == job) {
        // Escape leaves the remaining pictures out, the web's as well.
        if (job->stop_storing)
            finish_html_paste();
        else
            then();
    }
}

void wm_Editor::show_loading_view()
{
    if (!m_loading_view) {
        m_loading_view = new wm_Spinner(viewport());
        m_loading_view->setObjectName(QStringLiteral("editor_loading_view"));
        // About a line tall: it stands at the caret, in the text.
        m_loading_view->resize(18, 18);
    }
    if (m_loading_view->spinning())
        return;
    const QRectF caret = rect_for_range(selected_range());
    m_loading_view->move(content_to_viewport(caret.topLeft()).toPoint());
    m_loading_view->start();
}

bool wm_Editor::cancel_html_image_fetch()
{
    if (!m_html_paste)
        return false;
    if (m_html_paste->storing) {
        m_html_paste->stop_storing = true;
        return true;
    }
    if (!m_html_paste->fetch)
        return false;
    m_html_paste->fetch->cancel();
    return true;
}

void wm_Editor::finish_html_paste()
{
    const std::shared_ptr<HtmlPaste> job = std::move(m_html_paste);
    m_html_paste.reset();
    if (m_loading_view)
        m_loading_view->stop();
    if (job->frozen) {
        set_editable(job->was_editable);
        set_selectable(job->was_selectable);
    }
    QString markdown = wm_StringUtils::trim_right(wm_HtmlToMarkdown::fill_images(job->markdown, job->flags));
    // Pictures left out may leave the first lines empty.
    qsizetype empty = 0;
    while (empty < markdown.size() && markdown.at(empty) == u'\n')
        ++empty;
    markdown.remove(0, empty);
    // The sheet the page was pasted into is still the one shown.
    if (m_sheet && m_sheet->guid() == job->sheet_guid && !markdown.isEmpty())
        __insert_text(markdown, false, false, false);
    if (auto *d = action_delegate(); d && job->frozen)
        d->editor_freeze(false);
}
