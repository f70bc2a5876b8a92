#pragma once

#include "publish/wm_wordpress_categories.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct _xmlDoc;
struct _xmlNode;
class wm_NetAbandon;
class QDateTime;

// A request under way, given up with abandon() (the window's Cancel): its
// answer is no longer waited for, though the site may still carry it out.
using wm_WordPressCall = std::shared_ptr<wm_NetAbandon>;

// What a site tells of one of its posts (wp.getPost, wp.getPosts). Times are
// the site's own in UTC, as it writes them ("20240501T10:00:00").
struct wm_WordPressPostState
{
    QString post_id;
    QString title;
    QString status; // "publish", "draft", "pending", "private", "trash", …
    QString modified_gmt;
    QString date_gmt;
    QString link;
};

// One member of a struct parameter while a request is built. type is one of
// the codes of wm_WordPressAPICaller; value_list only serves codes 7 and 8 (a
// struct of string or int arrays, key order as given).
struct wm_WordPressPost
{
    QString name;
    int type = 2;
    QString value;
    QList<QPair<QString, QStringList>> value_list;
};

// A WordPress site's XML-RPC interface: each call one request built
// with libxml2, sent by the network layer (wm_Network: system certificate
// authorities plus LUMRA_SERVER_CA, a certificate that does not verify fails
// the call, replies over 8 MiB are refused) and read back from a
// well-formed methodResponse.
//
// Safety: replies are parsed without network access, entity substitution,
// DTD loading or the parser's huge-document mode, and a reply that carries a
// DOCTYPE or a tag with attributes (XML-RPC has none, and the parser compares
// a tag's attributes pairwise) is refused before parsing; the site's texts
// that a window shows (its title, its fault text) are cut to a length a
// label can take; a call succeeds only when the reply
// holds the values it asked for (a web page, an empty or truncated answer
// is a failure with a clear text). No credential ever appears in a log,
// an error text or the address; a user name and password written into the
// site address are dropped from it.
//
// Completions run on the network layer's completion pool, never on the GUI
// thread; callers move to it themselves. The calls of publishing answer a
// handle through which the caller may give them up (the completion then
// reports a failure at once).
class wm_WordPressAPICaller
{
public:
    enum Type {
        Int = 0,
        I4 = 1,
        String = 2,
        Double = 3,
        DateTime = 4,
        Base64 = 5,
        Boolean = 6,
        Array = 7,
        IntArrays = 8,
    };

    // site_answered: false when the site was never asked about the account
    // (it could not be reached, or answered with an HTTP error).
    using AuthBlock = std::function<void(bool succ, const QString &error, const QString &blog_title,
                                         const QString &home_url, bool comment_open, bool site_answered)>;
    using CategoriesBlock =
        std::function<void(bool succ, const QString &error, const wm_WordPressCategories &categories)>;
    using PostBlock = std::function<void(bool succ, const QString &error, const QString &post_id)>;
    using DoneBlock = std::function<void(bool succ, const QString &error)>;
    using UploadBlock = std::function<void(bool succ, const QString &url, const QString &error,
                                           const QString &attachment_id, const QString &width,
                                           const QString &height)>;
    // gone: the site answered that it has no such post or file (its fault
    // 404); a failure that is not gone tells nothing about it.
    using PostStateBlock =
        std::function<void(bool succ, const QString &error, bool gone, const wm_WordPressPostState &post)>;
    using PostsBlock = std::function<void(bool succ, const QString &error, const QList<wm_WordPressPostState> &posts)>;
    // url: where the file is now.
    using MediaBlock = std::function<void(bool succ, const QString &error, bool gone, const QString &url)>;
    // answered: false when no answer of the site came (the request was
    // given up, timed out or its connection lost): the site may have made or
    // changed the post all the same.
    using SentPostBlock =
        std::function<void(bool succ, const QString &error, const QString &post_id, bool answered)>;

    static wm_WordPressAPICaller *shared_caller();

    // "wp.getOptions": the site's title, home address and default comment status.
    void auth_user(const QString &url, const QString &username, const QString &password, AuthBlock complete_block);
    // "wp.getTerms" of "category": the categories with their ids and parents,
    // arranged as the site's tree.
    void get_categories(const QString &url, const QString &username, const QString &password,
                        CategoriesBlock complete_block);
    // "wp.newPost": the new post's id. categories are term ids, tags names.
    void new_post(const QString &url, const QString &username, const QString &password, const QString &title,
                  const QString &html_content, const QString &feature_image, bool draft, bool comment_open,
                  const QStringList &categories, const QStringList &tags, PostBlock complete_block);
    // "wp.editPost" of post_id with the same members as a new post: post_id
    // again when the site took the change.
    void edit_post(const QString &url, const QString &username, const QString &password, const QString &post_id,
                   const QString &title, const QString &html_content, const QString &feature_image, bool draft,
                   bool comment_open, const QStringList &categories, const QStringList &tags, PostBlock complete_block);
    // "wp.deletePost": removes a post or an uploaded file (an attachment is a post).
    void delete_post(const QString &url, const QString &username, const QString &password, const QString &post_id,
                     DoneBlock complete_block);
    // "wp.uploadFile": the file's address and attachment id (and size).
    wm_WordPressCall upload_image(const QString &url, const QString &username, const QString &password,
                                  const QString &original_name, const QByteArray &image_data,
                                  UploadBlock complete_block);
    // "wp.newPost" (post_id empty) or "wp.editPost" as above; a change with
    // if_not_modified_since (the site's time, UTC) is refused by the site
    // when the post was changed there after that time (its fault 409).
    wm_WordPressCall send_post(const QString &url, const QString &username, const QString &password,
                               const QString &post_id, const QString &title, const QString &html_content,
                               const QString &feature_image, bool draft, bool comment_open,
                               const QStringList &categories, const QStringList &tags,
                               const QString &if_not_modified_since, SentPostBlock complete_block);
    // "wp.getPost": the post's status, title, times and address.
    wm_WordPressCall get_post(const QString &url, const QString &username, const QString &password,
                              const QString &post_id, PostStateBlock complete_block);
    // "wp.getPosts": the site's newest posts that the user may edit (drafts
    // included, the trash not), newest first.
    wm_WordPressCall get_recent_posts(const QString &url, const QString &username, const QString &password,
                                      int number, PostsBlock complete_block);
    // "wp.getMediaItem": whether a file is still in the media library.
    wm_WordPressCall get_media_item(const QString &url, const QString &username, const QString &password,
                                    const QString &attachment_id, MediaBlock complete_block);

