#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The AI answers and request states an editor host takes: the main view
// hands the ones meant for the editor to the active sheet window when there
// is one, otherwise to its own editor view. A host passes each on,
// unchanged, to its editor. Every call does nothing by default.
class wm_EditorAIAnswers
{
public:
    virtual ~wm_EditorAIAnswers() = default;

    virtual void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages) {}
    virtual void ai_not_exists(const QString &key) {}
    virtual void ai_pending(const QString &key) {}
    virtual void ai_ratelimited(const QString &key) {}
    virtual void ai_err(const QString &key) {}
};
