/*
 * Turns exported HTML into WordPress block markup and publishes it as a post, uploading its
 * pictures on the way. During the export walk the base exporter calls the overrides here, and a
 * picture that has to go up blocks the walk in send_and_wait until its answer, a time-out or a
 * cancel. __do_save then tidies the HTML, uploads the featured image and calls __do_publish; from
 * there the work runs on in completions that end in report_finished. The walk, the completions and
 * cancel() share the fields under m_lock. Pictures are recognised by the SHA-256 of their bytes,
 * so uploaded content is reused under another path.
 */
#include "publish/wm_export_wordpress.h"

#include "sync/wm_network.h"

#include "format/wm_markdown_exporter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>

// What is passed here is const for the writer's life. The optional settings (link base, post id,
// time of last change) are written by plain setters and read later without m_lock, so they must be
// set before the export starts.
wm_ExportWordPress::wm_ExportWordPress(const QString &url, const QString &username, const QString &password,
                                       const QString &title, const QStringList &categories,
                                       const QString &featured_image, bool comment_open, bool draft)
    : m_url(url), m_username(username), m_password(password), m_title(title), m_categories(categories),
      m_featured_image(featured_image), m_comment_open(comment_open), m_draft(draft)
{
    // As the site's own highlight writes it: no theme styles a span of ours.
    m_mark_element = true;
}

// Locks because a completion on another thread may be writing the field; the copy is made before
// the guard lets go. m_lock is not recursive, so code that already holds it must read the member
// and not call this getter or its siblings.
QString wm_ExportWordPress::post_url() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_post_url;
}

QString wm_ExportWordPress::error() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_error;
}

QStringList wm_ExportWordPress::failed_uploads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failed_uploads;
}

QList<wm_ExportWordPress::Refused> wm_ExportWordPress::refused_uploads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_refused;
}

bool wm_ExportWordPress::post_sent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_post_sent;
}

// Also true while the post's request is still under way, since m_post_answered is set by its
// completion. The value tells something about the outcome once the writer has reported.
bool wm_ExportWordPress::post_unanswered() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_post_sent && !m_post_answered;
}

QString wm_ExportWordPress::post_modified() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_modified;
}

bool wm_ExportWordPress::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cancelled;
}

// A latch for one request: finished goes from false to true and is not set back, so send_and_wait
// makes a new one each time. It is held by shared_ptr because a late completion can outlast the
// wait.
struct wm_ExportWordPress::Wait
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;

    void finish()
    {
        // The flag changes under the mutex the waiter checks it with, so a finish that falls
        // between the waiter's check and its sleep is not lost. Calling it twice, from a cancel
        // and then from the answer, changes nothing.
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        done.notify_all();
    }
};

// Sets the flag that stops later sends, then wakes whatever is waiting now. A second call returns
// early, so one request is not abandoned twice from here.
void wm_ExportWordPress::cancel()
{
    wm_WordPressCall call;
    std::shared_ptr<Wait> wait;
    {
        // The call and the waiter are copied under the lock and used after it is released, so a
        // completion that wants m_lock is not held up by this thread. Either may be null when
        // nothing is under way.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        call = m_call;
        wait = m_wait;
    }
    if (call)
        call->abandon();
    // The walk waiting for an answer goes on at once; the answer, if it
    // still comes, finds nobody waiting.
    if (wait)
        wait->finish();
}

