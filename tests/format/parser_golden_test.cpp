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

// Has the form of an image key, 32 hex digits and an extension. The image flags below use it, next
// to one with the much shorter name "short".
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// Encodes the fields put inside flags. Base64 has neither "?" nor "]", so a field's content cannot
// be taken for a separator or for the end of the flag.
QString b64(const QString &s) { return wm_StringUtils::base64_encode(s); }

// Pieces that open, close and interleave every kind of run, so that random
// strings of them nest, overlap and leave runs unclosed.
QString markup_soup(QRandomGenerator &rng, int pieces)
{
    // The list is part of the pinned inputs. Adding, removing or moving a piece changes what the
    // same seed produces, and with it the digests of the generated sheets and long lines. No piece
    // holds a line break, so one call always makes a single line.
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
    // Near misses stand beside the working prefixes: "#x", ">" and "1." lack the space after the
    // mark, and "####### " has seven marks where Markdown headings stop at six. The 20-digit
    // number does not fit in 64 bits.
    static const QStringList prefixes = {"", "", "", "# ", "### ", "####### ", "#x", "> ", ">", "`` ", "``",
                                         "%% ", "%%", "- ", "* ", "+ ", "\u2022 ", "\t- ", "        * ",
                                         "  \t - ", "3. ", "\t12. ", "1.", "99999999999999999999. ", "---",
                                         "***", " - - -"};
    static const QStringList breaks = {"\n", "\n", "\n", "\r\n", "\r", "\n\n", QString(QChar(0x2028)),
                                       QString(QChar(0x2029)), QString(QChar(0x85))};
    // The bodies come from markup_soup, which draws from the same rng, so a change in the number
    // or order of draws alters this sheet and everything generated after it.
    return random_lines(rng, lines, prefixes, breaks, 30, markup_soup);
}

// Puts the type name in front of the value, so that the number 1 and the text "1" read differently
// in a dump. A type that QVariant cannot turn into a string shows as its name alone.
QString value_text(const QVariant &v)
{
    // A table needs its own branch, as QVariant has no built-in text for it and its content would
    // be missing from the digest. The cell texts go in last, so a "%1" inside them is not replaced
    // by a later arg().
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
    // Maps each paragraph id to its number within this one dump. The raw ids differ on every parse
    // and would change the digest each time.
    QHash<QString, int> ids;
    QString out;
    for (const auto &run : s.runs()) {
        // Start and length come before the text, so a moved run boundary shows even when the
        // joined text is the same. The text is the last arg(), which keeps percent signs from the
        // sheet untouched.
        out += QStringLiteral("%1+%2 [%3]").arg(run.start).arg(run.length).arg(s.string().mid(run.start, run.length));
        for (const auto &[key, value] : run.attrs.entries()) {
            QString v = value_text(value);
            // A known id gets its old number back and a new one gets the current size of the map,
            // so runs with ids A, A, B read id0, id0, id1. Two paragraphs that wrongly share an
            // id, or one that is split, therefore still change the dump.
            if (key == WM_ATTR_PARA_ID)
                v = QStringLiteral("id%1").arg(*ids.insert(v, ids.value(v, int(ids.size()))));
            // Attributes are written in the order entries() gives them, so that order is pinned as
            // well as the values.
            out += u' ' + wm_attr_name(key) + u'=' + v;
        }
        out += u'\n';
    }
    return out;
}

// One way of running the parser, from markdown to dump. The function is a plain pointer, so the
// lambdas in kForms cannot capture anything and each has to build or fetch its own parser.
struct Form
{
    // Forms the part after the slash in the keys of kExpected; renaming a form leaves its digests
    // unfound.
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
         // Same parser with paragraph checks off. An input without paragraph marks gives one
         // digest for both forms, as "backticks" does, while "crossed", whose second line starts
         // with "- ", gives two.
         wm_MarkdownExportDoc doc;
         return dump(doc.export_content(md, false));
     }},
    {"base",
     [](const QString &md) {
         wm_MarkdownExport base;
         // The image list is appended to the dump, so this digest also changes when get_all_images
         // finds other images or returns them in another order.
         return dump(base.export_content(md, true)) + base.get_all_images(md).join(u',');
     }},
    {"title", [](const QString &md) { return dump(wm_MarkdownExporter::shared_exporter()->export_for_title(md)); }},
};

