// Pasted HTML as the footnote editor and the chat's input take it: tables of
// HTML and the Markdown each converter writes, with the faults of the
// conversion pinned (scripts and frames add nothing, blanks between marked
// words stay, deep nesting is bounded, only picture files are read).
#include "textviews/wm_small_html_to_markdown.h"

#include "store/wm_string_utils.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

struct Case
{
    const char *what;
    QString html;
    QString markdown;
};

TEST(FootnoteHtml, KeepsInlineMarkupLinksAndLines)
{
    const Case cases[] = {
        {"bold then a word", "<b>bold</b> word", "**bold** word"},
        {"two marked words keep their blank", "<b>bold</b> <i>it</i>", "**bold** *it*"},
        {"a blank inside a mark moves out", "a<b> b </b>c", "a **b** c"},
        {"two paragraphs", "<p>a</p><p>b</p>", "a\nb"},
        {"a line break", "a<br>b", "a\nb"},
        {"code and strike", "<code>x</code> <s>y</s>", "`x` ~~y~~"},
        {"an asterisk stays literal", "2 * 3", "2 \\* 3"},
        {"a link", "<a href=\"https://a.example\" title=\"T\">site</a>", lnk("site", "https://a.example", "T")},
        {"a link without text names its address", "<a href=\"https://a.example\"></a>",
         lnk("https://a.example", "https://a.example")},
        {"a link of another scheme is its text", "<a href=\"javascript:alert(1)\">go</a>", "go"},
        {"an empty link is nothing", "x<a></a>y", "xy"},
        {"a web picture is dropped", "<img src=\"https://a.example/p.png\">", ""},
        {"a script adds nothing", "a<script>var x = '*';</script>b", "ab"},
        {"style, iframe, svg add nothing", "a<style>p{}</style><iframe>f</iframe><svg><text>s</text></svg>b", "ab"},
        {"an empty page", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.markdown, wm_SmallHtmlToMarkdown(wm_SmallHtmlToMarkdown::Footnote, false).convert(c.html).markdown);
    }
}

TEST(FootnoteHtml, IgnoringFormatKeepsTextAndLines)
{
    const Case cases[] = {
        {"italic", "<i>it</i> 2 * 3", "it 2 * 3"},
        {"paragraphs", "<p>a</p><p>b</p>", "a\nb"},
        {"a link is its text", "<a href=\"https://a.example\">site</a>", "site"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.markdown, wm_SmallHtmlToMarkdown(wm_SmallHtmlToMarkdown::Footnote, true).convert(c.html).markdown);
    }
}

TEST(TinyHtml, KeepsListsAndLinesUnescaped)
{
    const Case cases[] = {
        {"a list", "<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        {"a nested list", "<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n\t- b"},
        {"numbers go on across lists", "<ol><li>a</li><li>b</li></ol><ol><li>c</li></ol>", "1. a\n2. b\n3. c"},
        {"a heading has no markup", "<h1>Title</h1>text", "Title\ntext"},
        {"a link is its text, unescaped", "<a href=\"https://a.example\">a*b</a>", "a*b"},
        {"marks", "<b>bold</b> <i>it</i>", "**bold** *it*"},
        {"body text keeps its lines", "a\n  b", "a\n  b"},
        {"a script adds nothing", "<p>a</p><script>x</script>", "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.markdown, wm_SmallHtmlToMarkdown(wm_SmallHtmlToMarkdown::Tiny, false).convert(c.html).markdown);
    }
}

// Nesting far deeper than any page is cut before the parser sees it: the
// conversion ends, with the text.
TEST(SmallHtml, DeepNestingIsBounded)
{
    QString html;
    for (int i = 0; i < 20000; ++i)
        html += "<b>";
    html += "deep";
    const auto result = wm_SmallHtmlToMarkdown(wm_SmallHtmlToMarkdown::Footnote, true).convert(html);
    EXPECT_TRUE(result.markdown.contains("deep"));
}

// A page pasted into a note reaches nothing of this computer: a picture it
// names there (a real picture file included) is left out unread, as are a
// device that never ends and any other file; a note fetches nothing from
// the web either. The text around them stays.
TEST(FootnoteHtml, APastedPageReadsNoPictureOfThisComputer)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(png));
    const QString fake = dir.filePath("fake.png");
    {
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    struct File
    {
        const char *what;
        QString src;
    } files[] = {
        {"a picture", QUrl::fromLocalFile(png).toString()},
        {"a picture by its path", png},
        {"a device", QStringLiteral("file:///dev/zero")},
        {"a text file named .png", QUrl::fromLocalFile(fake).toString()},
        {"a folder", QUrl::fromLocalFile(dir.path()).toString()},
        {"a web picture", QStringLiteral("https://example.com/p.png")},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        const auto result = wm_SmallHtmlToMarkdown(wm_SmallHtmlToMarkdown::Footnote, false)
                                .convert("a <img src=\"" + f.src + "\"> b");
        EXPECT_EQ("a b", result.markdown.simplified());
    }
}

} // namespace