// Makes an asynchronous call look blocking. True means there was no cancel, not that the request
// succeeded: after a time-out it is also true, and the caller finds its answer object as it was
// first made.
bool wm_ExportWordPress::send_and_wait(const std::function<wm_WordPressCall(std::function<void()>)> &send)
{
    auto wait = std::make_shared<Wait>();
    {
        // The waiter is stored before the request is made, in the same locked step as the check,
        // so a cancel from here on either stops the send or finds something to wake.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_cancelled)
            return false;
        m_wait = wait;
    }
    ++m_requests;
    // The completion owns a share of the waiter, so an answer that comes after the time-out still
    // has a live object to finish.
    const wm_WordPressCall call = send([wait] { wait->finish(); });
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_call = call;
        // A cancel that came while the request was being made.
        if (m_cancelled)
            call->abandon();
    }
    // The predicate covers an answer that came before the wait began, as well as a wake-up without
    // cause. The 30000 ms added to the request's limit give it 30 seconds to report its own
    // time-out first.
    std::unique_lock<std::mutex> lock(wait->lock);
    // The request has its own limit; the wait ends a little after it.
    if (!wait->done.wait_for(lock, std::chrono::milliseconds(wm_NetRequest::k_default_timeout_ms + 30000),
                             [&] { return wait->finished; }))
        call->abandon();
    // The waiter's mutex is released before m_lock is taken, so this thread does not hold one
    // while waiting for the other.
    lock.unlock();
    std::lock_guard<std::mutex> state(m_lock);
    m_call.reset();
    m_wait.reset();
    return !m_cancelled;
}

QString wm_ExportWordPress::post_id() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_new_post_id;
}

// Reads one picture per line as digest, id and address, parted by tabs. A line with another number
// of fields, or with an empty one, is skipped. The fields go in as f[2], f[1] because Uploaded
// starts with the address and then the id; its name stays empty.
void wm_ExportWordPress::set_uploads(const QString &uploads)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const QString &line : uploads.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3 && !f[0].isEmpty() && !f[1].isEmpty() && !f[2].isEmpty())
            m_on_site.insert(f[0], {f[2], f[1]});
    }
}

// Writes the form set_uploads reads. The keys are sorted because a QHash has no stable order, so
// the same set of pictures gives the same text each time.
QString wm_ExportWordPress::uploads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    QStringList keys = m_on_site.keys();
    keys.sort();
    QStringList lines;
    for (const QString &k : keys)
        lines << QStringList{k, m_on_site.value(k).id, m_on_site.value(k).url}.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

// Without a home address a published post falls back to the site's. Both values go into one arg()
// call, which fills the places in a single pass; chained calls would take a percent sequence
// inside the address for a place marker. Post 42 gives "?p=42" after the slash, or
// "wp-admin/post.php?post=42&action=edit" for a draft.
QString wm_ExportWordPress::post_url_for(const QString &site, const QString &post_id, bool draft, const QString &home)
{
    if (post_id.isEmpty())
        return QStringLiteral("");
    QString base = draft || home.isEmpty() ? site : home;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return draft ? QStringLiteral("%1wp-admin/post.php?post=%2&action=edit").arg(base, post_id)
                 : QStringLiteral("%1?p=%2").arg(base, post_id);
}

// A usable name is kept; otherwise one is built from the title. With the title "My Trip, Day 2!",
// place 3 and PNG bytes the result is "my-trip-day-2-3.png".
QString wm_ExportWordPress::upload_name(const QString &original_name, const QString &title, int place,
                                        const QByteArray &bytes)
{
    // A name of the library's own (a key: hex digits and dashes) tells a
    // reader of the media library nothing.
    static const QRegularExpression key(QStringLiteral("^[0-9A-Fa-f-]{16,}$"));
    // The test looks at the name without its last suffix and needs 16 or more characters:
    // "deadbeef.png" is kept, while a long name made of digits and dashes alone, such as
    // "20240115-12345678.jpg", counts as a key and is replaced.
    const QFileInfo info(original_name);
    if (!original_name.isEmpty() && !key.match(info.completeBaseName()).hasMatch())
        return info.fileName();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is read from the bytes, so a wrong suffix does not carry over. The name's own
    // suffix serves when Qt does not recognise the data.
    QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpeg")
        format = "jpg";
    QString ext = format.isEmpty() ? info.suffix().toLower() : QString::fromLatin1(format);
    QString stem;
    // A run of other characters is remembered as one pending dash, written when the next letter or
    // digit comes. So "a, b" gives "a-b", and no dash stands at the start or the end.
    bool dash = false;
    for (const QChar c : title.trimmed()) {
        if (c.isLetterOrNumber()) {
            if (dash && !stem.isEmpty())
                stem += QLatin1Char('-');
            stem += c.toLower();
            dash = false;
        } else {
            dash = true;
        }
        // Checked after each character, so a dash and a letter added together can bring the stem
        // to 61.
        if (stem.size() >= 60)
            break;
    }
    if (stem.isEmpty())
        stem = QStringLiteral("picture");
    const QString name = QStringLiteral("%1-%2").arg(stem).arg(place);
    return ext.isEmpty() ? name : QStringLiteral("%1.%2").arg(name, ext);
}

