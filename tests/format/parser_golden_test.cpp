// The structure parser's exact output, run by run, for generated and hostile
// sheets, pinned by digests taken from the parser as first written. Speed
// work on the parser must leave every run, text and attribute as it was; a
// failure names the input, and LUMRA_PARSER_DUMP_DIR=<folder> writes the
// readable dumps to compare against those of an older build.
#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include "format_test_util.h"
#include "sample_sheets.h"

#include <QHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

QString b64(const QString &s) { return wm_StringUtils::base64_encode(s); }

// Pieces that open, close and interleave every kind of run, so that random
// strings of them nest, overlap and leave runs unclosed.
QString markup_soup(QRandomGenerator &rng, int pieces)
{
    static const QStringList parts = {
        "*", "_", "**", "__", "++", "~~", "::", "`", "\\", "\\*", "\\![", "word", " ", "a", "中文",
        "http://x.y/a_b", "https://h.i/", "://", "mail@host.org", "a@b", "@", ".", "-", "(", ")", "<", "{",
        "![lnk:" + b64("t") + "?" + b64("https://u.v") + "?]", "![img:" + kKey + "?n.png?10x20?s]",
        "![img:short?n?1x1]", "![fnt:" + b64("note *x*") + "]", "![tbl:]", "![ait:g?" + b64("ctx") + "]",
        "![aic:g]", "![lnk:", "]", "![", "\t", QString(QChar(0xD800)), QString(QChar(0xFFFC))};
    QString s;
    for (int i = 0; i < pieces; ++i)
        s += parts[rng.bounded(qsizetype(parts.size()))];
    return s;
}

// Whole sheets: paragraph prefixes of every kind in front of markup soup,
// with every line-break form.
QString random_sheet(QRandomGenerator &rng, int lines)
{
    static const QStringList prefixes = {"", "", "", "# ", "### ", "####### ", "#x", "> ", ">", "`` ", "``",
                                         "%% ", "%%", "- ", "* ", "+ ", "\u2022 ", "\t- ", "        * ",
                                         "  \t - ", "3. ", "\t12. ", "1.", "99999999999999999999. ", "---",
                                         "***", " - - -"};
    static const QStringList breaks = {"\n", "\n", "\n", "\r\n", "\r", "\n\n", QString(QChar(0x2028)),
                                       QString(QChar(0x2029)), QString(QChar(0x85))};
    return random_lines(rng, lines, prefixes, breaks, 30, markup_soup);
}

QString value_text(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<wm_Table>()) {
        const wm_Table t = v.value<wm_Table>();
        return QStringLiteral("table %1x%2 %3").arg(t.row_count()).arg(t.col_count()).arg(t.extract_texts());
    }
    return QString::fromLatin1(v.typeName()) + u':' + v.toString();
}

// Every run with its text and attributes; paragraph ids (random per parse)
// become their order of first appearance.
QString dump(const wm_AttributedString &s)
{
    QHash<QString, int> ids;
    QString out;
    for (const auto &run : s.runs()) {
        out += QStringLiteral("%1+%2 [%3]").arg(run.start).arg(run.length).arg(s.string().mid(run.start, run.length));
        for (const auto &[key, value] : run.attrs.entries()) {
            QString v = value_text(value);
            if (key == WM_ATTR_PARA_ID)
                v = QStringLiteral("id%1").arg(*ids.insert(v, ids.value(v, int(ids.size()))));
            out += u' ' + wm_attr_name(key) + u'=' + v;
        }
        out += u'\n';
    }
    return out;
}

struct Form
{
    const char *name;
    QString (*run)(const QString &md);
};

const Form kForms[] = {
    // Fresh document parsers: their attachment ids count on from parse to parse.
    {"doc",
     [](const QString &md) {
         wm_MarkdownExportDoc doc;
         return dump(doc.export_content(md, true));
     }},
    {"doc-inline",
     [](const QString &md) {
         wm_MarkdownExportDoc doc;
         return dump(doc.export_content(md, false));
     }},
    {"base",
     [](const QString &md) {
         wm_MarkdownExport base;
         return dump(base.export_content(md, true)) + base.get_all_images(md).join(u',');
     }},
    {"title", [](const QString &md) { return dump(wm_MarkdownExporter::shared_exporter()->export_for_title(md)); }},
};

