// The five layouts on trees with hand-set node sizes, and on real outlines.
#include "mindmap_fixture.h"

#include "mindmap/wm_mindmap_logical.h"
#include "mindmap/wm_mindmap_organizational.h"
#include "mindmap/wm_mindmap_standard.h"
#include "mindmap/wm_mindmap_timeline.h"
#include "mindmap/wm_mindmap_tree_organizational.h"

#include <QPainterPath>

#include <functional>

using namespace mindmap_test;

namespace {

// A tree of one style's nodes with measured sizes set by hand: each entry of
// the shape is (level, width, height), in pre-order.
struct Shape
{
    // Level 0 must come first and only once. build() hangs each deeper entry under the nearest
    // earlier one with a smaller level, and a second 0 would replace the root and destroy the tree
    // built so far.
    qint64 level;
    double w, h;
    // Ends up in the node's original_text. It has no effect on the size, which comes from w and h
    // alone, so two shapes can differ in their text and in nothing else.
    const char *text = "";
};

// The stack holds the path from the root to the node added last. For the levels 0, 1, 2, 1 the
// final entry pops the 2 and the first 1, finds the root on top and becomes its second child. An
// empty shape gives a null root.
std::unique_ptr<wm_MindMapNode> build(const wm_MindMapStyleRender &render, const std::vector<Shape> &shape,
                                      double scale = 1)
{
    std::unique_ptr<wm_MindMapNode> root;
    std::vector<wm_MindMapNode *> stack;
    for (const Shape &s : shape) {
        // The renderer makes the node, so that a tree built for one style has that style's own
        // answers for connectors and line_out_point().
        std::unique_ptr<wm_MindMapNode> n = render.create_node();
        n->level = s.level;
        n->scale = scale;
        n->original_text = QString::fromUtf8(s.text);
        n->frame = QRectF(0, 0, s.w, s.h);
        n->full_size = n->frame.size();
        // Taken before the move below empties n: the stack and the parent link still need the
        // address after ownership has passed to the root or to a parent's children.
        wm_MindMapNode *raw = n.get();
        if (s.level == 0) {
            root = std::move(n);
        } else {
            // No check for an empty stack is needed while the shape starts with its root: level 0
            // is below the level of any entry that gets here, so the loop stops at the root at the
            // latest.
            while (stack.back()->level >= s.level)
                stack.pop_back();
            // The parent link is a plain pointer upwards, while ownership runs downwards through
            // children. A node taken from the tree is therefore valid only as long as the root is
            // kept.
            raw->parent = stack.back();
            stack.back()->children.push_back(std::move(n));
        }
        stack.push_back(raw);
    }
    return root;
}

// Builds the tree with the same renderer and scale that then lay it out. Only the tree is
// returned: tests ask its nodes for connectors and buttons after the local renderer has gone out
// of scope.
std::unique_ptr<wm_MindMapNode> lay_out(int style, const std::vector<Shape> &shape, double scale = 1)
{
    auto render = wm_MindMapStyleRender::create_style(style, scale);
    auto root = build(*render, shape, scale);
    render->generate_layout(root.get());
    return root;
}

// Walks down by child index: {1, 0} is the first child of the second child, and an empty path
// gives n itself. at() throws on a missing child, so a tree of the wrong shape fails the test
// instead of reading past the end.
wm_MindMapNode *child(wm_MindMapNode *n, std::initializer_list<int> path)
{
    for (int i : path)
        n = n->children.at(size_t(i)).get();
    return n;
}

// The point where a connector coming from the left meets a node, for comparing with the end of a
// path.
QPointF mid_left(const wm_MindMapNode *n)
{
    return {n->frame.x(), n->frame.center().y()};
}

// Every connector ends with a move to (0, 0).
void expect_open_connector(const wm_BezierPath &path)
{
    // last() needs an element to return, so an empty path has to stop the check here. The
    // assertion leaves this helper only; the calling test goes on with its next line.
    ASSERT_FALSE(path.elements().isEmpty());
    EXPECT_EQ(wm_BezierPath::ElementType::MoveTo, path.elements().last().type);
    EXPECT_EQ(QPointF(0, 0), path.elements().last().point);
}

// Tells a connector with a rounded or bent part from one made of straight lines alone.
bool has_curve(const wm_BezierPath &path)
{
    for (const auto &e : path.elements())
        if (e.type == wm_BezierPath::ElementType::CurveTo)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- logical (style 0)

TEST(LogicalLayout, RootAloneSitsInItsBlock)
{
    // The block is the root's 200 x 80 with 65 added on the right and 45 above and below: 200 + 65
    // = 265 and 80 + 2 x 45 = 170. The root has no parent to be joined to, hence no connector.
    auto root = lay_out(0, {{0, 200, 80}});
    EXPECT_EQ(QRectF(0, 45, 200, 80), root->frame);
    EXPECT_EQ(QSizeF(265, 170), root->full_size);
    EXPECT_FALSE(root->get_line_path().has_value());
}

TEST(LogicalLayout, AnOnlyChildIsLevelWithTheRootAndItsConnectorIsStraight)
{
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 60}});
    wm_MindMapNode *c = child(root.get(), {0});
    // The child starts where the root's part of the width ends, at 200 + 65 = 265.
    EXPECT_EQ(265, c->frame.x());
    EXPECT_EQ(root->frame.center().y(), c->frame.center().y());
    auto path = c->get_line_path();
    ASSERT_TRUE(path);
    expect_open_connector(*path);
    // The curve's control point lies on its start: it runs straight.
    const auto &curve = path->elements().at(1);
    EXPECT_EQ(curve.c1.y(), curve.point.y());
    EXPECT_EQ(root->line_out_point(), path->elements().at(0).point);
    EXPECT_EQ(mid_left(c), curve.point);
}

