// Dragging a selection inside a sheet: wherever the press lands on the
// highlighted text, Lumra's own drag starts (the one that moves the text on
// drop, as one Undo step), never the text view's, which only copies.

#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

namespace {

// Notes what each drag carried as it ends (a drag is dropped, or here, with
// no other program to drop on, given up, and then deleted).
class DragWatch : public QObject
{
  public:
    DragWatch() { qApp->installEventFilter(this); }
    ~DragWatch() override { qApp->removeEventFilter(this); }
    QList<QStringList> carried;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete)
            if (auto *drag = qobject_cast<QDrag *>(watched))
                carried << (drag->mimeData() ? drag->mimeData()->formats() : QStringList());
        return false;
    }
};

} // namespace

TEST_F(Journey, DraggingASelectionFromNearItsEdgeMovesIt)
{
    new_sheet();
    type("Walk along the river and climb");
    const QString written = editor_markdown();
    wm_Editor *ed = editor();
    const int start = int(ed->storage()->string().indexOf(QStringLiteral("river")));
    const auto caret_at = [&](int pos) {
        QTextCursor c(ed->document());
        c.setPosition(pos);
        return ed->cursorRect(c).center();
    };
    // Pressed in the highlight's middle and just inside its two ends (away
    // from where the double click was, or it would be a triple click).
    const struct
    {
        const char *where;
        QPoint press;
    } cases[] = {{"middle", caret_at(start + 1)},
                 {"left end", caret_at(start) + QPoint(2, 0)},
                 {"right end", caret_at(start + 5) - QPoint(2, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        double_click(ed->viewport(), caret_at(start + 3));
        ASSERT_EQ(wm_Range(start, 5), ed->selected_range());
        QMainWindow *top = main_window();
        DragWatch watch;
        const QPoint from = ed->viewport()->mapTo(top, c.press);
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(top->windowHandle(), from + QPoint(20, 0));
        QTest::mouseMove(top->windowHandle(), from + QPoint(60, 0));
        settle();
        ASSERT_EQ(1, watch.carried.size()) << "no drag started";
        EXPECT_TRUE(watch.carried.first().contains(wm_Editor::kOriginalMime))
            << "the text view's own drag started, which copies the text instead of moving it";
        watch.carried.clear();
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
        settle();
        EXPECT_EQ(written, editor_markdown());
    }

    // Just left of the highlight a press starts a new selection, no drag.
    double_click(ed->viewport(), caret_at(start + 3));
    QMainWindow *top = main_window();
    DragWatch watch;
    const QPoint from = ed->viewport()->mapTo(top, caret_at(start) - QPoint(2, 0));
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(top->windowHandle(), from + QPoint(20, 0));
    QTest::mouseMove(top->windowHandle(), from + QPoint(60, 0));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
    settle();
    EXPECT_TRUE(watch.carried.isEmpty());
    EXPECT_EQ(start, ed->selected_range().location);
    EXPECT_GT(ed->selected_range().length, 0);
    EXPECT_EQ(written, editor_markdown());
}

// A triple click selects the paragraph: its third press, on the word the
// double click selected, only placed the caret (it was taken as the start of
// a drag of that word).
TEST_F(Journey, ATripleClickSelectsTheParagraph)
{
    new_sheet();
    type("First line\nWalk along the river\nLast");
    wm_Editor *ed = editor();
    const QString shown = ed->storage()->string();
    QTextCursor c(ed->document());
    c.setPosition(int(shown.indexOf(QStringLiteral("river"))) + 2);
    const QPoint at = ed->cursorRect(c).center();
    double_click(ed->viewport(), at);
    click(ed->viewport(), at);
    const qsizetype start = shown.indexOf(QStringLiteral("Walk"));
    EXPECT_EQ(wm_Range(start, QStringLiteral("Walk along the river\n").size()), ed->selected_range());
}

// A selected picture is dragged as a selected word is: a press on it starts
// Lumra's own drag (it started nothing: the press only selected the picture
// again), a click on it that drags nothing keeps it selected, and the
// picture dropped after the text goes back there with one Undo.
TEST_F(Journey, ASelectedPictureIsDraggedAwayAndOneUndoPutsItBack)
{
    new_sheet();
    type("Camp");
    wm_Editor *ed = editor();
    const auto end_of_text = [&] {
        QTextCursor end(ed->document());
        end.movePosition(QTextCursor::End);
        return ed->cursorRect(end).center() + QPoint(2, 0);
    };
    drop_files(ed->viewport(), end_of_text(), {picture_file()});
    type(" by the lake");
    const QString written = editor_markdown();
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0) << written.toStdString();
    const QPoint centre = ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint();
    click(ed->viewport(), centre);
    ASSERT_EQ(wm_Range(at, 1), ed->selected_range());

    QMainWindow *top = main_window();
    DragWatch watch;
    const QPoint from = ed->viewport()->mapTo(top, centre);
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(top->windowHandle(), from + QPoint(20, 0));
    QTest::mouseMove(top->windowHandle(), from + QPoint(60, 0));
    settle();
    ASSERT_EQ(1, watch.carried.size()) << "pressing on the selected picture started no drag";
    EXPECT_TRUE(watch.carried.first().contains(wm_Editor::kOriginalMime));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
    settle();
    EXPECT_EQ(written, editor_markdown());

    // A click on it, no drag: still the selected picture with its frame.
    click(ed->viewport(), centre);
    EXPECT_EQ(wm_Range(at, 1), ed->selected_range());
    EXPECT_EQ(ed->attachment_drawn_rect(at), ed->focused_attachment_frame());

    // Dropped after the text (the drop arrives in the drag's own loop).
    std::unique_ptr<QMimeData> dragged(ed->begin_drag());
    ASSERT_TRUE(dragged);
    const QPoint end = end_of_text();
    QDragEnterEvent enter(end, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ed->viewport(), &enter);
    QDropEvent drop(QPointF(end), Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ed->viewport(), &drop);
    ed->end_drag();
    const QString moved = editor_markdown();
    ASSERT_TRUE(moved.startsWith(QStringLiteral("Camp by the lake![img:"))) << moved.toStdString();
    snapshot(QStringLiteral("drags_picture_moved.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(written, editor_markdown());
}

// The centre of the caret at pos in the editor's viewport.
static QPoint caret_centre(wm_Editor *ed, qsizetype pos)
{
    QTextCursor c(ed->document());
    c.setPosition(int(pos));
    return ed->cursorRect(c).center();
}

// The clicks a user places the caret and selects with, on the real window:
// a click places the caret where it lands, a drag selects the characters
// between its ends, a double click the word, and after it a click
// elsewhere and a drag from there select characters again, not words.
TEST_F(Journey, AClickADragAndADoubleClickSelectWhatTheyCover)
{
    new_sheet();
    type("Walk along the river and climb the hill");
    wm_Editor *ed = editor();
    const QString shown = ed->storage()->string();
    const auto caret_at = [ed](qsizetype pos) { return caret_centre(ed, pos); };
    const qsizetype along = shown.indexOf(QStringLiteral("along")), river = shown.indexOf(QStringLiteral("river")),
                    hill = shown.indexOf(QStringLiteral("hill"));
    click(ed->viewport(), caret_at(river + 2));
    EXPECT_EQ(wm_Range(river + 2, 0), ed->selected_range());
    drag(ed->viewport(), caret_at(along), caret_at(river + 5));
    EXPECT_EQ(wm_Range(along, river + 5 - along), ed->selected_range());
    double_click(ed->viewport(), caret_at(hill + 1));
    EXPECT_EQ(wm_Range(hill, 4), ed->selected_range());
    click(ed->viewport(), caret_at(along + 1));
    EXPECT_EQ(wm_Range(along + 1, 0), ed->selected_range());
    drag(ed->viewport(), caret_at(along + 1), caret_at(river + 2));
    EXPECT_EQ(wm_Range(along + 1, river + 1 - along), ed->selected_range());
}

// Shift and a third click on the real window: a click with Shift extends
// the selection from the caret to where it lands, after a double click by
// whole words; three clicks select the paragraph with its line break, and
// a click with Shift after them extends by whole paragraphs.
TEST_F(Journey, AShiftClickExtendsAndATripleClickSelectsTheParagraph)
{
    new_sheet();
    type("Walk along the river");
    key(QKeySequence(Qt::Key_Return));
    type("and climb the hill");
    key(QKeySequence(Qt::Key_Return));
    type("before the rain");
    wm_Editor *ed = editor();
    const QString shown = ed->storage()->string();
    const auto caret_at = [ed](qsizetype pos) { return caret_centre(ed, pos); };
    const qsizetype along = shown.indexOf(QStringLiteral("along")), river = shown.indexOf(QStringLiteral("river")),
                    climb = shown.indexOf(QStringLiteral("climb")), hill = shown.indexOf(QStringLiteral("hill")),
                    rain = shown.indexOf(QStringLiteral("rain"));
    const qsizetype second = shown.indexOf(QStringLiteral("and")), third = shown.indexOf(QStringLiteral("before"));
    ASSERT_GT(third, second);

    click(ed->viewport(), caret_at(along + 2));
    click(ed->viewport(), caret_at(river + 3), Qt::ShiftModifier);
    EXPECT_EQ(wm_Range(along + 2, river + 1 - along), ed->selected_range());

    double_click(ed->viewport(), caret_at(climb + 2));
    EXPECT_EQ(wm_Range(climb, 5), ed->selected_range());
    click(ed->viewport(), caret_at(hill + 3), Qt::ShiftModifier);
    EXPECT_EQ(wm_Range(climb, hill + 4 - climb), ed->selected_range());

    triple_click(ed->viewport(), caret_at(climb + 2));
    EXPECT_EQ(wm_Range(second, third - second), ed->selected_range());
    click(ed->viewport(), caret_at(rain + 1), Qt::ShiftModifier);
    EXPECT_EQ(wm_Range(second, shown.size() - second), ed->selected_range());
}
