#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct wm_NetReply;

// The reply of one server request as every caller reads it: the envelope's
// code (200 success; the server's own reasons below HTTP 300), 0 for a reply
// that is no envelope, minus the HTTP status from 300 upward, or the
// transport failure (1001 time-out, 1009 no connection, 1200 refused secure
// connection, 1103 reply too large). msg is a null text and data an invalid
// QVariant where the reply carries none (JSON null included).
using wm_APICompleteBlock = std::function<void(qint64 code, const QString &msg, const QVariant &data)>;

// One HTTP request to the program's server. It turns a fields map into the
// request body (form text, raw text under the key "raw#", or multipart when a
// value is a QByteArray), addresses one of the host roles of wm_alpha, sends
// once and turns the JSON reply into (code, msg, data). The completion runs on
// the network layer's completion pool, never on the GUI thread; requests may
// be made and sent from any thread. The object keeps itself alive until its
// completion has run; the creator may drop its pointer at once.
class wm_APICallerEngine : public std::enable_shared_from_this<wm_APICallerEngine>
{
public:
    // Percent-encodes with the URL-query set, then "&" → "%26", "+" → "%2B".
    static QString url_encode(const QString &text);
    // A value put into a path: everything but the unreserved characters is
    // percent-encoded, so it can never add a path step or a query.
    static QString path_encode(const QString &text);

    // fields: texts (or, for file parts, QByteArray values with their media
    // type under "content_type#<key>"); nullopt sends a GET without body.
    static std::shared_ptr<wm_APICallerEngine> init_with_act(const QString &act, const QString &token,
                                                             const std::optional<QVariantMap> &post_data,
                                                             wm_APICompleteBlock complete_block, bool show_log);
    // The same with the body already composed (as post_data(), content_type()
    // and raw() gave it for the same fields before).
    static std::shared_ptr<wm_APICallerEngine>
    init_with_body(const QString &act, const QString &token, const QByteArray &body,
                   const QString &content_type, bool raw, wm_APICompleteBlock complete_block, bool show_log);

    // The five host roles: API host v1 and v2 ("https://host/api/<ver>/<act>"),
    // the stored sheet objects (their folder followed by act), the content
    // upload and the attachment part upload (their address alone).
    void act();
    void act_v2();
    void getsheet_act();
    void updatesheet_act();
    void attachment_act();
    void do_act(qint64 try_times, const QString &domain, const QString &ver);

    void set_progress_block(std::function<void(qint64)> block) { m_progress_block = std::move(block); }
    const std::function<void(qint64)> &progress_block() const { return m_progress_block; }

    // The composed body and headers (for inspection).
    const QByteArray &post_data() const { return m_post_data; }
    const QString &content_type() const { return m_content_type; }
    bool raw() const { return m_raw; }
    qint64 try_times() const { return m_try_times; }

    // The reply reading: exposed so the callers' tests can feed replies.
    static void read_reply(const wm_NetReply &reply, const QString &act, const wm_APICompleteBlock &complete);

private:
    wm_APICallerEngine() = default;
    void build_body(const QVariantMap &fields);

    wm_APICompleteBlock m_complete_block;
    QString m_act;
    QString m_token;
    QByteArray m_post_data;
    bool m_has_body = false;
    QString m_content_type;
    qint64 m_try_times = 0;
    bool m_show_log = false;
    bool m_raw = false;
    std::function<void(qint64)> m_progress_block;
};