// Leaves out the first paragraph with real content when its plain text equals the title, both
// trimmed. Empty lines, separators, comment blocks and lone list marks pass through without using
// up that one check.
bool wm_ExportWordPress::_should_export_para(QStringView para_text, const QString &para_type, qint64, qint64,
                                             const QString &, qint64)
{
    if (!m_is_first_para)
        return true;
    const QString text = para_text.toString();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || para_type == QLatin1String("sep") || para_type == QLatin1String("commentblock") ||
        trimmed == QLatin1String("*") || trimmed == QLatin1String("-") || trimmed == QLatin1String("+"))
        return true;
    // Cleared whether or not the text matches: a later paragraph that repeats the title is the
    // author's own text and stays.
    m_is_first_para = false;
    const QString plain = wm_MarkdownExporter::shared_exporter()->export_for_title(text).string();
    return plain.trimmed() != m_title.trimmed();
}

// Must be called without m_lock, which send_and_wait takes itself. False means either that the
// site said the picture is gone, and its entry was dropped, or that the run was cancelled; the
// caller tells them apart with cancelled().
bool wm_ExportWordPress::still_on_site(const QString &digest)
{
    QString id;
    {
        std::lock_guard<std::mutex> state(m_lock);
        id = m_on_site.value(digest).id;
    }
    struct Answer
    {
        bool gone = false;
        QString url;
    };
    auto answer = std::make_shared<Answer>();
    if (!send_and_wait([&](std::function<void()> answered) {
            return wm_WordPressAPICaller::shared_caller()->get_media_item(
                m_url, m_username, m_password, id,
                [answer, answered](bool succ, const QString &, bool gone, const QString &url) {
                    answer->gone = gone;
                    if (succ)
                        answer->url = url;
                    answered();
                });
        }))
        return false;
    std::lock_guard<std::mutex> state(m_lock);
    // Only the site's word that it has no such file sends it again: a site
    // that cannot be asked (a user who may not upload) keeps what it has.
    if (answer->gone) {
        m_on_site.remove(digest);
        return false;
    }
    // Remembered also after an unclear answer, so the same picture is not asked about twice in one
    // run.
    m_known_on_site.insert(digest);
    if (!answer->url.isEmpty())
        m_on_site[digest].url = answer->url;
    return true;
}

