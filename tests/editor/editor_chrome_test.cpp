// The views around the editor's text: gutter, scroll view with its find-bar
// strips, and the find bar.
#include "editor/wm_editor_scroll_view.h"
#include "editor/wm_find_bar.h"
#include "editor/wm_line_number_view.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

// Drives the line number gutter, the scroll view and the find bar without a whole editor around
// them. Painting is checked by drawing a widget on a transparent image with grab() and counting
// the marked rows with ink_rows(). Scrolling and geometry use ScrollFixture, whose delegate counts
// the calls it gets and answers with a preferred width, while find and replace mostly run on a
// plain QTextEdit. PrintTo stands outside the unnamed namespace, beside QString, so that
// GoogleTest finds it and prints strings readably in failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Counts the rows from y0 up to but not including y1 that have at least one pixel not fully
// transparent. The range is clipped to the image, so a band reaching past the edge is no error.
int ink_rows(const QImage &img, int y0, int y1)
{
    int rows = 0;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(img.pixel(x, y)) > 0) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

QImage grab(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background. With it the whole image would be opaque
    // and ink_rows() would count every row.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

struct RecordingScrollDelegate : wm_EditorScrollViewDelegate
{
    int scrolls = 0, height_changes = 0;
    QList<bool> visibled;
    std::optional<double> width;
    double margin = 0;
    void scroll_view_scrolling(wm_EditorScrollView *) override { ++scrolls; }
    void scroll_view_findbar_height_changed() override { ++height_changes; }
    void scroll_view_findbar_visibled(bool v) override { visibled.append(v); }
    std::optional<double> scroll_view_prefer_client_width(double *m) override
    {
        // The margin is written only together with a width; with no width set the caller's value
        // stays as it was.
        if (width)
            *m = margin;
        return width;
    }
};

// A text view on a storage of n lines "line i ..." and a scroll view around it.
struct ScrollFixture
{
    wm_TextStorage storage; // outlives the view showing it
    wm_EditorScrollView view;
    wm_TextView *edit = new wm_TextView;
    RecordingScrollDelegate delegate;

    explicit ScrollFixture(int lines = 400)
    {
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("line %1 with a frequent word\n").arg(i);
        storage.set_full_string(text);
        storage.finish_rendering();
        edit->set_text_storage(&storage);
        view.set_document_view(edit);
        view.set_action_delegate(&delegate);
        // The geometry checks of the find bar test count on this size of 600 by 400.
        view.resize(600, 400);
        view.show();
    }
};

} // namespace

TEST(LineNumberView, PaintsEachRecordInItsBoxAndNothingWithoutRecords)
{
    wm_LineNumberView gutter;
    gutter.resize(42, 200);
    EXPECT_EQ(ink_rows(grab(&gutter), 0, 200), 0);

    // Each record is a number and the top of its box: 7 at y 10 and 123 at y 120.
    gutter.set_linenumbers({{7, 10}, {123, 120}});
    const QImage img = grab(&gutter);
    EXPECT_GT(ink_rows(img, 10, 30), 0);
    EXPECT_GT(ink_rows(img, 120, 140), 0);
    EXPECT_EQ(ink_rows(img, 40, 110), 0) << "nothing between the two boxes";

    gutter.set_linenumbers({});
    EXPECT_EQ(ink_rows(grab(&gutter), 0, 200), 0);
}

TEST(LineNumberView, TakesTheEditorFontOnAFontChange)
{
    lumra_test::TempLibrary lib;
    wm_LineNumberView gutter;
    EXPECT_EQ(gutter.number_font().pixelSize(), 12);
    EXPECT_FALSE(gutter.number_font().bold());
    const QString before = wm_Options::shared_options()->font_name();
    wm_Options::shared_options()->set_font_name(QStringLiteral("DejaVu Serif"));
    // The font may reach the gutter some time after the option is set, so the test polls for it.
    EXPECT_TRUE(lumra_test::wait_until([&] { return gutter.number_font().family() == "DejaVu Serif"; }));
    wm_Options::shared_options()->set_font_name(before);
}

