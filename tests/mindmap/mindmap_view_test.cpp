// The map view and its window's pieces: keys and clicks become requests to
// the window (recorded here), each request that changed the sheet one undo
// step; zooming; the node editor; the saved picture.
#include "mindmap_fixture.h"

#include "library/wm_attachments.h"
#include "mindmap/wm_edit_node_input_view.h"
#include "mindmap/wm_mindmap_base_view.h"
#include "mindmap/wm_mindmap_image.h"
#include "mindmap/wm_mindmap_scroll_view.h"
#include "mindmap/wm_mindmap_view.h"
#include "mindmap/wm_mindmap_view_controller.h"
#include "map_window_sight.h"
#include "platform/wm_localized.h"
#include "platform/wm_undo_stack.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_scroller.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace mindmap_test;

namespace {

// Records every request as one line; edits answer `changed`.
struct Recorder : wm_MindMapViewDelegate
{
    // Requests in the order they came. Tests compare the whole list, so an extra request fails
    // them as surely as a missing one.
    QStringList calls;
    // The answer given to each editing request. False plays an edit that left the sheet as it was,
    // for which the view must register no undo step.
    bool changed = true;
    // The sheet text_of reads, not owned. It must be set before the view sends a request that
    // names a node, since text_of uses it unchecked.
    wm_TextStorage *ts = nullptr;

    // Turns a paragraph id into readable text, so expected calls can be written by hand: the block
    // "\t- a1" is trimmed to "- a1" and loses its list mark to give "a1". Without a matching
    // block, an empty id gives "-" and an unknown one "?". Marks inside the line, such as **,
    // stay.
    QString text_of(const QString &id) const
    {
        for (QTextBlock b = ts->document()->begin(); b.isValid(); b = b.next())
            if (wm_TextStorage::para_id(b) == id)
                return b.text().trimmed().remove(QRegularExpression(QStringLiteral("^[-#]+ ")));
        return id.isEmpty() ? QStringLiteral("-") : QStringLiteral("?");
    }
    // Returns the preset answer, so an override can record and reply in one expression. The fold,
    // undo and redo overrides have no reply to give and drop it.
    bool note(const QString &s)
    {
        calls << s;
        return changed;
    }
    void mindmap_view_foldbtn_clicked(const QString &id, wm_Range) override { note("fold " + text_of(id)); }
    bool mindmap_view_delete_para_id(const QString &id, wm_Range) override
    {
        return note("delete " + text_of(id));
    }
    bool mindmap_view_apply_node_text(const QString &t, const QString &id, wm_Range) override
    {
        return note("text " + text_of(id) + " = " + t);
    }
    // A question and not an edit, so it leaves no line in calls: the node editor test expects the
    // text request alone.
    QString mindmap_view_get_node_text_for_para_id(const QString &id, wm_Range) override
    {
        return text_of(id);
    }
    bool mindmap_view_insert_topic(const QString &t, const QString &id, wm_Range, bool at_last) override
    {
        // All three values go in through one arg call, so a "%2" inside a topic's text would not
        // be filled in by a later value.
        return note(QStringLiteral("topic %1 after %2%3").arg(t, text_of(id), at_last ? " at last" : ""));
    }
    bool mindmap_view_insert_subtopic(const QString &t, const QString &id, wm_Range) override
    {
        return note(QStringLiteral("subtopic %1 under %2").arg(t, text_of(id)));
    }
    bool mindmap_view_move_para_to_parent(const QString &id, wm_Range, const QString &to, wm_Range) override
    {
        return note("move " + text_of(id) + " under " + text_of(to));
    }
    bool mindmap_view_move_para_above(const QString &id, wm_Range, const QString &to, wm_Range) override
    {
        return note("move " + text_of(id) + " above " + text_of(to));
    }
    bool mindmap_view_move_para_below(const QString &id, wm_Range, const QString &to, wm_Range) override
    {
        return note("move " + text_of(id) + " below " + text_of(to));
    }
    void mindmap_view_undo() override { note("undo"); }
    void mindmap_view_redo() override { note("redo"); }
    bool mindmap_view_ai_confirm(const QString &key) override { return note("keep " + key); }
    bool mindmap_view_ai_discard(const QString &key) override { return note("discard " + key); }
};

// Tabs set the depth: Plan is the root at level 0, alpha, beta and gamma are level 1, a1 is level
// 2 and deep level 3. The expected calls depend on these levels and on a1 being the parent of
// deep.
const QString kSample = QStringLiteral("# Plan\n\n- alpha\n\t- a1\n\t\t- deep\n- beta\n- gamma\n");

class MapView : public ::testing::Test
{
  protected:
    // The recorder gets its sheet before the view exists, because the view may call it from then
    // on. Style 0 is not set at all: the view keeps the style it was built with.
    void open(const QString &md = kSample, int style = 0)
    {
        ts = storage_of(md);
        rec.ts = ts.get();
        view = std::make_unique<wm_MindMapView>(map_at(ts.get(), 0), &rec);
        if (style)
            view->set_style(style);
        // Queued work runs before sizeHint is read, so that the size fits the map as it now
        // stands.
        lumra_test::drain_events();
        view->resize(view->sizeHint());
        view->show();
        // Whatever was asked while opening is forgotten; a test sees only what its own input
        // caused.
        rec.calls.clear();
    }
    // The root is matched by the end of its text, so "Plan" finds it even with something in front,
    // such as a heading mark. The first match wins, so texts should be unique in a sample. A miss
    // fails the test but does not stop it, and callers use the result unchecked: ask only for
    // nodes that are there.
    wm_MindMapNode *node(const QString &text) const
    {
        for (wm_MindMapNode *n : view->nodes())
            if (n->original_text == text || (n->level == 0 && n->original_text.endsWith(text)))
                return n;
        ADD_FAILURE() << "no node " << text.toStdString();
        return nullptr;
    }
    // Node frames are in the map's coordinates, and the view draws the map kMargin in from its
    // left and top edges. Adding the margin gives the widget's point, which is what QTest's mouse
    // calls take.
    QPoint at(wm_MindMapNode *n, QPointF offset = QPointF(0, 0)) const
    {
        return (n->frame.center() + offset + QPointF(wm_MindMapView::kMargin, wm_MindMapView::kMargin))
            .toPoint();
    }
    void select(const QString &text) { view->make_select_node(node(text), false); }
    // Events are drained after the key, so requests the view puts off are recorded before the test
    // looks.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(view.get(), Qt::Key(k), mods);
        lumra_test::drain_events();
    }

