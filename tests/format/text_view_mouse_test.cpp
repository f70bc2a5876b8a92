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
