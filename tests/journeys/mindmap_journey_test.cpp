// A heading's mind map, as a user meets it: opened from the File menu, its
// topics added, renamed, dragged and deleted with the sheet following, the
// map's own Undo, its styles, its zoom, a saved JPEG and its AI commands.

#include "journey.h"
#include "map_window_sight.h"

#include "ai_journey_support.h"

#include "platform/wm_reveal.h"
#include "ai/wm_ai_privacy_view_controller.h"
#include "mindmap/wm_mindmap_view_controller.h"
#include "ui/controls/wm_popover.h"
#include "platform/wm_localized.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <utility>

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
        if (n->original_text == text || n->original_text == QStringLiteral("# ") + text)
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

// A journey on the map of the sheet's first heading, opened from the File
// menu with the caret on it.
class MapJourney : public Journey
{
  protected:
    wm_MindMapViewController *open_map()
    {
        key(QKeySequence(Qt::CTRL | Qt::Key_Home));
        choose({"File", "Open Mind Map"});
        wait_until([] { return map_window() != nullptr; });
        return map_window();
    }
    // Mind Map ▸ Style ▸ style from the menu bar; true once the map has that
    // style (id) and was laid out again, and the window settled.
    bool choose_style(wm_MindMapViewController *map, const char *style, int id)
    {
        const auto layouts = map->map_view()->mindmap()->layout_count();
        choose({"Mind Map", "Style", style});
        const bool laid_out = wait_until([&] {
            return map->map_view()->get_style() == id && map->map_view()->mindmap()->layout_count() > layouts;
        });
        settle();
        return laid_out;
    }
};

TEST_F(Journey, AHeadingsMindMapEditsTheSheet)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route");
    ASSERT_EQ(editor_markdown(), "# Trip\n- Route");
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    choose({"File", "Open Mind Map"});
    ASSERT_TRUE(wait_until([] { return map_window() != nullptr; }));
    wm_MindMapViewController *map = map_window();
    wm_MindMapView *view = map->map_view();
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Route") != nullptr; }));
    EXPECT_EQ(map->windowTitle(), QStringLiteral("Mind Map \u2023 Trip"));
    EXPECT_EQ(view->mindmap()->layout_count(), 1) << "laid out once on opening";

    // A subtopic of Route (Tab), named in its editor.
    click(view, centre_of(node_of(map, "Route")));
    key(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(wait_until([&] { return view->node_editor() != nullptr; })) << editor_markdown().toStdString();
    EXPECT_EQ(editor_markdown(), "# Trip\n- Route\n\t- Subtopic\n");
    type("North\n");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Route\n\t- North\n"; }))
        << editor_markdown().toStdString();

    // A main topic from the menu, with the root selected.
    click(view, centre_of(node_of(map, "Trip")));
    choose({"Mind Map", "Insert Topic"});
    ASSERT_TRUE(wait_until([&] { return view->node_editor() != nullptr; }));
    type("Packing\n");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Route\n\t- North\n- Packing\n"; }))
        << editor_markdown().toStdString();

    // Renaming by a double click.
    double_click(view, centre_of(node_of(map, "Route")));
    ASSERT_TRUE(wait_until([&] { return view->node_editor() != nullptr; }));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type("Road\n");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Road\n\t- North\n- Packing\n"; }))
        << editor_markdown().toStdString();

    // Dragging North onto Packing.
    ASSERT_TRUE(wait_until([&] { return node_of(map, "North") != nullptr; }));
    const QPoint from = centre_of(node_of(map, "North")), to = centre_of(node_of(map, "Packing"));
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, from + QPoint(6, 6));
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Road\n- Packing\n\t- North\n"; }))
        << editor_markdown().toStdString();
    snapshot("mindmap_after_drag.png", map);

    // Deleting Packing takes North with it; the map's Undo brings both back.
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Packing") != nullptr; }));
    click(view, centre_of(node_of(map, "Packing")));
    key(QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Road\n"; }))
        << editor_markdown().toStdString();
    choose({"Edit", "Undo"});
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Road\n- Packing\n\t- North\n"; }))
        << editor_markdown().toStdString();
    choose({"Edit", "Undo"});
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Road\n\t- North\n- Packing\n"; }))
        << editor_markdown().toStdString();
    EXPECT_TRUE(wait_stored("# Trip\n- Road\n\t- North\n- Packing\n"));

    // Styles and zoom from the menu.
    choose({"Mind Map", "Style", "Balanced"});
    EXPECT_TRUE(wait_until([&] { return view->get_style() == 1; }));
    choose({"Mind Map", "Style", "Org Chart"});
    EXPECT_TRUE(wait_until([&] { return view->get_style() == 4; }));
    const double scale = view->get_scale();
    choose({"Mind Map", "Zoom", "Zoom In"});
    EXPECT_GT(view->get_scale(), scale);
    snapshot("mindmap_org_chart.png", map);

    // Saved as a JPEG where the user chose.
    const QString path = renders_folder() + QStringLiteral("/Trip.jpeg");
    QString proposed;
    wm_MindMapViewController::set_save_path_chooser([&](QWidget *, const QString &name) {
        proposed = name;
        return path;
    });
    QString revealed;
    wm_Reveal::set_handler([&](const QString &, const QString &shown) { revealed = shown; });
    choose({"Mind Map", "Save as Image"});
    wm_MindMapViewController::set_save_path_chooser(nullptr);
    wm_Reveal::set_handler(nullptr);
    EXPECT_EQ(proposed, "Trip.jpeg");
    EXPECT_EQ(revealed, path) << "shown in the file manager";
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QImage(path).isNull());
    if (qEnvironmentVariableIsSet("LUMRA_KEEP_RENDERS"))
        QFile::copy(path, qEnvironmentVariable("LUMRA_KEEP_RENDERS") + QStringLiteral("/Trip.jpeg"));
}