TEST(LogicalLayout, ThreeLeavesStackInBlocksAndTheRootIsCentredOnThem)
{
    // Each 40 high leaf has 15 above and below it, a block of 70, so the tops are at 15, 85 and
    // 155 and the column is 210 high. The root's top at (210 - 80) / 2 = 65 puts its centre at
    // 105, the centre of the middle leaf. A leaf's block adds 40 to its width, which gives the
    // 140.
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 40}, {1, 100, 40}, {1, 100, 40}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i * 70 + 15, child(root.get(), {i})->frame.y()) << i;
    EXPECT_EQ(QSizeF(265 + 140, 210), root->full_size);
    EXPECT_EQ((210 - 80) / 2, root->frame.y());
}

TEST(LogicalLayout, ALevelTwoNodeNearlyLevelWithItsParentGetsTwoStraightLines)
{
    // The topic and its only child are both 60 high and sit at the same height, which leaves no
    // room for a corner between them.
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 60}, {2, 80, 60}});
    auto path = child(root.get(), {0, 0})->get_line_path();
    ASSERT_TRUE(path);
    EXPECT_FALSE(has_curve(*path));
    EXPECT_EQ(4, path->elements().size()); // move, line, line, move
}

TEST(LogicalLayout, ALevelTwoNodeAwayFromItsParentTurnsWithARoundedCorner)
{
    // Two 40 high children in blocks of 70 have their centres 70 apart. With the column centred on
    // the topic, the first one lies 35 above the topic's centre, enough for a corner.
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 60}, {2, 80, 40}, {2, 80, 40}});
    auto path = child(root.get(), {0, 0})->get_line_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(has_curve(*path));
    expect_open_connector(*path);
    const auto &els = path->elements();
    // The last element is the closing move to (0, 0), so the point where the drawn line ends is
    // the one before it.
    EXPECT_EQ(mid_left(child(root.get(), {0, 0})), els.at(els.size() - 2).point);
}

