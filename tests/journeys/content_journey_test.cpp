// Bringing content into a sheet on the real window: web pages and Markdown
// from the clipboard, paste as plain text, copy and paste between sheets,
// drops and the date menu.

#include "journey.h"

#include "editor/wm_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMimeData>

namespace {
void put_on_clipboard(const QString &html, const QString &text)
{
    auto *mime = new QMimeData;
    if (!html.isEmpty())
        mime->setHtml(html);
    if (!text.isEmpty())
        mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
}
} // namespace

// Ctrl+V of a web page converts it; of a Markdown list keeps the list;
// Edit > Paste as Plain Text leaves the page's markup out.
TEST_F(Journey, PasteAWebPageAMarkdownListAndPlainText)
{
    new_sheet();
    put_on_clipboard(QStringLiteral("<h2>Trip</h2><p>Pack <b>light</b>, see <a href=\"https://maps.example\">the map</a>"
                                    "</p><ul><li>tent</li><li>stove</li></ul>"),
                     QStringLiteral("Trip Pack light, see the map tent stove"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    const QString page = editor_markdown();
    EXPECT_TRUE(page.startsWith(QStringLiteral("## Trip\n\nPack **light**, see ![lnk:"))) << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("]\n\n- tent\n- stove"))) << page.toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("\n");
    put_on_clipboard(QString(), QStringLiteral("* milk\n    * oat"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_TRUE(editor_markdown().endsWith(QStringLiteral("- stove\n- milk\n\t- oat"))) << editor_markdown().toStdString();
    snapshot(QStringLiteral("paste_web_page_journey.png"));

    // Over everything, chosen from the menu.
    choose({QStringLiteral("Edit"), QStringLiteral("Select All")});
    put_on_clipboard(QStringLiteral("<p><i>Plain</i> <a href=\"https://x.example\">words</a></p>"),
                     QStringLiteral("Plain words"));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste as Plain Text")});
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    EXPECT_EQ(QStringLiteral("Plain words"), editor_markdown());
    EXPECT_TRUE(wait_stored(editor_markdown()));
    snapshot(QStringLiteral("paste_journey.png"));
}