std::map<QString, QString> inputs()
{
    std::map<QString, QString> in;
    QRandomGenerator rng(20261212);
    for (int i = 0; i < 12; ++i)
        in[QStringLiteral("sheet%1").arg(i, 2, 10, QChar(u'0'))] = random_sheet(rng, int(rng.bounded(1, 120)));
    for (int i = 0; i < 4; ++i) // long lines: many records per line
        in[QStringLiteral("longline%1").arg(i)] = markup_soup(rng, 3000);
    in["nest-open"] = QStringLiteral("*_**__++~~::").repeated(400) + QStringLiteral("x");
    in["nest-closed"] = QStringLiteral("*_**__++~~::").repeated(60) + QStringLiteral("x") +
                        QStringLiteral("::~~++__**_*").repeated(60);
    in["crossed"] = QStringLiteral("*a_b*c_").repeated(300) + QStringLiteral("\n- **a `b** c` ~~d ::e~~ f::");
    in["unmatched"] = QStringLiteral("**a ~~b ::c ++d __e `f").repeated(100);
    in["emails-in-runs"] = QStringLiteral("_a@b.c_ *x@y* __p@q.r.__ ++m@n.o++ a@b@c.d. ").repeated(50);
    in["urls-in-runs"] = QStringLiteral("**http://a.b/c__d** __x://y__ ++https://e.f++ (http://g.h) ").repeated(50);
    in["flags-in-runs"] = QStringLiteral("**a ![img:%1?n?1x2?s]![img:%1] b** *![lnk:%2?%3?]* `![tbl:]` ")
                              .arg(kKey, b64("t"), b64("u"))
                              .repeated(40);
    in["flags-at-start"] = QStringLiteral("![img:%1?a?3x4?s]![img:%1]x\n# ![lnk:%2?%2?%2]\n- ![fnt:%2]")
                               .arg(kKey, b64("z"))
                               .repeated(20);
    in["open-flags"] = QStringLiteral("![lnk:![img:![fnt:").repeated(200) + QStringLiteral("]");
    in["backticks"] = QStringLiteral("`a` `` b ``` c `").repeated(100);
    in["huge-line"] = QStringLiteral("plain words then **bold** and `code` ").repeated(5000);
    in["many-lines"] = QStringLiteral("# h *i*\n> q **b**\n- l `c`\n\t3. o ~~d~~\n%% c ::m::\n`` k *n*\n\n---\n")
                           .repeated(300);
    for (const auto &[name, md] : sample_sheets())
        in[name] = md;
    return in;
}