TEST(LogicalLayout, AnAnswerWaitingForKeepWidensTheBlocksAbove)
{
    auto plain = lay_out(0, {{0, 200, 80}, {1, 100, 60}, {2, 80, 40}});
    // Both trees have the same hand-set frames and differ only in this text, so the 56 can come
    // from nothing but the marker in it.
    auto answer = lay_out(0, {{0, 200, 80}, {1, 100, 60}, {2, 80, 40, "x ![aic:K?c]"}});
    EXPECT_EQ(plain->full_size.width() + 56, answer->full_size.width());
    // The node itself stays where it was: the added width lies to its right, where the next column
    // or the map's edge would otherwise be.
    EXPECT_EQ(child(plain.get(), {0, 0})->frame.x(), child(answer.get(), {0, 0})->frame.x());
}

TEST(LogicalLayout, AFoldedNodesButtonSitsRightOfItWithALineBack)
{
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 60}});
    wm_MindMapNode *c = child(root.get(), {0});
    // Set after the layout and on a node without children: the button's path depends on this flag,
    // not on child nodes, which a folded node of a real map does not have either.
    c->folded = true;
    auto path = c->get_fold_button_path();
    ASSERT_TRUE(path);
    // The button is 16 wide and centred 20 right of the node. The node ends at 265 + 100 = 365, so
    // the button covers 377 to 393.
    EXPECT_EQ(QRectF(c->frame.right() + 20 - 8, c->frame.center().y() - 8, 16, 16), c->fold_button_rect);
    // The line from the button's left edge back to the node's right edge.
    bool back = false;
    // Looked for by its two end points among neighbouring elements, so the test does not depend on
    // where in the path the line is drawn.
    for (qsizetype i = 1; i < path->elements().size(); ++i)
        if (path->elements()[i - 1].point == QPointF(c->frame.right() + 12, c->frame.center().y()) &&
            path->elements()[i].point == c->line_out_point())
            back = true;
    EXPECT_TRUE(back);
    EXPECT_EQ(c->frame.united(c->fold_button_rect), c->frame_including_fold_button());
}

TEST(LogicalLayout, AColumnOfChildrenIsCentredOnATallerNode)
{
    // The two children need only 2 x 70 = 140 of height beside a node of 300, so here the column
    // has to be moved to the node's centre and not the node to the column's.
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 300}, {2, 80, 40}, {2, 80, 40}});
    wm_MindMapNode *tall = child(root.get(), {0});
    // Taking off the 15 above the first child and adding the 15 below the last gives the edges of
    // the whole column, whose middle is then compared with the node's.
    const double top = child(tall, {0})->frame.y() - 15;
    const double bottom = child(tall, {1})->frame.bottom() + 15;
    EXPECT_DOUBLE_EQ(tall->frame.center().y(), (top + bottom) / 2);
}

TEST(LogicalLayout, AnOnlyChildMovedLevelWithItsParentTakesItsChildrenAlong)
{
    // Regression: the only child moved to its parent's height while its own
    // children stayed where its block had been.
    auto root = lay_out(0, {{0, 200, 80}, {1, 100, 60}, {1, 100, 200}, {2, 80, 40}, {3, 60, 40}, {3, 60, 40}});
    // Its parent is 200 high, more than the 140 of the column formed by its own two children, so
    // the parent's height decides where this node goes and the column has to follow.
    wm_MindMapNode *only = child(root.get(), {1, 0});
    const double top = child(only, {0})->frame.y() - 15;
    const double bottom = child(only, {1})->frame.bottom() + 15;
    EXPECT_DOUBLE_EQ(only->frame.center().y(), (top + bottom) / 2);
}

// ---------------------------------------------------------------- standard (style 1)

TEST(StandardLayout, ARootWithoutChildrenStandsInsideTheMap)
{
    // Regression: the root was placed at y = -h/2, above the map.
    auto root = lay_out(1, {{0, 200, 80}});
    // The same size as the logical layout gives a lone root, but here the root stands in the
    // corner of that space instead of in its middle.
    EXPECT_EQ(QSizeF(265, 170), root->full_size);
    EXPECT_EQ(QPointF(0, 0), root->frame.topLeft());
}

