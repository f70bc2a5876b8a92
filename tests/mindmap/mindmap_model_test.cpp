// The mind-map model: which part of a sheet a map shows, how it reads it as a
// tree, and how it follows the sheet's edits.
#include "mindmap_fixture.h"

#include "format/wm_text_attachment.h"
#include "format/wm_markdown_exporter.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QFont>
#include <QFontInfo>
#include <QRandomGenerator>
#include <QSemaphore>

#include <functional>

using namespace mindmap_test;

namespace {

struct OutlineCase
{
    // Becomes part of the test's name, so it has to be unique and without spaces or punctuation.
    const char *name;
    const char *markdown;
    // Siblings are separated by commas and children stand in brackets after their parent:
    // "a(a1,a2),b". An empty string means that no items were read, and an empty item leaves
    // nothing before its comma, as in ",b".
    const char *expected; // the tree as outline() writes it
};

// Items and their text are written "- a"; "\t" makes an item one level deeper.
const OutlineCase kOutlines[] = {
    {"NestedList", "# R\n- a\n\t- a1\n\t- a2\n- b\n", "a(a1,a2),b"},
    {"OneEmptyLineAfterHeading", "# R\n\n- a\n- b\n", "a,b"},
    {"TwoEmptyLinesEndIt", "# R\n\n\n- a\n", ""},
    {"AnotherHeadingEndsIt", "# R\n# S\n- a\n", ""},
    {"TextEndsIt", "# R\ntext\n- a\n", ""},
    {"OrderedListEndsIt", "# R\n1. a\n", ""},
    {"TextInsideTheListEndsIt", "# R\n- a\ntext\n- b\n", "a"},
    {"EmptyLineInsideTheListEndsIt", "# R\n- a\n\n- b\n", "a"},
    {"Levels12213", "# R\n- a\n\t- b\n\t- c\n- d\n\t\t- e\n", "a(b,c),d(e)"},
    {"DeeperFirstThenShallower", "# R\n\t- a\n- b\n", "a,b"},
    {"EmptyItem", "# R\n- \n- b\n", ",b"},
    {"InlineMarkupStaysMarkdown", "# R\n- **bold** and *it*\n", "**bold** and *it*"},
};

// Runs one case of the table. Every case starts with the heading "# R", which is why the map can
// be asked for at location 0.
class Outline : public ::testing::TestWithParam<OutlineCase>
{
};

} // namespace

TEST_P(Outline, ReadsTheSectionBelowTheHeading)
{
    const OutlineCase &c = GetParam();
    auto ts = storage_of(QString::fromUtf8(c.markdown));
    auto map = map_at(ts.get(), 0);
    // Holds for the cases without items too: a heading with no list below it is still a map, with
    // a title and no nodes.
    ASSERT_TRUE(map->data().found);
    EXPECT_EQ(QStringLiteral("# R"), map->data().title);
    EXPECT_TRUE(map->data().editable);
    EXPECT_EQ(para_id_at(ts.get(), 0), map->data().para_id);
    // Items skipping a level are closed up: in "- d" followed by "- e" with two tabs, e becomes
    // d's direct child, and a list that starts indented gives the same top level as one that does
    // not.
    EXPECT_EQ(QString::fromUtf8(c.expected), outline(map->data().nodes));
}

INSTANTIATE_TEST_SUITE_P(MindMapModel, Outline, ::testing::ValuesIn(kOutlines),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MindMapModel, AListWithoutHeadingHasTheDefaultTitleAndCannotBeRetitled)
{
    auto ts = storage_of(QStringLiteral("text\n- a\n\t- a1\n- b\nmore\n"));
    // Location 5 is the start of "- a", just after the five characters of "text" and its line end.
    auto map = map_at(ts.get(), 5);
    EXPECT_EQ(QStringLiteral("# ") + wm_localized(QStringLiteral("default_title")), map->data().title);
    // With no heading paragraph to take an id from, the map carries this fixed one, and the title
    // cannot be edited because it stands nowhere in the sheet.
    EXPECT_EQ(QStringLiteral("DEFTITLE_unorderlist"), map->data().para_id);
    EXPECT_FALSE(map->data().editable);
    // The range is that of the first item, "- a" with its line end: 4 characters from 5.
    EXPECT_EQ(wm_Range(5, 4), map->data().para_range);
    EXPECT_EQ(QStringLiteral("a(a1),b"), outline(map->data().nodes));
}