// Builds all named inputs. The map sorts them by name, so the order they are added in does not
// affect the order they are run in, but it does decide which random draws each generated one gets.
std::map<QString, QString> inputs()
{
    std::map<QString, QString> in;
    // One generator serves the 12 sheets and then the 4 long lines. Changing the number of sheets,
    // or drawing anything in between, gives every later input new content and makes its digests
    // stale.
    QRandomGenerator rng(20261212);
    for (int i = 0; i < 12; ++i)
        in[QStringLiteral("sheet%1").arg(i, 2, 10, QChar(u'0'))] = random_sheet(rng, int(rng.bounded(1, 120)));
    // 3000 pieces with no break among them.
    for (int i = 0; i < 4; ++i) // long lines: many records per line
        in[QStringLiteral("longline%1").arg(i)] = markup_soup(rng, 3000);
    // 7 markers times 400 repeats put 2800 markers in front of a single letter.
    in["nest-open"] = QStringLiteral("*_**__++~~::").repeated(400) + QStringLiteral("x");
    // The second half mirrors the first, so markers close in the reverse of the order they opened
    // in.
    in["nest-closed"] = QStringLiteral("*_**__++~~::").repeated(60) + QStringLiteral("x") +
                        QStringLiteral("::~~++__**_*").repeated(60);
    // Here the runs overlap instead of nesting: "*" closes while "_" is still open. The second
    // line does the same inside a list item.
    in["crossed"] = QStringLiteral("*a_b*c_").repeated(300) + QStringLiteral("\n- **a `b** c` ~~d ::e~~ f::");
    in["unmatched"] = QStringLiteral("**a ~~b ::c ++d __e `f").repeated(100);
    in["emails-in-runs"] = QStringLiteral("_a@b.c_ *x@y* __p@q.r.__ ++m@n.o++ a@b@c.d. ").repeated(50);
    in["urls-in-runs"] = QStringLiteral("**http://a.b/c__d** __x://y__ ++https://e.f++ (http://g.h) ").repeated(50);
    // The fields are filled in before the text is repeated, so all 40 copies carry complete flags.
    in["flags-in-runs"] = QStringLiteral("**a ![img:%1?n?1x2?s]![img:%1] b** *![lnk:%2?%3?]* `![tbl:]` ")
                              .arg(kKey, b64("t"), b64("u"))
                              .repeated(40);
    // The text has no break at its end, so only the first copy puts an image at the start of a
    // line; the later ones follow the footnote flag on the list line.
    in["flags-at-start"] = QStringLiteral("![img:%1?a?3x4?s]![img:%1]x\n# ![lnk:%2?%2?%2]\n- ![fnt:%2]")
                               .arg(kKey, b64("z"))
                               .repeated(20);
    // 600 flag openings share the one "]" at the very end.
    in["open-flags"] = QStringLiteral("![lnk:![img:![fnt:").repeated(200) + QStringLiteral("]");
    in["backticks"] = QStringLiteral("`a` `` b ``` c `").repeated(100);
    // 37 characters times 5000 make one line of 185000 characters with 10000 closed runs.
    in["huge-line"] = QStringLiteral("plain words then **bold** and `code` ").repeated(5000);
    // 8 lines per copy, one blank and the others each with a different paragraph mark, make 2400
    // lines.
    in["many-lines"] = QStringLiteral("# h *i*\n> q **b**\n- l `c`\n\t3. o ~~d~~\n%% c ::m::\n`` k *n*\n\n---\n")
                           .repeated(300);
    // Sample sheets are added last under their own names; one named like a generated input would
    // replace it.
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
    {"crossed/doc", "4ad8741c1e704d29"},
    {"crossed/doc-inline", "a2179f8e053199c0"},
    {"crossed/base", "6b946ada59c822a2"},
    {"crossed/title", "6b946ada59c822a2"},
    {"emails-in-runs/doc", "2f02c6dab847ca48"},
    {"emails-in-runs/doc-inline", "2f02c6dab847ca48"},
    {"emails-in-runs/base", "0ce12f4e7f8795f0"},
    {"emails-in-runs/title", "f240f462945e4568"},
    {"flags-at-start/doc", "d1e4b88f44dcee47"},
    {"flags-at-start/doc-inline", "1ad8e8529e2f1609"},
    {"flags-at-start/base", "ab0c38c0aea8051f"},
    {"flags-at-start/title", "6eeea305aacb70d0"},
    {"flags-in-runs/doc", "4d6a249bbe497132"},
    {"flags-in-runs/doc-inline", "4d6a249bbe497132"},
    {"flags-in-runs/base", "a5428a3337c67d09"},
    {"flags-in-runs/title", "7696a27539434da5"},
    {"huge-line/doc", "93a466a82e762afa"},
    {"huge-line/doc-inline", "93a466a82e762afa"},
    {"huge-line/base", "3569a4d75dca7a1a"},
    {"huge-line/title", "3b05615cbff7cfad"},
    {"longline0/doc", "686609f42ec8c8ad"},
    {"longline0/doc-inline", "686609f42ec8c8ad"},
    {"longline0/base", "6aa54fc2f40bbbb6"},
    {"longline0/title", "bf1addb191d9ac9b"},
    {"longline1/doc", "8cce20623dd0feb4"},
    {"longline1/doc-inline", "8cce20623dd0feb4"},
    {"longline1/base", "27cdd3b3da7ac885"},
    {"longline1/title", "78c568464de7c338"},
    {"longline2/doc", "347843a57a727b3e"},
    {"longline2/doc-inline", "347843a57a727b3e"},
    {"longline2/base", "6ea0eff251126487"},
    {"longline2/title", "326bc13f90a0322c"},
    {"longline3/doc", "5f6637077405d050"},
    {"longline3/doc-inline", "5f6637077405d050"},
    {"longline3/base", "245d588da35a042d"},
    {"longline3/title", "014c13c57b7d8761"},
    {"many-lines/doc", "73be0eb6eba08519"},
    {"many-lines/doc-inline", "a12eabb61ec4b2dd"},
    {"many-lines/base", "9e539ea000fb7f03"},
    {"many-lines/title", "9e539ea000fb7f03"},
    {"nest-closed/doc", "5ee27a9b42cef18d"},
    {"nest-closed/doc-inline", "5ee27a9b42cef18d"},
    {"nest-closed/base", "9b17e5210b564802"},
    {"nest-closed/title", "9b17e5210b564802"},
    {"nest-open/doc", "380a69a183de443d"},
    {"nest-open/doc-inline", "380a69a183de443d"},
    {"nest-open/base", "9b17e5210b564802"},
    {"nest-open/title", "9b17e5210b564802"},
    {"open-flags/doc", "34c93450fcb693b4"},
    {"open-flags/doc-inline", "34c93450fcb693b4"},
    {"open-flags/base", "0b81566206b66d12"},
    {"open-flags/title", "da39a3ee5e6b4b0d"},
    {"project_log.md/doc", "825d15b858adbdbe"},
    {"project_log.md/doc-inline", "1d8ca0eac639bccf"},
    {"project_log.md/base", "24e8807ff36d9bd2"},
    {"project_log.md/title", "d62ab779ae23ca3b"},
    {"sheet00/doc", "6b8a8fc809f629ee"},
    {"sheet00/doc-inline", "5ac2ebe91114fcf1"},
    {"sheet00/base", "7b3da1ebbf18af7f"},
    {"sheet00/title", "6b0f77b223f2f4d7"},
    {"sheet01/doc", "43da5edea0a04172"},
    {"sheet01/doc-inline", "0b744be39cf4c524"},
    {"sheet01/base", "57939e2fb9a68b18"},
    {"sheet01/title", "d6c9e82fdb93ecf4"},
    {"sheet02/doc", "797899a873e2f0ab"},
    {"sheet02/doc-inline", "2fabd6b9ecdafa2c"},
    {"sheet02/base", "77474462437ee584"},
    {"sheet02/title", "3c2128d466b7d1aa"},
    {"sheet03/doc", "27c33414f1c330ad"},
    {"sheet03/doc-inline", "07fdab34f9a58e7b"},
    {"sheet03/base", "e6e980122f7b55ac"},
    {"sheet03/title", "384f73c8b12cefa1"},
    {"sheet04/doc", "264d618fdabe7675"},
    {"sheet04/doc-inline", "9e635d12c1e6aedb"},
    {"sheet04/base", "f36333d025ac77f9"},
    {"sheet04/title", "69c135ec1fa17bb2"},
    {"sheet05/doc", "3ce8f9fd9fee0ff0"},
    {"sheet05/doc-inline", "28e39310fb4c46a0"},
    {"sheet05/base", "8322182b04810f49"},
    {"sheet05/title", "01a95e5dee4a3b2e"},
    {"sheet06/doc", "fd84b6f379a8123c"},
    {"sheet06/doc-inline", "6f38b7deeb87149a"},
    {"sheet06/base", "a5a46ddf75f5278a"},
    {"sheet06/title", "73b16c885a0aa3bc"},
    {"sheet07/doc", "1e6e12984bcf6cdd"},
    {"sheet07/doc-inline", "411a2e8985e5cb3d"},
    {"sheet07/base", "cb1b9ebc876c0036"},
    {"sheet07/title", "9a231e16038f0ef6"},
    {"sheet08/doc", "901a66bae490b447"},
    {"sheet08/doc-inline", "c30a2a152ba9e585"},
    {"sheet08/base", "bcf359194bd17afd"},
    {"sheet08/title", "be3fe8a70b0e698f"},
    {"sheet09/doc", "7e30c918723d6031"},
    {"sheet09/doc-inline", "bcd69b8a933b88be"},
    {"sheet09/base", "faf057bd6c64e6de"},
    {"sheet09/title", "43b18a475853ca45"},
    {"sheet10/doc", "fa1328c3e1b046d0"},
    {"sheet10/doc-inline", "84855433f278cc6a"},
    {"sheet10/base", "fc896d7d63c6e014"},
    {"sheet10/title", "31eb8daa428dae1a"},
    {"sheet11/doc", "a56c68ec426264e8"},
    {"sheet11/doc-inline", "92c31d7eb4a085ab"},
    {"sheet11/base", "d0fec61f1b162095"},
    {"sheet11/title", "6eff0af43c452e9f"},
    {"trip_notes.md/doc", "8dbd7044c1f24eb3"},
    {"trip_notes.md/doc-inline", "49e21ade2476ca9e"},
    {"trip_notes.md/base", "1f1a9077db901374"},
    {"trip_notes.md/title", "11abf0d708e89865"},
    {"unmatched/doc", "67b7ccb5a62a0b70"},
    {"unmatched/doc-inline", "67b7ccb5a62a0b70"},
    {"unmatched/base", "ff1826caa55f6344"},
    {"unmatched/title", "ff1826caa55f6344"},
    {"urls-in-runs/doc", "5d6c38f8d80b09fc"},
    {"urls-in-runs/doc-inline", "5d6c38f8d80b09fc"},
    {"urls-in-runs/base", "d730fbc60bdc989f"},
    {"urls-in-runs/title", "3387d2f3f204a425"},
};

} // namespace

// Runs each input through each form and compares the digest of the dump with the pinned one. The
// checks do not stop the test, so one run reports all changed inputs and still collects the full
// table.
TEST(ParserGolden, OutputStaysAsFirstWritten)
{
    const QString dump_dir = qEnvironmentVariable("LUMRA_PARSER_DUMP_DIR");
    // Gathers the current digests as ready-made lines of kExpected, in the same order: by input
    // name, then by form as listed in kForms.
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
            // The lookup is tested again because the expectation above does not stop the test, and
            // it->second must not be read when the id has no entry.
            if (it != kExpected.end() && it->second != digest) {
                ++mismatches;
                ADD_FAILURE() << "output changed for " << id.toStdString();
            }
        }
    }
    // HasFailure() also covers ids without a pinned digest, which are not counted in mismatches.
    // When everything matches, nothing is printed.
    if (mismatches || HasFailure())
        std::printf("current digests:\n%s", qPrintable(table));
}