TEST(StandardLayout, MainTopicsSplitByCountRightFirst)
{
    struct
    {
        // The first half of the main topics, rounded up, goes right: of five topics 0, 1 and 2 are
        // on the right, 3 and 4 on the left.
        int count, right;
    } cases[] = {{1, 1}, {2, 1}, {5, 3}};
    for (const auto &c : cases) {
        std::vector<Shape> shape = {{0, 200, 80}};
        for (int i = 0; i < c.count; ++i)
            shape.push_back({1, 100, 40});
        auto root = lay_out(1, shape);
        for (int i = 0; i < c.count; ++i) {
            wm_MindMapNode *n = child(root.get(), {i});
            const bool right = i < c.right;
            // side_info is 0 for a topic on the right and 1 for one on the left. The gap of 65 is
            // measured from the root's nearer edge, so left topics line up by their right edges,
            // whatever their widths.
            EXPECT_EQ(right ? 0 : 1, n->side_info) << c.count << " " << i;
            if (right)
                EXPECT_EQ(root->frame.right() + 65, n->frame.x()) << c.count << " " << i;
            else
                EXPECT_EQ(root->frame.x() - 65, n->frame.right()) << c.count << " " << i;
        }
    }
}

TEST(StandardLayout, LeftChildrenGrowLeftwardsInTheSameOrder)
{
    // With two main topics the second goes left, and the two level 2 entries belong to it.
    auto root = lay_out(1, {{0, 200, 80}, {1, 100, 40}, {1, 100, 40}, {2, 80, 40}, {2, 80, 40}});
    wm_MindMapNode *left = child(root.get(), {1});
    ASSERT_EQ(1, left->side_info);
    EXPECT_EQ(left->frame.x() - 40, child(left, {0})->frame.right());
    // Only the horizontal direction is mirrored on the left side: the first child is still the
    // upper one, and descendants carry the same side as their topic.
    EXPECT_LT(child(left, {0})->frame.y(), child(left, {1})->frame.y());
    EXPECT_EQ(1, child(left, {1})->side_info);
    auto path = child(left, {0})->get_line_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(left->line_out_point(), path->elements().front().point);
    // On the left side lines leave a node at its left edge, with the height rounded to a whole
    // number.
    EXPECT_EQ(QPointF(left->frame.x(), std::round(left->frame.center().y())), left->line_out_point());
}

TEST(StandardLayout, AnOnlyMainTopicFollowsTheRoot)
{
    // Regression: the only main topic was centred on the root's first place
    // and left there when the root moved.
    auto root = lay_out(1, {{0, 200, 300}, {1, 100, 40}, {2, 80, 40}, {2, 80, 40}});
    EXPECT_EQ(root->frame.center().y(), child(root.get(), {0})->frame.center().y());
    // A root of 300 is taller than the column beside it, so centring it on the topic must not push
    // its top above the map.
    EXPECT_GE(root->frame.y(), 0);
}

// ---------------------------------------------------------------- timeline (style 2)

TEST(TimelineLayout, OneMainTopicBranchesUpOnTheRootsLine)
{
    auto root = lay_out(2, {{0, 200, 80}, {1, 100, 40}});
    wm_MindMapNode *c = child(root.get(), {0});
    EXPECT_EQ(0, c->side_info);
    // The topic starts 65 right of the root, at 200 + 65, and shares its centre line although it
    // is half as high.
    EXPECT_EQ(265, c->frame.x());
    EXPECT_EQ(root->frame.center().y(), c->frame.center().y());
}

