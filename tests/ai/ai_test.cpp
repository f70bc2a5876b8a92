// What an answer becomes before it is stored.
#include "ai/wm_ai.h"
#include "ai/wm_ai_import.h"
#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "platform/wm_attributes.h"
#include "platform/wm_localized.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

QVariant msg(const char *role, const QString &content)
{
    return QVariantMap{{"role", role}, {"content", content}};
}

QString no_result_struck()
{
    return "~~" + wm_localized("ai_no_result") + "~~";
}

wm_Table table_of(const QList<QStringList> &rows, bool header)
{
    wm_Table t;
    t.set_size(rows.size(), rows.value(0).size());
    t.set_has_row_header(header);
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows.at(r).size(); ++c)
            t.set_cell(r, c, rows.at(r).at(c));
    return t;
}

// The tables of a sheet text, in order.
QList<wm_Table> tables_in(const QString &sheet)
{
    static const QRegularExpression flag(QStringLiteral("!\\[tbl:([^\\]]*)\\]"));
    QList<wm_Table> out;
    for (auto it = flag.globalMatch(sheet); it.hasNext();)
        out << wm_Table::unpacked(it.next().captured(1));
    return out;
}

std::string rows_of(const wm_Table &t)
{
    std::string out = t.has_row_header() ? "header" : "no header";
    for (qint64 r = 0; r < t.row_count(); ++r) {
        out += "\n";
        for (qint64 c = 0; c < t.col_count(); ++c)
            out += "|" + t.get_cell(r, c).toStdString();
    }
    return out;
}

} // namespace

// A table without a header row went to the AI under an empty header line,
// and the answer's echo of it read that line back as a row: Keep gave the
// table an extra empty row on top. An answer that echoes the text an AI
// command works on gives back the very tables of the sheet.
TEST(AiOutput, AnEchoedTableComesBackWithTheSameRows)
{
    const struct
    {
        const char *name;
        wm_Table table;
    } cases[] = {
        {"header-less", table_of({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}, false)},
        {"header", table_of({{"Name", "Age"}, {"Ann", "31"}, {"Bo", "4"}}, true)},
        {"header-less, empty first row", table_of({{"", "", ""}, {"x", "", "z"}}, false)},
        {"header, empty cells", table_of({{"Name", ""}, {"", "31"}}, true)},
        {"one row", table_of({{"only", "row"}}, false)},
        {"one header row", table_of({{"only", "row"}}, true)},
        {"one empty row", table_of({{"", ""}}, false)},
    };
    for (const auto &c : cases) {
        const QString sheet = "Our plan\n![tbl:" + c.table.get_table_text() + "]\nAfter it";
        const QString sent = wm_ExportMarkdownCopy().export_to_copy(sheet, true).trimmed();
        for (const char *type : {"polish_light", "translate_eng", "chat"}) {
            const QList<wm_Table> back = tables_in(wm_AI::process_output_text(sent, type));
            ASSERT_EQ(back.size(), 1) << c.name << " " << type << ":\n" << sent.toStdString();
            EXPECT_EQ(rows_of(back.first()), rows_of(c.table)) << c.name << " " << type << ":\n" << sent.toStdString();
        }
    }
    // A Markdown file's pipe table whose header line shows nothing has no
    // header row: that line is how the Markdown export writes a table
    // without one, and the table comes back as it left.
    wm_ImportMarkdown file;
    file.init_with_text("| | |\n| --- | --- |\n| a | b |");
    QString read;
    file.import([&read](bool, bool, const QStringList &contents) { read = contents.value(0); });
    const QList<wm_Table> tables = tables_in(read);
    ASSERT_EQ(tables.size(), 1) << read.toStdString();
    EXPECT_EQ(rows_of(tables.first()), "no header\n|a|b");
}

TEST(AiOutput, OnlyTheLastAssistantMessageIsProcessed)
{
    const QVariantList in{msg("user", "q1"), msg("assistant", "a1"), msg("user", "q2"),
                          QVariantMap{{"role", "assistant"}, {"content", "1. a2"}, {"extra", 1}}, msg("user", "q3")};
    const QVariantList out = wm_AI::process_cur_output_content(in, "summary");
    ASSERT_EQ(out.size(), in.size());
    for (qsizetype i = 0; i < in.size(); ++i)
        if (i != 3)
            EXPECT_EQ(out[i], in[i]) << i;
    EXPECT_EQ(out[3], msg("assistant", "- a2")) << "other keys of the answer are not carried over";
    EXPECT_EQ(wm_AI::process_cur_output_content({msg("user", "q")}, "chat"), QVariantList({msg("user", "q")}));
}

