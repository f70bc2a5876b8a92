/*
 * Checks the inline objects that stand in a sheet's text: how the factory makes and caches them,
 * what size their cells get, and whether a sheet holding them renders and reads back unchanged.
 * The factory tests use a store of their own in a temporary library, but the cells take the editor
 * width from the shared store, so both stores are set to 900 and the expected sizes follow from
 * that number. The renderer is shared as well, so the test that lends it a factory has to take it
 * back before the fixture ends.
 */
#include "editor/wm_separator_view.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_text_factory.h"
#include "lumra_test.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

struct FactoryTest : ::testing::Test
{
    // The order of these members matters: the store takes its paths from the library and the
    // factory points at the store, so each is built after, and destroyed before, what it uses.
    lumra_test::TempLibrary lib;
    wm_Attachments store{lib.lumra_folder(), lib.data_home() + "/tmp/"};
    wm_AttachmentsTextFactory factory{&store};

    void SetUp() override
    {
        store.set_editor_width(900);
        wm_Attachments::shared_attachments()->set_editor_width(900); // the cells read the shared store's width
    }

    // Stores a real image under a new key and answers the key.
    QString add_image(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(80, 140, 200));
        const QString src = lib.data_home() + QStringLiteral("/src_%1x%2.png").arg(w).arg(h);
        img.save(src);
        qint64 sw = 0, sh = 0;
        QString name;
        return store.add_image(src, nullptr, true, &sw, &sh, &name);
    }
};

// Has the form of a key, but no test here stores a file under it, so its image counts as absent.
const QString kMissingKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

} // namespace

TEST_F(FactoryTest, ImageObjectsAreCachedPerRenderingContext)
{
    auto a = factory.get_text_attachment_for_image(kMissingKey, "x.png", "", "", 0, 800, 600, 0, 0);
    auto b = factory.get_text_attachment_for_image(kMissingKey, "x.png", "", "", 0, 800, 600, 0, 0);
    auto nested = factory.get_text_attachment_for_image(kMissingKey, "x.png", "", "", 0, 800, 600, 40, 0);
    EXPECT_EQ(a.data(), b.data());
    EXPECT_NE(a.data(), nested.data());
    store.clear_cached_text_attachments();
    // The variable a still holds the old object, so its address cannot have been reused and a
    // different pointer proves that a new object was made.
    EXPECT_NE(factory.get_text_attachment_for_image(kMissingKey, "x.png", "", "", 0, 800, 600, 0, 0).data(), a.data());
}

TEST_F(FactoryTest, ImagesNotOnThisComputerWaitForDownload)
{
    auto img = factory.get_text_attachment_for_image(kMissingKey, "x.png", "odd", "", 0, 800, 600, 0, 0)
                   .dynamicCast<wm_TextAttachmentImage>();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->status(), WM_ATTACHMENT_WAITING_DOWNLOAD);
    // An unknown size tag shows in the setting's size but is written back as it was.
    EXPECT_EQ(img->get_text(), "![img:" + kMissingKey + "?x.png?800x600?odd]");
    EXPECT_EQ(wm_TextAttachmentCellImage::size_tag(*img), "odd");

    const QString key = add_image(300, 200);
    ASSERT_FALSE(key.isEmpty());
    auto local = factory.get_text_attachment_for_image(key, "a.png", "large", "", 0, 300, 200, 0, 0)
                     .dynamicCast<wm_TextAttachmentImage>();
    // With the file in the store, the preview is there as soon as the factory answers.
    EXPECT_FALSE(local->preview_iamge().isNull());
}

TEST(AttachmentCells, ImageSizesFollowTheirTags)
{
    const struct
    {
        double iw, ih;
        const char *tag;
        QSizeF expected;
    } cases[] = {
        {3000, 2000, "large", {876, 584}},  // landscape: limited by the width
        {3000, 2000, "medium", {288, 192}}, // a third of the width, less 12
        {1000, 4000, "medium", {80, 320}},  // portrait: limited by the height, widened to 80
        {0, 0, "large", {876, 876}},        // size unknown: a square
        {100, 20000, "large", {100, 8000}}, // never taller than 8000
    };
    for (const auto &c : cases) {
        // At width 900 a large picture may be 876 wide, so 3000x2000 becomes 876 x 876 * 2000 /
        // 3000 = 584. Medium allows 900 / 3 - 12 = 288, which gives a height of 192. The last row
        // gives up its proportions: the height is cut to 8000 while the width stays 100.
        const QSizeF s = wm_TextAttachmentCellImage::__get_size(900, c.iw, c.ih, c.tag);
        EXPECT_NEAR(s.width(), c.expected.width(), 0.001) << c.iw << "x" << c.ih << " " << c.tag;
        EXPECT_NEAR(s.height(), c.expected.height(), 0.001) << c.iw << "x" << c.ih << " " << c.tag;
    }
}