    // Members are destroyed from the last one up: the view goes first, then the recorder it
    // reports to, then the text its map was built on. Keep this order when adding members.
    lumra_test::TempLibrary lib;
    std::unique_ptr<wm_TextStorage> ts;
    Recorder rec;
    std::unique_ptr<wm_MindMapView> view;
};

TEST_F(MapView, KeysAskForTheirEdits)
{
    // Read through the same lookup as the program's own texts, so the expected calls hold in
    // whatever language the test runs.
    const QString main = wm_localized("main_topic"), sub = wm_localized("subtopic");
    // Tab adds a child and Enter a sibling, and the new node's text follows its level: beside beta
    // (level 1) it is the main topic's text, beside a1 (level 2) the subtopic's. On the root, Tab
    // adds a main topic at the end. The root cannot be deleted, and the combinations with Shift or
    // Control ask nothing.
    struct Case
    {
        const char *selected;
        int key;
        Qt::KeyboardModifiers mods;
        QString call; // "" when the key asks nothing
    } cases[] = {
        {"Plan", Qt::Key_Tab, Qt::NoModifier, "topic " + main + " after Plan at last"},
        {"alpha", Qt::Key_Tab, Qt::NoModifier, "subtopic " + sub + " under alpha"},
        {"a1", Qt::Key_Enter, Qt::KeypadModifier, "topic " + sub + " after a1"},
        {"beta", Qt::Key_Enter, Qt::KeypadModifier, "topic " + main + " after beta"},
        // Return adds a topic as keypad Enter does (it once did nothing).
        {"beta", Qt::Key_Return, Qt::NoModifier, "topic " + main + " after beta"},
        {"a1", Qt::Key_Enter, Qt::NoModifier, "topic " + sub + " after a1"},
        {"beta", Qt::Key_Return, Qt::ShiftModifier, ""},
        {"beta", Qt::Key_Delete, Qt::NoModifier, "delete beta"},
        {"beta", Qt::Key_Backspace, Qt::NoModifier, "delete beta"},
        {"beta", Qt::Key_Delete, Qt::ShiftModifier, ""},
        {"beta", Qt::Key_Tab, Qt::ControlModifier, ""},
        {"Plan", Qt::Key_Delete, Qt::NoModifier, ""},
    };
    // One view serves every row: the recorder never touches the sheet, so beta is still there
    // after "delete beta".
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " " + c.call.toStdString());
        rec.calls.clear();
        select(c.selected);
        key(c.key, c.mods);
        EXPECT_EQ(rec.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
    }
}

TEST_F(MapView, AnUndoStepOnlyForAChangeAndUndoRedoReplayTheSheets)
{
    open();
    wm_UndoStack *undo = view->undo_manager();
    // The delete is still asked for, but answered with "nothing changed". A step registered here
    // would make the next Undo take back some earlier edit of the sheet.
    rec.changed = false;
    select("beta");
    key(Qt::Key_Delete);
    EXPECT_FALSE(undo->can_undo()) << "nothing changed: another edit must not be undone";
    rec.changed = true;
    // beta is still selected, as the recorder deleted nothing, so Tab has a node to work on and
    // this time the answer makes one step.
    key(Qt::Key_Tab);
    ASSERT_EQ(undo->undo_count(), 1);
    rec.calls.clear();
    view->edit_undo();
    view->edit_redo();
    view->edit_undo();
    // The view's undo step holds no edit of its own to replay: each turn goes to the delegate as a
    // plain undo or redo request.
    EXPECT_EQ(rec.calls, (QStringList{"undo", "redo", "undo"}));
    // The one step was undone, redone and undone again, so it now waits on the redo side.
    EXPECT_TRUE(undo->can_redo());
}