TEST(AiOutput, AnswersBecomeSheetText)
{
    struct Case
    {
        const char *type;
        QString answer, stored;
    };
    const Case cases[] = {
        // An opening sentence, then numbered items as bullets.
        {"summary", "Here are the points:  \n1. First\n2. - Second\u200B", "Here are the points:\n- First\n- Second"},
        // The polite opening goes when more follows, stays when alone.
        {"outline", "好的，以下是大纲：\n1. One\n2. Two", "- One\n- Two"},
        {"chat", "好的", "好的"},
        {"chat", "以下是答案\nForty-two", "Forty-two"},
        // Empty lines: kept for prose rewrites, dropped otherwise.
        {"polish", "Para one.\n\n\nPara two.", "Para one.\n\n\nPara two."},
        {"translate_eng", "A\n\nB", "A\n\nB"},
        {"summary", "Para one.\n\n\nPara two.", "Para one.\nPara two."},
        // The dialect's own markup is escaped, code and addresses are not.
        {"chat", "a::b ++c++ `x::y` https://e.com/a::b", "a\\::b \\++c\\++ `x::y` https://e.com/a::b"},
        // Refusal code words and phrases.
        {"chat", "injection", no_result_struck()},
        {"polish", "political_sensitivity", no_result_struck()},
        {"chat", "Sorry. As an AI language model I won't.", no_result_struck()},
        {"chat", "", ""},
        // Mind-map nodes: the JSON's items, bare.
        {"ext_node", R"({"newly-generated result items": ["Alpha", "- Beta"]})", "Alpha\nBeta"},
        {"ext_node", R"({"newly-generated result items": [], "sub-items": ["Only"]})", "Only"},
        {"ext_node", R"(Sure: "newly-generated result items": ["P", "Q"] done)", "P\nQ"},
        {"ext_node", "just prose", wm_localized("ai_no_result")},
        {"ext_node", R"(["a list"])", wm_localized("ai_no_result")},
        {"ext_node", R"("newly-generated result items"] [)", wm_localized("ai_no_result")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wm_AI::process_output_text(c.answer, c.type), c.stored)
            << c.type << ": " << c.answer.toStdString();
    EXPECT_TRUE(wm_AI::check_ai_output_content(QString()).isNull());
}

TEST(AiOutput, FlagLookAlikesInAnAnswerStayText)
{
    // An answer is outside input: a copy of one of our flags must not turn
    // into an image, link, footnote, table or AI region of the sheet.
    for (const char *kind : {"img", "lnk", "fnt", "tbl", "ait", "aic"}) {
        const QString flag = QStringLiteral("![%1:0123456789abcdef0123456789abcdef]").arg(kind);
        const QString nodes = QStringLiteral(R"({"newly-generated result items": ["%1", "- %1"]})").arg(flag);
        for (const auto &[type, answers] : {std::pair("chat", QStringList{flag, "1. " + flag, "see " + flag}),
                                            std::pair("ext_node", QStringList{nodes})}) {
            for (const QString &answer : answers) {
                const QString stored = wm_AI::process_output_text(answer, type);
                EXPECT_FALSE(stored.contains(QStringLiteral("![%1:").arg(kind)))
                    << type << ": " << stored.toStdString();
                EXPECT_TRUE(stored.contains(QStringLiteral("!\\[%1:").arg(kind))) << stored.toStdString();
            }
        }
    }
    // Rendered as the sheet shows it: no object anywhere, also inside code.
    const QString flags = QStringLiteral("![img:0123456789abcdef0123456789abcdef] ![ait:0123456789abcdef0123456789abcdef]");
    const QString stored = wm_AI::process_output_text("Intro " + flags + "\n1. " + flags + "\n```\n" + flags + "\n```", "chat");
    const wm_AttributedString shown = wm_MarkdownRenderer::shared_renderer()->generate_content(
        stored, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
    for (qsizetype i = 0; i < shown.length(); ++i)
        EXPECT_FALSE(shown.attribute(WM_ATTR_ATTACHMENT, i).isValid()) << i << " in " << stored.toStdString();
    // Image syntax stays as written: nothing is fetched or stored.
    EXPECT_EQ(wm_AI::process_output_text("![x](https://example.com/a.png)", "chat"), "![x](https://example.com/a.png)");
}

// An answer has no folder of its own: a picture of this computer it names,
// a real one included, is never read into the sheet.
TEST(AiOutput, AnAnswerBringsNoPictureOfThisComputer)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(png));
    const QString answers[] = {"![x](" + QUrl::fromLocalFile(png).toString() + ")", "![x](" + png + ")",
                               "<img src=\"" + png + "\">",
                               "<img src=\"" + QUrl::fromLocalFile(png).toString() + "\">",
                               QStringLiteral("Intro\n\n![x](p.png)")};
    for (const QString &answer : answers) {
        const QString stored = wm_AI::process_output_text(answer, "chat");
        EXPECT_FALSE(stored.contains("![img:")) << answer.toStdString() << " -> " << stored.toStdString();
    }
}