// Digests of dump() per input and form, as the parser first gave them (the
// document forms taken again when an address stopped taking the sentence's
// punctuation after it).
const std::map<QString, QString> kExpected = {
    {"ai_and_footnotes.md/doc", "df451aa98d900f1f"},
    {"ai_and_footnotes.md/doc-inline", "3972e91d7ae8fcf0"},
    {"ai_and_footnotes.md/base", "0a5a848d0c4473d7"},
    {"ai_and_footnotes.md/title", "12628012a8de89ba"},
    {"backticks/doc", "6a6026ac9f3930cd"},
    {"backticks/doc-inline", "6a6026ac9f3930cd"},
    {"backticks/base", "92e6c07ced42fe8a"},
    {"backticks/title", "92e6c07ced42fe8a"},
    {"crlf_and_blank.md/doc", "e27287a9d04ff5b0"},
    {"crlf_and_blank.md/doc-inline", "5102c29b97098d1a"},
    {"crlf_and_blank.md/base", "e43b1a660a475ac8"},
    {"crlf_and_blank.md/title", "ba0747a95addc715"},
    {"crossed/doc", "717efc71e865d180"},
    {"crossed/doc-inline", "1ebd75cdf81f88ab"},
    {"crossed/base", "5cc1e29d6c339ebd"},
    {"crossed/title", "5cc1e29d6c339ebd"},
    {"emails-in-runs/doc", "61e40aec67386e82"},
    {"emails-in-runs/doc-inline", "61e40aec67386e82"},
    {"emails-in-runs/base", "0ce12f4e7f8795f0"},
    {"emails-in-runs/title", "f240f462945e4568"},
    {"flags-at-start/doc", "d1e4b88f44dcee47"},
    {"flags-at-start/doc-inline", "1ad8e8529e2f1609"},
    {"flags-at-start/base", "ab0c38c0aea8051f"},
    {"flags-at-start/title", "6eeea305aacb70d0"},
    {"flags-in-runs/doc", "71147a2f3401641e"},
    {"flags-in-runs/doc-inline", "71147a2f3401641e"},
    {"flags-in-runs/base", "a5428a3337c67d09"},
    {"flags-in-runs/title", "7696a27539434da5"},
    {"huge-line/doc", "6b821bacdeb2d2e7"},
    {"huge-line/doc-inline", "6b821bacdeb2d2e7"},
    {"huge-line/base", "3569a4d75dca7a1a"},
    {"huge-line/title", "3b05615cbff7cfad"},
    {"longline0/doc", "af5b0dfeeab03d51"},
    {"longline0/doc-inline", "af5b0dfeeab03d51"},
    {"longline0/base", "5c02b7c56ae6eb75"},
    {"longline0/title", "2460a2624b072e0c"},
    {"longline1/doc", "88904f23713a1de3"},
    {"longline1/doc-inline", "88904f23713a1de3"},
    {"longline1/base", "13e0135f04c7dd39"},
    {"longline1/title", "91f9ebd8359436b8"},
    {"longline2/doc", "c07b86c3e9468b6a"},
    {"longline2/doc-inline", "c07b86c3e9468b6a"},
    {"longline2/base", "0b55d2b7426c45ec"},
    {"longline2/title", "feac2b889e81907c"},
    {"longline3/doc", "b88646eccf55d75e"},
    {"longline3/doc-inline", "b88646eccf55d75e"},
    {"longline3/base", "08340bcbf9bb5c48"},
    {"longline3/title", "f0b1eee3da80b004"},
    {"many-lines/doc", "44a1da2a22fe3af1"},
    {"many-lines/doc-inline", "b03f4cadf0b16ff6"},
    {"many-lines/base", "9e539ea000fb7f03"},
    {"many-lines/title", "9e539ea000fb7f03"},
    {"nest-closed/doc", "b695020cb98139d2"},
    {"nest-closed/doc-inline", "b695020cb98139d2"},
    {"nest-closed/base", "9b17e5210b564802"},
    {"nest-closed/title", "9b17e5210b564802"},
    {"nest-open/doc", "e3d1b8d39d959023"},
    {"nest-open/doc-inline", "e3d1b8d39d959023"},
    {"nest-open/base", "9b17e5210b564802"},
    {"nest-open/title", "9b17e5210b564802"},
    {"open-flags/doc", "34c93450fcb693b4"},
    {"open-flags/doc-inline", "34c93450fcb693b4"},
    {"open-flags/base", "0b81566206b66d12"},
    {"open-flags/title", "da39a3ee5e6b4b0d"},
    {"project_log.md/doc", "4afa6b889f58b7ff"},
    {"project_log.md/doc-inline", "ae86cbbb8eb760fa"},
    {"project_log.md/base", "b64b2fb382133bc4"},
    {"project_log.md/title", "6b30834e3d20f34a"},
    {"sheet00/doc", "a5a11fa6af87e1d3"},
    {"sheet00/doc-inline", "833b657d6eb738dc"},
    {"sheet00/base", "1c0c82551e575829"},
    {"sheet00/title", "1deaeecd972b0545"},
    {"sheet01/doc", "920a08755ea0ac33"},
    {"sheet01/doc-inline", "c6101010b417b372"},
    {"sheet01/base", "57939e2fb9a68b18"},
    {"sheet01/title", "d6c9e82fdb93ecf4"},
    {"sheet02/doc", "cd0224e8e7c5d92d"},
    {"sheet02/doc-inline", "cba2f777c9fc1792"},
    {"sheet02/base", "77474462437ee584"},
    {"sheet02/title", "3c2128d466b7d1aa"},
    {"sheet03/doc", "6418cac76ba73040"},
    {"sheet03/doc-inline", "fc63d90db99fa058"},
    {"sheet03/base", "e6e980122f7b55ac"},
    {"sheet03/title", "384f73c8b12cefa1"},
    {"sheet04/doc", "9fce27d4129af924"},
    {"sheet04/doc-inline", "ff27d67f42866648"},
    {"sheet04/base", "f36333d025ac77f9"},
    {"sheet04/title", "69c135ec1fa17bb2"},
    {"sheet05/doc", "96d5d2653e41a5b1"},
    {"sheet05/doc-inline", "daf43fa16cb46df0"},
    {"sheet05/base", "f6f85c6e9ae9100f"},
    {"sheet05/title", "b7a68275afc2895d"},
    {"sheet06/doc", "8e0c0104c1b82247"},
    {"sheet06/doc-inline", "869e1ef8afacde44"},
    {"sheet06/base", "a5a46ddf75f5278a"},
    {"sheet06/title", "73b16c885a0aa3bc"},
    {"sheet07/doc", "7cb7b5d619714277"},
    {"sheet07/doc-inline", "d7924087f49aaa67"},
    {"sheet07/base", "f33b954b075f93f2"},
    {"sheet07/title", "fca46dd751a44db1"},
    {"sheet08/doc", "4438b4405802eeee"},
    {"sheet08/doc-inline", "1d666696074731e4"},
    {"sheet08/base", "cbdc558104315538"},
    {"sheet08/title", "ab1debf880c574e2"},
    {"sheet09/doc", "ab6caab074204134"},
    {"sheet09/doc-inline", "1da3f0483a2bd35a"},
    {"sheet09/base", "4feac696be0607d4"},
    {"sheet09/title", "af4ce1cbb1094a0d"},
    {"sheet10/doc", "38f4b1cec355dbfe"},
    {"sheet10/doc-inline", "2026fa58c388cafd"},
    {"sheet10/base", "b09cc88bc54eeb88"},
    {"sheet10/title", "560b9fb9f955d704"},
    {"sheet11/doc", "d0d23b02fdc580a8"},
    {"sheet11/doc-inline", "aa418562ca178630"},
    {"sheet11/base", "d0fec61f1b162095"},
    {"sheet11/title", "6eff0af43c452e9f"},
    {"trip_notes.md/doc", "476a1c088c04657b"},
    {"trip_notes.md/doc-inline", "be8f7ca4b7c11ecb"},
    {"trip_notes.md/base", "1f1a9077db901374"},
    {"trip_notes.md/title", "11abf0d708e89865"},
    {"unmatched/doc", "164ca5a9d865d907"},
    {"unmatched/doc-inline", "164ca5a9d865d907"},
    {"unmatched/base", "ff1826caa55f6344"},
    {"unmatched/title", "ff1826caa55f6344"},
    {"urls-in-runs/doc", "0175a6935bbae533"},
    {"urls-in-runs/doc-inline", "0175a6935bbae533"},
    {"urls-in-runs/base", "ae0820ed4282a972"},
    {"urls-in-runs/title", "3a355bfbfcfa46b6"},
};

} // namespace

TEST(ParserGolden, OutputStaysAsFirstWritten)
{
    const QString dump_dir = qEnvironmentVariable("LUMRA_PARSER_DUMP_DIR");
    QString table;
    int mismatches = 0;
    for (const auto &[name, md] : inputs()) {
        for (const Form &form : kForms) {
            const QString id = name + u'/' + QLatin1String(form.name);
            const QString d = form.run(md);
            const QString digest = golden_digest(d, id, dump_dir);
            table += QStringLiteral("    {\"%1\", \"%2\"},\n").arg(id, digest);
            auto it = kExpected.find(id);
            EXPECT_TRUE(it != kExpected.end()) << id.toStdString();
            if (it != kExpected.end() && it->second != digest) {
                ++mismatches;
                ADD_FAILURE() << "output changed for " << id.toStdString();
            }
        }
    }
    if (mismatches || HasFailure())
        std::printf("current digests:\n%s", qPrintable(table));
}
