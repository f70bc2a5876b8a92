#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QHash>
#include <QMutex>

// A small WordPress site played by the stand-in under "/blog/": its XML-RPC
// endpoint ("/blog/xmlrpc.php", POST) answers wp.getOptions, wp.getTerms
// (categories), wp.uploadFile and wp.newPost for the one user of the
// configuration (--blog-user, --blog-password). Wrong credentials get fault
// 403 "Incorrect username or password.", an unknown method -32601, a
// request that cannot be read -32700. Uploaded files are served under
// "/blog/wp-content/uploads/", a post under "/blog/?p=<id>" and its edit page
// under "/blog/wp-admin/post.php?post=<id>&action=edit". Requests carrying a
// document type are refused; nothing of a request is logged. Posts and
// uploads live in memory for the server's run.
class srv_WordPress
{
  public:
    explicit srv_WordPress(srv_Context &ctx);

    void add_routes(srv_Router &router);

    struct Post
    {
        QString title;
        QString content;
        QString status;
        QStringList categories;
        QString thumbnail;
        bool comments_open = false;
    };
    // What was published (for tests).
    QList<Post> posts() const;
    int uploads() const;

  private:
    srv_Reply blog(srv_Request &r);
    srv_Reply xmlrpc(srv_Request &r);

    srv_Context &m_ctx;
    mutable QMutex m_lock;
    QList<Post> m_posts;
    struct Upload
    {
        QString type;
        QByteArray bytes;
    };
    QHash<QString, Upload> m_uploads; // file name → file
    QHash<QString, QString> m_attachments; // attachment id → file name
    QString base_url(const srv_Request &r) const;
};
