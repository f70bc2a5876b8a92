#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QJsonArray>
#include <QString>

// The AI queue of each account, answered without any network: the answer to
// a request follows from its type and its last user message by a fixed rule
// (answer_for), so tests can predict it. A request shows under "queue" at
// the first poll after it was sent and under "result" from then on, until
// the client deletes it; with --ai-delay it stays under "queue" that many
// seconds at least. A prompt containing the word "forbidden" is refused
// (envelope 500); an account past its daily allowance gets envelope 400. A
// prompt containing "#inject" is answered with the refusal code word
// "injection", and list answers open with a polite "好的" line, as real
// answers do, so clients are tested against both. A prompt ending "as code"
// is answered with a fenced code block, its first word the block's language.
class srv_Ai
{
  public:
    explicit srv_Ai(srv_Context &ctx);

    void add_routes(srv_Router &router);
    void delete_account(const QString &user_id);

    static QString answer_for(const QString &type, const QJsonArray &messages);
    static inline const QString refused_word = QStringLiteral("forbidden");
    static inline const QString injection_word = QStringLiteral("#inject");

  private:
    srv_Reply request(srv_Request &r);
    srv_Reply results(srv_Request &r);
    srv_Reply remove(srv_Request &r);

    srv_Context &m_ctx;
};