TEST(EditorScrollView, ReportsScrollingOncePer100PointsAndAtTheEnd)
{
    ScrollFixture f;
    QScrollBar *vsb = f.edit->verticalScrollBar();
    // The highest value set below is 339, so the scroll bar never cuts one short and each step is
    // a real move.
    ASSERT_GT(vsb->maximum(), 400);

    // A slow scroll of 99 points: nothing until it ends.
    for (int y = 1; y <= 99; ++y)
        vsb->setValue(y);
    EXPECT_EQ(f.delegate.scrolls, 0);
    EXPECT_TRUE(f.view.end_pending());
    QTRY_COMPARE(f.delegate.scrolls, 1);
    EXPECT_EQ(f.view.last_pos(), 0) << "the end reports without moving the mark";

    // 250 points in steps of 30: reported at 120 and at 240 (100 from 120 is 220: 240 is the first tick past it).
    f.delegate.scrolls = 0;
    std::vector<double> reported_at;
    // The values run 129, 159 and so on to 339, measured from the mark still at 0. 129 is reported
    // and becomes the mark, 219 is only 90 past it, 249 is 120 past it and is reported, and 339 is
    // again only 90 further.
    for (int y = 129; y <= 99 + 250; y += 30) {
        const int before = f.delegate.scrolls;
        vsb->setValue(y);
        if (f.delegate.scrolls > before)
            reported_at.push_back(f.view.last_pos());
    }
    EXPECT_EQ(reported_at, (std::vector<double>{129, 249}));
    // The last 90 points are still unreported; ending the scroll adds the third report to the two
    // above.
    f.view.end_scroll();
    EXPECT_EQ(f.delegate.scrolls, 3);
}

TEST(EditorScrollView, FindBarSitsAboveTheTextWithStripsBesideIt)
{
    ScrollFixture f;
    auto *bar = new wm_FindBar(f.edit);
    f.view.set_find_bar_view(bar);
    f.delegate.width = 300;
    f.delegate.margin = 50;

    f.view.set_find_bar_visible(true);
    const int h = bar->sizeHint().height();
    // The delegate's margin of 50 and width of 300 place the bar from x 50 to 350. The left strip
    // fills the 50 before it and the right strip starts at 350.
    EXPECT_EQ(bar->geometry(), QRect(50, 0, 300, h));
    EXPECT_EQ(f.edit->geometry(), QRect(0, h, 600, 400 - h)) << "shifted by the bar's height, not ten times it";
    EXPECT_FALSE(f.view.left_findbar()->isHidden());
    EXPECT_EQ(f.view.left_findbar()->geometry(), QRect(0, 0, 50, h));
    EXPECT_FALSE(f.view.right_findbar()->isHidden());
    EXPECT_EQ(f.view.right_findbar()->geometry().topLeft(), QPoint(350, 0));
    EXPECT_EQ(f.delegate.visibled, QList<bool>{true});

    // The replace row makes the bar taller: the text moves down with it.
    bar->set_replace_shown(true);
    f.view.find_bar_view_did_change_height();
    // The find row and the replace row have one height each, so the text starts two rows down.
    EXPECT_EQ(f.edit->y(), 2 * wm_FindBar::kRowHeight);
    EXPECT_GE(f.delegate.height_changes, 1);
    EXPECT_EQ(f.view.left_findbar()->height(), 2 * wm_FindBar::kRowHeight);

    f.view.set_find_bar_visible(false);
    EXPECT_TRUE(f.view.left_findbar()->isHidden());
    EXPECT_TRUE(f.view.right_findbar()->isHidden());
    EXPECT_EQ(f.edit->geometry(), QRect(0, 0, 600, 400));
}

TEST(EditorScrollView, StripsTakeTheNoFocusColoursWhenTheApplicationIsInactive)
{
    wm_FindBarAdditionalView strip;
    wm_Colors *c = wm_Colors::shared_color();
    // The focus handlers are called directly, so the result does not depend on whether the test's
    // window is active.
    strip.app_got_focus();
    EXPECT_EQ(strip.background_color(), c->editor_findbar_background());
    EXPECT_EQ(strip.border_color(), c->editor_findbar_border());
    strip.app_lost_focus();
    EXPECT_EQ(strip.background_color(), c->editor_findbar_background_app_no_focus());
    EXPECT_EQ(strip.border_color(), c->editor_findbar_border_app_no_focus());
}

TEST(FindBar, FindsFromTheCaretWrapsAndIgnoresCaseByDefault)
{
    QTextEdit edit;
    edit.setPlainText("Alpha beta\nALPHA gamma\nalpha");
    wm_FindBar bar(&edit);
    bar.set_find_string("alpha");
    QTextCursor c = edit.textCursor();
    // The caret stands inside the first match, so the search goes on to the next one instead of
    // taking the match around it.
    c.setPosition(3);
    edit.setTextCursor(c);

    struct Step { bool forward; int start; };
    // The matches start at 0, 11 and 23. Going forward from 3 gives 11 and 23 and wraps to 0;
    // going back from there wraps to 23 and then gives 11.
    for (const Step &s : {Step{true, 11}, Step{true, 23}, Step{true, 0}, Step{false, 23}, Step{false, 11}}) {
        ASSERT_TRUE(s.forward ? bar.find_next() : bar.find_previous());
        EXPECT_EQ(edit.textCursor().selectionStart(), s.start);
        EXPECT_EQ(edit.textCursor().selectionEnd() - s.start, 5);
    }
    bar.set_ignore_case(false);
    c.setPosition(0);
    edit.setTextCursor(c);
    ASSERT_TRUE(bar.find_next());
    EXPECT_EQ(edit.textCursor().selectionStart(), 23) << "only the lower-case match";
    bar.set_find_string("nowhere");
    EXPECT_FALSE(bar.find_next());
}

