#include "ai/wm_ai.h"

#include "sync/wm_user_mgr.h"

#include <QVariantMap>

QVariantList wm_AI::process_cur_output_content(const QVariantList &messages, const QString &ai_type)
{
    QVariantList out = messages;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        QVariantMap m = out.at(i).toMap();
        if (m.value(QStringLiteral("role")).toString() != QStringLiteral("assistant"))
            continue;
        m.insert(QStringLiteral("content"),
                 process_output_text(m.value(QStringLiteral("content")).toString(), ai_type));
        out[i] = m;
        break;
    }
    return out;
}

QString wm_AI::process_output_text(const QString &text, const QString &ai_type)
{
    Q_UNUSED(ai_type);
    return text;
}

bool wm_AI::check_mobile()
{
    return wm_UserMgr::shared_mgr()->bind_mobile();
}
