#include "format/wm_text_view.h"
#include "lumra_test.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Qt's text control, found by its class name (it is private to Qt).
QObject *text_control(QTextEdit *view)
{
    for (QObject *child : view->findChildren<QObject *>())
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            return child;
    return nullptr;
}

} // namespace

// Qt answers a move of the mouse with no button held by walking every
// paragraph of the document for a list marker under it (most of a second
// in a sheet of millions of paragraphs); it tells of a marker found with
// blockMarkerHovered. The paragraph below the mouse here carries one, so
// the signal shows whether Qt was asked to walk.
TEST(TextViewMouse, AMoveWithNoButtonHeldReachesQtOnlyWhereQtUsesIt)
{
    struct Case
    {
        const char *name;
        Qt::TextInteractionFlags flags;
        Qt::MouseButtons buttons;
        bool qt_walks;
    };
    const Case cases[] = {
        {"hovering the editor's text", Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard, Qt::NoButton, false},
        {"hovering text with live links", Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse, Qt::NoButton, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("first\nsecond\nthird"));
        QTextBlockFormat marked;
        marked.setMarker(QTextBlockFormat::MarkerType::Unchecked);
        marked.setLeftMargin(40);
        QTextCursor(doc.firstBlock()).setBlockFormat(marked);

        wm_TextView view;
        view.setDocument(&doc);
        view.setTextInteractionFlags(c.flags);
        view.resize(400, 200);
        view.show();
        QObject *control = text_control(&view);
        ASSERT_NE(control, nullptr);
        QSignalSpy hovered(control, SIGNAL(blockMarkerHovered(QTextBlock)));

        const QRectF block = doc.documentLayout()->blockBoundingRect(doc.firstBlock());
        const QFontMetrics fm(doc.firstBlock().charFormat().font());
        const QPointF marker(block.left() + 40 - fm.height() / 2.0, block.top() + fm.height() / 2.0);
        ASSERT_TRUE(doc.documentLayout()->blockWithMarkerAt(marker).isValid()) << "the point is on the marker";
        QMouseEvent move(QEvent::MouseMove, marker, view.viewport()->mapToGlobal(marker), Qt::NoButton, c.buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        EXPECT_EQ(hovered.count() > 0, c.qt_walks);
    }
}

// Dragging still selects: a move with the button held goes to Qt.
TEST(TextViewMouse, ADragWithTheButtonHeldStillSelects)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("a line of words to select"));
    wm_TextView view;
    view.setDocument(&doc);
    view.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view.resize(400, 200);
    view.show();
    const QRect line = view.cursorRect(QTextCursor(&doc));
    const QPoint from(line.left() + 1, line.center().y());
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(120, 0)), view.viewport()->mapToGlobal(QPointF(from + QPoint(120, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, from + QPoint(120, 0));
    EXPECT_FALSE(view.textCursor().selectedText().isEmpty());
}

namespace {

// One input of the mouse, at a character place of the first paragraph (the
// centre of the caret there) or on its list marker: a press (with Shift or
// not), a move with the left button held, a release, or a double click's
// second event.
constexpr int kOnMarker = -1;
struct Gesture
{
    enum Kind { Press, ShiftPress, Drag, Release, DoubleClick } kind;
    int place;
};

void send(QTextEdit *view, const Gesture &g)
{
    QPointF at;
    if (g.place == kOnMarker) {
        const QTextBlock first = view->document()->firstBlock();
        const QRectF block = view->document()->documentLayout()->blockBoundingRect(first);
        const QFontMetrics fm(first.charFormat().font());
        at = QPointF(block.left() + 40 - fm.height() / 2.0, block.top() + fm.height() / 2.0);
    } else {
        QTextCursor c(view->document());
        c.setPosition(g.place);
        at = QRectF(view->cursorRect(c)).center();
    }
    const QPointF global = view->viewport()->mapToGlobal(at);
    const Qt::KeyboardModifiers mods = g.kind == Gesture::ShiftPress ? Qt::ShiftModifier : Qt::NoModifier;
    const QEvent::Type type = g.kind == Gesture::Drag          ? QEvent::MouseMove
                              : g.kind == Gesture::Release     ? QEvent::MouseButtonRelease
                              : g.kind == Gesture::DoubleClick ? QEvent::MouseButtonDblClick
                                                               : QEvent::MouseButtonPress;
    const Qt::MouseButton button = g.kind == Gesture::Drag ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = g.kind == Gesture::Release ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, global, button, held, mods);
    QApplication::sendEvent(view->viewport(), &e);
}

// Gestures one after the other.
std::vector<Gesture> operator+(std::vector<Gesture> first, const std::vector<Gesture> &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A click (Shift held, or not) at a place, and two and three clicks in a
// row there (each click after the first a double click's).
std::vector<Gesture> clicked(int place)
{
    return {{Gesture::Press, place}, {Gesture::Release, place}};
}

std::vector<Gesture> shift_clicked(int place)
{
    return {{Gesture::ShiftPress, place}, {Gesture::Release, place}};
}

std::vector<Gesture> double_clicked(int place)
{
    return clicked(place) + std::vector<Gesture>{{Gesture::DoubleClick, place}, {Gesture::Release, place}};
}

std::vector<Gesture> triple_clicked(int place)
{
    return double_clicked(place) + clicked(place);
}

} // namespace

// Qt's text control answers every left press by walking every paragraph
// for a list marker (0.9 s a click in a sheet of 5 M paragraphs). The view
// follows the left button's gestures itself, with no walk: a click, a drag,
// Shift (by characters, after a double click by words, after a triple
// click by paragraphs), a double click and the third click, a press on the
// selection (a drag of it, or a click that places the caret); Qt keeps
// live links. Whoever takes them, the inputs select what they select in a
// plain QTextEdit given the same inputs. The first paragraph carries a
// marker, so Qt's walk on a press on it shows as blockMarkerHovered (once:
// the block it finds stays found); each gesture presses on it once.
TEST(TextViewMouse, APlainPressSparesQtsWalkAndSelectsAsQtDoes)
{
    using G = Gesture;
    // Places in the second and third paragraphs.
    constexpr int kSecond = 60, kThird = 69;
    const struct
    {
        const char *name;
        std::vector<Gesture> gestures;
        bool links;
        bool qt_walks;
    } cases[] = {
        {"a click", clicked(kOnMarker), false, false},
        {"a drag", {{G::Press, kOnMarker}, {G::Drag, 9}, {G::Drag, 20}, {G::Release, 20}}, false, false},
        {"a drag back", {{G::Press, 20}, {G::Drag, 12}, {G::Drag, 4}, {G::Release, 4}}, false, false},
        {"a click beside the selection, then a drag",
         {{G::Press, 3}, {G::Drag, 9}, {G::Release, 9}, {G::Press, kOnMarker}, {G::Drag, 30}, {G::Release, 30}},
         false,
         false},
        {"Shift extends", clicked(5) + shift_clicked(kOnMarker), false, false},
        {"Shift extends, and a drag then extends by characters",
         clicked(5) + std::vector<Gesture>{{G::ShiftPress, 22}, {G::Drag, 31}, {G::Drag, 2}, {G::Release, 2},
                                           {G::ShiftPress, kOnMarker}, {G::Drag, 14}, {G::Release, 14}},
         false,
         false},
        {"a press on the selection, released unmoved, places the caret",
         std::vector<Gesture>{{G::Press, 12}, {G::Drag, 3}, {G::Release, 3}} + shift_clicked(kOnMarker) + clicked(6),
         false,
         false},
        {"a press on the selection dragged away drags it and keeps it",
         std::vector<Gesture>{{G::Press, 12}, {G::Drag, 3}, {G::Release, 3}} + shift_clicked(kOnMarker) +
             std::vector<Gesture>{{G::Press, 6}, {G::Drag, 40}, {G::Release, 40}},
         false,
         false},
        {"a double click held and dragged selects words",
         clicked(8) + std::vector<Gesture>{{G::DoubleClick, 8}, {G::Drag, 24}, {G::Release, 24}},
         false,
         false},
        {"a double click held and dragged back keeps its word",
         clicked(24) + std::vector<Gesture>{{G::DoubleClick, 24}, {G::Drag, 9}, {G::Drag, 26}, {G::Release, 26}} +
             clicked(kOnMarker),
         false,
         false},
        {"after a double click, a click far off and a drag select characters",
         double_clicked(8) + clicked(kOnMarker) + std::vector<Gesture>{{G::Press, 26}, {G::Drag, 33}, {G::Release, 33}},
         false,
         false},
        {"Shift after a double click extends by words",
         double_clicked(8) + shift_clicked(30) +
             std::vector<Gesture>{{G::ShiftPress, 45}, {G::Drag, 2}, {G::Release, 2}} + shift_clicked(kOnMarker),
         false,
         false},
        {"a triple click selects the paragraph", triple_clicked(8), false, false},
        {"a triple click held and dragged selects paragraphs",
         double_clicked(kSecond) +
             std::vector<Gesture>{{G::Press, kSecond}, {G::Drag, kThird}, {G::Drag, 20}, {G::Drag, kSecond},
                                  {G::Release, kSecond}} +
             clicked(kOnMarker),
         false,
         false},
        {"Shift after a triple click extends by paragraphs",
         triple_clicked(kSecond) + shift_clicked(20) + shift_clicked(kThird),
         false,
         false},
        {"live links", clicked(kOnMarker), true, true},
    };
    const QString text = QStringLiteral("first paragraph of many words to press on and drag over\nsecond one\nthird");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc, reference_doc;
        QTextBlockFormat marked;
        marked.setMarker(QTextBlockFormat::MarkerType::Unchecked);
        marked.setLeftMargin(40);
        for (QTextDocument *d : {&doc, &reference_doc}) {
            d->setPlainText(text);
            QTextCursor(d->firstBlock()).setBlockFormat(marked);
        }
        wm_TextView view;
        QTextEdit reference;
        view.setDocument(&doc);
        reference.setDocument(&reference_doc);
        for (QTextEdit *v : {static_cast<QTextEdit *>(&view), &reference}) {
            v->setTextInteractionFlags(Qt::TextEditorInteraction |
                                       (c.links ? Qt::LinksAccessibleByMouse : Qt::TextInteractionFlags()));
            v->resize(600, 200);
            v->show();
        }
        QObject *control = text_control(&view);
        ASSERT_NE(control, nullptr);
        QSignalSpy hovered(control, SIGNAL(blockMarkerHovered(QTextBlock)));
        int step = 0;
        for (const Gesture &g : c.gestures) {
            send(&view, g);
            send(&reference, g);
            EXPECT_EQ(view.textCursor().anchor(), reference.textCursor().anchor()) << "after input " << step;
            EXPECT_EQ(view.textCursor().position(), reference.textCursor().position()) << "after input " << step;
            ++step;
        }
        EXPECT_EQ(hovered.count() > 0, c.qt_walks);
    }
}