TEST_F(MapView, DraggingANodeAsksForTheMoveItWasDroppedFor)
{
    open();
    // Above and below aim just outside the target's edge, onto at its centre. With two_points the
    // target is not used: the mouse barely moves.
    enum Where { onto, above, below, two_points };
    struct Case
    {
        const char *name;
        const char *dragged, *target;
        Where where;
        QString call;
    } cases[] = {
        {"onto a node", "gamma", "alpha", onto, "move gamma under alpha"},
        {"above a node", "gamma", "alpha", above, "move gamma above alpha"},
        {"below a node", "alpha", "gamma", below, "move alpha below gamma"},
        {"onto its own parent", "deep", "a1", onto, ""},
        {"two points only", "gamma", "gamma", two_points, ""},
    };
    // The sheet stays as it was after each drop, so every row starts from the same map.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        const QPoint from = at(node(c.dragged));
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
        // A move of two points is a click with an unsteady hand, not a drag, so it must select the
        // node and ask for nothing.
        QPoint to = from + QPoint(2, 0);
        if (c.where != two_points) {
            // This first move is long enough to start the drag. The target is looked up only
            // afterwards, because its place during the drag is the one that counts.
            QTest::mouseMove(view.get(), from + QPoint(5, 5));
            // Where the target is drawn while the drag goes on; just outside
            // its edge lies the 10-point band.
            wm_MindMapNode *t = node(c.target);
            // Half the height reaches the edge, and 4 more lands inside the band: for a frame 30
            // high the drop is 19 from its centre, 4 points outside.
            const double edge = t->frame.height() / 2 + 4;
            to = at(t, QPointF(0, c.where == above ? -edge : c.where == below ? edge : 0));
        }
        QTest::mouseMove(view.get(), to);
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, to);
        lumra_test::drain_events();
        EXPECT_EQ(rec.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
        // The dragged node ends up selected in every row, also where no move was asked for.
        EXPECT_EQ(view->sel_node() ? view->sel_node()->original_text : QString(), QString(c.dragged));
    }
    // Three of the five rows asked for a move and were answered "changed"; the drop on its own
    // parent and the two-point move left no step.
    EXPECT_EQ(view->undo_manager()->undo_count(), 3);
}

TEST_F(MapView, TheRootCannotBeDragged)
{
    open();
    const QPoint from = at(node("Plan"));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
    // Far more than the two points that pass for a click, and onto a node that would take another
    // node's drop, so only the root's own rule can stop the request.
    QTest::mouseMove(view.get(), at(node("beta")));
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at(node("beta")));
    lumra_test::drain_events();
    EXPECT_TRUE(rec.calls.isEmpty());
}

TEST_F(MapView, FoldButtonAndSelectionFollowTheSheet)
{
    open();
    select("alpha");
    lumra_test::drain_events();
    ASSERT_FALSE(node("alpha")->fold_button_rect.isEmpty()) << "the selected node shows its fold button";
    // The button's rect is in the map's coordinates like the frames, so it needs the same margin
    // as in at().
    const QPoint button =
        (node("alpha")->fold_button_rect.center() + QPointF(wm_MindMapView::kMargin, wm_MindMapView::kMargin))
            .toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, button);
    lumra_test::drain_events();
    // The click goes out as a request to the window. The folded state then comes in by
    // update_folded_paras, whose second set here names alpha as folded.
    EXPECT_EQ(rec.calls, QStringList{"fold alpha"});

    // Folding comes back from the editor; typing in the sheet drops the
    // selection.
    view->update_folded_paras({}, {node("alpha")->para_id});
    EXPECT_TRUE(node("alpha")->folded);
    EXPECT_FALSE(view->selected_node());
    // can_fold_subtopic answers whether the selected node has something to fold, and writes to
    // this flag whether it is folded now.
    bool folded = false;
    view->make_select_node(node("alpha"), false);
    EXPECT_TRUE(view->can_fold_subtopic(&folded));
    EXPECT_TRUE(folded);
    view->make_select_node(node("beta"), false);
    // beta has no children, so there is nothing to fold. The flag is not looked at in this case.
    EXPECT_FALSE(view->can_fold_subtopic(&folded));
}

TEST_F(MapView, KeepAndDiscardButtonsAskForTheirAnswerAndAreAStepOnlyWhenTheSheetChanged)
{
    open();
    // Made by hand, so the test needs no answer in the sheet. The number tells btn_click which
    // request to send: 2 becomes keep and 1 discard. Both are locals with the view as parent; they
    // are destroyed before it and leave its child list by themselves.
    wm_MindMapAIConfirmButton keep(QRect(0, 0, 28, 28), 2, view.get()),
        discard(QRect(0, 0, 28, 28), 1, view.get());
    keep.key = discard.key = QStringLiteral("k1");
    rec.changed = false; // an answer already gone
    view->btn_click(&keep);
    view->btn_click(&discard);
    EXPECT_FALSE(view->undo_manager()->can_undo());
    rec.changed = true;
    view->btn_click(&keep);
    // The first two requests went out although they changed nothing: only the undo step depends on
    // the answer, not the asking.
    EXPECT_EQ(rec.calls, (QStringList{"keep k1", "discard k1", "keep k1"}));
    ASSERT_TRUE(view->undo_manager()->can_undo()) << "the map's Undo takes the keep back";
    view->undo_manager()->undo();
    EXPECT_EQ(rec.calls.last(), "undo");
}

