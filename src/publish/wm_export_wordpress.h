#pragma once

#include "export/wm_export_html.h"
#include "publish/wm_wordpress_api_caller.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <mutex>

// Turns the Markdown of the sheets being published into a WordPress post
// and publishes it: the HTML writer without a document wrapper, every image
// uploaded to the site (once per post, however often it appears) and shown
// from the address the site gives back with the class "wp-image-<id>", the
// paragraph that only repeats the post title left out, empty lines always
// dropped. At the end the featured image (when one is given) is uploaded and
// the post is sent (or, with set_post_id, the post changed); the writer then
// reports to its delegate once, from a pool thread, with post_url: the
// post's address ("<home>/?p=<id>"), or its edit page for a draft, or ""
// after a failure (error() says why). A picture the site refused keeps its
// place in the post as its name in brackets, and refused_uploads() gives the
// site's reason for each. A post the site refused takes the pictures
// uploaded for it off the site again, so retries leave no copies behind; a
// post whose answer never came (post_unanswered) keeps them, as the site may
// have made it with them. After a post went up, the site is asked when it
// last changed it (post_modified), so a later Update can tell a change made
// on the site from its own.
//
// Pictures are named after the post and their place in it when the sheet
// gave them no name of their own (a pasted one is named by its key), and
// pictures already on the site (set_uploads, by content) are not sent again
// once the site said they are still in its media library (a picture
// deleted there goes up again).
//
// cancel() gives up at any moment, from any thread: the request under way
// is abandoned, nothing more is sent, and the writer reports (failure) as
// soon as its walk and its last completion are done.
//
// Runs on a pool thread of its own (export_content blocks while an image
// uploads, waiting on a condition for at most the request's time limit),
// never on the GUI thread or the network layer's completion pool.
class wm_ExportWordPress : public wm_ExportHTML
{
public:
    // categories: the term ids of the site's categories the post is filed under.
    wm_ExportWordPress(const QString &url, const QString &username, const QString &password, const QString &title,
                       const QStringList &categories, const QString &featured_image, bool comment_open, bool draft);

    // The site's home for the post's link (the account's url when not set).
    void set_link_base(const QString &home) { m_link_base = home; }
    // Changes this post instead of making a new one.
    void set_post_id(const QString &post_id) { m_post_id = post_id; }
    // The change is refused by the site (its fault 409) when the post was
    // changed there after this time of the site's (UTC).
    void set_if_not_modified_since(const QString &site_time) { m_if_not_modified_since = site_time; }
    // Pictures already on the site (wm_PublishedPost::uploads); after the
    // report, uploads() holds them with those added.
    void set_uploads(const QString &uploads);
    QString uploads() const;
    QString post_id() const;
    QString post_url() const;
    QString error() const;
    // The names of the pictures that did not go up.
    QStringList failed_uploads() const;
    struct Refused
    {
        QString name;
        QString reason; // the site's own words, or why nothing came
    };
    QList<Refused> refused_uploads() const;
    // Whether the post (or its change) was sent, and whether it was sent and
    // no answer of the site came (a cancel, a time-out, a lost connection).
    bool post_sent() const;
    bool post_unanswered() const;
    // The site's time of its last change of the post after this one ("" when
    // it did not tell).
    QString post_modified() const;
    void cancel();
    bool cancelled() const;
    // Requests sent (uploads and the post), for tests.
    int requests_sent() const { return m_requests.load(); }

    // A published post's page on the home address, a draft's edit page on
    // the WordPress address (where wp-admin lives).
    static QString post_url_for(const QString &site, const QString &post_id, bool draft,
                                const QString &home = QString());
    // The name a picture goes up under: its own name, or when it has none
    // but a key (a pasted picture) "<title>-<place>.<ext of its bytes>".
    static QString upload_name(const QString &original_name, const QString &title, int place,
                               const QByteArray &bytes);