TEST(MindMapModel, AnyLocationInsideOrAfterTheHeadingFindsIt)
{
    auto ts = storage_of(QStringLiteral("intro\n# Title\n- a\n- b\n"));
    const QString heading = para_id_at(ts.get(), 6);
    // In turn the start of the heading, a place inside it, and the starts of "- a" and "- b".
    // Given the heading's id, each must lead back to 6, where the heading begins.
    for (qsizetype pos : {6, 9, 14, 18}) {
        wm_MindMap map(ts.get(), heading, pos, {}, {}, false);
        EXPECT_EQ(6, map.para_loc()) << pos;
        EXPECT_EQ(QStringLiteral("a,b"), outline(map.data().nodes)) << pos;
    }
}

TEST(MindMapModel, AFoldedItemWithChildrenIsFoldedAndHasNoChildNodes)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n\t- a1\n- b\n"));
    // "# R" and its line end take 0 to 3, "- a" 4 to 7 and the indented item 8 to 13, so b starts
    // at 14.
    const QString a = para_id_at(ts.get(), 4), b = para_id_at(ts.get(), 14);
    auto map = map_at(ts.get(), 0, {a, b});
    auto root = map->generate_layout(1, 0, QString());
    ASSERT_EQ(2u, root->children.size());
    EXPECT_TRUE(root->children[0]->folded);
    // The child is missing from the tree rather than hidden in it, so a folded branch takes no
    // space in the layout. The folded flag is what still tells that there is something to open.
    EXPECT_TRUE(root->children[0]->children.empty());
    // Folded in the editor but without children: an ordinary leaf.
    EXPECT_FALSE(root->children[1]->folded);
    EXPECT_TRUE(root->children[0]->get_fold_button_path().has_value());
    EXPECT_FALSE(root->children[1]->get_fold_button_path().has_value());
    EXPECT_FALSE(root->get_fold_button_path().has_value());
}

// ---------------------------------------------------------------- following the sheet

namespace {
// Edits the storage as the editor does and tells the map as the sheet's
// notification does.
void edit(wm_TextStorage *ts, wm_MindMap *map, wm_Range range, const QString &text)
{
    // The range and the length change are read from the storage after the replacement, as they
    // describe the last edit. They must reach the map before the next one, or its location would
    // be counted from an outdated text.
    ts->replace_characters(range, text);
    map->update_para_range(ts->replaced_range(), ts->delta_length());
}
} // namespace

TEST(MindMapModel, AnEditBeforeTheSectionMovesItsLocation)
{
    auto ts = storage_of(QStringLiteral("intro\n# R\n- a\n"));
    wm_MindMap map(ts.get(), para_id_at(ts.get(), 6), 6, {}, {}, false);
    // The inserted line has 14 characters with its line end, so the heading moves from 6 to 20,
    // and removing them brings it back to 6.
    edit(ts.get(), &map, {0, 0}, QStringLiteral("one more line\n"));
    EXPECT_EQ(20, map.para_loc());
    EXPECT_EQ(QStringLiteral("a"), outline(map.data().nodes));
    edit(ts.get(), &map, {0, 14}, QString());
    EXPECT_EQ(6, map.para_loc());
}