// In a small window a drop must not scroll to where the dragged topic was:
// the move rebuilds the map right after, and the old place's scroll left the
// map shifted with its root partly past the left edge.
TEST_F(Journey, ADropInASmallWindowKeepsTheMapWhereItWas)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Packing\nRoute\n");
    key(QKeySequence(Qt::Key_Tab));
    type("Coast");
    ASSERT_EQ(editor_markdown(), "# Trip\n- Packing\n- Route\n\t- Coast");
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    choose({"File", "Open Mind Map"});
    ASSERT_TRUE(wait_until([] { return map_window() != nullptr; }));
    wm_MindMapViewController *map = map_window();
    wm_MindMapView *view = map->map_view();
    map->resize(560, 340);
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Coast") != nullptr; }));
    settle();
    QScrollBar *bar = map->findChild<QScrollArea *>()->horizontalScrollBar();
    const int scrolled = bar->value();
    auto root_left = [&] { return view->root()->frame.left() + wm_MindMapView::kMargin - bar->value(); };
    ASSERT_GE(root_left(), 0);

    // Coast, near the right edge, dropped just above Packing.
    wm_MindMapNode *packing = node_of(map, "Packing");
    const QPoint from = centre_of(node_of(map, "Coast"));
    const QPoint to = centre_of(packing) - QPoint(0, int(packing->frame.height() / 2 + 4));
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, from + QPoint(6, 6));
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Coast\n- Packing\n- Route\n"; }))
        << editor_markdown().toStdString();
    settle();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_GE(root_left(), 0) << "the root stays in view";
    snapshot("mindmap_small_window_after_drop.png", map);
}

// The map's AI commands: a topic extended from the Mind Map menu (the first
// time asking for consent), its answer kept with the map's Keep button, the
// map's Undo bringing it back, its Discard leaving the sheet as it was, and
// an article asked with the map window's key.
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
    // In the window as it opened (smaller than the answer's map), the
    // buttons were scrolled into sight, clear of the window's own buttons.
    auto expect_buttons_in_sight = [](wm_MindMapViewController *map) {
        for (int type : {1, 2}) {
            QWidget *b = map_button(map->map_view(), type);
            ASSERT_NE(nullptr, b) << type;
            const QWidget *shown = map->scroll_view()->viewport();
            EXPECT_TRUE(shown->rect().contains(QRect(b->mapTo(shown, QPoint(0, 0)), b->size())))
                << type << " " << map->width() << "x" << map->height();
            EXPECT_EQ(map->childAt(b->mapTo(map, b->rect().center())), b) << type;
        }
    };
    expect_buttons_in_sight(map);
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

    // The map closed and opened again while the answer waits: its buttons
    // are in sight as the window appears.
    map->close();
    ASSERT_TRUE(wait_until([] { return map_window() == nullptr; }));
    activate(main_window());
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    choose({"File", "Open Mind Map"});
    ASSERT_TRUE(wait_until([] { return map_window() != nullptr; }));
    map = map_window();
    view = map->map_view();
    ASSERT_TRUE(wait_until([&] { return map_button(view, 1) != nullptr; }));
    expect_buttons_in_sight(map);
    snapshot("mindmap_ai_answer_reopened.png", map);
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

