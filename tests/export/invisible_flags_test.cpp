// Text spelling one of our flags with an invisible character inside its
// opening ("!", U+200B, "[lnk:…") passed every way in as text, and the
// cleaning each downloaded sheet gets removed the character: on the
// account's second device the text was a live link (javascript:, a local
// file), a picture of another sheet, a table. Each way in cleans first and
// defuses after, and the cleaning never joins text into a flag.

#include "ai/wm_ai.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "format/wm_html_to_markdown.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"

#include "export_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Control and format characters the cleaning removes, of several kinds.
const char16_t kInvisible[] = {
    0x200B, // zero width space
    0x2060, // word joiner
    0xFEFF, // byte order mark
    0x00AD, // soft hyphen
    0x200E, // left-to-right mark
    0x202E, // right-to-left override
    0x2063, // invisible separator
    0x0007, // a control character
    0xFFFC, // the object replacement character
};

// Each flag kind, with the invisible character at each place inside its
// opening where the flag reading would stumble on it.
QStringList hidden_flags(char16_t invisible)
{
    QStringList out;
    const QString c(QChar{invisible});
    for (const QStringView kind : wm_MarkdownUtils::kFlagKinds) {
        const QString k = kind.toString();
        const QString rest = QStringLiteral(":amF2YXNjcmlwdDphbGVydCgxKQ==?ZmlsZTovLy9ldGMvcGFzc3dk?]");
        out << "!" + c + "[" + k + rest << "![" + c + k + rest << "![" + k.left(1) + c + k.mid(1) + rest
            << "![" + k + c + rest << "!" + c + c + "[" + k + rest;
    }
    return out;
}

std::string shown(const QString &text)
{
    std::string out;
    for (const QChar ch : text)
        out += ch.unicode() < 0x20 || ch.unicode() >= 0x7F
                   ? QStringLiteral("<%1>").arg(ch.unicode(), 4, 16, QChar(u'0')).toStdString()
                   : std::string(1, char(ch.unicode()));
    return out;
}

// The first flag opening in text, or -1.
qsizetype first_flag(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (wm_MarkdownUtils::flag_kind_at(text, i) >= 0)
            return i;
    return -1;
}

QString first_sheet(wm_Import &importer)
{
    QString out;
    importer.import([&](bool, bool, const QStringList &contents) { out = contents.value(0); });
    return out;
}

class InvisibleFlags : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { export_test::library(); }
};

} // namespace

TEST_F(InvisibleFlags, StayTextThroughEveryWayInAndTheDownloadCleaning)
{
    struct Way
    {
        const char *name;
        std::function<QString(const QString &)> take;
    };
    const Way ways[] = {
        {"Markdown file",
         [](const QString &line) {
             wm_ImportMarkdown im;
             im.init_with_text("a " + line + " b");
             return first_sheet(im);
         }},
        {"Markdown code line",
         [](const QString &line) {
             wm_ImportMarkdown im;
             im.init_with_text("```\n" + line + "\n```");
             return first_sheet(im);
         }},
        {"text file",
         [](const QString &line) {
             wm_ImportTXT im;
             im.init_with_text("a " + line + " b");
             return first_sheet(im);
         }},
        {"text file outline",
         [](const QString &line) {
             wm_ImportTXT im;
             im.init_with_text(wm_ImportTXT::outline_marker_line() + "\n- <b>" + line + "</b>");
             return first_sheet(im);
         }},
        {"AI answer",
         [](const QString &line) { return wm_AI::process_output_text("a " + line + " b", "polish"); }},
        {"AI list item",
         [](const QString &line) { return wm_AI::process_output_text("1. " + line, "polish"); }},
        {"pasted page",
         [](const QString &line) {
             return wm_HtmlToMarkdown(wm_HtmlConvertOptions{})
                 .convert("<p>a " + line.toHtmlEscaped() + " b</p>");
         }},
        {"pasted page code",
         [](const QString &line) {
             return wm_HtmlToMarkdown(wm_HtmlConvertOptions{})
                 .convert("<pre>" + line.toHtmlEscaped() + "</pre>");
         }},
    };
    for (const char16_t invisible : kInvisible) {
        for (const QString &line : hidden_flags(invisible)) {
            for (const Way &way : ways) {
                const QString sheet = way.take(line);
                EXPECT_EQ(-1, first_flag(sheet)) << way.name << ": " << shown(line) << " -> " << shown(sheet);
                // As a second device stores the sheet it downloads.
                const QString downloaded = wm_StringUtils::remove_zero_width_char(sheet);
                EXPECT_EQ(-1, first_flag(downloaded)) << way.name << ": " << shown(line) << " -> "
                                                      << shown(sheet) << " -> " << shown(downloaded);
            }
        }
    }
}

// Whatever text a sheet holds, the cleaning of its download leaves a flag
// opening only where one stood before: invisible characters inside an
// opening stay (less the object character), all others go, and a real flag
// keeps its characters.
TEST_F(InvisibleFlags, TheDownloadCleaningNeverJoinsAFlag)
{
    const QString zw(QChar(0x200B)), obj(QChar(0xFFFC)), zwj(QChar(0x200D));
    const struct
    {
        QString in, out;
    } cases[] = {
        {"a" + zw + "b", "ab"},
        {"!" + zw + "[lnk:x]", "!" + zw + "[lnk:x]"},
        {"!" + zw + obj + zw + "[img:x]" + zw, "!" + zw + zw + "[img:x]"},
        {"!" + obj + "[tbl:x]", "!" + zwj + "[tbl:x]"},
        {"![lnk" + zw + ":x] " + zw + "![fnt:y]", "![lnk" + zw + ":x] ![fnt:y]"},
        // Not the shape of an opening: nothing to keep apart.
        {"!" + zw + "[LNK:x] !" + zw + "[ab:x] !" + zw + "(x)", "![LNK:x] ![ab:x] !(x)"},
        {"![lnk:x]" + zw, "![lnk:x]"},
        {zw + "!", "!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.out), shown(wm_StringUtils::remove_zero_width_char(c.in))) << shown(c.in);
}