// Three outcomes: address and id when the picture is on the site, a name alone when the upload
// failed, and nothing at all when the file cannot be read or the run was cancelled. The name alone
// is what makes __get_image_src ask for a placeholder.
wm_ExportWordPress::Uploaded wm_ExportWordPress::upload_and_wait(const QString &path, const QString &name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Its place among the post's pictures, whether it goes up or not.
    const int place = ++m_place;
    bool kept = false, known = false;
    {
        // A digest in both sets was confirmed or uploaded in this run and needs no request; one
        // found in m_on_site alone came from set_uploads and is checked with the site first.
        std::lock_guard<std::mutex> state(m_lock);
        kept = m_on_site.contains(digest);
        known = m_known_on_site.contains(digest);
    }
    // A picture uploaded for an earlier run may have been deleted on the
    // site since: the post kept its old address and showed a broken picture.
    if (kept && (known || still_on_site(digest))) {
        std::lock_guard<std::mutex> state(m_lock);
        return m_on_site.value(digest);
    }
    // still_on_site also returns false after a cancel, which must not lead to a new upload.
    if (cancelled())
        return {};
    const QString upload_as = upload_name(name, m_title, place, bytes);
    struct Answer
    {
        Uploaded result;
        QString error;
    };
    auto answer = std::make_shared<Answer>();
    const bool waited = send_and_wait([&](std::function<void()> answered) {
        return wm_WordPressAPICaller::shared_caller()->upload_image(
            m_url, m_username, m_password, upload_as, bytes,
            [answer, answered](bool succ, const QString &url, const QString &error, const QString &id,
                               const QString &, const QString &) {
                if (succ)
                    answer->result = {url, id, {}};
                answer->error = error;
                answered();
            });
    });
    if (!waited)
        return {};
    std::lock_guard<std::mutex> state(m_lock);
    // A time-out ends here too, with an empty address and an empty reason. The digest is not
    // recorded, so the same bytes under another path are tried again.
    if (answer->result.url.isEmpty()) {
        m_failed_uploads << upload_as;
        m_refused.append({upload_as, answer->error});
        return {{}, {}, upload_as};
    }
    answer->result.name = upload_as;
    m_on_site.insert(digest, answer->result);
    m_known_on_site.insert(digest);
    // The list remove_new_uploads_and_report works from if the site refuses the post; pictures
    // reused from earlier runs are not in it.
    m_new_uploads << digest;
    return answer->result;
}

// Leaves two results behind besides the address: the id that __get_image_class puts into the
// class, and the refused name that _export_image looks at. Both are set again on a repeated path,
// so an image written from m_uploaded gets its own id and not the last upload's.
QString wm_ExportWordPress::__get_image_src(const QString &file, const QString &original_filename)
{
    m_last_attachment_id.clear();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QStringLiteral("");
    auto it = m_uploaded.constFind(file);
    if (it == m_uploaded.constEnd()) {
        const QString name = original_filename.isEmpty() ? QFileInfo(file).fileName() : original_filename;
        // Failures are stored as well: a refused file that appears three times is sent once and
        // gives three placeholders.
        it = m_uploaded.insert(file, upload_and_wait(file, name));
    }
    m_last_attachment_id = it->id;
    m_refused_name = it->url.isEmpty() ? it->name : QString();
    return it->url;
}

void wm_ExportWordPress::_export_image(const QString &key, const QString &original_name, bool first, bool last,
                                       bool prior_image, const QString &para_type, qint64 para_level,
                                       const QString &showing_size)
{
    // Cleared first because the base may write an image without reaching __get_image_src, and an
    // old name would then add a placeholder that does not belong here.
    m_refused_name.clear();
    wm_ExportHTML::_export_image(key, original_name, first, last, prior_image, para_type, para_level, showing_size);
    if (m_refused_name.isEmpty())
        return;
    // A picture the site refused keeps its place, by name: left out, its
    // paragraph went out as a blank one and nothing showed what was missing.
    m_para_has_output = true;
    append_escaped(*m_out, picture_placeholder(m_refused_name));
    m_refused_name.clear();
}

QString wm_ExportWordPress::__get_heading_text(qint64 level)
{
    // Level 2 is the block's default, which its comment leaves out.
    if (level == 2)
        return QStringLiteral("<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">");
    return QStringLiteral("<!-- wp:heading {\"level\":%1} -->\n<h%1 class=\"wp-block-heading\">").arg(level);
}

QString wm_ExportWordPress::__get_heading_close_text(qint64 level)
{
    return QStringLiteral("</h%1>\n<!-- /wp:heading -->").arg(level);
}

// Opens the section before the base writes the row. With a header and 3 rows, thead opens at row 0
// and tbody at row 1; without a header tbody opens at row 0.
void wm_ExportWordPress::_process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                            bool has_col_header)
{
    if (row == 0)
        *m_out += has_row_header ? QLatin1String("<thead>") : QLatin1String("<tbody>");
    else if (row == 1 && has_row_header)
        *m_out += QLatin1String("<tbody>");
    wm_ExportHTML::_process_table_row(row, row_count, col_count, has_row_header, has_col_header);
}