TEST(TimelineLayout, BranchesAlternateAndTheThirdClearsTheFirstsBranch)
{
    // The 300 wide child makes the first branch much wider than its topic: it starts 50 + 20 = 70
    // right of the topic's left edge and ends at 370. The third topic branches to the same side,
    // so it must clear that as well as the second topic.
    auto root = lay_out(2, {{0, 200, 80},
                            {1, 100, 40},
                            {2, 300, 40},
                            {1, 100, 40},
                            {1, 100, 40},
                            {1, 100, 40},
                            {1, 100, 40}});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i % 2, child(root.get(), {i})->side_info) << i;
    wm_MindMapNode *first = child(root.get(), {0}), *second = child(root.get(), {1}), *third = child(root.get(), {2});
    EXPECT_GE(third->frame.x(), second->frame.right() + 40);
    EXPECT_GE(third->frame.x(), first->frame.x() + first->full_size.width() + 40);
    // The first branch hangs above the line, starting right of its topic's centre.
    wm_MindMapNode *branch = child(first, {0});
    EXPECT_LT(branch->frame.bottom(), first->frame.y());
    EXPECT_EQ(first->frame.center().x() + 20, branch->frame.x());
    EXPECT_EQ(QPointF(first->frame.center().x(), first->frame.y()), first->line_out_point());
}

TEST(TimelineLayout, AnUpwardBranchListsItsChildrenTopDownInTreeOrder)
{
    // The branch hangs above its topic, so tree order from the top down means that the first child
    // is the one farthest from the topic.
    auto root = lay_out(2, {{0, 200, 80}, {1, 100, 40}, {2, 80, 40}, {2, 80, 40}, {2, 80, 40}});
    wm_MindMapNode *topic = child(root.get(), {0});
    EXPECT_LT(child(topic, {0})->frame.y(), child(topic, {1})->frame.y());
    EXPECT_LT(child(topic, {1})->frame.y(), child(topic, {2})->frame.y());
    EXPECT_GE(root->frame.y(), 0);
    // Upward branches grow towards smaller y, so the common line has to lie low enough for the
    // topmost child to stay inside the map.
    root->for_each([](wm_MindMapNode *n) { EXPECT_GE(n->frame.y(), 0); });
}

TEST(TimelineLayout, AMainTopicWithoutChildrenTakesItsWidthAndGap)
{
    auto root = lay_out(2, {{0, 200, 80}, {1, 100, 40}});
    // Only the 40 to the next topic is added, 100 + 40 = 140. The height is the bare 40, without
    // the margins a leaf has in the logical layout.
    EXPECT_EQ(QSizeF(140, 40), child(root.get(), {0})->full_size);
}

// ---------------------------------------------------------------- tree organisation (style 3)

TEST(TreeOrganizationLayout, RootWithoutChildren)
{
    auto root = lay_out(3, {{0, 200, 80}});
    // Width gets no extra space here, unlike in the logical and standard layouts; the height is
    // again 80 + 90.
    EXPECT_EQ(QSizeF(200, 170), root->full_size);
    EXPECT_EQ(QPointF(0, 0), root->frame.topLeft());
}

TEST(TreeOrganizationLayout, ARootWiderThanItsRowStartsAtZeroAndTheRowMovesUnderIt)
{
    auto root = lay_out(3, {{0, 600, 80}, {1, 100, 40}, {1, 100, 40}});
    EXPECT_EQ(0, root->frame.x());
    // Childless main topics stand 2 x X2 apart: the last one ends at 280.
    const double right = 100 + 2 * 40 + 100;
    // The row is 280 wide and the root 600, so the row moves right by (600 - 280) / 2 = 160. The
    // map's width grows by the same shift, to 760.
    EXPECT_EQ((600 - right) / 2, child(root.get(), {0})->frame.x());
    EXPECT_EQ(600 + (600 - right) / 2, root->full_size.width());
}

TEST(TreeOrganizationLayout, DescendantsFormAnIndentedList)
{
    auto root = lay_out(3, {{0, 200, 80}, {1, 100, 40}, {2, 80, 40}, {3, 60, 40}, {2, 80, 40}, {1, 100, 40}});
    wm_MindMapNode *topic = child(root.get(), {0});
    wm_MindMapNode *a = child(topic, {0}), *a1 = child(a, {0}), *b = child(topic, {1});
    EXPECT_EQ(topic->frame.x() + 40, a->frame.x());
    EXPECT_EQ(topic->frame.bottom() + 30, a->frame.y());
    EXPECT_EQ(a->frame.x() + 40, a1->frame.x());
    // a's full height covers its child a1 and the space below, so b starts under the whole subtree
    // and not just under a.
    EXPECT_EQ(a->frame.y() + a->full_size.height(), b->frame.y());
    // A childless main topic is w + 40 wide: the next starts 40 after its block.
    wm_MindMapNode *second = child(root.get(), {1});
    EXPECT_EQ(topic->frame.x() + topic->full_size.width() + 40, second->frame.x());
    // Lines leave at the bottom, 20 in from the left edge: halfway along the 40 by which the
    // children are indented.
    EXPECT_EQ(QPointF(a->frame.x() + 20, a->frame.bottom()), a->line_out_point());
}