// A map larger than its window: the window's scrollers show their knobs
// when the map appears and while it scrolls, and fade out after.
TEST_F(MapView, TheScrollersShowTheirKnobsAndFadeOut)
{
    wm_MindMapScrollView scroll;
    // Smaller than the sample map both ways, so that both scrollers have a range; the two checks
    // on maximum() below make sure of it.
    scroll.resize(300, 160);
    ts = storage_of(kSample);
    rec.ts = ts.get();
    // Not put in the fixture's view, because the scroll view takes it over in setWidget. The text
    // and the recorder belong to the fixture and outlive the local scroll view.
    auto *v = new wm_MindMapView(map_at(ts.get(), 0), &rec);
    scroll.setWidget(v);
    v->apply_theme_colors();
    scroll.show();
    lumra_test::drain_events();
    auto *across = qobject_cast<wm_Scroller *>(scroll.horizontalScrollBar());
    auto *down = qobject_cast<wm_Scroller *>(scroll.verticalScrollBar());
    // The cast gives null for a plain scroll bar, so this also checks that the window uses its own
    // scrollers before they are used.
    ASSERT_TRUE(across && down);
    ASSERT_GT(across->maximum(), 0);
    ASSERT_GT(down->maximum(), 0);
    for (wm_Scroller *s : {across, down}) {
        EXPECT_EQ(s->alpha(), 1) << "shown as the map appears";
        // The knob lies along the scroller, shorter than it.
        const QRectF knob = s->knob_rect();
        const bool lying = s == across;
        // Across its direction the knob fills the scroller, along it the knob must be shorter. For
        // the lying one that means equal heights and a smaller width; for the standing one the two
        // swap.
        EXPECT_EQ(lying ? knob.height() : knob.width(), lying ? s->height() : s->width());
        EXPECT_LT(lying ? knob.width() : knob.height(), lying ? s->width() : s->height());
    }
    across->setValue(across->maximum());
    // knob_rect is a QRectF, whose right() is left plus width with no one taken off, so at the far
    // end it equals the scroller's width exactly.
    EXPECT_EQ(across->knob_rect().right(), across->width()) << "at the far end";
    QImage shot(scroll.size(), QImage::Format_ARGB32);
    scroll.render(&shot);
    const QColor knob = wm_Colors::shared_color()->scroll_bar_color();
    const QPoint on_knob = across->mapTo(&scroll, across->knob_rect().center().toPoint());
    // Lightness runs from 0 to 255; the 40 leaves room for a knob mixed with what lies under it.
    // The next check rules out that no knob was drawn and the bare background happened to be close
    // enough.
    EXPECT_LT(std::abs(shot.pixelColor(on_knob).lightness() - knob.lightness()), 40);
    EXPECT_NE(shot.pixelColor(on_knob), wm_Colors::shared_color()->editor_background());
    if (qEnvironmentVariableIsSet("LUMRA_KEEP_RENDERS"))
        shot.save(qEnvironmentVariable("LUMRA_KEEP_RENDERS") + QStringLiteral("/map_scrollers.png"));
    EXPECT_TRUE(lumra_test::wait_until([&] { return across->alpha() == 0 && down->alpha() == 0; }))
        << "faded out after the pause";
    // A scroll bar reports only a value that differs from its present one, so the test has to move
    // it really.
    down->setValue(1);
    EXPECT_EQ(down->alpha(), 1) << "scrolling shows it again";
}

// An answer at the map's far corner in a small window, arriving while the
// map is open or already waiting as it opens (it arrived while no map was
// open): its Keep and Discard are scrolled into sight, clear of the zoom
// buttons, once.
TEST_F(MapView, ANewAnswersButtonsAreScrolledIntoSight)
{
    // Child items of the last topic: the answer's corner is the map's own.
    // Its key is its own: answers are kept by key for the whole process.
    const QString item = QStringLiteral("an idea");
    // The talk stored with the answer. Its last message holds the same two items that stand in the
    // sheet as list lines.
    const QVariantList answered = {QVariantMap{{"role", "user"}, {"content", "more"}},
                                   QVariantMap{{"role", "assistant"}, {"content", "\t- x\n\t- " + item}}};
    // The placeholders go by number, not by place: %2 is the last item's text and %1 the packed
    // talk inside its flag. One arg call fills both, so the packed text is not searched for
    // placeholders again.
    const QString answer = QStringLiteral("\t- x\n\t- %2![aic:5c0e11a2b7d94f6e8a3c1d2e4f5a6b7c?%1]\n")
                               .arg(wm_StringUtils::compressed_base64_json_str_from_array(answered), item);
    for (const bool waiting_at_opening : {false, true}) {
        SCOPED_TRACE(waiting_at_opening ? "waiting as the map opens" : "arriving while it is open");
        // Made anew in each turn, so the last turn's view is gone before ts is replaced below.
        wm_MindMapScrollView scroll;
        scroll.resize(300, 160);
        QString md = QStringLiteral("# Plan\n");
        // Twelve topics are far taller than the 160-point window. The answer's lines are indented
        // by one tab, so they become children of the last topic, at the bottom.
        for (int i = 0; i < 12; ++i)
            md += QStringLiteral("- topic number %1 with a few words\n").arg(i);
        ts = storage_of(waiting_at_opening ? md + answer : md);
        rec.ts = ts.get();
        auto *v = new wm_MindMapView(map_at(ts.get(), 0), &rec);
        scroll.setWidget(v);
        scroll.show();
        lumra_test::drain_events();
        if (!waiting_at_opening) {
            // Appended at the very end of the text. The view is then told which range was replaced
            // and by how much the length changed; both are read from the storage after the edit,
            // as they describe the latest one.
            ts->replace_characters({ts->length(), 0}, answer);
            v->update_para_range(ts->replaced_range(), ts->delta_length());
            lumra_test::drain_events();
        }
        QList<wm_MindMapAIConfirmButton *> buttons = v->findChildren<wm_MindMapAIConfirmButton *>();
        ASSERT_EQ(buttons.size(), 2);
        for (wm_MindMapAIConfirmButton *b : buttons) {
            // Inside, and clear of where the window's zoom buttons stand.
            const QRect shown(b->mapTo(scroll.viewport(), QPoint(0, 0)), b->size());
            // The allowed area is the viewport without a strip at the top and one at the right,
            // where the zoom buttons stand. Each strip is 5 points narrower than the distance the
            // view keeps, so rounding does not fail the check. The whole button must lie inside,
            // not just its corner.
            EXPECT_TRUE(scroll.viewport()
                            ->rect()
                            .adjusted(0, wm_MindMapView::kClearOfControlsY - 5, -wm_MindMapView::kClearOfControlsX + 5, 0)
                            .contains(shown))
                << b->type() << " at " << shown.x() << "," << shown.y();
        }
        if (waiting_at_opening && qEnvironmentVariableIsSet("LUMRA_KEEP_RENDERS")) {
            QImage shot(scroll.size(), QImage::Format_ARGB32);
            scroll.render(&shot);
            shot.save(qEnvironmentVariable("LUMRA_KEEP_RENDERS") + QStringLiteral("/map_answer_waiting_at_opening.png"));
        }
        // A later rebuild leaves the user's scrolling alone.
        scroll.verticalScrollBar()->setValue(0);
        v->reload(false, false, true);
        EXPECT_EQ(scroll.verticalScrollBar()->value(), 0);
    }
}