// A rebuild after an edit reuses the items outside the edit's re-rendered
// range: after every random edit the tree is the one a fresh model reads.
TEST(MindMapModel, TheTreeAfterEachEditIsTheTreeReadAfresh)
{
    // A new seed for each run tries different edits over time. It is printed with the failing
    // step, so that the same sequence can be repeated.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    auto ts = storage_of(QStringLiteral("intro\n# R\n- a **b**\n\t- c\n\t\t- d `e`\n- f\n\t- g\n- h\nend\n"));
    wm_MindMap map(ts.get(), para_id_at(ts.get(), 6), 6, {}, {}, false);
    // Writes the title and each node's level, text, id and range on lines of their own. A reused
    // item that kept its old location after an edit above it would show up here even with the
    // right text.
    auto describe = [](const wm_MindMapData &d) {
        QStringList out{d.title};
        // A std::function, because a lambda held in an auto variable cannot call itself by name.
        std::function<void(const std::vector<std::unique_ptr<wm_MindMapDataNode>> &)> walk = [&](const auto &nodes) {
            for (const auto &n : nodes) {
                out << QStringLiteral("%1|%2|%3|%4|%5")
                           .arg(n->level)
                           .arg(n->text, n->para_id)
                           .arg(n->para_range.location)
                           .arg(n->para_range.length);
                walk(n->children);
            }
        };
        walk(d.nodes);
        return out.join(QLatin1Char('\n'));
    };
    // Chosen to change structure as well as text: a new item, a deeper indent, half of a bold
    // mark, a split line. With the empty piece an edit removes characters or leaves the text as it
    // was.
    const QString pieces[] = {QStringLiteral("x"), QStringLiteral("\n- new"), QStringLiteral("\t"), QStringLiteral("**"),
                              QStringLiteral("\n"), QString()};
    for (int step = 0; step < 60 && map.data().found; ++step) {
        const qsizetype n = ts->length();
        const qsizetype at = rng.bounded(qint64(n));
        // About one edit in four replaces up to two characters, cut off at the end of the text;
        // the others only insert.
        const qsizetype len = rng.bounded(4) == 0 ? std::min<qsizetype>(rng.bounded(3), n - at) : 0;
        edit(ts.get(), &map, {at, len}, pieces[rng.bounded(6)]);
        // An edit may break the heading or the section, and a lost map has no tree to compare, so
        // the run ends there without a failure.
        if (!map.data().found)
            break;
        // The fresh map starts from the id and location that the followed map has arrived at, so
        // the comparison is about how the items are read from there.
        wm_MindMap fresh(ts.get(), map.leading_para_id(), map.para_loc(), {}, {}, false);
        ASSERT_EQ(describe(fresh.data()).toStdString(), describe(map.data()).toStdString())
            << "seed " << seed << " step " << step;
    }
}

TEST(MindMapModel, TypingJustAboveTheHeadingKeepsTheMap)
{
    // Regression: the edit re-renders the heading too, so its range reaches
    // past the old location, which then stayed before the section and lost it.
    auto ts = storage_of(QStringLiteral("intro\n# R\n- a\n"));
    auto map = std::make_unique<wm_MindMap>(ts.get(), para_id_at(ts.get(), 6), 6, QSet<QString>(),
                                            QSet<QString>(), false);
    // Counts the notices that the map was not found; a map that keeps its section must not post
    // one.
    NotFoundWatcher watcher(map.get());
    for (const QString &typed : {QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("yz")}) {
        // The end of the paragraph above the heading: its start plus its length, less one for the
        // line end. For "intro" that is 0 + 6 - 1 = 5. It is worked out again for each piece,
        // since every edit moves the heading.
        const qsizetype at = ts->document()->findBlock(int(map->para_loc())).previous().position() +
                             ts->document()->findBlock(int(map->para_loc())).previous().length() - 1;
        edit(ts.get(), map.get(), {at, 0}, typed);
        ASSERT_TRUE(map->data().found) << typed.toStdString();
        EXPECT_EQ(QStringLiteral("a"), outline(map->data().nodes));
        // The map must hold the id the heading's paragraph has now, even if re-rendering it has
        // changed that id.
        EXPECT_EQ(para_id_at(ts.get(), map->para_loc()), map->leading_para_id());
    }
    // The notice is posted through the event queue, so without this the count would be 0 whether
    // or not one was on its way.
    lumra_test::drain_events();
    EXPECT_EQ(0, watcher.count);
}

