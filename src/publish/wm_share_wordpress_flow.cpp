// The post sheet's publishing, step by step: the text taken when Publish or
// Update is pressed, a send whose answer never came looked for, the chosen
// categories checked (in the controls' file), the post read before an
// Update, the writer run, and Cancel at any moment. Each step's answer
// arrives on a pool thread and is taken on the GUI thread only while the
// publishing it belongs to (its run) is still under way.
#include "publish/wm_share_wordpress_view_controller.h"

#include "browser/wm_alerts.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "publish/wm_export_wordpress.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_wordpress_api_caller.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {

// How many of the site's newest posts are looked through for a post whose
// answer never came: the ones made since it was sent are among the first.
constexpr int k_recent_posts = 20;
// A site's clock may run behind ours by this much (seconds).
constexpr qint64 k_clock_slack = 300;

// Carries a writer's one report to the window that started it, while the
// window is open and still waiting for that writer, and keeps the writer
// alive until it has reported: a window closed while publishing goes
// before its writer's last answer.
class WriterRelay : public wm_ExportDelegate
{
public:
    WriterRelay(wm_ShareWordPressViewController *window, std::shared_ptr<wm_ExportWordPress> writer)
        : m_window(window), m_writer(std::move(writer))
    {
    }
    void export_finished(wm_Export *, bool succ) override
    {
        // The writer's last completion: everything after happens on the GUI thread.
        wm_Dispatch::main_async([this, succ] {
            if (m_window)
                m_window->writer_finished(m_writer.get(), succ);
            delete this;
        });
    }

private:
    QPointer<wm_ShareWordPressViewController> m_window;
    std::shared_ptr<wm_ExportWordPress> m_writer;
};

// The post a writer made or changed, as the sheets keep it.
wm_PublishedPost post_of(const wm_ExportWordPress &writer, bool draft)
{
    wm_PublishedPost post;
    post.post_id = writer.post_id();
    post.link = writer.post_url();
    post.time = QDateTime::currentSecsSinceEpoch();
    post.draft = draft;
    post.uploads = writer.uploads();
    post.modified = writer.post_modified();
    return post;
}

QString site_name(const wm_PublishingAccountPtr &account)
{
    if (!account)
        return {};
    return account->title().isEmpty() ? QUrl(account->url()).host() : account->title();
}

} // namespace

QString wm_ShareWordPressViewController::current_content() const
{
    // A sheet being edited holds its text in its storage (shared by the main
    // editor and the sheet's own window); the store has it only once the
    // delayed save ran.
    wm_Sheets *sheets = wm_Sheets::shared_sheets();
    QString text(QLatin1String(""));
    for (const QString &guid : m_share_guids) {
        const wm_SheetPtr sheet = sheets->shown_sheet_by_guid(guid);
        const bool live = sheet && sheet->content_ready() && sheet->text_storage();
        const QString part = live ? sheet->markdown(wm_Range(0, sheet->text_storage()->length()))
                                  : sheets->get_sheets_content({guid});
        // One empty line between two sheets, as the library joins them.
        if (!text.isEmpty())
            text += text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        text += part;
    }
    return text;
}

void wm_ShareWordPressViewController::begin_busy()
{
    m_publishing = true;
    m_notice->hide();
    m_loading_view->show();
    set_controls_enabled(false);
}

void wm_ShareWordPressViewController::end_busy()
{
    m_publishing = false;
    m_loading_view->hide();
    set_controls_enabled(true);
}

QString wm_ShareWordPressViewController::local_time_text(const QString &site_time)
{
    const QDateTime utc = wm_WordPressAPICaller::site_time(site_time);
    return utc.isValid() ? QLocale().toString(utc.toLocalTime(), QLocale::ShortFormat) : site_time;
}

void wm_ShareWordPressViewController::save_published(const wm_PublishedPost &post)
{
    m_published = post;
    if (auto db = wm_DBPublishingAccounts::shared_db_if_open(); db && m_account && !m_share_guids.isEmpty())
        db->save_published_post(sheets_key(), m_account->uid(), post);
}

