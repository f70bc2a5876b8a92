// wm_text_line_at: the line of a laid-out QTextLayout holding a position,
// found from the lines alone, answers as Qt's lineForTextPosition does.
#include "format/wm_text_line_at.h"

#include <QTextLayout>

#include <gtest/gtest.h>

// Each text is laid out once at its own width, then both lookups are asked for the same positions,
// so Qt's answer is the expected value and no line numbers are written out by hand.
TEST(TextLineAt, FindsTheLineQtFindsAtEveryPosition)
{
    struct Case
    {
        const char *name;
        QString text;
        double width;
    };
    const Case cases[] = {
        {"words wrapped", QStringLiteral("lorem ipsum dolor sit amet ").repeated(40), 200},
        {"spaces trailing each line", QStringLiteral("a       b       c       ").repeated(30), 60},
        {"one unbroken word", QString(300, u'x'), 100},
        {"a line separator", QStringLiteral("first line") + QChar(QChar::LineSeparator) + QStringLiteral("second"), 500},
        {"one line", QStringLiteral("short"), 500},
        {"empty", QString(), 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextLayout layout(c.text);
        layout.beginLayout();
        // The width decides how much text a line takes, so it must be set before the next
        // createLine, which returns an invalid line once the text is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(c.width);
        layout.endLayout();
        // Runs one past both ends: for the empty text that is -1, 0 and 1.
        for (int pos = -1; pos <= c.text.size() + 1; ++pos) {
            const QTextLine mine = wm_text_line_at(layout, pos);
            const QTextLine qt = layout.lineForTextPosition(pos);
            // Both must agree on finding no line before line numbers are compared.
            ASSERT_EQ(qt.isValid(), mine.isValid()) << "at " << pos;
            if (qt.isValid())
                EXPECT_EQ(qt.lineNumber(), mine.lineNumber()) << "at " << pos;
        }
    }
}