// The Mind Map menu with the mouse: a click on its title in the main
// window's menu bar makes the window manager activate the main window under
// the pointer first, which covered the map and turned every map command off.
// The menus keep acting on the map, which comes back in front for the chosen
// command; the Window menu lists the map and brings it back; Return on a
// selected topic adds one as keypad Enter does.
TEST_F(MapJourney, TheMindMapMenuWorksWithTheMouseAndTheWindowMenuListsTheMap)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    wm_MindMapView *view = map->map_view();
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Route") != nullptr; }));
    click(view, centre_of(node_of(map, "Trip")));
    settle();

    // The pointer on the title, the window activated by the click, the click.
    QMainWindow *main = main_window();
    QMenuBar *bar = main->menuBar();
    QAction *title = nullptr;
    for (QAction *a : bar->actions())
        if (a->text().remove(QLatin1Char('&')) == QLatin1String("Mind Map") && a->isVisible())
            title = a;
    ASSERT_NE(nullptr, title) << "the Mind Map menu shows while the map is in front";
    const QPoint at = bar->actionGeometry(title).center();
    QCursor::setPos(bar->mapToGlobal(at));
    activate(main);
    ASSERT_TRUE(title->isVisible()) << "the main window's activation took the Mind Map menu away";
    ASSERT_EQ(bar->actionAt(at), title);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, bar->mapTo(main, at));
    QMenu *menu = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu = popup_menu()) != nullptr; })) << "the menu did not open";
    ASSERT_EQ(menu, title->menu());
    QAction *insert = nullptr;
    for (QAction *a : menu->actions())
        if (a->text().remove(QLatin1Char('&')) == QLatin1String("Insert Topic"))
            insert = a;
    ASSERT_NE(nullptr, insert);
    EXPECT_TRUE(insert->isEnabled()) << "the map's commands are greyed";
    const QPoint item_at = menu->actionGeometry(insert).center();
    QTest::mouseMove(menu, item_at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, item_at);
    ASSERT_TRUE(wait_until([&] { return view->node_editor() != nullptr; }));
    type("Packing\n");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Route\n- Packing\n"; }))
        << editor_markdown().toStdString();
    EXPECT_TRUE(wait_until([&] { return focus_window() == map->windowHandle(); }))
        << "the map stayed covered: " << (focus_window() ? focus_window()->objectName().toStdString() : "none") << " "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");

    // The main window in front (clicked in its body), the map brought back
    // from the Window menu, where it is listed by its title.
    QCursor::setPos(main->mapToGlobal(main->rect().center()));
    activate(main);
    QAction *listed = menu_item({"Window", map->windowTitle()});
    ASSERT_NE(nullptr, listed) << "the Window menu does not list the map";
    EXPECT_FALSE(listed->isChecked()) << "the main window is in front";
    choose({"Window", map->windowTitle()});
    ASSERT_TRUE(wait_until([&] { return focus_window() == map->windowHandle(); }));

    // Return on a selected topic adds one after it.
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Route") != nullptr; }));
    click(view, centre_of(node_of(map, "Route")));
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until([&] { return view->node_editor() != nullptr; })) << editor_markdown().toStdString();
    type("Coast\n");
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == "# Trip\n- Route\n- Coast\n- Packing\n"; }))
        << editor_markdown().toStdString();
}

