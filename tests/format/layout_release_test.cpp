// The paragraphs laid out far from the view let go of their lines, and are
// laid out again, the same, when shown or asked for.
#include "child_limits.h"
#include "format/wm_layout_manager.h"
#include "lumra_test.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// n paragraphs of words (some 200 characters each, every fifth longer), with
// our layout, at width 400.
std::unique_ptr<QTextDocument> make_doc(int n)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentLayout(new wm_LayoutManager(doc.get()));
    doc->setTextWidth(400);
    const QStringList words = {QStringLiteral("harbour"), QStringLiteral("quiet"),   QStringLiteral("walls"),
                               QStringLiteral("river"),   QStringLiteral("town"),    QStringLiteral("morning"),
                               QStringLiteral("squares"), QStringLiteral("white")};
    QString text;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += u'\n';
        const int count = i % 5 == 0 ? 60 : 28;
        for (int w = 0; w < count; ++w)
            text += words[(i * 7 + w * 3) % words.size()] + u' ';
    }
    QTextCursor(doc.get()).insertText(text);
    return doc;
}

wm_LayoutManager *layout_of(QTextDocument *doc) { return static_cast<wm_LayoutManager *>(doc->documentLayout()); }

// Paints the screen of height h whose top is y into image.
void paint_screen(wm_LayoutManager *lm, QImage &image, double y)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -y);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, y, image.width(), image.height());
    lm->draw(&painter, context);
}

// The characters of the paragraphs whose layouts hold lines.
qint64 chars_holding_lines(QTextDocument *doc)
{
    qint64 chars = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.layout()->lineCount() > 0)
            chars += b.length();
    return chars;
}

} // namespace

// A scroll through a sheet kept every paragraph it showed laid out, some
// 40 bytes a character in Qt's layouts: 600 MB for a sheet of 16 MB. A
// scroll through 4 M characters fits in 64 MB over the document it shows
// (all of them kept laid out take some 180 MB).
TEST(LayoutReleaseTest, AScrollThroughASheetKeepsTheLinesNearTheView)
{
    std::unique_ptr<QTextDocument> doc;
    std::unique_ptr<QImage> image;
    in_child(
        "scroll through 4 M characters", 64, 300,
        [&]() -> std::string {
            wm_LayoutManager *lm = layout_of(doc.get());
            for (double y = 0; y < lm->documentSize().height(); y += image->height())
                paint_screen(lm, *image, y);
            if (lm->blocks_released() == 0)
                return "no paragraph let go of its lines";
            const qint64 held = chars_holding_lines(doc.get());
            if (held > 2 * wm_LayoutManager::kReleaseAfterChars)
                return std::to_string(held) + " characters hold their lines";
            return {};
        },
        [&] {
            doc = make_doc(20000);
            image = std::make_unique<QImage>(400, 300, QImage::Format_ARGB32);
            paint_screen(layout_of(doc.get()), *image, 0); // its fonts loaded
        });
}

// Scrolled down and back up, every paragraph stands where a layout kept
// whole puts it, with the same lines, hits, caret places and pixels.
TEST(LayoutReleaseTest, AParagraphLaidOutAgainIsTheSame)
{
    constexpr int kParas = 4000;
    auto doc = make_doc(kParas);
    auto whole = make_doc(kParas);
    wm_LayoutManager *lm = layout_of(doc.get());
    wm_LayoutManager *kept = layout_of(whole.get());
    kept->ensure_layout_all();
    // A caret in the first paragraphs keeps its lines; one of the
    // screens above it is let go.
    lm->set_caret_source([] { return 5; });
    QImage image(400, 300, QImage::Format_ARGB32), want(400, 300, QImage::Format_ARGB32);
    const double height = kept->documentSize().height();
    for (double y = 0; y < height; y += image.height())
        paint_screen(lm, image, y);
    ASSERT_GT(lm->blocks_released(), 0);
    EXPECT_GT(doc->firstBlock().layout()->lineCount(), 0) << "the caret's paragraph kept its lines";
    int released = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        released += b.layout()->lineCount() == 0 ? 1 : 0;
    ASSERT_GT(released, kParas / 2);
    // Nothing moved while they were let go.
    EXPECT_EQ(height, lm->documentSize().height());
    for (int n = 0; n < doc->blockCount(); n += 97) {
        const QTextBlock b = doc->findBlockByNumber(n), w = whole->findBlockByNumber(n);
        EXPECT_EQ(kept->blockBoundingRect(w), lm->blockBoundingRect(b)) << n;
        EXPECT_TRUE(kept->lines_of(w) == lm->lines_of(b)) << n;
        const QTextLine line = b.layout()->lineAt(b.layout()->lineCount() - 1);
        const QTextLine wline = w.layout()->lineAt(w.layout()->lineCount() - 1);
        EXPECT_EQ(wline.cursorToX(w.length() - 2), lm->caret_x(b, line, b.length() - 2)) << n;
        const QPointF inside = kept->blockBoundingRect(w).center() + QPointF(37, 0);
        EXPECT_EQ(kept->hitTest(inside, Qt::FuzzyHit), lm->hitTest(inside, Qt::FuzzyHit)) << n;
    }
    // Screens up the sheet, as a layout laid out whole paints them once (a
    // paint lets go of what is far from it after it has drawn).
    for (const double at : {0.93, 0.61, 0.27, 0.0}) {
        const double y = std::floor(at * (height - image.height()));
        auto fresh = make_doc(kParas);
        layout_of(fresh.get())->ensure_layout_all();
        paint_screen(layout_of(fresh.get()), want, y);
        paint_screen(lm, image, y);
        EXPECT_TRUE(image == want) << "the screen at " << y;
    }
    EXPECT_EQ(height, lm->documentSize().height());
}
