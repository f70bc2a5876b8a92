#include "controls_test_support.h"
#include "held_store.h"
#include "lumra_test.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_scroller.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace controls_test;
using namespace lumra_test;

namespace {

struct ScrollSpy : wm_ScrollViewDelegate
{
    int steps = 0;
    void scroll_view_scrolling(wm_ScrollView *) override { ++steps; }
};

std::unique_ptr<wm_ScrollView> make_view(int doc_w = 300, int doc_h = 900)
{
    auto sv = std::make_unique<wm_ScrollView>();
    sv->resize(300, 400);
    auto *doc = new QWidget;
    doc->resize(doc_w, doc_h);
    sv->setWidget(doc);
    sv->show();
    // Appearing flashes the scroller; start from a settled, hidden one.
    sv->scroller()->set_alpha(0);
    return sv;
}

void wheel(wm_ScrollView *sv, int dy, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPointF pos(50, 50);
    QWheelEvent e(pos, sv->mapToGlobal(pos), QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, phase,
                  false);
    QApplication::sendEvent(sv->viewport(), &e);
}

} // namespace

TEST(ScrollView, PointTextRoundTrips)
{
    EXPECT_EQ(wm_ScrollView::point_text(120, 900), QStringLiteral("{120, 900}"));
    EXPECT_EQ(wm_ScrollView::point_text(12.5, 900), QStringLiteral("{12.5, 900}"));
    EXPECT_EQ(wm_ScrollView::parse_point_text("{120, 900}"), std::optional<QPointF>(QPointF(120, 900)));
    EXPECT_EQ(wm_ScrollView::parse_point_text("120, 900"), std::nullopt);
}

TEST(ScrollView, SavesOnceAfterScrollingStops)
{
    TempLibrary lib;
    auto sv = make_view();
    const QString key = QStringLiteral("test_scroll_pos");
    sv->set_save_scroll_pos_name(key);
    sv->verticalScrollBar()->setValue(120);
    sv->end_scroll();
    EXPECT_TRUE(sv->save_pending());
    // A new scroll within the second cancels the save...
    sv->start_scroll();
    EXPECT_FALSE(sv->save_pending());
    EXPECT_EQ(sv->scroller()->alpha(), 1.0);
    // ...and its own end saves one second later.
    sv->end_scroll();
    EXPECT_TRUE(wait_until([&] { return !wm_DBInfo::shared_db()->load_info(key).isEmpty(); }, 3000));
    EXPECT_EQ(wm_DBInfo::shared_db()->load_info(key), QStringLiteral("{120, 900}"));
    EXPECT_FALSE(sv->save_pending());

    // Restoring needs a document at least as high as it was.
    sv->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(sv->restore_scroll_pos());
    EXPECT_EQ(sv->verticalScrollBar()->value(), 120);
    sv->widget()->resize(300, 800);
    EXPECT_FALSE(sv->restore_scroll_pos());
}

// The position is saved as the user scrolls, also while a long write (an
// import) holds the store: the save does not wait for it, and of two saves
// the later one is what the next showing restores.
TEST(ScrollView, APositionSavedWhileTheStoreIsBusyReturnsAtOnceAndTheLastOneIsKept)
{
    TempLibrary lib;
    auto sv = make_view();
    const QString key = QStringLiteral("test_scroll_pos");
    sv->set_save_scroll_pos_name(key);
    {
        HeldStore store(*wm_DBCore::shared_db());
        sv->verticalScrollBar()->setValue(120);
        sv->save_scroll_pos();
        sv->verticalScrollBar()->setValue(300);
        sv->save_scroll_pos();
        EXPECT_TRUE(store.held()) << "the save waited for the store";
    }
    EXPECT_EQ(wm_DBInfo::shared_db()->load_info(key), QStringLiteral("{300, 900}"));
    sv->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(sv->restore_scroll_pos());
    EXPECT_EQ(sv->verticalScrollBar()->value(), 300);
}

TEST(ScrollView, WithoutANameNothingIsWritten)
{
    TempLibrary lib;
    auto sv = make_view();
    sv->save_scroll_pos();
    EXPECT_EQ(wm_DBCore::shared_db()
                  ->query_sql("SELECT count(*) FROM info WHERE value LIKE '{%'", {})
                  .value(0)
                  .value(0),
              QStringLiteral("0"));
}

TEST(ScrollView, WheelStepsShowTheScrollerAndReport)
{
    auto sv = make_view();
    ScrollSpy spy;
    sv->set_action_delegate(&spy);
    EXPECT_EQ(sv->scroller()->alpha(), 0.0);
    wheel(sv.get(), -120);
    EXPECT_EQ(spy.steps, 1);
    EXPECT_EQ(sv->scroller()->alpha(), 1.0);
    EXPECT_GT(sv->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(sv->hide_pending());

    // A wheel step while fading brings the scroller back at once.
    sv->hide_scroller();
    EXPECT_TRUE(sv->hiding_scroller());
    wheel(sv.get(), -120);
    EXPECT_EQ(sv->scroller()->alpha(), 1.0);
    EXPECT_FALSE(sv->hiding_scroller());

    // It fades out half a second after the last step.
    EXPECT_TRUE(wait_until([&] { return sv->scroller()->alpha() == 0.0 && !sv->hiding_scroller(); }, 3000));
}

TEST(ScrollView, SlidingKeepsTheScrollerOutOfSight)
{
    auto sv = make_view();
    sv->begin_slide();
    sv->start_scroll();
    wheel(sv.get(), -120);
    EXPECT_EQ(sv->scroller()->alpha(), 0.0);
    sv->end_slide();
    wheel(sv.get(), -120);
    EXPECT_EQ(sv->scroller()->alpha(), 1.0);
}

TEST(ScrollView, ContentStaysAtXZero)
{
    auto sv = make_view(900, 900);
    sv->horizontalScrollBar()->setValue(50);
    EXPECT_EQ(sv->horizontalScrollBar()->value(), 0);
}