    // The writer's HTML as it is sent: empty paragraphs left out, blocks
    // side by side a blank line apart, as the site's editor writes them.
    static QString post_content(const QString &html);
    // What stands in a post for a picture the site refused.
    static QString picture_placeholder(const QString &name) { return QStringLiteral("[%1]").arg(name); }

protected:
    bool _force_ignore_empty_lines() override { return true; }
    bool _sync_export() override { return false; }
    bool _should_export_para(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                             const QString &prior_para_type, qint64 prior_para_level) override;
    QString __get_header_text() override { return QStringLiteral(""); }
    QString __get_footer_text() override { return QStringLiteral(""); }
    // The whole post is blocks in the markup the site's own editor writes,
    // which its themes style (borders and spacing of tables, the code box,
    // the quote's bar, list spacing). The comments around them mark them as
    // blocks: a block theme loads a block's styles only for the blocks it
    // finds marked, and the site leaves content with blocks as it is
    // instead of making paragraphs of its line breaks.
    QString __get_heading_text(qint64 level) override;
    QString __get_heading_close_text(qint64 level) override;
    void __open_para_tag(wm_HtmlOut &out, const QString &para_class) override;
    void __close_para_tag(wm_HtmlOut &out) override;
    void __open_list_tag(wm_HtmlOut &out, bool ordered, qint64 number) override;
    void __close_list_tag(wm_HtmlOut &out, bool ordered) override;
    QString __get_li_text(qint64) override { return QStringLiteral("<!-- wp:list-item -->\n<li>"); }
    QString __get_li_close_text(qint64) override { return QStringLiteral("</li>\n<!-- /wp:list-item -->"); }
    QString __get_ordered_li_text(qint64 level, qint64) override { return __get_li_text(level); }
    QString __get_ordered_li_close_text(qint64 level, qint64) override { return __get_li_close_text(level); }
    // A quote's lines are paragraph blocks inside it.
    QString __get_quote_text(const QString &) override { return QStringLiteral("<!-- wp:paragraph -->\n<p>"); }
    QString __get_quote_close_text(bool) override { return QStringLiteral("</p>\n<!-- /wp:paragraph -->"); }
    QString __get_blockquote_tag() override
    {
        return QStringLiteral("<!-- wp:quote -->\n<blockquote class=\"wp-block-quote\">");
    }
    QString __get_blockquote_close_tag() override { return QStringLiteral("</blockquote>\n<!-- /wp:quote -->"); }
    QString __get_blockcode_tag() override
    {
        return QStringLiteral("<!-- wp:code -->\n<pre class=\"wp-block-code\"><code>");
    }
    QString __get_blockcode_close_tag() override { return QStringLiteral("</code></pre>\n<!-- /wp:code -->"); }
    QString __get_table_text() override
    {
        return QStringLiteral("<!-- wp:table -->\n<figure class=\"wp-block-table\"><table>");
    }
    QString __get_table_close_text() override { return QStringLiteral("</table></figure>\n<!-- /wp:table -->"); }
    // The header row in "<thead>", the others in "<tbody>": the theme draws
    // the header's rule under it, and the site's editor reads the table's
    // rows only from these sections.
    void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                            bool has_col_header) override;
    void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                bool has_col_header) override;
    QString __get_sep_text() override
    {
        return QStringLiteral("<!-- wp:separator -->\n<hr class=\"wp-block-separator has-alpha-channel-opacity\"/>"
                              "\n<!-- /wp:separator -->");
    }
    // The notes at the end are a block of plain HTML: no block of the
    // site's editor holds numbered notes with their back links.
    QString __get_footnotes_text() override
    {
        return QStringLiteral("<!-- wp:html -->\n<section class=\"footnotes\"><hr/><ol>");
    }
    QString __get_footnotes_close_text() override { return QStringLiteral("</ol></section>\n<!-- /wp:html -->"); }
    // The back link's arrow asks to be drawn as text: the site's emoji
    // script swaps the bare arrow for a picture from the emoji service
    // (a coloured box, or a broken picture when that is out of reach).
    QString __get_footnote_backref_text(qint64 number) override;
    // A sheet's picture holds no text that describes it (its one name is
    // a file name, which a screen reader would only spell out): the alt is
    // empty, as the site's editor writes it for a picture without one, so
    // that readers pass over it instead of reading its address.
    QString __get_image_attr(const QString &) override { return QStringLiteral("alt=\"\""); }
    QString __get_image_src(const QString &file, const QString &original_filename) override;
    void _export_image(const QString &key, const QString &original_name, bool first, bool last, bool prior_image,
                       const QString &para_type, qint64 para_level, const QString &showing_size) override;
    QString __get_image_class(const QString &para_type, qint64 para_level, double w, double h, bool first, bool last,
                              bool prior_image) override;
    void __do_save(const QString &html, const QString &target) override;

private:
    struct Uploaded
    {
        QString url;
        QString id;
        QString name; // the name it went up under, or was refused
    };
    struct Wait;
    // Uploads one file (or takes the copy already on the site) and waits for
    // the answer; an empty url when it failed.
    Uploaded upload_and_wait(const QString &path, const QString &name);
    // Sends one request from the walk's thread (send is given the function
    // its completion calls) and waits for its answer; false after a cancel.
    bool send_and_wait(const std::function<wm_WordPressCall(std::function<void()> answered)> &send);
    // Whether the copy of a picture kept from an earlier run is still in
    // the site's media library; an unclear answer keeps it.
    bool still_on_site(const QString &digest);
    void __do_publish(const QString &html, const QString &featured_image_id);
    // After the post went up: asks the site for its time of change, then reports.
    void read_modified_and_report(const QString &post_id);
    // After a failed post: removes this run's uploads, then reports.
    void remove_new_uploads_and_report();
    void delete_uploads(const QStringList &ids, int index);

    const QString m_url;
    const QString m_username;
    const QString m_password;
    const QString m_title;
    const QStringList m_categories;
    const QString m_featured_image;
    const bool m_comment_open;
    const bool m_draft;
    bool m_is_first_para = true;
    QString m_last_attachment_id;
    QHash<QString, Uploaded> m_uploaded; // by file path
    QString m_link_base;
    QString m_post_id;
    QString m_if_not_modified_since;
    int m_place = 0;
    std::atomic<int> m_requests{0};
    QString m_refused_name; // the picture of the image being written, when refused

    mutable std::mutex m_lock;
    QString m_post_url;
    QString m_new_post_id;
    QString m_error;
    QStringList m_failed_uploads;
    QHash<QString, Uploaded> m_on_site; // by content digest
    QStringList m_new_uploads;          // digests uploaded by this run
    QSet<QString> m_known_on_site;      // digests the site has now, by its word or this run's upload
    QList<Refused> m_refused;
    bool m_cancelled = false;
    bool m_post_sent = false;
    bool m_post_answered = false;
    QString m_modified;
    // The request under way and its waiter, for a cancel.
    wm_WordPressCall m_call;
    std::shared_ptr<Wait> m_wait;
};