TEST(AttachmentCells, ChipsSmallImagesAndHiddenObjects)
{
    lumra_test::TempLibrary lib;
    wm_Attachments::shared_attachments()->set_editor_width(900);
    wm_TextAttachmentImage small;
    small.size = "small";
    const auto &cell = wm_TextAttachmentCell::cell_for(small);
    EXPECT_EQ(cell.cell_size(small), QSizeF(99, 93)); // S = max(900 / 9 - 7, 60)
    // A wide or tall picture shows whole within that square (once it was
    // cut to the square).
    small.original_w = 1600;
    small.original_h = 900;
    // The longer side gets S = 93 and the shorter 93 * 900 / 1600 = 52.3, taken as 52. The width
    // then gets 6 more, which makes 99x52 here and 58x93 for the upright picture.
    EXPECT_EQ(cell.cell_size(small), QSizeF(99, 52));
    small.original_w = 900;
    small.original_h = 1600;
    EXPECT_EQ(cell.cell_size(small), QSizeF(58, 93));

    wm_TextAttachmentLink link;
    link.text = "";
    EXPECT_EQ(wm_TextAttachmentCell::cell_for(link).cell_size(link).width(), 30.0);
    link.text = QString(500, 'w');
    // Long link text is cut off at the editor width less 18, just as an empty one keeps a width of
    // 30.
    EXPECT_EQ(wm_TextAttachmentCell::cell_for(link).cell_size(link).width(), 900.0 - 18);

    wm_TextAttachmentFootnote note;
    note.setNumber(3);
    EXPECT_GE(wm_TextAttachmentCell::cell_for(note).cell_size(note).width(), 25.0);
    note.set_hidden(true);
    EXPECT_EQ(wm_TextAttachmentCell::cell_for(note).cell_size(note), QSizeF(0, 0));

    wm_TextAttachmentImage failed;
    failed.size = "large";
    failed.set_status(WM_ATTACHMENT_FAILED);
    EXPECT_TRUE(wm_TextAttachmentCellImage::shows_chip(failed));
}

TEST_F(FactoryTest, SheetWithInlineObjectsRendersAndRoundTrips)
{
    wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(&factory);
    const QString key = add_image(640, 360);
    // The link's text and address go in as base64, whose alphabet has neither the ? between fields
    // nor the ] that ends an object.
    const QString md = "Inline objects\nAn image ![img:" + key + "?photo.png?640x360?medium] in text,\n"
                       "a link ![lnk:" + wm_StringUtils::base64_encode("Lumra") + "?" +
                       wm_StringUtils::base64_encode("https://example.org") + "?] and a note " +
                       "![fnt:" + wm_MarkdownUtils::encode_footnote_text("the note") + "].\n" +
                       "Missing ![img:" + kMissingKey + "?gone.png?400x300?small]\n";
    wm_TextStorage s(wm_MarkdownRenderer::shared_renderer()->generate_content(md, wm_Range::none(), {}, {}, {}, {}, 40));
    EXPECT_EQ(s.full_string(), md);

    QTextEdit edit;
    edit.setDocument(s.document());
    edit.resize(900, 700);
    edit.show();
    EXPECT_TRUE(lumra_test::save_render(&edit, lib.data_home(), "inline_objects.png"));
    // The storage keeps its document, so the edit lets go of it before either is destroyed.
    edit.setDocument(nullptr);
    // The renderer outlives this test and would otherwise keep a pointer to a destroyed factory.
    wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(nullptr);
}

TEST(SeparatorView, DrawsItsLineAtHalfHeightAndHandsOverOnClick)
{
    QWidget owner;
    owner.resize(300, 100);
    wm_SeparatorView sep(&owner);
    sep.set_owner(&owner);
    sep.setGeometry(0, 0, 300, 20);
    EXPECT_DOUBLE_EQ(sep.line_y(), 10.5);
    // A child widget counts as visible only while its parent is shown, so without this the last
    // check would pass even if the click did nothing.
    owner.show();
    sep.show();
    QTest::mouseClick(&sep, Qt::LeftButton);
    EXPECT_FALSE(sep.isVisible());
}