TEST(TreeOrganizationLayout, AMainTopicUnderTheRootsCentreGetsOneLine)
{
    // The root and its topic are both 100 wide, so their centres coincide and the connector needs
    // no sideways part.
    auto root = lay_out(3, {{0, 100, 80}, {1, 100, 40}});
    auto path = child(root.get(), {0})->get_line_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(3, path->elements().size()); // move, line down, final move
    expect_open_connector(*path);
}

// ---------------------------------------------------------------- organisation chart (style 4)

TEST(OrganizationChartLayout, RootWithoutChildren)
{
    auto root = lay_out(4, {{0, 200, 80}});
    EXPECT_EQ(QSizeF(200, 170), root->full_size);
    EXPECT_EQ(QPointF(0, 0), root->frame.topLeft());
}

TEST(OrganizationChartLayout, ParentsAreCentredOverChildrenAndChildrenUnderWiderParents)
{
    auto root = lay_out(4, {{0, 100, 80}, {1, 100, 40}, {1, 100, 40}, {1, 400, 40}, {2, 60, 40}});
    wm_MindMapNode *a = child(root.get(), {0}), *b = child(root.get(), {1}), *wide = child(root.get(), {2});
    // A leaf's block is w + 40: the next sibling starts 40 after it.
    EXPECT_EQ(a->frame.right() + 40, b->frame.x());
    // The root is centred over the row from the first child's left edge to the last one's right
    // edge, not over the average of the children's centres, which the 400 wide child would make
    // differ.
    EXPECT_DOUBLE_EQ(root->frame.center().x(), (a->frame.x() + wide->frame.right()) / 2);
    // A single child narrower than its parent ends centred under it.
    EXPECT_DOUBLE_EQ(wide->frame.center().x(), child(wide, {0})->frame.center().x());
    EXPECT_EQ(QPointF(std::round(wide->frame.center().x()), wide->frame.bottom()), wide->line_out_point());
    root->for_each([](wm_MindMapNode *n) { EXPECT_GE(n->frame.x(), 0); });
}

TEST(OrganizationChartLayout, AChildStraightBelowItsParentGetsOneLine)
{
    auto root = lay_out(4, {{0, 100, 80}, {1, 100, 40}});
    auto path = child(root.get(), {0})->get_line_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(3, path->elements().size());
    expect_open_connector(*path);
}

// ---------------------------------------------------------------- every style on real outlines

namespace {

// Fifteen items down to level 4, among them an empty one, one with a text long enough to wrap, one
// in Chinese and some with inline markup.
const char *const kRealOutline = "# Plans for the year\n"
                                 "- Garden\n"
                                 "\t- Tomatoes and **basil**\n"
                                 "\t- A longer note about the fence that needs painting before the summer comes\n"
                                 "\t\t- white\n"
                                 "\t\t- green\n"
                                 "- Books\n"
                                 "\t- 我的书单\n"
                                 "- Travel\n"
                                 "\t- North\n"
                                 "\t\t- Lakes\n"
                                 "\t\t\t- one\n"
                                 "\t\t\t- two\n"
                                 "\t- South\n"
                                 "- \n"
                                 "- Work *soon*\n";

// Lists the nodes in the order for_each visits them, so equal indexes in two layouts of one
// outline mean the same item. The pointers are valid while the tree they came from lives.
std::vector<const wm_MindMapNode *> nodes_of(wm_MindMapNode *root)
{
    std::vector<const wm_MindMapNode *> out;
    root->for_each([&](wm_MindMapNode *n) { out.push_back(n); });
    return out;
}

} // namespace

