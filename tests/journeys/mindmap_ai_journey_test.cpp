// The map's AI commands as a user meets them: a topic extended from the
// Mind Map menu (the first time asking for consent), its answer shown on the
// map and kept with the map's Keep button, the map's Undo bringing the
// answer back, its Discard leaving the sheet as it was, and an article asked
// with the map window's key.

#include "journey.h"

#include "ai_journey_support.h"

#include "ai/wm_ai_privacy_view_controller.h"
#include "mindmap/wm_mindmap_view_controller.h"
#include "sync/wm_user_mgr.h"

#include "platform/wm_localized.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

namespace {

wm_MindMapViewController *map_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *map = qobject_cast<wm_MindMapViewController *>(w); map && map->isVisible())
            return map;
    return nullptr;
}

wm_MindMapNode *node_of(wm_MindMapViewController *map, const QString &text)
{
    for (wm_MindMapNode *n : map->map_view()->nodes())
        if (n->original_text == text)
            return n;
    return nullptr;
}

QPoint centre_of(wm_MindMapNode *n)
{
    return (n->frame.center() + QPointF(wm_MindMapView::kMargin, wm_MindMapView::kMargin)).toPoint();
}

// The map's shown button of an answer: Discard (1) or Keep (2).
wm_MindMapAIConfirmButton *map_button(wm_MindMapView *view, int type)
{
    for (wm_MindMapAIConfirmButton *b : view->ai_confirm_buttons())
        if (b->type() == type && b->isVisible())
            return b;
    return nullptr;
}

const QString k_kept = QStringLiteral("# Trip\n- Route\n\t- Route idea 1\n\t- Route idea 2\n\t- Route idea 3");

} // namespace

TEST_F(Journey, AMapTopicExtendedByAIIsKeptOrDiscardedOnTheMap)
{
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_TRUE(ai_journey::bind_phone(QStringLiteral("13800138000")));
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route");
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    choose({"File", "Open Mind Map"});
    ASSERT_TRUE(wait_until([] { return map_window() != nullptr; }));
    wm_MindMapViewController *map = map_window();
    map->resize(1000, 700); // room for the answer's buttons without scrolling
    wm_MindMapView *view = map->map_view();
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Route") != nullptr; }));
    click(view, centre_of(node_of(map, "Route")));

    // The first AI command asks for consent; given, the command is chosen again.
    choose({"Mind Map", "AI", "Extend Node"});
    wm_AIPrivacyViewController *consent = nullptr;
    ASSERT_TRUE(wait_until([&] { return (consent = ai_journey::consent_window()) != nullptr; }, 10000))
        << "no consent window before the map's first AI command";
    EXPECT_FALSE(editor_markdown().contains("![ait:")) << "nothing asked before consent";
    click(consent->agree_box());
    QPointer<wm_AIPrivacyViewController> open = consent;
    click(consent->agree_button());
    ASSERT_TRUE(wait_until([&] { return open.isNull(); }, 10000));
    activate(map);
    click(view, centre_of(node_of(map, "Route")));
    choose({"Mind Map", "AI", "Extend Node"});

    // A thinking node under Route until the stand-in answers, then the answer
    // framed on the map with Keep and Discard.
    ASSERT_TRUE(wait_until([&] { return view->thinking_nodes().size() == 1; }, 10000))
        << editor_markdown().toStdString();
    EXPECT_TRUE(editor_markdown().startsWith("# Trip\n- Route\n\t- ![ait:")) << editor_markdown().toStdString();
    snapshot("mindmap_ai_waiting.png", map);
    ASSERT_TRUE(wait_until([&] { return map_button(view, 2) != nullptr; }, 30000))
        << "no answer on the map: " << editor_markdown().toStdString();
    EXPECT_TRUE(view->thinking_nodes().empty());
    EXPECT_NE(nullptr, map_button(view, 1));
    EXPECT_NE(nullptr, node_of(map, "Route idea 2"));
    snapshot("mindmap_ai_answer.png", map);

    click(map_button(view, 2));
    ASSERT_TRUE(wait_until([&] { return editor_markdown().trimmed() == k_kept; }))
        << editor_markdown().toStdString();
    EXPECT_TRUE(wait_until([&] { return view->ai_confirms().isEmpty(); }));
    ASSERT_TRUE(wait_stored(editor_markdown(), sheet));

    // The map's Undo takes the keep back: the answer waits again.
    activate(map);
    choose({"Edit", "Undo"});
    ASSERT_TRUE(wait_until([&] { return map_button(view, 1) != nullptr; }))
        << editor_markdown().toStdString();
    EXPECT_TRUE(editor_markdown().contains("![aic:")) << editor_markdown().toStdString();
    click(map_button(view, 1));
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Route"; }))
        << "discard leaves the sheet as it was: " << editor_markdown().toStdString();

    // An article from the whole map with the window's key: asked, and said so.
    activate(map);
    key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), wm_localized("ai_mindmap_gen_article_succ"));
    click_alert_button(wm_localized("ok"));
    EXPECT_TRUE(editor_markdown().startsWith("# Trip\n- Route\n![ait:")) << editor_markdown().toStdString();
}