void wm_ShareWordPressViewController::ask(const QString &text,
                                          const QList<QPair<QString, std::function<void()>>> &choices,
                                          const QString &default_key)
{
    // The question waits for the user: nothing is under way meanwhile.
    end_busy();
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("post_question"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QHash<QAbstractButton *, std::function<void()>> actions;
    for (const auto &[key, action] : choices) {
        const bool cancel = key == QLatin1String("cancel");
        QPushButton *b = box->addButton(wm_localized(key), cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        b->setObjectName(key);
        if (cancel)
            box->setEscapeButton(b);
        if (key == default_key || (default_key.isEmpty() && !cancel && !box->defaultButton()))
            box->setDefaultButton(b);
        actions.insert(b, action);
    }
    QPointer<wm_ShareWordPressViewController> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, actions](QAbstractButton *b) {
        const std::function<void()> action = actions.value(b);
        // After the box has gone: the action may ask again.
        wm_Dispatch::main_async([self, action] {
            if (self && action)
                action();
        });
    });
    m_alert = box;
    box->open();
}

void wm_ShareWordPressViewController::look_for_unanswered_post(int run, bool as_new)
{
    QPointer<wm_ShareWordPressViewController> self(this);
    wm_WordPressAPICaller::shared_caller()->get_recent_posts(
        m_account->url(), m_account->username(), m_account->password(), k_recent_posts,
        [self, run, as_new](bool succ, const QString &error, const QList<wm_WordPressPostState> &posts) {
            wm_Dispatch::main_async([self, run, as_new, succ, error, posts] {
                if (!self || !self->current(run))
                    return;
                // Without the site's list a second post could follow the first.
                if (!succ) {
                    self->show_failure(QStringLiteral("%1 %2").arg(wm_localized(QStringLiteral("wp_lookup_failed")),
                                                                   error));
                    return;
                }
                wm_PublishedPost kept = *self->m_published;
                const qint64 since = kept.pending_time - k_clock_slack;
                const wm_WordPressPostState *made = nullptr;
                for (const wm_WordPressPostState &p : posts) {
                    const QDateTime date = wm_WordPressAPICaller::site_time(p.date_gmt);
                    if (p.post_id != kept.post_id && date.isValid() && date.toSecsSinceEpoch() >= since &&
                        wm_WordPressAPICaller::decode_html_entities(p.title).trimmed() == kept.pending_title.trimmed()) {
                        made = &p;
                        break;
                    }
                }
                kept.pending_time = 0;
                kept.pending_title.clear();
                if (!made) {
                    self->save_published(kept);
                    self->check_categories(run, as_new);
                    return;
                }
                const wm_WordPressPostState found = *made;
                auto take_it = [self, kept, found] {
                    // The post the site made is the sheets' post from now
                    // on: the Update changes it instead of making another.
                    const bool draft = found.status != QLatin1String("publish");
                    wm_PublishedPost post = kept;
                    post.post_id = found.post_id;
                    post.link = wm_ExportWordPress::post_url_for(self->m_account->url(), found.post_id, draft,
                                                                 self->m_account->link_base());
                    post.time = QDateTime::currentSecsSinceEpoch();
                    post.draft = draft;
                    post.modified = found.modified_gmt;
                    self->save_published(post);
                    self->load_published();
                    self->begin_busy();
                    self->check_categories(++self->m_run, false);
                };
                auto as_new_post = [self, kept] {
                    self->save_published(kept);
                    self->begin_busy();
                    self->check_categories(++self->m_run, true);
                };
                self->ask(wm_localized(QStringLiteral("wp_post_found")).arg(local_time_text(found.date_gmt)),
                          {{QStringLiteral("wp_update"), take_it},
                           {QStringLiteral("wp_publish_new"), as_new_post},
                           {QStringLiteral("cancel"), {}}});
            });
        });
}

void wm_ShareWordPressViewController::after_categories(int run, bool as_new)
{
    if (has_post() && !as_new)
        check_post_on_site(run);
    else
        start_writer(as_new);
}