class EveryStyle : public ::testing::TestWithParam<int>
{
};

TEST_P(EveryStyle, FramesLieInsideTheMapApartAndInTextOrder)
{
    const int style = GetParam();
    auto ts = storage_of(QString::fromUtf8(kRealOutline));
    auto map = map_at(ts.get(), 0);
    for (double scale : {1.0, 0.5, 2.0}) {
        auto root = map->generate_layout(scale, style, QString());
        const QRectF map_rect(QPointF(0, 0), root->full_size);
        const auto nodes = nodes_of(root.get());
        // The title and fifteen items. The checks below go by index and by pair, so they make
        // sense only on a complete tree.
        ASSERT_EQ(16u, nodes.size());
        // The floor a large map's opening scale is judged by stays under
        // what the frames really cover.
        double area = 0;
        // The root is left out of the sum, so the floor has to stay below the area of the other
        // frames alone.
        for (const wm_MindMapNode *n : nodes)
            area += n->level > 0 ? n->frame.width() * n->frame.height() : 0;
        EXPECT_LE(map->least_frames_area(scale), area) << "style " << style << " scale " << scale;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const QRectF f = nodes[i]->frame;
            EXPECT_TRUE(map_rect.contains(f)) << "style " << style << " scale " << scale << " node "
                                              << nodes[i]->original_text.toStdString();
            // Starting at i + 1 compares each pair once. Frames that merely touch pass, because
            // intersects() needs a common area.
            for (size_t j = i + 1; j < nodes.size(); ++j)
                EXPECT_FALSE(f.intersects(nodes[j]->frame))
                    << "style " << style << " " << nodes[i]->original_text.toStdString() << " / "
                    << nodes[j]->original_text.toStdString();
            if (nodes[i]->level > 0) {
                auto path = nodes[i]->get_line_path();
                ASSERT_TRUE(path);
                expect_open_connector(*path);
                EXPECT_EQ(nodes[i]->parent->line_out_point(), path->elements().front().point);
                // Repaints skip connectors outside the exposed area by these
                // bounds: the whole stroke lies inside them.
                const QRectF drawn = path->drawn_bounds().adjusted(-0.01, -0.01, 0.01, 0.01);
                const QPainterPath stroke = path->painter_path();
                // A move counts only when something is drawn from it, which leaves out the closing
                // move to (0, 0). The control points of curves are elements too, so they are
                // checked along with the points on the line.
                for (int k = 0; k < stroke.elementCount(); ++k)
                    if (!stroke.elementAt(k).isMoveTo() || (k + 1 < stroke.elementCount() &&
                                                            !stroke.elementAt(k + 1).isMoveTo()))
                        EXPECT_TRUE(drawn.contains(QPointF(stroke.elementAt(k))))
                            << "style " << style << " " << nodes[i]->original_text.toStdString();
            }
        }
        // Siblings below the main topics follow each other in text order.
        root->for_each([&](wm_MindMapNode *n) {
            // Main topics are skipped because some styles spread them over two sides, where
            // neighbours in the text need not be below one another.
            if (n->level < 1)
                return;
            for (size_t k = 1; k < n->children.size(); ++k) {
                const QRectF a = n->children[k - 1]->frame, b = n->children[k]->frame;
                // The organisation chart sets siblings side by side, so their order shows in x; in
                // the other styles they run downwards.
                const bool across = style == 4;
                EXPECT_LT(across ? a.x() : a.y(), across ? b.x() : b.y()) << "style " << style;
            }
        });
        // The same outline lays out the same way again.
        auto again = map->generate_layout(scale, style, QString());
        const auto twice = nodes_of(again.get());
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i]->frame, twice[i]->frame);
        EXPECT_EQ(root->full_size, again->full_size);
    }
}

// The suffix names the style in the test's name, Style0 to Style4. The names have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(MindMapLayout, EveryStyle, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto &info) { return "Style" + std::to_string(info.param); });