TEST(MindMapModel, AnEditInsideTheSectionReadsItAgain)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n- b\n"));
    auto map = map_at(ts.get(), 0);
    // Location 7 is the end of "- a", before its line end, so the inserted text becomes an
    // indented item between a and b.
    edit(ts.get(), map.get(), {7, 0}, QStringLiteral("\n\t- a1"));
    EXPECT_EQ(QStringLiteral("a(a1),b"), outline(map->data().nodes));
}

TEST(MindMapModel, DeletingTheWholeSectionPostsNotFoundOnce)
{
    auto ts = storage_of(QStringLiteral("intro\n# R\n- a\nend\n"));
    // Read before the edit, since the notice has to carry the id of a paragraph that no longer
    // exists by then.
    const QString heading = para_id_at(ts.get(), 6);
    auto map = std::make_unique<wm_MindMap>(ts.get(), heading, 6, QSet<QString>(), QSet<QString>(), false);
    NotFoundWatcher watcher(map.get());
    // The 8 characters from 6 are "# R" and "- a" with their line ends; the text around them
    // stays.
    edit(ts.get(), map.get(), {6, 8}, QString());
    EXPECT_FALSE(map->data().found);
    EXPECT_EQ(nullptr, map->text_storage());
    EXPECT_EQ(0, watcher.count) << "posted later, on the main queue";
    lumra_test::drain_events();
    EXPECT_EQ(1, watcher.count);
    EXPECT_EQ(heading, watcher.para_id);
}

TEST(MindMapModel, AStorageThatGoesAwayLosesTheMap)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n"));
    auto map = map_at(ts.get(), 0);
    // The map does not keep the storage alive. No edit announces the loss, so the data is
    // generated again by hand to make the map notice.
    ts.reset();
    map->generate_data();
    EXPECT_FALSE(map->data().found);
    // Even a lost map gives a root to lay out, so callers get a tree without nodes rather than
    // null.
    auto root = map->generate_layout(1, 0, QString());
    EXPECT_TRUE(root->children.empty());
}

TEST(MindMapModel, AnAnswerWaitingForKeepOrDiscardIsMappedToItsParagraphs)
{
    const QVariantList messages = {
        QVariantMap{{"role", "user"}, {"content", "more"}},
        QVariantMap{{"role", "assistant"}, {"content", "- x\n- y"}},
    };
    // The placeholder carries the conversation in this encoded form. Its last message is the
    // answer, which the map compares with the items standing in front of the placeholder.
    const QString context = wm_StringUtils::compressed_base64_json_str_from_array(messages);
    auto ts = storage_of(QStringLiteral("# R\n- a\n- x\n- y\n![aic:K1?%1]\n").arg(context));
    auto map = map_at(ts.get(), 0);
    EXPECT_EQ(QStringLiteral("a,x,y"), outline(map->data().nodes));
    // The answer's two items start at 8 and 12. The item a is not part of the answer and has no
    // place in the list, and the placeholder itself becomes no node.
    const QStringList expected = {para_id_at(ts.get(), 8), para_id_at(ts.get(), 12)};
    EXPECT_EQ(expected, map->ai_confirm().value(QStringLiteral("K1")));

    // The answer changed in front of its placeholder: no longer one answer.
    edit(ts.get(), map.get(), {10, 1}, QStringLiteral("z"));
    EXPECT_FALSE(map->ai_confirm().contains(QStringLiteral("K1")));
}

// ---------------------------------------------------------------- measuring