TEST(FindBar, ReplaceAllAsksTheGuardOnceAndReplacesLastToFirst)
{
    QTextEdit edit;
    edit.setPlainText("cat dog cat\ncat");
    wm_FindBar bar(&edit);
    bar.set_find_string("cat");
    bar.set_replace_string("lion");
    QList<QList<wm_Range>> asked;
    QList<wm_Range> replaced;
    bool allow = false;
    // The first hook is the guard, asked with all ranges and their new texts before anything
    // changes; the second makes one replacement at a time.
    bar.set_hooks({[&](const QList<wm_Range> &r, const QStringList &s) {
                       asked.append(r);
                       EXPECT_EQ(s, QStringList(r.size(), "lion"));
                       return allow;
                   },
                   [&](wm_Range r, const QString &t) {
                       replaced.append(r);
                       QTextCursor c(edit.document());
                       c.setPosition(int(r.location));
                       c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
                       c.insertText(t);
                   }});
    EXPECT_EQ(bar.replace_all(), 0) << "the guard refused";
    EXPECT_EQ(edit.toPlainText(), "cat dog cat\ncat");

    allow = true;
    EXPECT_EQ(bar.replace_all(), 3);
    const QList<wm_Range> all{{0, 3}, {8, 3}, {12, 3}};
    EXPECT_EQ(asked.last(), all);
    // "lion" is one character longer than "cat". Replaced from the front, the matches at 8 and 12
    // would have moved to 9 and 14 before their turn; from the back, the ranges found at the start
    // stay right. The exact list also shows that the refused run replaced nothing.
    EXPECT_EQ(replaced, (QList<wm_Range>{{12, 3}, {8, 3}, {0, 3}}));
    EXPECT_EQ(edit.toPlainText(), "lion dog lion\nlion");
}

TEST(FindBar, ReplaceOnlyReplacesASelectedMatchThenMovesOn)
{
    QTextEdit edit;
    edit.setPlainText("one two one");
    wm_FindBar bar(&edit);
    bar.set_find_string("one");
    bar.set_replace_string("1");
    QTextCursor c = edit.textCursor();
    c.setPosition(0);
    edit.setTextCursor(c);
    // No match selected: the first press only finds.
    EXPECT_FALSE(bar.replace());
    EXPECT_EQ(edit.textCursor().selectedText(), "one");
    EXPECT_TRUE(bar.replace());
    EXPECT_EQ(edit.toPlainText(), "1 two one");
    // The second "one" started at 8 and moved to 6 when the first shrank from three characters to
    // one.
    EXPECT_EQ(edit.textCursor().selectionStart(), 6) << "the next match is selected";
}

TEST(FindBar, HighlightsOnlyTheVisibleMatches)
{
    ScrollFixture f(5000);
    auto *bar = new wm_FindBar(f.edit);
    f.view.set_find_bar_view(bar);
    f.view.set_find_bar_visible(true);
    bar->set_find_string("frequent");
    const auto &h = bar->highlights();
    ASSERT_FALSE(h.isEmpty());
    EXPECT_LT(h.size(), 60) << "one per visible line, not 5000";
    // The block at the top left corner of the view is the first visible line; no highlight may lie
    // above it.
    const int first_visible = f.edit->cursorForPosition(QPoint(0, 0)).block().blockNumber();
    for (const auto &sel : h)
        EXPECT_GE(sel.cursor.block().blockNumber(), first_visible);
    // The bar's list and the selections the text view really draws must agree.
    EXPECT_EQ(f.edit->extraSelections().size(), h.size());

    // Scrolled down: the highlights follow.
    f.edit->verticalScrollBar()->setValue(f.edit->verticalScrollBar()->maximum() / 2);
    const int now_first = f.edit->cursorForPosition(QPoint(0, 0)).block().blockNumber();
    // Asked again after the scroll, since the set of visible matches has changed.
    ASSERT_FALSE(bar->highlights().isEmpty());
    EXPECT_GE(bar->highlights().first().cursor.block().blockNumber(), now_first);
    EXPECT_GT(now_first, 1000);

    f.view.set_find_bar_visible(false);
    EXPECT_TRUE(f.edit->extraSelections().isEmpty());
}

TEST(FindBar, OneSearchStringServesEveryBar)
{
    QTextEdit a, b;
    wm_FindBar bar_a(&a), bar_b(&b);
    // Typing in one bar's field goes to the shared find pasteboard, and the other bar takes its
    // string from there without a search being run.
    bar_a.find_field()->setText("shared");
    EXPECT_EQ(wm_FindPasteboard::shared()->string(), "shared");
    EXPECT_EQ(bar_b.find_string(), "shared");
}