void wm_ExportWordPress::_process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                                bool has_col_header)
{
    wm_ExportHTML::_process_end_table_row(row, row_count, col_count, has_row_header, has_col_header);
    // Closes the section after the base has ended the row. A table that is a header row alone
    // closes thead and takes no second branch, which is right as no tbody was opened; a single row
    // without a header closes tbody.
    if (row == 0 && has_row_header)
        *m_out += QLatin1String("</thead>");
    else if (row == row_count - 1)
        *m_out += QLatin1String("</tbody>");
}

QString wm_ExportWordPress::__get_footnote_backref_text(qint64 number)
{
    return QStringLiteral(" <a href=\"#fnref-%1\" class=\"footnote-backref\">&#8617;&#xFE0E;</a>").arg(number);
}

// The paragraph class is ignored. post_content looks for exactly this opening and the matching
// close, line breaks included, to find empty paragraphs, so the strings and its pattern must
// change together.
void wm_ExportWordPress::__open_para_tag(wm_HtmlOut &out, const QString &)
{
    out += QLatin1String("<!-- wp:paragraph -->\n<p>");
}

void wm_ExportWordPress::__close_para_tag(wm_HtmlOut &out) { out += QLatin1String("</p>\n<!-- /wp:paragraph -->"); }

void wm_ExportWordPress::__open_list_tag(wm_HtmlOut &out, bool ordered, qint64 number)
{
    if (!ordered) {
        out += QLatin1String("<!-- wp:list -->\n<ul class=\"wp-block-list\">");
        return;
    }
    // A list that counts from 1 states no start, as the editor writes it.
    if (number == 1) {
        out += QLatin1String("<!-- wp:list {\"ordered\":true} -->\n<ol class=\"wp-block-list\">");
        return;
    }
    // The number is stated twice, in the block's comment and in the tag's start attribute: a list
    // from 5 carries "start":5 in one and start="5" in the other.
    const QString n = QString::number(number);
    out += QLatin1String("<!-- wp:list {\"ordered\":true,\"start\":");
    out += n;
    out += QLatin1String("} -->\n<ol start=\"");
    out += n;
    out += QLatin1String("\" class=\"wp-block-list\">");
}

void wm_ExportWordPress::__close_list_tag(wm_HtmlOut &out, bool ordered)
{
    out += ordered ? QLatin1String("</ol>\n<!-- /wp:list -->") : QLatin1String("</ul>\n<!-- /wp:list -->");
}

// Needs __get_image_src to have run for the same image just before, as the id comes from there.
QString wm_ExportWordPress::__get_image_class(const QString &, qint64, double, double, bool, bool, bool)
{
    return QStringLiteral("alignnone size-full wp-image-%1").arg(m_last_attachment_id);
}

QString wm_ExportWordPress::post_content(const QString &html)
{
    QString content = html;
    // Both wrapping comments are optional, so a bare empty paragraph goes too. This comes before
    // the spacing below: two blocks with an empty paragraph between them touch once it is gone and
    // then get their blank line.
    static const QRegularExpression empty_para(
        QStringLiteral("(<!-- wp:paragraph -->\n)?<p></p>(\n<!-- /wp:paragraph -->)?"));
    content.remove(empty_para);
    // (Only for reading: the site shows content with blocks as it is.)
    static const QRegularExpression adjacent(QStringLiteral("(<!-- /wp:[a-z-]+ -->)(?=<!-- wp:)"));
    content.replace(adjacent, QStringLiteral("\\1\n\n"));
    return content;
}

