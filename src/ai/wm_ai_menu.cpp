// AI actions in menus: the editor's context menu, the main menu and the
// chat's command menu all fill theirs here.
#include "ai/wm_ai.h"

#include "platform/wm_localized.h"

#include <QMenu>

wm_AIMenuItem::wm_AIMenuItem(const QString &feature_id, const QString &title, QObject *parent)
    : QAction(title, parent), m_feature_id(feature_id)
{
    // The id is also set as a property, so code that holds the item as a plain QAction or QObject
    // can read it.
    setProperty("feature_id", feature_id);
}

wm_AIMenuItem *wm_AIMenuItem::separator_item(QObject *parent)
{
    // The id is the same "-" that marks a separator in the item lists.
    auto *item = new wm_AIMenuItem(QStringLiteral("-"), QString(), parent);
    item->setSeparator(true);
    return item;
}

QString wm_AI::menu_title(const QString &feature_id)
{
    QString title = wm_localized(feature_id);
    if (feature_id == QLatin1String("ask_ai") || feature_id == QLatin1String("ai_brainstorm"))
        title += QStringLiteral("...");
    return title;
}

void wm_AI::create_ai_menu_in(QMenu *menu, qsizetype insert_pos, const QStringList &items,
                              const std::function<void(wm_AIMenuItem *)> &action)
{
    if (!menu)
        return;
    // Zero means append, and anything below 1 is treated so. With position 2 in a menu of five,
    // two new items land at 2 and 3.
    qsizetype pos = insert_pos < 1 ? 0 : insert_pos;
    auto place = [menu, &pos](QAction *a) {
        const QList<QAction *> existing = menu->actions();
        // The list is read anew for each item because every insertion changes it. A position past
        // the end appends.
        if (pos == 0 || pos >= existing.size()) {
            menu->addAction(a);
        } else {
            menu->insertAction(existing.at(pos), a);
        }
        if (pos > 0)
            ++pos;
    };
    for (const QString &id : items) {
        if (id == QLatin1String("-")) {
            place(wm_AIMenuItem::separator_item(menu));
            continue;
        }
        const QString title = menu_title(id);
        auto *item = new wm_AIMenuItem(id, title, menu);
        item->setObjectName(id);
        const QStringList sub = get_ai_sub_menuitems(id);
        // An entry with a submenu gets no action itself; its children do, through the recursion.
        // An id must therefore not lead back to itself through its sub-items, or this would not
        // end.
        if (m_subitems.contains(id)) {
            auto *submenu = new QMenu(title, menu);
            submenu->setObjectName(id);
            create_ai_menu_in(submenu, 0, sub, action);
            item->setMenu(submenu);
        } else if (action) {
            // The item is also the connection's context, so the connection ends with it. The
            // action is copied because it is called after this function returns.
            QObject::connect(item, &QAction::triggered, item, [item, action] { action(item); });
        }
        place(item);
    }
}