TEST_F(MapView, ArrowsWalkTheMap)
{
    open();
    // With nothing selected, the arrow only picks a starting point.
    key(Qt::Key_Up);
    ASSERT_TRUE(view->selected_node());
    EXPECT_EQ(view->sel_node()->level, 0) << "nothing selected: the root";
    key(Qt::Key_Left);
    EXPECT_EQ(view->sel_node()->level, 0) << "nothing left of the root in a map that grows right";
    key(Qt::Key_Right);
    EXPECT_EQ(view->sel_node()->level, 1);
    // Which topic Right lands on is not fixed here; Down must just reach another one on the same
    // level.
    const QString first = view->sel_node()->original_text;
    key(Qt::Key_Down);
    EXPECT_NE(view->sel_node()->original_text, first);
    EXPECT_EQ(view->sel_node()->level, 1);
}

TEST_F(MapView, ZoomIsClampedAndReportedOnlyWhenItChanges)
{
    open();
    // Adds the scale reports to the recorder. They are kept apart from calls, as numbers, so they
    // can be compared exactly.
    struct Watch : Recorder
    {
        QList<double> scales;
        void mindmap_view_scale_changed(double s) override { scales << s; }
    } watch;
    watch.ts = ts.get();
    // The new view replaces the one from open(), which reported to the fixture's recorder.
    view = std::make_unique<wm_MindMapView>(map_at(ts.get(), 0), &watch);
    const QSizeF at1 = view->map_size();
    // 9 is cut to 4 and reported. Asking for 4 then changes nothing and is silent. 0.1 is cut to
    // 0.25 and reported, so three calls give two reports.
    view->set_scale(9, {});
    view->set_scale(4, {});
    view->set_scale(0.1, {});
    EXPECT_EQ(watch.scales, (QList<double>{4, 0.25}));
    EXPECT_LT(view->map_size().width(), at1.width());

    // Zooming goes to the next stop in its direction, not by a fixed amount: from 1.1, in gives
    // 1.25 and out gives 1. From a stop it moves on to the neighbour, and at the ends, 0.25 and 4,
    // it stays.
    struct Step
    {
        double from, in, out;
    } steps[] = {{0.25, 0.5, 0.25}, {0.3, 0.5, 0.25}, {1.1, 1.25, 1},
                 {3.5, 4, 3},       {4, 4, 3},        {1, 1.25, 0.75}};
    for (const Step &s : steps) {
        EXPECT_EQ(wm_MindMapBaseView::zoom_in_scale(s.from), s.in) << s.from;
        EXPECT_EQ(wm_MindMapBaseView::zoom_out_scale(s.from), s.out) << s.from;
    }
    // 1.333 is 133.3 percent, shown without the fraction.
    EXPECT_EQ(wm_MindMapBaseView::scale_text(1.333), "133%");
    EXPECT_EQ(wm_MindMapBaseView::scale_text(0.25), "25%");
    // A wheel turn never zooms to nothing, however fast.
    EXPECT_EQ(wm_MindMapScrollView::zoom_factor(QPoint(0, 0)), 1);
    // A notch of a usual wheel is 120 in Qt's units, so this is a hundred notches in one event.
    // The factor still stops at one half, and at two the other way.
    EXPECT_EQ(wm_MindMapScrollView::zoom_factor(QPoint(0, -120 * 100)), 0.5);
    EXPECT_EQ(wm_MindMapScrollView::zoom_factor(QPoint(0, 120 * 100)), 2);
    EXPECT_GT(wm_MindMapScrollView::zoom_factor(QPoint(0, 120)), 1);
    // The view points to watch, a local that is destroyed before the fixture's members, so the
    // view has to go first.
    view.reset();
}

