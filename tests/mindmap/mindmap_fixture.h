#pragma once

#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "mindmap/wm_mindmap.h"
#include "mindmap/wm_mindmap_style_render.h"
#include "platform/wm_notification_center.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTextBlock>

#include <memory>

// Helpers of the mind-map tests: a text storage rendered from Markdown, the
// map of the section at a Markdown position, and the tree read back as an
// outline text.
namespace mindmap_test {

inline std::unique_ptr<wm_TextStorage> storage_of(const QString &md)
{
    auto ts = std::make_unique<wm_TextStorage>();
    ts->set_full_string(md);
    ts->finish_rendering();
    return ts;
}

inline QString para_id_at(wm_TextStorage *ts, qsizetype pos)
{
    return wm_TextStorage::para_id(ts->document()->findBlock(int(pos)));
}

// The map of the section whose leading paragraph holds pos.
inline std::unique_ptr<wm_MindMap> map_at(wm_TextStorage *ts, qsizetype pos, const QSet<QString> &folded = {},
                                          bool saving_image = false)
{
    return std::make_unique<wm_MindMap>(ts, para_id_at(ts, pos), pos, QSet<QString>(), folded, saving_image);
}

// The data tree as "text(children)" joined by ",", e.g. "a(a1,a2),b".
inline QString outline(const std::vector<std::unique_ptr<wm_MindMapDataNode>> &nodes)
{
    QStringList parts;
    for (const auto &n : nodes)
        parts << (n->children.empty() ? n->text : n->text + QLatin1Char('(') + outline(n->children) + QLatin1Char(')'));
    return parts.join(QLatin1Char(','));
}

inline QString outline(const wm_MindMapNode *node)
{
    QStringList parts;
    for (const auto &c : node->children)
        parts << (c->children.empty() ? c->original_text
                                      : c->original_text + QLatin1Char('(') + outline(c.get()) + QLatin1Char(')'));
    return parts.join(QLatin1Char(','));
}

// Counts the not-found notices posted about a model.
struct NotFoundWatcher
{
    explicit NotFoundWatcher(wm_MindMap *model)
    {
        wm_NotificationCenter::shared_center()->add_observer(
            &owner, WM_MINDMAP_PARA_ID_NOT_FOUND_NOTIFICATION,
            [this](const wm_Notification &n) {
                ++count;
                para_id = n.user_info.value(QStringLiteral("para_id")).toString();
            },
            model);
    }
    QObject owner;
    int count = 0;
    QString para_id;
};

} // namespace mindmap_test