// The main window's menu bar, clicked while a map was in front, raised the
// main window over the map: the map stayed covered after Escape and the
// menu's Style choices changed a map nobody could see. The map goes back on
// top as the menu opens, and gets the keyboard back when the menu closes.
TEST_F(MapJourney, TheMapStaysInFrontWhileTheMainWindowsMenusAreOpen)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Route") != nullptr; }));
    click(map->map_view(), centre_of(node_of(map, "Trip")));
    // The offscreen platform keeps no stacking: a raise shows as the event
    // it sends the window.
    struct RaiseCount : QObject
    {
        int raised = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            raised += e->type() == QEvent::ZOrderChange;
            return false;
        }
    } raises;
    map->installEventFilter(&raises);

    QMainWindow *main = main_window();
    QMenuBar *bar = main->menuBar();
    auto open_menu = [&](const QString &name) -> QMenu * {
        QAction *title = nullptr;
        for (QAction *a : bar->actions())
            if (a->text().remove(QLatin1Char('&')) == name && a->isVisible())
                title = a;
        if (!title)
            return nullptr;
        const QPoint at = bar->actionGeometry(title).center();
        QCursor::setPos(bar->mapToGlobal(at));
        raises.raised = 0;
        activate(main); // the window manager raises the window clicked
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, bar->mapTo(main, at));
        QMenu *menu = nullptr;
        wait_until([&] { return (menu = popup_menu()) != nullptr; });
        return menu == title->menu() ? menu : nullptr;
    };

    QMenu *menu = open_menu(QStringLiteral("Mind Map"));
    ASSERT_NE(nullptr, menu) << "the Mind Map menu did not open";
    EXPECT_GT(raises.raised, 0) << "the map stayed under the main window";
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return popup_menu() == nullptr && focus_window() == map->windowHandle(); }))
        << "the map did not come back after Escape";

    ASSERT_NE(nullptr, open_menu(QStringLiteral("Mind Map")));
    EXPECT_GT(raises.raised, 0);
    choose_in_popup({"Style", "Balanced"});
    EXPECT_TRUE(wait_until([&] { return map->map_view()->get_style() == 1; }));
    EXPECT_TRUE(wait_until([&] { return focus_window() == map->windowHandle(); }))
        << "the map changed behind the main window";
    map->removeEventFilter(&raises);
}

// A style chosen from the menu laid the map out anew and moved and resized
// its window back to the centre of the screen, wherever the user had put it.
TEST_F(MapJourney, AMindMapWindowStaysWhereTheUserPutIt)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route\nPacking");
    ASSERT_EQ(editor_markdown(), "# Trip\n- Route\n- Packing");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Packing") != nullptr; }));
    const QRect put(map->screen()->availableGeometry().topLeft() + QPoint(30, 40), QSize(520, 380));
    map->setGeometry(put);
    ASSERT_TRUE(wait_until([&] { return map->geometry() == put; }));

    for (const auto &[style, id] : {std::pair{"Balanced", 1}, std::pair{"Org Chart", 4}}) {
        ASSERT_TRUE(choose_style(map, style, id)) << style;
        EXPECT_EQ(map->geometry(), put) << style;
    }
    // The style popover, from the map's style button.
    click(map->base_view()->style_button());
    ASSERT_TRUE(wait_until([&] { return map->base_view()->style_popover() && map->base_view()->style_popover()->isVisible(); }));
    snapshot("mindmap_style_popover.png", map->base_view()->style_popover());
    key(QKeySequence(Qt::Key_Escape));

    // The topic editor of the root, at the window's left edge, keeps off it.
    click(map->map_view(), centre_of(node_of(map, "Trip")));
    key(QKeySequence(Qt::Key_Space));
    ASSERT_TRUE(wait_until([&] { return map->map_view()->node_editor() != nullptr; }));
    QWidget *topic_editor = map->map_view()->node_editor()->window();
    EXPECT_GE(topic_editor->frameGeometry().left() - map->frameGeometry().left(), 8);
    snapshot("mindmap_topic_editor.png", topic_editor);
    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([&] { return map->map_view()->node_editor() == nullptr; }));

    click(map->map_view(), centre_of(node_of(map, "Route")));
    key(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(wait_until([&] { return map->map_view()->node_editor() != nullptr; }));
    type("North\n");
    ASSERT_TRUE(wait_until([&] { return node_of(map, "North") != nullptr; }));
    settle();
    EXPECT_EQ(map->geometry(), put);
}

// A layout chosen from the Mind Map menu in a small window left the map
// scrolled to the old root's corner, the root or its branches past the
// window's edges, and the map ran under the toolbar's buttons. Each of the
// five layouts now shows the whole map, or its root and the selected topic,
// below the toolbar.
// A map window at the size it opened with cut a Balanced or Timeline map
// (wider than the map it opened for) at its edges: a window the user never
// resized takes the new map's size; one they resized keeps theirs (above).
TEST_F(MapJourney, TheWindowAMapOpenedInFitsTheBalancedAndTimelineLayouts)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route\nPacking\nBudget\nFerry times\nMaps");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Maps") != nullptr; }));
    for (const auto &[style, id] : {std::pair{"Balanced", 1}, std::pair{"Timeline", 2}}) {
        SCOPED_TRACE(style);
        ASSERT_TRUE(choose_style(map, style, id));
        QScrollBar *h = map->scroll_view()->horizontalScrollBar();
        QScrollBar *v = map->scroll_view()->verticalScrollBar();
        EXPECT_TRUE(wait_until([&] { return h->maximum() == 0 && v->maximum() == 0; }))
            << "the map scrolls by " << h->maximum() << " x " << v->maximum() << " in a window of "
            << map->width() << " x " << map->height();
        snapshot(QStringLiteral("mindmap_fits_%1.png").arg(id), map);
    }
}