void wm_ShareWordPressViewController::check_post_on_site(int run, const QString &refusal)
{
    QPointer<wm_ShareWordPressViewController> self(this);
    wm_WordPressAPICaller::shared_caller()->get_post(
        m_account->url(), m_account->username(), m_account->password(), m_published->post_id,
        [self, run, refusal](bool succ, const QString &error, bool gone, const wm_WordPressPostState &post) {
            wm_Dispatch::main_async([self, run, refusal, succ, error, gone, post] {
                if (!self || !self->current(run))
                    return;
                auto as_new = [self] {
                    self->begin_busy();
                    ++self->m_run;
                    self->start_writer(true);
                };
                // Deleted for good: the site says only "Invalid post ID.".
                if (gone) {
                    self->ask(wm_localized(QStringLiteral("wp_post_gone")),
                              {{QStringLiteral("wp_publish_new"), as_new}, {QStringLiteral("cancel"), {}}});
                    return;
                }
                if (!succ) {
                    self->show_failure(refusal.isEmpty() ? error : refusal);
                    return;
                }
                // The site's decision: an update would bring it back.
                if (post.status == QLatin1String("trash")) {
                    self->ask(wm_localized(QStringLiteral("wp_post_trashed")),
                              {{QStringLiteral("wp_publish_new"), as_new}, {QStringLiteral("cancel"), {}}});
                    return;
                }
                const QDateTime site = wm_WordPressAPICaller::site_time(post.modified_gmt);
                const QDateTime ours = wm_WordPressAPICaller::site_time(self->m_published->modified);
                // A post sent before Lumra kept the site's time is compared
                // with when it was sent.
                const bool changed = ours.isValid() ? site > ours
                                                    : site.toSecsSinceEpoch() > self->m_published->time;
                if (changed) {
                    const QString since = post.modified_gmt;
                    auto update = [self, since] {
                        self->begin_busy();
                        ++self->m_run;
                        self->start_writer(false, since);
                    };
                    // Return keeps what the site has: replacing it is a choice.
                    self->ask(wm_localized(QStringLiteral("wp_post_changed")).arg(local_time_text(post.modified_gmt)),
                              {{QStringLiteral("wp_update_anyway"), update},
                               {QStringLiteral("wp_publish_new"), as_new},
                               {QStringLiteral("cancel"), {}}},
                              QStringLiteral("cancel"));
                    return;
                }
                if (!refusal.isEmpty()) {
                    self->show_failure(refusal);
                    return;
                }
                self->start_writer(false, post.modified_gmt);
            });
        });
}

void wm_ShareWordPressViewController::start_writer(bool as_new, const QString &if_not_modified_since)
{
    m_publish_as_new = as_new;
    m_sent_title = wm_publishing_trimmed_blanks(m_sheet_title->text());
    m_sent_time = QDateTime::currentSecsSinceEpoch();
    // Filed by id: the site told the ids when Publish asked for the list.
    QStringList category_ids;
    for (const wm_WordPressCategories::Category &c : chosen_categories()) {
        if (!c.id.isEmpty())
            category_ids << c.id;
    }
    m_writer = std::make_shared<wm_ExportWordPress>(m_account->url(), m_account->username(), m_account->password(),
                                                    m_sent_title, category_ids, m_select_image_path,
                                                    m_account->comment_open(), m_select_draft);
    m_writer->set_link_base(m_account->link_base());
    // Pictures already on the site: the post's for its Update, or those a
    // try given up left (a new post of sheets published before gets its own).
    if (m_published && (!has_post() || !as_new))
        m_writer->set_uploads(m_published->uploads);
    if (has_post() && !as_new) {
        m_writer->set_post_id(m_published->post_id);
        m_writer->set_if_not_modified_since(if_not_modified_since);
    }
    m_writer->set_action_delegate(new WriterRelay(this, m_writer));
    std::shared_ptr<wm_ExportWordPress> writer = m_writer;
    const QString content = m_sent_content;
    wm_Dispatch::global_async([writer, content] { writer->export_content(content, QString(), false); });
}

void wm_ShareWordPressViewController::writer_finished(wm_ExportWordPress *writer, bool succ)
{
    // A writer given up reported after its window moved on.
    if (!m_writer || writer != m_writer.get())
        return;
    const std::shared_ptr<wm_ExportWordPress> done = std::move(m_writer);
    publish_done(*done, succ);
}

