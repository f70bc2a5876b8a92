#include "ai/wm_ai.h"

#include "platform/wm_localized.h"

#include <QMenu>

namespace {

// The commands and where their answers go ("from": the asking place).
struct Feature
{
    const char *id;
    const char *result_at;
};
constexpr Feature k_features[] = {
    {"ai_polish", "from"},     {"ai_changetone", "from"}, {"ai_adjust", "from"},   {"ai_outline", "from"},
    {"ai_summary", "from"},    {"ai_fixspelling", "from"}, {"ai_translate", "from"}, {"ai_brainstorm", "chat"},
    {"ai_review", "chat"},     {"chat_shendu", "chat"},
};

} // namespace

wm_AIMenuItem::wm_AIMenuItem(const QString &feature_id, const QString &title, QObject *parent)
    : QAction(title, parent), m_feature_id(feature_id)
{
    setProperty("feature_id", feature_id);
}

QStringList wm_AI::get_ai_menuitems_with_full_empty(bool full_empty, bool at_empty, bool including_ask_ai) const
{
    Q_UNUSED(full_empty);
    Q_UNUSED(at_empty);
    QStringList ids;
    if (including_ask_ai)
        ids << QStringLiteral("ask_ai");
    for (const Feature &f : k_features)
        ids << QString::fromLatin1(f.id);
    return ids;
}

QStringList wm_AI::get_ai_sub_menuitems(const QString &feature_id) const
{
    Q_UNUSED(feature_id);
    return {};
}

void wm_AI::create_ai_menu_in(QMenu *menu, qsizetype insert_pos, const QStringList &items,
                              const std::function<void(wm_AIMenuItem *)> &action)
{
    if (!menu)
        return;
    qsizetype pos = insert_pos;
    auto place = [menu, &pos](QAction *a) {
        const QList<QAction *> existing = menu->actions();
        if (pos >= 1 && pos < existing.size())
            menu->insertAction(existing.at(pos), a);
        else
            menu->addAction(a);
        if (pos >= 1)
            ++pos;
    };
    for (const QString &id : items) {
        if (id == QLatin1String("-")) {
            auto *sep = new QAction(menu);
            sep->setSeparator(true);
            place(sep);
            continue;
        }
        QString title = wm_localized(id);
        if (id == QLatin1String("ask_ai") || id == QLatin1String("ai_brainstorm"))
            title += QStringLiteral("...");
        auto *item = new wm_AIMenuItem(id, title, menu);
        item->setObjectName(id);
        const QStringList sub = get_ai_sub_menuitems(id);
        if (!sub.isEmpty()) {
            auto *submenu = new QMenu(title, menu);
            create_ai_menu_in(submenu, 0, sub, action);
            item->setMenu(submenu);
        } else if (action) {
            QObject::connect(item, &QAction::triggered, item, [item, action] { action(item); });
        }
        place(item);
    }
}

QString wm_AI::get_ai_type_by_feature_id(const QString &feature_id) const
{
    for (const Feature &f : k_features)
        if (feature_id == QLatin1String(f.id))
            return feature_id;
    return {};
}

QString wm_AI::get_feature_id_by_ai_type(const QString &ai_type) const
{
    return get_ai_type_by_feature_id(ai_type);
}

QString wm_AI::get_result_at_by_ai_type(const QString &ai_type, const QString &from) const
{
    for (const Feature &f : k_features)
        if (ai_type == QLatin1String(f.id)) {
            const QString at = QString::fromLatin1(f.result_at);
            return at == QLatin1String("from") ? from : at;
        }
    return from;
}