// An answer's links to web and mail addresses become the sheet's own links
// (they stayed raw Markdown in the sheet); any other link, and a link in
// code, stays text.
TEST(AiOutput, AnAnswersSafeLinksBecomeLinks)
{
    const QString docs = wm_ImportAI::link_flag("docs", "https://e.com/a", "");
    const struct
    {
        QString answer, stored;
    } cases[] = {
        {"See [docs](https://e.com/a).", "See " + docs + "."},
        {"[docs](https://e.com/a) and [me](mailto:a@e.com \"Mail\")",
         docs + " and " + wm_ImportAI::link_flag("me", "mailto:a@e.com", "Mail")},
        {"[x](javascript:alert(1)) [y](file:///etc/passwd)", "[x](javascript:alert(1)) [y](file:///etc/passwd)"},
        {"`[docs](https://e.com/a)`", "`[docs](https://e.com/a)`"},
        {"![docs](https://e.com/a.png)", "![docs](https://e.com/a.png)"},
        // In a numbered item as in a paragraph or a bullet item (it stayed
        // literal Markdown there).
        {"1. item [docs](https://e.com/a)\n2. - sub [docs](https://e.com/a)",
         "- item " + docs + "\n- sub " + docs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_AI::process_output_text(c.answer, "chat").toStdString(), c.stored.toStdString())
            << c.answer.toStdString();
}

// An answer whose fence line carried a flag ("```![lnk:…]") was stored as
// the comment line "%% ![lnk:…]", which the sheet showed as a live link (to
// any address, javascript: too) or as the picture of any stored key.
TEST(AiOutput, AFlagOnAnAnswersFenceLineStaysText)
{
    const QString link = QStringLiteral("![lnk:eA==?amF2YXNjcmlwdDphbGVydCgxKQ==?]");
    const QString image = QStringLiteral("![img:0123456789abcdef0123456789abcdef.png?p.png?1x1?small]");
    for (const QString &flag : {link, image}) {
        for (const QString &answer : {"```" + flag + "\ncode\n```", "Intro\n```  " + flag + "\n" + flag + "\n```"}) {
            const QString stored = wm_AI::process_output_text(answer, "chat");
            EXPECT_TRUE(stored.contains("%% !\\[" + flag.mid(2)) || stored.contains("%%   !\\[" + flag.mid(2)))
                << stored.toStdString();
            const wm_AttributedString shown = wm_MarkdownRenderer::shared_renderer()->generate_content(
                stored, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
            for (qsizetype i = 0; i < shown.length(); ++i)
                EXPECT_FALSE(shown.attribute(WM_ATTR_ATTACHMENT, i).isValid()) << i << " in " << stored.toStdString();
        }
    }
}

TEST(AiOutput, ProcessesOnAWorkerWhileTheGuiThreadWaits)
{
    // The sync cycle processes answers inside a store transaction while the
    // GUI thread may be waiting on the store: nothing may need the GUI thread.
    const QVariantList in{msg("user", "q"), msg("assistant", "Intro::\n1. a | b\n\n| h | i |\n|---|---|\n| 1 | 2 |")};
    std::promise<QVariantList> result;
    std::future<QVariantList> done = result.get_future();
    std::thread worker([&] { result.set_value(wm_AI::process_cur_output_content(in, "summary")); });
    const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        worker.detach();
        FAIL() << "processing waited for the GUI thread";
    }
    worker.join();
    const QString stored = done.get().at(1).toMap().value("content").toString();
    EXPECT_EQ(stored, wm_AI::process_output_text(in.at(1).toMap().value("content").toString(), "summary"));
    EXPECT_TRUE(stored.startsWith("Intro\\::\n- a | b")) << stored.toStdString();
}