void wm_ShareWordPressViewController::publish_done(wm_ExportWordPress &writer, bool succ)
{
    const QString url = writer.post_url();
    const bool updated = has_post() && !m_publish_as_new;
    if (succ && !url.isEmpty()) {
        end_busy();
        // What the sheets became, so publishing them again changes this post.
        save_published(post_of(writer, m_select_draft));
        // The window closes and the post opens in the browser, which may take
        // a while or open behind: the window the sheet came from says it
        // worked, in the words of what was sent, and which pictures the site
        // refused, in its own words.
        const QString key = m_select_draft ? QStringLiteral("wp_draft_done")
                            : updated      ? QStringLiteral("wp_update_done")
                                           : QStringLiteral("wp_publish_done");
        QString text = wm_localized(key).arg(site_name(m_account));
        const QList<wm_ExportWordPress::Refused> refused = writer.refused_uploads();
        if (!refused.isEmpty()) {
            text += QStringLiteral("\n\n") + wm_localized(QStringLiteral("wp_images_refused"));
            for (const auto &r : refused)
                text += QStringLiteral("\n%1: %2").arg(r.name, r.reason);
        }
        QMessageBox *box = wm_Alerts::make_result(parentWidget(), text, false);
        if (!refused.isEmpty())
            box->setIcon(QMessageBox::Warning);
        // The site's title, its reasons and the pictures' names are text, never markup.
        box->setTextFormat(Qt::PlainText);
        box->setObjectName(QStringLiteral("publish_done_alert"));
        // Only news: without a window to sit on it holds up no other one.
        if (!parentWidget())
            box->setWindowModality(Qt::NonModal);
        box->show();
        m_open_url(QUrl(url));
        close();
        return;
    }
    if (writer.post_unanswered()) {
        remember_unanswered(writer);
        show_failure(QStringLiteral("%1\n%2").arg(writer.error(), wm_localized(QStringLiteral("wp_no_answer"))));
        return;
    }
    // The site may have refused the change because the post changed there
    // after it was read: asked again, the user sees what happened.
    if (updated && writer.post_sent()) {
        check_post_on_site(m_run, writer.error().isEmpty() ? wm_localized(QStringLiteral("link_error"))
                                                           : writer.error());
        return;
    }
    show_failure(writer.error());
}

void wm_ShareWordPressViewController::remember_unanswered(const wm_ExportWordPress &writer)
{
    wm_PublishedPost post = m_published.value_or(wm_PublishedPost{});
    // Pictures that went up are kept for the next try, looked at again then.
    QStringList lines = post.uploads.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : writer.uploads().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!lines.contains(line))
            lines << line;
    }
    post.uploads = lines.join(QLatin1Char('\n'));
    if (!writer.post_id().isEmpty()) {
        // The answer came just before the cancel: the post is there.
        post = post_of(writer, m_select_draft);
    } else if (writer.post_sent() && (m_publish_as_new || !has_post())) {
        post.pending_time = m_sent_time;
        post.pending_title = m_sent_title;
    }
    save_published(post);
    load_published();
}

bool wm_ShareWordPressViewController::cancel_publishing()
{
    if (!m_publishing)
        return false;
    // Every answer still to come belongs to a publishing given up.
    ++m_run;
    // Before the writer only questions went to the site; the writer may
    // have sent pictures, and then the post or its change.
    QString notice = QStringLiteral("wp_cancelled_unsent");
    if (m_writer) {
        const std::shared_ptr<wm_ExportWordPress> writer = std::move(m_writer);
        writer->cancel();
        if (writer->post_sent())
            notice = has_post() && !m_publish_as_new ? QStringLiteral("wp_cancelled_change")
                                                     : QStringLiteral("wp_cancelled_post");
        else if (writer->requests_sent() > 0)
            notice = QStringLiteral("wp_cancelled_pictures");
        remember_unanswered(*writer);
    }
    end_busy();
    const bool sent = notice != QLatin1String("wp_cancelled_unsent");
    m_notice->setText(wm_localized(notice));
    m_notice->show();
    place_controls();
    return sent;
}
