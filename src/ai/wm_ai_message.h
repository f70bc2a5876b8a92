#pragma once

#include <QList>
#include <QString>

// One chat message as the chat panel shows it. content is the full text;
// chat_content what is shown: the text before the first ">>>>" (a question
// followed by the quoted text it is about), without blanks or line breaks
// at its end.
class wm_AIMessage
{
public:
    wm_AIMessage() = default;
    wm_AIMessage(const QString &role, const QString &content);

    const QString &role() const { return m_role; }
    const QString &content() const { return m_content; }
    const QString &chat_content() const { return m_chat_content; }
    // A user message whose whole text is an AI command ("/..." of the
    // vocabulary): shown as a command, never sent as context.
    bool is_command() const;

    bool operator==(const wm_AIMessage &other) const = default;

private:
    QString m_role;
    QString m_content;
    QString m_chat_content;
};

using wm_AIMessageList = QList<wm_AIMessage>;
