#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMutex>

// A small WordPress site played by the stand-in, in three places that show
// how real sites are set up:
//   "/blog/"       WordPress at the site's home (XML-RPC at "/blog/xmlrpc.php");
//   "/blog-site/"  a home whose WordPress lives in "/blog-site/wp/" (its
//                  "xmlrpc.php" is there; the home's answers 404);
//   "/blog-off/"   a site that turned XML-RPC off: 405 with the fault
//                  "XML-RPC services are disabled on this site.".
// All three are one blog: the same posts, pictures and categories.
//
// XML-RPC (POST): wp.getOptions, wp.getTerms, wp.newTerm, wp.editTerm and
// wp.deleteTerm (categories), wp.uploadFile, wp.getMediaLibrary,
// wp.getMediaItem, wp.newPost, wp.editPost, wp.getPost, wp.getPosts and
// wp.deletePost (a picture is a post too), for three users of the
// configuration: the administrator (--blog-user, --blog-password); an
// author, who may not add, rename or remove categories (a post naming one the
// site lacks is refused with fault 401) and may change or remove only what is
// its own; and a contributor, who may in addition neither publish (only
// drafts) nor upload (401 "Sorry, you are not allowed to upload files.").
// Categories are terms as WordPress keeps them: each with its id and its
// parent's id, one name allowed once under each parent (two "2024" under two
// parents), names sent HTML-escaped. A post is filed by "terms" (ids; an
// unknown one is fault 403 "Invalid term ID.") or by "terms_names" (a name
// that two categories share is fault 401, as WordPress refuses it), and
// wp.getPost tells its terms with their ids.
// Wrong credentials get fault 403 "Incorrect username or password.", an
// unknown method -32601, an unknown post 404 "Invalid post ID.", an unknown
// file 404 "Invalid attachment ID.", a request that cannot be read -32700.
//
// As WordPress: every post has the times it was made and last changed
// (post_date_gmt, post_modified_gmt, to the second); wp.editPost with
// if_not_modified_since earlier than the last change is refused with 409
// "There is a revision of this post that is more recent."; wp.deletePost
// moves a post to the trash (status "trash") and deletes it for good only
// from there, while a file is deleted at once; wp.editPost of a post in the
// trash brings it back; wp.getPosts gives the newest first, the trash left
// out unless asked for.
//
// Two calls of the stand-in's own, for the administrator, play a site in
// trouble: "lumra.holdReply" (a method's name, seconds) holds the answer to
// the next call of that method back that long, its work done at once (a
// slow site), and "lumra.heldReplies" tells how many held answers still wait
// for a client that is still there; "lumra.uploadsWritable" (a boolean)
// makes uploads fail as on a site whose uploads folder cannot be written
// ("Could not write file …").
//
// Pages: uploads under "wp-content/uploads/" of WordPress's folder, served
// with the type they were sent with; a post under "<home>/?p=<id>", its
// content shown as WordPress's default filters show it (content marked as
// blocks as it is, without the block comments; other content with
// paragraphs made of blank-line gaps, line breaks turned into <br />,
// except in <pre> and between block elements); its edit page "wp-admin/post.php?post=<id>&action=edit".
// Requests carrying a document type are refused; nothing of a request is
// logged. Everything lives in memory for the server's run.
class srv_WordPress
{
  public:
    explicit srv_WordPress(srv_Context &ctx);

    void add_routes(srv_Router &router);

    // WordPress's paragraph filter, in short (public for its test).
    static QString autop(const QString &content);
    // A post's content as its page shows it: the blocks' comments taken
    // out, and the paragraph filter only over content without blocks.
    static QString shown_content(const QString &content);

  private:
    struct Post
    {
        QString type = QStringLiteral("post"); // or "attachment"
        QString author;
        QString title;
        QString content;
        QString status;
        QStringList categories; // term ids
        QString thumbnail;
        bool comments_open = false;
        QString file; // an attachment's file name
        QDateTime date;     // made, UTC, to the second
        QDateTime modified; // last changed
    };
    struct Upload
    {
        QString type;
        QByteArray bytes;
    };
    struct Site
    {
        QString home;     // "/blog-site"
        QString wordpress; // "/blog-site/wp"
        bool xmlrpc_on = true;
    };

    srv_Reply page(srv_Request &r, const Site &site, const QString &tail);
    // A call, its answer held back when a hold was asked for its method.
    srv_Reply xmlrpc(srv_Request &r, const Site &site);
    srv_Reply xmlrpc_call(srv_Request &r, const Site &site, QString *method);
    // A post as wp.getPost and wp.getPosts give it.
    QString post_struct(int id, const Post &post, const QString &link);

    srv_Context &m_ctx;
    mutable QMutex m_lock;
    QMap<int, Post> m_posts; // by id; pictures too
    int m_next_id = 1;
    QHash<QString, Upload> m_uploads; // file name → file
    struct Term
    {
        int id = 0;
        int parent = 0;
        QString name;
    };
    QList<Term> m_terms; // categories, in the order made
    int m_next_term_id = 1;
    Term *term(int id);
    QString term_names(const QStringList &ids) const;
    QHash<QString, int> m_hold_ms; // method → how long its next answer waits
    int m_held_waiting = 0;        // held answers whose client still waits
    bool m_uploads_writable = true;
    QString origin(const srv_Request &r) const;
};