TEST(MindMapMeasure, PaddingAndMinimumSizesPerLevel)
{
    auto ts = storage_of(QStringLiteral("# Root\n- Main\n\t- Sub\n\t\t- Deep\n- \n"));
    auto map = map_at(ts.get(), 0);
    auto root = map->generate_layout(1, 0, QString());
    struct
    {
        const wm_MindMapNode *node;
        int level;
        // The space a level adds around its text: 120 x 40 for the root, 60 x 30 for main topics
        // and 20 x 20 below. Level 3 gets the same as level 2.
        double pad_w, pad_h;
    } cases[] = {
        {root.get(), 0, 120, 40},
        {root->children[0].get(), 1, 60, 30},
        {root->children[0]->children[0].get(), 2, 20, 20},
        {root->children[0]->children[0]->children[0].get(), 3, 20, 20},
        {root->children[1].get(), 1, 60, 30},
    };
    for (const auto &c : cases) {
        // Each node here has a single piece of text, and front() below needs at least that one.
        ASSERT_EQ(1u, c.node->text_items->size());
        // Texts narrower than 20 count as 20, which gives the empty item its width of 60 + 20 =
        // 80. The height is the larger of the level's two heights, rounded up together with the
        // padding.
        const double text_w = std::max(c.node->text_items->front().drawing_width - 1, 20.0);
        const double text_h = std::max(map->level_standard_height(c.level), map->level_min_height(c.level));
        // The width may differ by rounding, hence the tolerance of 1; the height must match
        // exactly.
        EXPECT_NEAR(text_w + c.pad_w, c.node->frame.width(), 1.0) << c.node->original_text.toStdString();
        EXPECT_EQ(std::ceil(text_h + c.pad_h), c.node->frame.height()) << c.node->original_text.toStdString();
        EXPECT_EQ(c.node->frame.size(), QSizeF(c.node->frame.size()));
    }
    // An empty item is one empty line at the level's minimum size.
    EXPECT_EQ(60 + 20, root->children[1]->frame.width());
    // Font sizes 36, 27 and 18 at scale 1.
    EXPECT_EQ(36, root->scaled_font_size);
    EXPECT_EQ(27, root->children[0]->scaled_font_size);
    EXPECT_EQ(18, root->children[0]->children[0]->scaled_font_size);
}

namespace {

// A new map's level metrics at the scale: width, least and standard height
// of each level.
std::vector<double> level_metrics_of(wm_TextStorage *ts, double scale)
{
    auto map = map_at(ts, 0);
    // The metrics depend on the scale, so a layout at that scale has to run before they are read.
    // The result has nine numbers, three for each of the levels 0 to 2.
    map->generate_layout(scale, 0, QString());
    std::vector<double> m;
    for (int level = 0; level < 3; ++level)
        m.insert(m.end(), {map->level_width(level), map->level_min_height(level), map->level_standard_height(level)});
    return m;
}

} // namespace

// The level metrics are measured once per process for each node font and
// scale: a second map takes them, and another font gets its own.
TEST(MindMapMeasure, LevelMetricsAreSharedByMapsOfTheSameFont)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n"));
    auto metrics = [&ts](double scale) { return level_metrics_of(ts.get(), scale); };
    wm_Options *options = wm_Options::shared_options();
    // The options are shared by the whole process. The name is put back at the end, or later tests
    // would measure with another font.
    const QString before = options->font_name();
    const std::vector<double> first = metrics(1);
    // Compared without a tolerance: both maps are expected to take the same numbers, not merely
    // similar ones.
    EXPECT_EQ(first, metrics(1));
    EXPECT_NE(first, metrics(1.5)) << "another scale";
    options->set_font_name(QStringLiteral("DejaVu Math TeX Gyre"));
    lumra_test::drain_events(); // the font's notice
    const std::vector<double> other = metrics(1);
    options->set_font_name(before);
    lumra_test::drain_events();
    EXPECT_NE(first, other) << "another node font";
    EXPECT_EQ(first, metrics(1));
}

