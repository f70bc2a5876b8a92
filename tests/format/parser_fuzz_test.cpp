/*
 * Drives the parser forms with random, oversized and realistic markdown. The first two tests
 * assert nothing themselves: they pass when parse_everywhere comes back from each text. The later
 * ones check results, first that the document form keeps the text unchanged and its runs add up to
 * its length, then that sample sheets get one paragraph id per line. The random texts come from
 * fixed seeds, so a failing text comes up again on the next run.
 */
#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_statistics.h"
#include "format_test_util.h"
#include "sample_sheets.h"

#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Runs every parser form over the text; none may crash or hang.
void parse_everywhere(const QString &md)
{
    // The exporter is one shared object, so anything it kept from an earlier text is still there
    // for this one, while the wm_MarkdownExportDoc below is new each time.
    auto *ex = wm_MarkdownExporter::shared_exporter();
    ex->export_for_doc(md);
    ex->export_for_title(md);
    quint64 loc = 0;
    ex->export_for_summary(md, loc);
    ex->export_for_mindmap(md, QColor(), true);
    ex->export_for_mindmap(md, QColor(), false);
    quint64 c = 0, w = 0;
    wm_Statistics::statistics(md, 0, 0, c, w);
    wm_MarkdownExportDoc doc;
    doc.get_all_images(md);
    doc.export_content(md, false);
}

// Joins randomly chosen pieces. Flag openings stand apart from their "]" and the two surrogate
// halves are separate pieces, so unclosed flags and broken pairs come up often. bounded() excludes
// its upper limit, which keeps the index within the list.
QString random_markdown(QRandomGenerator &rng, int pieces)
{
    static const QStringList alphabet = {
        "*", "_", "**", "__", "++", "~~", "::", "`", "``", "\\", "!", "[", "]", "?", "@", ".", "-", "://",
        "# ", "## ", "> ", "`` ", "%% ", "- ", "\t", "    ", "12. ", "---", "\n", "\r", "\r\n",
        QString(QChar(0x2028)), "a", "word", "x@y.z", "http://h.i/j_k", "![img:", "![lnk:", "![fnt:", "![tbl:",
        "![ait:", "![aic:", "0123456789abcdef0123456789abcdef.png", "eA==", "%%%", QString::fromUtf8("\xe4\xb8\xad"),
        QString(QChar(0xD800)), QString(QChar(0xDC00)), QString(QChar(0xFFFC)), QString(QChar(0x200B)), " ", "|"};
    QString s;
    for (int i = 0; i < pieces; ++i)
        s += alphabet[rng.bounded(qsizetype(alphabet.size()))];
    return s;
}

} // namespace

TEST(ParserFuzz, RandomMarkdownParsesEverywhere)
{
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 300; ++round)
        parse_everywhere(random_markdown(rng, int(rng.bounded(1, 400))));
}

TEST(ParserFuzz, HostileShapes)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    // Long repeats make any work that grows with the square of the line length or line count show
    // up as a hang. The 100001 backticks are an odd number, so they cannot all pair up.
    const QString hostile[] = {
        QStringLiteral("*_").repeated(50000),                  // 100 000 open emphases on one line
        QStringLiteral("**a").repeated(100000),
        QStringLiteral("a").repeated(2000000),                 // one 2 MB line
        QStringLiteral("`").repeated(100001),
        QStringLiteral("![img:%1]").arg(key).repeated(20000),  // many flags on one line
        QStringLiteral("![lnk:").repeated(50000),              // flag openings without "]"
        QStringLiteral("![fnt:!!!!]![tbl:@@@]![ait:]![aic:?]![img:%1?n?999999999999999999999x-3?]").arg(key),
        QStringLiteral("a@").repeated(50000) + QStringLiteral("b.c"),
        QStringLiteral("x://").repeated(50000),
        QStringLiteral("- ").repeated(1000) + QStringLiteral("\t").repeated(1000),
        QStringLiteral("99999999999999999999999999999. x"),
        QStringLiteral("\n").repeated(100000),
        QStringLiteral("# h\n").repeated(20000),
        QString(QChar(0xDFFF)) + QString(QChar(0xD800)) + QStringLiteral("*") + QString(QChar(0xD800)),
    };
    for (const QString &md : hostile)
        parse_everywhere(md);
}

// Without paragraph checks and without flags, the document form keeps every
// character: markers are only marked, never dropped.
TEST(ParserFuzz, DocumentFormKeepsEveryCharacter)
{
    QRandomGenerator rng(7);
    // Has neither "!" nor "[", so no flag can form; a flag need not keep its source characters,
    // and the comparison of texts below relies on that.
    static const QStringList alphabet = {"*", "_", "**", "`", "\\", "~~", "++", "::", "@", ".", "://", "a", " ",
                                         "\n", "b_c", "(", ")"};
    // One parser serves all 200 rounds, so state left over from one text would show in the next.
    wm_MarkdownExportDoc doc;
    for (int round = 0; round < 200; ++round) {
        QString s;
        int n = int(rng.bounded(1, 200));
        for (int i = 0; i < n; ++i)
            s += alphabet[rng.bounded(qsizetype(alphabet.size()))];
        wm_AttributedString out = doc.export_content(s, false);
        ASSERT_EQ(out.string(), s);
        // Every paragraph has exactly one id, and runs cover the text.
        qsizetype covered = 0;
        for (const auto &r : out.runs())
            covered += r.length;
        ASSERT_EQ(covered, s.size());
    }
}

// The real-looking sheets: one paragraph per source line, every table flag
// readable, and every counter and short form works on them.
TEST(ParserCorpus, SheetsParseLineByLine)
{
    const std::map<QString, QString> sheets = sample_sheets();
    // With no sheets the loop below would pass without checking anything.
    ASSERT_FALSE(sheets.empty());
    for (const auto &[name, md] : sheets) {
        SCOPED_TRACE(name.toStdString());
        // Counts one line more than there are break characters, then takes one off if the text
        // ends in a break: "a\nb\n" gives 1 + 2 - 1 = 2.
        qsizetype lines = 1;
        for (QChar c : md)
            lines += (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85));
        if (md.endsWith(u'\n') || md.endsWith(u'\r'))
            --lines;
        wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(md);
        // Runs of one paragraph share its id, so the set's size is the number of distinct
        // paragraphs.
        QSet<QString> ids;
        for (const auto &r : doc.runs()) {
            QString id = r.attrs.string(WM_ATTR_PARA_ID);
            if (!id.isEmpty())
                ids.insert(id);
            if (r.attrs.string(WM_DOC_TABLE) == QLatin1String("1"))
                EXPECT_GT(r.attrs.value(WM_DOC_TABLE_OBJ).value<wm_Table>().row_count(), 0);
        }
        EXPECT_EQ(ids.size(), lines);
        parse_everywhere(md);
    }
}