TEST_F(MapJourney, EveryLayoutFromTheMenuShowsTheMapBelowTheToolbar)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route\nPacking\nBudget\nFerry times\nA last topic of several words");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Budget") != nullptr; }));
    const QRect put(map->screen()->availableGeometry().topLeft() + QPoint(30, 40), QSize(520, 380));
    map->setGeometry(put);
    ASSERT_TRUE(wait_until([&] { return map->geometry() == put; }));

    int round = 0;
    for (const auto &[style, id] : {std::pair{"Balanced", 1}, std::pair{"Timeline", 2}, std::pair{"Tree", 3},
                                    std::pair{"Org Chart", 4}, std::pair{"Logic Chart", 0}}) {
        SCOPED_TRACE(style);
        ASSERT_TRUE(choose_style(map, style, id));
        EXPECT_EQ(lumra_test::map_window_sight_fault(map).toStdString(), "");
        snapshot(QStringLiteral("mindmap_layout_%1.png").arg(id), map);
        if (round++ == 0) {
            // A topic selected with the mouse stays in sight with the root.
            wm_MindMapNode *budget = node_of(map, "Budget");
            ASSERT_NE(nullptr, budget);
            map->scroll_view()->ensureVisible(centre_of(budget).x(), centre_of(budget).y());
            click(map->map_view(), centre_of(budget));
            ASSERT_TRUE(wait_until([&] { return map->map_view()->sel_node() == node_of(map, "Budget"); }));
        }
    }
    EXPECT_NE(nullptr, map->map_view()->sel_node());
}

// A topic's editor opened as a box below the topic, as wide as a paragraph,
// over the topics around it. It now stands on the topic, as large as the
// topic, and grows with the text only as far as the topic will once the
// text is in.
TEST_F(MapJourney, ATopicsEditorCoversTheTopicAndNoNeighbour)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Trip\n- Route\nPacking\nFood");
    wm_MindMapViewController *map = open_map();
    ASSERT_NE(nullptr, map);
    wm_MindMapView *view = map->map_view();
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Food") != nullptr; }));
    const auto on_screen = [&](const wm_MindMapNode *n) {
        const QPointF at = n->frame.topLeft() + QPointF(wm_MindMapView::kMargin, wm_MindMapView::kMargin);
        return QRect(view->mapToGlobal(at.toPoint()), n->frame.size().toSize());
    };
    const auto editor_on_screen = [&] {
        wm_EditNodeInputView *input = view->node_editor();
        return input ? QRect(input->mapToGlobal(QPoint(0, 0)), input->size()) : QRect();
    };

    double_click(view, centre_of(node_of(map, "Packing")));
    ASSERT_TRUE(wait_until([&] { return view->node_editor() && view->node_editor()->isVisible(); }));
    snapshot("mindmap_topic_editor_over_topic.png", map);
    const QRect topic = on_screen(node_of(map, "Packing"));
    const QRect shown = editor_on_screen();
    EXPECT_LE((shown.topLeft() - topic.topLeft()).manhattanLength(), 1) << "the editor is not on its topic";
    EXPECT_LE(std::abs(shown.width() - topic.width()) + std::abs(shown.height() - topic.height()), 2)
        << "the editor is not the topic's size";
    for (const char *other : {"Trip", "Route", "Food"})
        EXPECT_FALSE(shown.intersects(on_screen(node_of(map, other)))) << "the editor covers " << other;

    // Typing past the topic's width: the editor grows as the topic will.
    key(QKeySequence(Qt::Key_End));
    type(" and gear for two long weeks in the hills");
    const QRect grown = editor_on_screen();
    EXPECT_GT(grown.width(), shown.width());
    EXPECT_GT(grown.height(), shown.height()) << "the long text did not wrap";
    EXPECT_EQ(shown.topLeft(), grown.topLeft());
    type("\n");
    ASSERT_TRUE(wait_until([&] { return node_of(map, "Packing and gear for two long weeks in the hills") != nullptr; }))
        << editor_markdown().toStdString();
    const QSize will = node_of(map, "Packing and gear for two long weeks in the hills")->frame.size().toSize();
    EXPECT_LE(grown.width(), will.width() + 6) << "wider than the topic became";
    EXPECT_LE(grown.height(), will.height() + 6) << "taller than the topic became";
}