    // ---- requests (also for tests) ----
    struct Request;
    static std::shared_ptr<Request> get_doc(const QString &method);
    static bool set_xml_param(int type, const QString &value, Request *doc);
    static bool set_xml_struct(const QList<wm_WordPressPost> &members, Request *doc);
    static QByteArray serialize(const Request *doc);
    // The bodies of the four calls.
    static QByteArray auth_request(const QString &username, const QString &password);
    static QByteArray categories_request(const QString &username, const QString &password);
    static QByteArray new_post_request(const QString &username, const QString &password, const QString &title,
                                       const QString &html_content, const QString &feature_image, bool draft,
                                       bool comment_open, const QStringList &categories, const QStringList &tags);
    // post_id empty: "wp.newPost"; else "wp.editPost" of that post, with
    // "if_not_modified_since" when one is given.
    static QByteArray edit_post_request(const QString &username, const QString &password, const QString &post_id,
                                        const QString &title, const QString &html_content,
                                        const QString &feature_image, bool draft, bool comment_open,
                                        const QStringList &categories, const QStringList &tags,
                                        const QString &if_not_modified_since = QString());
    static QByteArray get_post_request(const QString &username, const QString &password, const QString &post_id);
    static QByteArray recent_posts_request(const QString &username, const QString &password, int number);
    static QByteArray media_item_request(const QString &username, const QString &password,
                                         const QString &attachment_id);
    static QByteArray delete_post_request(const QString &username, const QString &password, const QString &post_id);
    static QByteArray upload_request(const QString &username, const QString &password, const QString &original_name,
                                     const QByteArray &image_data);

    static QString get_image_ext(const QString &file_name);
    // The media type a site is told for a picture's extension ("image/jpeg"
    // for "jpg" and "jpeg"); "application/octet-stream" for one unknown.
    static QString image_type(const QString &file_name);
    static QString escape_string(const QString &text);
    // A text as UTF-8 that XML 1.0 can carry: control characters (but tab,
    // line feed and carriage return; U+007F to U+009F too), U+FFFE, U+FFFF
    // and lone surrogates become U+FFFD. A site's parser refuses the whole
    // request over one of them.
    static QByteArray xml_text(const QString &text);
    static QString decode_html_entities(const QString &text);
    // The XML-RPC address of a site: "https://" unless "http://" is given,
    // scheme and host in lower case, the path as typed, user name and
    // password dropped, "xmlrpc.php" appended. Empty when no host remains.
    static QString endpoint(const QString &site);
    // The address an account calls: endpoint() without its "xmlrpc.php".
    static QString site_address(const QString &site);

    // ---- replies (also for tests) ----
    // A reply read into a tree; error says why when it is not usable, and
    // fault_code receives the code of a fault the site answered (else 0).
    struct Reply;
    static std::shared_ptr<Reply> parse_reply(const QByteArray &body, QString *error, int *fault_code = nullptr);
    static void read_auth(const QByteArray &body, const AuthBlock &done);
    static void read_categories(const QByteArray &body, const CategoriesBlock &done);
    static void read_post(const QByteArray &body, const PostBlock &done);
    // A "wp.editPost" or "wp.deletePost" answer: a true boolean.
    static void read_done(const QByteArray &body, const DoneBlock &done);
    static void read_upload(const QByteArray &body, const UploadBlock &done);
    static void read_post_state(const QByteArray &body, const PostStateBlock &done);
    static void read_posts(const QByteArray &body, const PostsBlock &done);
    static void read_media_item(const QByteArray &body, const MediaBlock &done);

    // A time as sites write it ("20240501T10:00:00", also with dashes,
    // colons or a "Z"), read as UTC; invalid when it is none.
    static QDateTime site_time(const QString &text);
    static QString site_time_text(const QDateTime &utc);

    // The longest blog title and fault text kept from a reply, in characters:
    // a site once sent megabytes of each, which a label lays out slowly.
    static constexpr qsizetype k_max_site_text = 500;

    // The largest reply a call takes; the network layer refuses a longer one
    // (the idle limit is the network layer's own).
    static constexpr qint64 k_max_reply_bytes = qint64(8) * 1024 * 1024;

    // Sends one request; done gets (0, "", body) for HTTP 200, else a code and
    // a text for the user: the site's own fault text when the answer carries
    // one (a site that turned XML-RPC off answers 405 with a fault), for 404
    // that no XML-RPC service answers there, else the status. Public for the
    // post writer's tests.
    // A code below 0 is a transport failure: no answer of the site came.
    static wm_WordPressCall send(const QString &site, const QByteArray &body,
                                 std::function<void(int code, const QString &error, const QByteArray &reply)> done);
};