// Measured ahead on the measuring threads, the level metrics are the ones a
// map measures for itself on the main thread, at both opening scales.
TEST(MindMapMeasure, MetricsMeasuredAheadAreTheMapsOwn)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n"));
    auto metrics = [&ts](double scale) { return level_metrics_of(ts.get(), scale); };
    wm_Options *options = wm_Options::shared_options();
    const QString before = options->font_name();
    const QString node_font = QStringLiteral("DejaVu Serif");
    // Each change of the node font is new to the process's metrics.
    auto use_font = [options](const QString &name) {
        options->set_font_name(name);
        lumra_test::drain_events();
    };
    use_font(node_font);
    QSemaphore measured;
    // The callback releases the semaphore the test waits on. The main thread handles no events
    // while it waits, so the callback must not depend on its event loop. After 60 seconds the test
    // gives up instead of hanging.
    wm_MindMap::measure_ahead_of_first_map([&measured] { measured.release(); });
    ASSERT_TRUE(measured.tryAcquire(1, 60000));
    const std::vector<double> ahead = metrics(1), ahead_small = metrics(0.75);
    // Going to another font and back drops what was measured ahead, so the two comparisons below
    // get numbers that the maps measured themselves.
    use_font(before);
    use_font(node_font);
    EXPECT_EQ(ahead, metrics(1));
    EXPECT_EQ(ahead_small, metrics(0.75));
    use_font(before);
}

TEST(MindMapMeasure, ALongTextWrapsAtFifteenFullWidthCharacters)
{
    // Forty characters at fifteen to a line make three lines, 15 + 15 + 10, so the text must come
    // out more than two lines high.
    auto ts = storage_of(QStringLiteral("# R\n- %1\n").arg(QString(40, QChar(0x6211))));
    auto map = map_at(ts.get(), 0);
    auto root = map->generate_layout(1, 0, QString());
    const wm_MindMapNode *node = root->children[0].get();
    ASSERT_EQ(1u, node->text_items->size());
    EXPECT_LE(node->text_items->front().drawing_width, std::ceil(map->level_width(1)));
    EXPECT_GT(node->text_items->front().drawing_height, 2 * map->level_min_height(1));
    EXPECT_EQ(0, node->rendering_offset);
}

TEST(MindMapMeasure, ARebuildAfterOneEditMeasuresOneNode)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n- b\n- c\n"));
    auto map = map_at(ts.get(), 0);
    map->generate_layout(1, 0, QString());
    // The root and its three items. The edit at 6 then turns "a" into "xa", and only that text has
    // to be measured again.
    EXPECT_EQ(4, map->last_measured_count());
    ts->replace_characters({6, 0}, QStringLiteral("x"));
    map->update_para_range(ts->replaced_range(), ts->delta_length());
    map->generate_layout(1, 0, QString());
    EXPECT_EQ(1, map->last_measured_count());
    map->generate_layout(2, 0, QString());
    EXPECT_EQ(4, map->last_measured_count()) << "another scale is another measurement";
}

TEST(MindMapMeasure, AWaitingRequestIsLeftOutOfAnImageWithItsChildren)
{
    auto ts = storage_of(QStringLiteral("# R\n- a\n- ![ait:K9]\n\t- under\n- b\n"));
    auto window_map = map_at(ts.get(), 0);
    auto shown = window_map->generate_layout(1, 0, QString());
    ASSERT_EQ(3u, shown->children.size());
    // The request has a node in the window's map, with no text measured for it: text_items is
    // null, so code reading the texts has to check for that first.
    EXPECT_TRUE(shown->children[1]->is_thinking());
    EXPECT_EQ(nullptr, shown->children[1]->text_items);
    // The last argument asks for the map as an image. The request goes, and "under" goes with it
    // instead of moving up to another parent.
    auto image_map = map_at(ts.get(), 0, {}, true);
    auto saved = image_map->generate_layout(1, 0, QString());
    EXPECT_EQ(QStringLiteral("a,b"), outline(saved.get()));
}