// The last step of the walk. The featured file goes through upload_and_wait, so when the post
// already shows the same bytes their attachment is reused. If it was refused, its id is empty and
// the post is still sent.
void wm_ExportWordPress::__do_save(const QString &html, const QString &)
{
    const QString content = post_content(html);
    if (!m_featured_image.isEmpty() && QFileInfo(m_featured_image).isFile()) {
        // Still on the writer's own thread: waiting here blocks nobody else.
        const Uploaded featured = upload_and_wait(m_featured_image, QFileInfo(m_featured_image).fileName());
        __do_publish(content, featured.id);
        return;
    }
    __do_publish(content, QStringLiteral(""));
}

void wm_ExportWordPress::__do_publish(const QString &html, const QString &featured_image_id)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_cancelled) {
        // Nothing of the post went out: what was uploaded stays for the
        // next try (kept with the sheets, looked at again then).
        m_error = QStringLiteral("The request was cancelled.");
        // Released before reporting, because whoever receives the report may call error() or
        // post_url(), which lock again.
        lock.unlock();
        report_finished(false);
        return;
    }
    ++m_requests;
    m_post_sent = true;
    // The call is made under the lock, so a cancel finds it to abandon.
    m_call = wm_WordPressAPICaller::shared_caller()->send_post(
        m_url, m_username, m_password, m_post_id, m_title, html, featured_image_id, m_draft, m_comment_open,
        m_categories, {}, m_if_not_modified_since,
        [this](bool succ, const QString &error, const QString &post_id, bool answered) {
            const QString url = succ ? post_url_for(m_url, post_id, m_draft, m_link_base) : QStringLiteral("");
            {
                std::lock_guard<std::mutex> state(m_lock);
                m_call.reset();
                m_post_answered = answered;
                m_post_url = url;
                m_new_post_id = succ ? post_id : QString();
                m_error = succ ? QString() : error;
            }
            // Three ways on: a published post goes on to have its change time read; without an
            // answer the uploads stay, as the post may exist and use them; a refusal takes this
            // run's uploads off the site before the report.
            if (succ && !url.isEmpty())
                read_modified_and_report(post_id);
            else if (!answered)
                report_finished(false);
            else
                remove_new_uploads_and_report();
        });
}

// The post is already up, so the report is a success whatever comes of this request. A failed read
// just leaves m_modified empty.
void wm_ExportWordPress::read_modified_and_report(const QString &post_id)
{
    ++m_requests;
    wm_WordPressCall call = wm_WordPressAPICaller::shared_caller()->get_post(
        m_url, m_username, m_password, post_id,
        [this](bool succ, const QString &, bool, const wm_WordPressPostState &post) {
            {
                std::lock_guard<std::mutex> state(m_lock);
                m_call.reset();
                m_modified = succ ? post.modified_gmt : QString();
            }
            report_finished(true);
        });
    std::lock_guard<std::mutex> state(m_lock);
    if (m_cancelled)
        call->abandon();
    else
        m_call = call;
}

void wm_ExportWordPress::remove_new_uploads_and_report()
{
    QStringList ids;
    {
        // take() also drops the entries from m_on_site, so uploads() no longer offers pictures
        // that are about to be deleted. The ids are collected under the lock and the requests made
        // after it.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const QString &digest : std::as_const(m_new_uploads))
            ids << m_on_site.take(digest).id;
        m_new_uploads.clear();
    }
    delete_uploads(ids, 0);
}

// Starts at index 0 and steps on from each completion: ids 7 and 9 give two requests, and the call
// with index 2 reports. An empty list reports at once. The calls are not stored in m_call, so
// cancel() does not abandon them.
void wm_ExportWordPress::delete_uploads(const QStringList &ids, int index)
{
    // One after another, each from the last one's completion; the report
    // comes when all are done, whether the site removed them or not.
    if (index >= ids.size()) {
        report_finished(false);
        return;
    }
    ++m_requests;
    wm_WordPressAPICaller::shared_caller()->delete_post(
        m_url, m_username, m_password, ids.at(index),
        [this, ids, index](bool, const QString &) { delete_uploads(ids, index + 1); });
}