// The style popover's buttons were narrower than their pictures: each was
// cut at its sides and two of them ran into each other.
TEST(StyleMenu, EveryButtonHoldsItsWholePictureApartFromTheNext)
{
    const QSize size = wm_MindMapStyleMenuView::content_size();
    wm_MindMapStyleMenuView menu(QRect(QPoint(0, 0), size), 0);
    const QList<wm_Button *> &buttons = menu.buttons();
    // Stops the test on a wrong count, as the loop below indexes five buttons and five pictures.
    ASSERT_EQ(buttons.size(), 5);
    auto *c = wm_Colors::shared_color();
    const QImage pictures[] = {c->mindmap_style1_button(), c->mindmap_style2_button(), c->mindmap_style3_button(),
                               c->mindmap_style4_button(), c->mindmap_style5_button()};
    for (int i = 0; i < 5; ++i) {
        const QRect b = buttons[i]->geometry();
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(b)) << i;
        // A picture's pixels are divided by its device pixel ratio first: 56 pixels at ratio 2
        // need a button 28 wide.
        EXPECT_GE(b.size().width(), pictures[i].deviceIndependentSize().width()) << i;
        EXPECT_GE(b.size().height(), pictures[i].deviceIndependentSize().height()) << i;
        // QRect::right() is the last column inside: a button at 0 with width 30 ends at 29, and
        // the next may start at 30. Side by side passes, overlapping fails.
        if (i > 0)
            EXPECT_GT(b.left(), buttons[i - 1]->geometry().right()) << i;
    }
}

TEST_F(MapView, TheNodeEditorHandsBackOneLineOfMarkdown)
{
    open();
    select("beta");
    // Space opens the editor on the selected node.
    key(Qt::Key_Space);
    wm_EditNodeInputView *input = view->node_editor();
    ASSERT_NE(input, nullptr);
    wm_MindMapNodeEditor *field = input->textfield();
    // The typed text lands after the node's own, which gives "beta **two**" in the request below.
    QTest::keyClicks(field, " **two**");
    // Tab must neither put a tab into the one-line text nor end the editing; Return hands the text
    // over.
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(field, Qt::Key_Return);
    lumra_test::drain_events();
    EXPECT_EQ(rec.calls, QStringList{"text beta = beta **two**"});
    // The editor is gone after Return, so input and field must not be used from here on.
    EXPECT_EQ(view->node_editor(), nullptr);
    // The whole editing is one step, however many keys were typed.
    EXPECT_EQ(view->undo_manager()->undo_count(), 1);

    // Escape drops what was typed.
    rec.calls.clear();
    select("gamma");
    key(Qt::Key_Space);
    ASSERT_NE(view->node_editor(), nullptr);
    QTest::keyClicks(view->node_editor()->textfield(), "zz");
    QTest::keyClick(view->node_editor()->textfield(), Qt::Key_Escape);
    lumra_test::drain_events();
    EXPECT_TRUE(rec.calls.isEmpty());
}

// A page pasted into a node was parsed with no bound on its nesting and
// every parse error recorded with a copy of the open elements: 200,000
// nested marks took all the memory there was (24 GB here) until the system
// killed the program, and many stray closing tags took hundreds of MB.
TEST(MapNodePaste, AHostilePageNeitherCrashesNorFillsMemory)
{
    EXPECT_EQ(QString("x"), wm_MindMapNodeEditor::html_to_marks(QString("<span>").repeated(200000) + "x"));
    // ru_maxrss is the highest resident size so far, in KB on Linux, and never falls. Read before
    // and after, it shows a peak even when the memory has been given back by then.
    const auto peak_kb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss);
    };
    const qint64 before = peak_kb();
    // With 390 elements open, a copy of them for each of the 200,000 stray closing tags would be
    // 78 million entries. The limit below is 100 MB.
    const QString broken = QString("<div>").repeated(390) + "text" + QString("</x>").repeated(200000);
    EXPECT_EQ(QString("text"), wm_MindMapNodeEditor::html_to_marks(broken));
    EXPECT_LT(peak_kb() - before, 100 * 1024) << "KB more at the peak";
}