TEST(MindMapMeasure, AStyleOutsideOneToFourIsTheLogicalLayout)
{
    for (qint64 style : {7, -1, 0})
        EXPECT_EQ(0, wm_MindMapStyleRender::get_style_by_id(style)) << style;
    // Creating a renderer accepts any number as well, so a style read from elsewhere need not be
    // checked first.
    for (int style : {7, -1}) {
        auto render = wm_MindMapStyleRender::create_style(style, 1);
        EXPECT_EQ(0, render->style());
    }
    EXPECT_EQ(3, wm_MindMapStyleRender::create_style(3, 1)->style());
}

// Inline code on the map keeps a fixed-width font, also on a desktop without
// the code fonts the settings look for.
TEST(MindMapText, InlineCodeIsFixedWidth)
{
    const wm_AttributedString s =
        wm_MarkdownExporter::shared_exporter()->export_for_mindmap(QStringLiteral("a `code` b"), Qt::black, false);
    const qsizetype at = s.string().indexOf(QLatin1String("code"));
    // Without the word the position would be -1 and the attribute lookup below would have no valid
    // place to read.
    ASSERT_GE(at, 0) << s.string().toStdString();
    const QFont code = s.attribute(WM_ATTR_FONT, at).value<QFont>();
    // QFontInfo tells about the font really found on the system, while QFont only repeats what was
    // asked for.
    EXPECT_TRUE(QFontInfo(code).fixedPitch()) << QFontInfo(code).family().toStdString();
    // The plain text must stay proportional; otherwise the check above would also pass on a system
    // where every font came out fixed.
    EXPECT_FALSE(QFontInfo(s.attribute(WM_ATTR_FONT, 0).value<QFont>()).fixedPitch());
}

// A large map measures its texts on the pool's threads first: every node
// gets the size a small map measures for the same text in order.
TEST(MindMapModel, TextsMeasuredOnThreadsMatchThoseMeasuredInOrder)
{
    QString many = QStringLiteral("# Big\n"), few = many;
    for (int i = 0; i < 120; ++i) {
        // The run of w is 0 to 72 characters long, depending on i % 7, so the texts range from
        // short ones to ones that wrap.
        QString item = QStringLiteral("- item %1 with **bold**, `code` and %2\n").arg(i).arg(QString(i % 7 * 12, u'w'));
        // One item in five has a child: 1, 6, 11 and so on up to 116, which makes 24. Three of
        // them are among the first twelve.
        if (i % 5 == 1)
            item += QStringLiteral("\t- below %1, *slanted*\n").arg(i);
        many += item;
        // The small map is the beginning of the large one, so item i has the same text in both and
        // can be compared by index.
        if (i < 12)
            few += item;
    }
    auto ts_many = storage_of(many), ts_few = storage_of(few);
    auto big = map_at(ts_many.get(), 0), small = map_at(ts_few.get(), 0);
    const auto big_root = big->generate_layout(1, 0, QString());
    // The title, 120 items and 24 children, 145 in all: measuring on threads must count each text
    // once.
    EXPECT_EQ(big->last_measured_count(), 1 + 120 + 24);
    const auto small_root = small->generate_layout(1, 0, QString());
    ASSERT_EQ(small_root->children.size(), 12u);
    EXPECT_EQ(big_root->frame.size(), small_root->frame.size());
    for (size_t i = 0; i < small_root->children.size(); ++i) {
        SCOPED_TRACE(i);
        const wm_MindMapNode *b = big_root->children[i].get(), *s = small_root->children[i].get();
        EXPECT_EQ(b->frame.size(), s->frame.size());
        EXPECT_EQ(b->drawing_height, s->drawing_height);
        // Checked before the loop, which takes the same index from both lists of children.
        ASSERT_EQ(b->children.size(), s->children.size());
        for (size_t k = 0; k < s->children.size(); ++k)
            EXPECT_EQ(b->children[k]->frame.size(), s->children[k]->frame.size());
    }
}