TEST_F(MapView, PastedTextStaysOnOneLineAndHtmlBecomesMarks)
{
    // An element writes its marks even when empty, hence "****x". Paragraphs are joined with
    // nothing between them, a link keeps its text and loses its address, and a script's content is
    // dropped whole.
    struct Case
    {
        const char *html, *marks;
    } cases[] = {
        {"<p><b>bold</b> <i>it</i></p>", "**bold** *it*"},
        {"<strong></strong>x", "****x"},
        {"<p>one</p><p>two</p>", "onetwo"},
        {"<s>a</s><code>b</code><a href='http://x'>link</a>", "~~a~~`b`link"},
        {"<script>alert(1)</script>safe", "safe"},
        {"a &amp; b", "a & b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wm_MindMapNodeEditor::html_to_marks(QString::fromUtf8(c.html)), QString::fromUtf8(c.marks))
            << c.html;
    // Covers the line feed, the CR and LF pair, the two Unicode separators and the next-line
    // character. Each is removed, not turned into a space.
    EXPECT_EQ(wm_MindMapNodeEditor::one_line(QStringLiteral("a\nb\r\nc\u2028d\u2029e\u0085f")), "abcdef");

    wm_MindMapNodeEditor field(18);
    field.set_markdown(QStringLiteral("x"), QString());
    // Puts the caret behind the x, so the paste is appended.
    field.scroll_to_end();
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("first\nsecond"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    field.paste();
    EXPECT_EQ(field.get_text(), "xfirstsecond");
}

TEST_F(MapView, APictureOfTheMapAndItsName)
{
    open();
    // The limit holds for each side and includes 30,000 itself. In the next check the width alone
    // is too large, although the height is just 10.
    EXPECT_TRUE(wm_MindMapImage::fits(QSizeF(30000, 30000)));
    EXPECT_FALSE(wm_MindMapImage::fits(QSizeF(30000.5, 10)));
    EXPECT_EQ(wm_MindMapImage::ratio_for(QSizeF(1000, 1000), 2), 2);
    // At ratio 2 the sides would be 60,000 pixels, which at 4 bytes each is 14.4 GB; at ratio 1 it
    // is 3.6 GB.
    EXPECT_EQ(wm_MindMapImage::ratio_for(QSizeF(30000, 30000), 2), 1) << "no 14 GB bitmaps";
    // Characters that do not belong in a file name are dropped without a substitute, and a name
    // ending in .md gets .jpeg in its place.
    EXPECT_EQ(wm_MindMapImage::proposed_name(QStringLiteral("a:b/c")), "abc.jpeg");
    EXPECT_EQ(wm_MindMapImage::proposed_name(QStringLiteral("notes.md")), "notes.jpeg");

    auto image_view = wm_MindMapView::for_saving_image(map_at(ts.get(), 0), 1, 0);
    const QSizeF size = image_view->map_size();
    const QImage plain = wm_MindMapImage::render(image_view.get(), QString(), 1);
    EXPECT_EQ(plain.size(), size.toSize());
    const QImage footed = wm_MindMapImage::render(image_view.get(), QStringLiteral("made with Lumra"), 1);
    // The footer adds a band of fixed height below the map; the picture without a footer has
    // exactly the map's size.
    EXPECT_EQ(footed.height(), int(size.height() + wm_MindMapImage::kFooterBand));
    // A JPEG has no transparency, so the margin has to be painted white.
    EXPECT_EQ(plain.pixelColor(2, 2), QColor(Qt::white));

    const QString path = lib.data_home() + QStringLiteral("/map.jpeg");
    QString error;
    ASSERT_TRUE(wm_MindMapImage::save_jpeg(footed, path, &error)) << error.toStdString();
    EXPECT_EQ(QImage(path).size(), footed.size());
    // A missing folder is not created: the save fails and says why.
    EXPECT_FALSE(
        wm_MindMapImage::save_jpeg(footed, lib.data_home() + QStringLiteral("/missing/map.jpeg"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The sample map in every style, light and dark, to look at.
TEST_F(MapView, SampleMapInEveryStyle)
{
    // A stored picture, a waiting request and an answer in list form (its
    // flag ending the answer's last item, as the editor writes it).
    QTemporaryDir dir;
    QImage picture(160, 100, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save(dir.path() + "/pic.png"));
    qint64 w = 0, h = 0;
    const QString image_key =
        wm_Attachments::shared_attachments()->add_image(dir.path() + "/pic.png", nullptr, true, &w, &h, nullptr);
    ASSERT_FALSE(image_key.isEmpty());
    const QVariantList asked = {QVariantMap{{"role", "user"}, {"content", "more"}}};
    const QVariantList answered = {QVariantMap{{"role", "user"}, {"content", "more"}},
                                   QVariantMap{{"role", "assistant"}, {"content", "\t- Ferry times\n\t- Tolls"}}};
    // The text starts with a line before the heading, so the map's root is not at offset 0 and an
    // offset counted from the wrong place would show. The answer's flag and stored talk match the
    // two items in the sheet, "Ferry times" and "Tolls".
    const QString md =
        QStringLiteral("intro\n# Trip **plan**\n\n- Route\n\t- North *coast*\n\t\t- Harbour\n"
                       "\t- Mountains\n\t- Ferry times\n\t- Tolls![aic:%1?%2]\n- Packing\n\t- folded child\n"
                       "- A rather long topic that wraps over more than one line in the map\n"
                       "- `budget`\n- ![ait:%3?%4]\n- Photo ![img:%5?pic.png?160x100?]\n")
            .arg(QStringLiteral("0123456789abcdef0123456789abcdef"),
                 wm_StringUtils::compressed_base64_json_str_from_array(answered),
                 QStringLiteral("fedcba9876543210fedcba9876543210"),
                 wm_StringUtils::compressed_base64_json_str_from_array(asked), image_key);
    // Signed out, every window keeps to the light theme.
    lumra_test::sign_in(true);
    wm_Colors *colors = wm_Colors::shared_color();
    // The colours are shared by the whole process, so the theme is put back at the end for the
    // tests that follow.
    const QString before = colors->get_cur_theme();
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        colors->set_cur_theme(theme);
        lumra_test::drain_events();
        ASSERT_EQ(colors->get_cur_theme(), theme);
        for (int style = 0; style < 5; ++style) {
            ts = storage_of(md);
            rec.ts = ts.get();
            const qsizetype heading = md.indexOf(QStringLiteral("# "));
            // Built directly, not by map_at, because the map starts at the heading's offset and
            // needs a folded paragraph: the set holds the id of "- Packing".
            auto model = std::make_unique<wm_MindMap>(
                ts.get(), para_id_at(ts.get(), heading), heading, QSet<QString>(),
                QSet<QString>{para_id_at(ts.get(), ts->string().indexOf("- Packing"))}, false);
            view = std::make_unique<wm_MindMapView>(std::move(model), &rec);
            view->set_style(style);
            lumra_test::drain_events();
            view->make_select_node(node("Route"), false);
            view->resize(view->sizeHint());
            // The thinking icon's first frame is empty: a later one shows it.
            ASSERT_TRUE(lumra_test::wait_until([&] { return view->thinking_frame() != 0; }));
            QImage img(view->size(), QImage::Format_ARGB32);
            view->render(&img);
            const QString name = QStringLiteral("%1/map_%2_%3.png").arg(lib.data_home(), theme).arg(style);
            ASSERT_TRUE(img.save(name));
            // The corner pixel is background, so its lightness tells which theme was really
            // painted: under 128 exactly when it is dark.
            EXPECT_EQ(img.pixelColor(1, 1).lightness() < 128, theme == QLatin1String("dark")) << style;
            if (qEnvironmentVariableIsSet("LUMRA_KEEP_RENDERS"))
                img.save(qEnvironmentVariable("LUMRA_KEEP_RENDERS") +
                         QStringLiteral("/map_%1_%2.png").arg(theme).arg(style));
            // Every node inside the map, none overlapping another.
            const QRectF all(QPointF(0, 0), view->root()->full_size);
            const auto &nodes = view->nodes();
            // Each pair is compared once, as the inner loop starts behind the outer one.
            for (size_t i = 0; i < nodes.size(); ++i) {
                EXPECT_TRUE(all.contains(nodes[i]->frame)) << style;
                for (size_t j = i + 1; j < nodes.size(); ++j)
                    EXPECT_FALSE(nodes[i]->frame.intersects(nodes[j]->frame)) << style;
            }
            EXPECT_TRUE(node("Packing")->folded);
            // The sheet holds one waiting request and one answer; the answer brings one frame and
            // two buttons, keep and discard.
            EXPECT_EQ(view->thinking_nodes().size(), 1u) << style;
            ASSERT_EQ(view->ai_confirms().size(), 1) << style;
            EXPECT_EQ(view->ai_confirm_buttons().size(), 2) << style;
            // The flag stands on "Tolls", the last item, but the frame must reach back over the
            // first item of the answer too.
            EXPECT_TRUE(view->ai_confirms().first().contains(node("Ferry times")->frame)) << style;
        }
    }
    colors->set_cur_theme(before);
    lumra_test::sign_in(false);
}

// A new layout left the window scrolled to the old root's corner: in a small
// window the root or its branches lay past the edges, and the toolbar's
// buttons stood over topics. After every change of layout the whole map, or
// where it cannot fit the root and the selected topic, is in sight, and the
// toolbar never covers the map.
TEST_F(MapView, ANewLayoutShowsTheMapBelowTheToolbar)
{
    {
        // Opened, a map smaller than the screen shows whole, below the
        // toolbar, without scrolling.
        auto small = storage_of(QStringLiteral("# Plan\n\n- alpha\n- beta\n"));
        wm_MindMapViewController win(small.get(), para_id_at(small.get(), 0), 0, QSet<QString>(), QSet<QString>(),
                                     QString(), nullptr);
        // The window is a local here and held by a unique_ptr below, so closing it must not delete
        // it as well.
        win.setAttribute(Qt::WA_DeleteOnClose, false);
        win.show_window(nullptr);
        lumra_test::drain_events();
        // A maximum of 0 means that nothing lies outside the window in that direction.
        EXPECT_EQ(win.scroll_view()->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(win.scroll_view()->horizontalScrollBar()->maximum(), 0);
    }
    ts = storage_of(QStringLiteral("# Summer\n\n- alpha\n\t- a1\n\t\t- deep\n\t- a2\n- beta\n"
                                   "\t- b1\n- gamma\n- delta\n\t- d1\n\t- d2\n- a last topic of several words\n"));
    // From a roomy window down to one of 300 by 260, where the map may not fit and the root and
    // the selected topic have to be kept in sight instead.
    for (const QSize size : {QSize(900, 640), QSize(520, 380), QSize(300, 260)}) {
        auto win = std::make_unique<wm_MindMapViewController>(ts.get(), para_id_at(ts.get(), 0), 0, QSet<QString>(),
                                                              QSet<QString>(), QString(), nullptr);
        win->setAttribute(Qt::WA_DeleteOnClose, false);
        win->show_window(nullptr);
        win->resize(size);
        lumra_test::drain_events();
        wm_MindMapView *v = win->map_view();
        for (wm_MindMapNode *n : v->nodes())
            if (n->original_text == QLatin1String("d2"))
                v->make_select_node(n, false);
        // No style is followed by itself, so each pick after the first is a real change of layout;
        // the round ends with style 0.
        for (int style : {1, 2, 3, 4, 0}) {
            SCOPED_TRACE(QStringLiteral("style %1 in %2x%3").arg(style).arg(size.width()).arg(size.height()).toStdString());
            // Read before the style is picked. The layout may be finished later, and only a higher
            // count proves that a new one has been made; checking sooner would look at the old
            // one.
            const auto layouts = v->mindmap()->layout_count();
            win->select_style(style);
            ASSERT_TRUE(lumra_test::wait_until([&] { return v->mindmap()->layout_count() > layouts; }));
            lumra_test::drain_events();
            ASSERT_EQ(v->get_style(), style);
            ASSERT_NE(nullptr, v->sel_node()) << "the selection survives the new layout";
            // Compared as text with the empty string, so that a failure prints what is out of
            // sight or covered.
            EXPECT_EQ(lumra_test::map_window_sight_fault(win.get()).toStdString(), "");
            QImage shot(win->size(), QImage::Format_ARGB32);
            win->render(&shot);
            if (qEnvironmentVariableIsSet("LUMRA_KEEP_RENDERS"))
                shot.save(qEnvironmentVariable("LUMRA_KEEP_RENDERS") +
                          QStringLiteral("/map_window_%1x%2_style%3.png").arg(size.width()).arg(size.height()).arg(style));
        }
    }
}

} // namespace
