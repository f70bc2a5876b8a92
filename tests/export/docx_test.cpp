// The DOCX writer: the package unzipped, every part parsed as XML, the
// document read by python-docx and by LibreOffice.
#include "export/wm_export_docx.h"
#include "format/wm_code_font.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "platform/wm_zip.h"
#include "store/wm_options.h"

#include "export_fixture.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A file taken out of the zip is keyed by its path inside the package, such as word/document.xml.
// part() gives an empty string both for a missing part and for an empty one, so a test that a part
// is absent has to ask parts.contains().
struct Package
{
    QMap<QString, QByteArray> parts;
    QString part(const QString &name) const { return QString::fromUtf8(parts.value(name)); }
};

Package unzip(const QString &path)
{
    Package p;
    const QByteArray zip = export_test::read_file(path);
    // entry_names() may come back without a value; the package is then empty and lookups yield
    // empty strings instead of crashing. A listed entry that cannot be read still gets its key,
    // with no bytes, so the well-formedness check reports it.
    const auto names = wm_Zip::entry_names(zip);
    for (const QString &n : names.value_or(QStringList()))
        p.parts.insert(n, wm_Zip::read_entry(zip, n).value_or(QByteArray()));
    return p;
}

// Tells whether libxml2 can parse the bytes as one complete XML document. This is syntax only:
// element names, schema and relationships between parts are not looked at.
bool well_formed(const QByteArray &xml)
{
    // Recovery mode is not requested, so broken markup gives a null document and not a patched-up
    // tree. NONET keeps the parser off the network, and the other two flags silence its printing,
    // since the caller reports the part's name itself. The size has to fit an int.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    // The tree belongs to the caller once xmlReadMemory() returns it.
    xmlFreeDoc(doc);
    return true;
}

// The options are one shared object for the whole process, while the temporary folder is new for
// each test, as gtest builds a fresh fixture every time. A test that changes an option therefore
// affects the later ones unless it is put back.
class Docx : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    void SetUp() override { wm_Options::shared_options()->set_export_ignore_empty_lines(true); }
    // Some tests replace or clear the footer; this puts back the text that OtherProgramsReadIt
    // looks for without setting it itself.
    void TearDown() override { wm_Options::shared_options()->set_export_footer(QStringLiteral("Written with Lumra")); }

    // Exports to the same out.docx on each call, so a second call within one test would overwrite
    // the first. It uses EXPECT and not ASSERT because gtest's ASSERT macros return without a
    // value, which a function returning a QString cannot do.
    QString write(const QString &sheet, bool footer = true)
    {
        const QString path = tmp.filePath(QStringLiteral("out.docx"));
        wm_ExportDocX w;
        w.export_content(sheet, path, footer);
        EXPECT_TRUE(w.succeeded());
        return path;
    }
    QTemporaryDir tmp;
};

} // namespace

TEST_F(Docx, PackageHoldsWellFormedPartsAndTheSheetsStructure)
{
    // Ampersand and less-than need escaping in XML; U+0001 is not allowed in XML 1.0 in any form,
    // so it can only be dropped.
    wm_Options::shared_options()->set_export_footer(QStringLiteral("Tom & Jerry <3 \x01"));
    const QString big = export_test::add_image(tmp.path(), Qt::red, 2000, 1000, QStringLiteral("wide.png"));
    // The same 2000 by 1000 picture stands in a list item, in the body and in a footnote, to get
    // three different sizes from one source. The three-argument arg() fills its markers in one
    // pass and leaves the double percent sign as it is. The space after \x0b ends the hex escape;
    // without it the c of "char" would be read as another digit.
    const QString sheet =
        QStringLiteral("# Head\n\ntext with ann@example.org and ![lnk:%1?%2?]\n7. seven\n8. eight\n1. one\n2. two\n---\n"
                       "- item ![img:%3?wide.png?2000x1000?small]\n%% secret comment\nbody ![img:%3?wide.png?2000x1000?small]")
            .arg(QString::fromLatin1(QByteArray("empty").toBase64()), QString(), big) +
        wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("see ![img:%1?wide.png?2000x1000?small]").arg(big)) +
        QStringLiteral(" bad \x0b char");
    const Package p = unzip(write(sheet));
    // Relationship parts are XML too, though they end in .rels. Media are passed over.
    for (auto it = p.parts.constBegin(); it != p.parts.constEnd(); ++it)
        if (it.key().endsWith(QLatin1String(".xml")) || it.key().endsWith(QLatin1String(".rels")))
            EXPECT_TRUE(well_formed(it.value())) << it.key().toStdString();
    const QString doc = p.part(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(doc.contains(QStringLiteral("<w:pStyle w:val=\"Heading1\"/>")));
    EXPECT_FALSE(doc.contains(QStringLiteral("secret")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<w:br w:type=\"page\"/>")));
    // Ordered lists start where the sheet starts them and continue.
    const QString num = p.part(QStringLiteral("word/numbering.xml"));
    // The item "7." has to give a numbering instance whose level 0 is overridden to start at 7;
    // the next instance has an override element with no start in it.
    EXPECT_TRUE(num.contains(QStringLiteral("<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride "
                                            "w:ilvl=\"0\"><w:startOverride w:val=\"7\"/>")));
    EXPECT_TRUE(num.contains(
        QStringLiteral("<w:num w:numId=\"4\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"></w:lvlOverride>")));
    // The instances are added inside the root element, so nothing may follow its closing tag.
    EXPECT_TRUE(num.endsWith(QStringLiteral("</w:numbering>")));
    // Links: the mail address as mailto, the empty one to "/".
    const QString rels = p.part(QStringLiteral("word/_rels/document.xml.rels"));
    EXPECT_TRUE(rels.contains(QStringLiteral("Target=\"mailto:ann@example.org\" TargetMode=\"External\"")));
    EXPECT_TRUE(rels.contains(QStringLiteral("Target=\"/\" TargetMode=\"External\"")));
    EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdFn\"")));
    // Pictures: the body one at the text width, the list one narrower, the
    // footnote one in its small box; their media named after their bytes.
    EXPECT_TRUE(doc.contains(QStringLiteral("<wp:extent cx=\"6120130\" cy=\"3060065\"/>"))) << doc.toStdString();
    // The first term is zero here, so the list picture loses 53035200 / 96 = 552450 EMU and comes
    // out 6120130 - 552450 = 5567680 wide.
    const qint64 list_max = 6120130 - qint64((0 * 27432000.0 + 53035200.0) / 96.0);
    EXPECT_TRUE(doc.contains(QStringLiteral("<wp:extent cx=\"%1\"").arg(list_max)));
    const QString notes = p.part(QStringLiteral("word/footnotes.xml"));
    // The 2:1 shape holds in the note as well: 1524000 / 2 = 762000.
    EXPECT_TRUE(notes.contains(QStringLiteral("<wp:extent cx=\"1524000\" cy=\"762000\"/>"))) << notes.toStdString();
    // The loop alone would pass on a package with no media at all; the flag makes sure at least
    // one was seen.
    bool jpeg_media = false;
    for (const QString &name : p.parts.keys())
        if (name.startsWith(QLatin1String("word/media/"))) {
            // The source is a PNG, yet the stored picture is a JPEG. The extension has to agree
            // with the Default entry checked below, because a package part needs a declared
            // content type.
            EXPECT_TRUE(name.endsWith(QLatin1String(".jpeg"))) << name.toStdString();
            jpeg_media = true;
        }
    EXPECT_TRUE(jpeg_media);
    const QString types = p.part(QStringLiteral("[Content_Types].xml"));
    EXPECT_TRUE(types.contains(QStringLiteral("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>")));
    EXPECT_TRUE(types.contains(QStringLiteral("/word/footnotes.xml")));
    // The footer escaped, the forbidden character gone.
    const QString footer = p.part(QStringLiteral("word/footer.xml"));
    // The last "<" opens the next tag. It directly follows the space, which shows that U+0001 left
    // nothing behind, not even a substitute character.
    EXPECT_TRUE(footer.contains(QStringLiteral("Tom &amp; Jerry &lt;3 <"))) << footer.toStdString();
    EXPECT_FALSE(doc.contains(QChar(0x0b)));
}

// A note cited inside a note (stored by earlier readings of Markdown) has
// its words in parentheses in the note, apart from the word before: they
// were glued to it ("seealpha words").
TEST_F(Docx, ANoteCitedInANoteStandsApartInItsFootnote)
{
    // The inner note's flag becomes part of the outer note's own text, which gives the nesting.
    const QString inner = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("alpha words"));
    const Package p = unzip(write(QStringLiteral("Text") +
                                  wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("see") + inner)));
    QString notes = p.part(QStringLiteral("word/footnotes.xml"));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Tags are removed without putting a space in their place, so words in neighbouring runs join
    // up. The space before the parenthesis must then come from the note's text itself.
    notes.remove(tags);
    EXPECT_TRUE(notes.contains(QStringLiteral("see (alpha words)"))) << notes.toStdString();
}

// A long sheet's document part is written in slices: every paragraph
// arrives once, in order, with characters of two, three and four bytes
// whole, and the part stays well-formed.
TEST_F(Docx, LongSheetKeepsEveryParagraphWholeAndInOrder)
{
    QStringList lines;
    for (int i = 0; i < 6000; ++i)
        lines << QStringLiteral("line %1 caf\u00E9 \u6F22\u5B57 \U0001F600 **bold** end").arg(i);
    const Package p = unzip(write(lines.join(QLatin1Char('\n'))));
    const QByteArray xml = p.parts.value(QStringLiteral("word/document.xml"));
    // 4 << 20 is 4194304 bytes, or about 700 for each of the 6000 lines. It is an ASSERT because a
    // smaller part might never reach a slice boundary, and the checks below would then prove
    // nothing.
    ASSERT_GT(xml.size(), 4 << 20); // several slices
    EXPECT_TRUE(well_formed(xml));
    const QString doc = QString::fromUtf8(xml);
    // A multi-byte character cut or damaged at a boundary would decode to U+FFFD.
    EXPECT_FALSE(doc.contains(QChar::ReplacementCharacter));
    qsizetype at = 0;
    for (int i = 0; i < 6000; ++i) {
        at = doc.indexOf(QStringLiteral("line %1 caf\u00E9 \u6F22\u5B57 \U0001F600 ").arg(i), at);
        ASSERT_GE(at, 0) << i;
    }
    // The forward search would not notice a slice written twice; an exact count of one bold mark
    // per line does.
    EXPECT_EQ(doc.count(QStringLiteral("<w:b/>")), 6000);
}

// The footnotes and the document's relationships of a long sheet are
// written in slices too: every note and every link arrives once, in order,
// after the template's relationships and the footnotes' own one.
TEST_F(Docx, LongSheetKeepsEveryLinkAndFootnoteInOrder)
{
    constexpr int kLines = 3000;
    QString sheet;
    // Each line brings one link and one note, both with an ampersand and a non-ASCII character.
    // arg() replaces both occurrences of %1, so the address carries its line number.
    for (int i = 0; i < kLines; ++i)
        sheet += QStringLiteral("line %1 at https://example.org/p%1?a=1&b=\u00E9 here").arg(i) +
                 wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("note %1 \u6F22 & more").arg(i)) +
                 QLatin1Char('\n');
    const Package p = unzip(write(sheet));
    const QByteArray rels_xml = p.parts.value(QStringLiteral("word/_rels/document.xml.rels"));
    const QByteArray notes_xml = p.parts.value(QStringLiteral("word/footnotes.xml"));
    // 1 << 19 is 524288 bytes, about 175 for each of the 3000 entries.
    ASSERT_GT(rels_xml.size(), 1 << 19); // several slices each
    ASSERT_GT(notes_xml.size(), 1 << 19);
    EXPECT_TRUE(well_formed(rels_xml));
    EXPECT_TRUE(well_formed(notes_xml));
    EXPECT_TRUE(well_formed(p.parts.value(QStringLiteral("word/document.xml"))));

    const QString rels = QString::fromUtf8(rels_xml);
    const qsizetype fn = rels.indexOf(QStringLiteral("Id=\"rIdFn\""));
    ASSERT_GT(fn, 0);
    EXPECT_GT(fn, rels.indexOf(QStringLiteral("Id=\"rIdFooter\""))); // the template's come first
    EXPECT_TRUE(rels.trimmed().endsWith(QStringLiteral("\n</Relationships>")));
    const QString notes = QString::fromUtf8(notes_xml);
    // The link search begins at the footnotes' relationship, so a link written before it would not
    // be found.
    qsizetype at_rel = fn, at_note = 0;
    for (int i = 0; i < kLines; ++i) {
        at_rel = rels.indexOf(QStringLiteral("Target=\"https://example.org/p%1?a=1&amp;b=\u00E9\"").arg(i), at_rel);
        ASSERT_GT(at_rel, fn) << i;
        at_note = notes.indexOf(QStringLiteral("<w:footnote w:id=\"%1\">").arg(i + 1), at_note);
        ASSERT_GE(at_note, 0) << i;
        at_note = notes.indexOf(QStringLiteral("note %1 \u6F22 &amp; more").arg(i), at_note);
        ASSERT_GE(at_note, 0) << i;
    }
    // One hit per line means no link was written twice.
    EXPECT_EQ(rels.count(QStringLiteral("example.org")), kLines);
}

// A footnotes part, its relationship and its content type belong together: a reference to a part
// that is not in the package would make the package invalid. With no notes, all three have to stay
// out.
TEST_F(Docx, PlainSheetWithoutFooterLeavesTheTemplateAlone)
{
    // write() still asks for a footer here, so it is the missing text, not the flag, that keeps
    // footer.xml out.
    wm_Options::shared_options()->set_export_footer(QString());
    const Package p = unzip(write(QStringLiteral("just text")));
    EXPECT_FALSE(p.parts.contains(QStringLiteral("word/footnotes.xml")));
    EXPECT_FALSE(p.parts.contains(QStringLiteral("word/footer.xml")));
    EXPECT_FALSE(p.part(QStringLiteral("word/_rels/document.xml.rels")).contains(QStringLiteral("rIdFn")));
    EXPECT_FALSE(p.part(QStringLiteral("[Content_Types].xml")).contains(QStringLiteral("footnotes")));
}

TEST_F(Docx, FailedWriteLeavesWhatStoodThereAndSaysSo)
{
    // A folder stands where the file should go: nothing can replace it.
    const QString path = tmp.filePath(QStringLiteral("taken.docx"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    // The exporter is used directly because write() picks its own path and expects success.
    wm_ExportDocX w;
    w.export_content(QStringLiteral("new"), path, true);
    EXPECT_FALSE(w.succeeded());
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // No temporary file may be left behind, hidden ones included. The folder taken.docx is not
    // listed, as the filter asks for files only.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Other programs open it: python-docx reads the paragraphs and the table,
// LibreOffice lays it out (a page rendered to look at).
TEST_F(Docx, OtherProgramsReadIt)
{
    const QString sheet = QStringLiteral("# Report\n\nFirst paragraph with **bold**.\n- one\n- two\n") +
                          export_test::name_value_table_flag() +
                          QStringLiteral("\nThe end") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("A note."));
    const QString path = write(sheet);
    // The script prints a line "P|style|text" for each paragraph and "R|cell|cell" for each table
    // row, so the checks can look for plain text.
    const tool_runner::Result py = tool_runner::run(
        QStringLiteral("/usr/bin/python3"), // the system's, which has python3-docx
        {QStringLiteral("-c"),
         QStringLiteral("import docx,sys\nd=docx.Document(sys.argv[1])\nfor p in d.paragraphs: print('P|'+p.style.name+'|'+p.text)\n"
                        "for t in d.tables:\n  for r in t.rows: print('R|'+'|'.join(c.text for c in r.cells))\n"),
         path});
    // Without a clean run there is no output worth searching, so the test stops here and shows the
    // script's errors.
    ASSERT_EQ(py.code, 0) << py.err.toStdString();
    EXPECT_TRUE(py.out.contains(QStringLiteral("P|Heading 1|Report"))) << py.out.toStdString();
    EXPECT_TRUE(py.out.contains(QStringLiteral("First paragraph with bold.")));
    EXPECT_TRUE(py.out.contains(QStringLiteral("R|Name|Value")));
    EXPECT_TRUE(py.out.contains(QStringLiteral("R|x|42")));

    const QString pdf = tool_runner::office_to_pdf(path, tmp.path());
    ASSERT_FALSE(pdf.isEmpty()) << "LibreOffice did not convert the document";
    // The final "-" sends the extracted text to standard output. Finding the note and the footer
    // here shows that their parts are linked to the document, not merely stored in the package.
    const tool_runner::Result text = tool_runner::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains(QStringLiteral("Report")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("A note.")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("Written with Lumra")));
    const QString png = tool_runner::render_page(pdf, 1, tmp.path(), QStringLiteral("docx_page"));
    EXPECT_FALSE(png.isEmpty());
    export_test::keep_render(png);
}

// Runs name the fonts of this desktop's preferences (every run once named a
// font of another platform), inline code a fixed-width one; the header row
// is bold, repeated on every page and kept with the row after it.
TEST_F(Docx, FontsCodeAndTheHeaderRowAsAReaderSeesThem)
{
    const QString sheet = QStringLiteral("Run `make all` now\n") + export_test::name_value_table_flag() + "\nend";
    const QString path = write(sheet);
    // python-docx reports what is set directly on a run or paragraph and gives None for what is
    // inherited. A font that came only from a style would print as "None", and unset bold or
    // keep-with-next counts as false. A row without properties has no trPr, hence the check before
    // find().
    const tool_runner::Result py = tool_runner::run(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import docx,sys\nfrom docx.oxml.ns import qn\nd=docx.Document(sys.argv[1])\n"
                        "for r in d.paragraphs[0].runs: print('RUN|'+r.text+'|'+str(r.font.name))\n"
                        "t=d.tables[0]\n"
                        "for i,row in enumerate(t.rows):\n"
                        "  trPr=row._tr.trPr\n"
                        "  hdr=trPr is not None and trPr.find(qn('w:tblHeader')) is not None\n"
                        "  keep=all(p.paragraph_format.keep_with_next for c in row.cells for p in c.paragraphs)\n"
                        "  bold=all(r.bold for c in row.cells for p in c.paragraphs for r in p.runs)\n"
                        "  print('ROW|%d|%s|%s|%s' % (i, hdr, bool(keep), bool(bold)))\n"),
         path});
    ASSERT_EQ(py.code, 0) << py.err.toStdString();
    const QString font = wm_Options::shared_options()->font_name();
    EXPECT_TRUE(py.out.contains(QStringLiteral("RUN|Run |%1").arg(font))) << py.out.toStdString();
    EXPECT_TRUE(py.out.contains(QStringLiteral("RUN|make all|%1").arg(wm_code_font_family()))) << py.out.toStdString();
    // If both fonts were the same, the two checks above could not tell code from body text.
    EXPECT_NE(font, wm_code_font_family());
    EXPECT_TRUE(py.out.contains(QStringLiteral("ROW|0|True|True|True"))) << py.out.toStdString();
    // Only the header is held to its successor; the data row is not, so a page may break after it.
    EXPECT_TRUE(py.out.contains(QStringLiteral("ROW|1|False|False|False"))) << py.out.toStdString();
    const Package p = unzip(path);
    for (const QString &part : {QStringLiteral("word/document.xml"), QStringLiteral("word/styles.xml"),
                                QStringLiteral("word/fontTable.xml"), QStringLiteral("word/footer.xml")})
        EXPECT_FALSE(p.part(part).contains(QStringLiteral("PingFang"))) << part.toStdString();
}

// Code blocks were written in the body font on a bare paragraph: every line
// of one is set in the code font on a light shading, and the text around it
// keeps the body font and no shading.
TEST_F(Docx, CodeBlockLinesTakeTheCodeFontAndAShading)
{
    const QString path = write(QStringLiteral("Before `x` it\n`` int main()\n`` {  return 0; }\nAfter"), false);
    // For each paragraph the script prints its text, its shading fill or "-" for none, and the
    // sorted set of fonts its runs name. Runs of blanks alone are skipped, so their font does not
    // matter.
    const tool_runner::Result py = tool_runner::run(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import docx,sys\nfrom docx.oxml.ns import qn\nd=docx.Document(sys.argv[1])\n"
                        "for p in d.paragraphs:\n"
                        "  pPr=p._p.pPr\n"
                        "  shd=pPr.find(qn('w:shd')) if pPr is not None else None\n"
                        "  fill=shd.get(qn('w:fill')) if shd is not None else '-'\n"
                        "  fonts=sorted(set(str(r.font.name) for r in p.runs if r.text.strip()))\n"
                        "  print('P|%s|%s|%s' % (p.text, fill, ','.join(fonts)))\n"),
         path});
    ASSERT_EQ(py.code, 0) << py.err.toStdString();
    const QString body = wm_Options::shared_options()->font_name();
    const QString code = wm_code_font_family();
    // Inline code changes the font of its run but leaves the paragraph unshaded. The script sorts
    // font names, so min and max put the pair in that order: body "B" and code "A" are expected as
    // "A,B". The two spaces after the brace have to survive, although XML readers may collapse
    // blanks unless told to preserve them.
    const QStringList want = {
        QStringLiteral("P|Before x it|-|%1,%2").arg(std::min(body, code), std::max(body, code)),
        QStringLiteral("P|int main()|F2F2F2|%1").arg(code),
        QStringLiteral("P|{  return 0; }|F2F2F2|%1").arg(code),
        QStringLiteral("P|After|-|%1").arg(body),
    };
    for (const QString &line : want)
        EXPECT_TRUE(py.out.contains(line)) << line.toStdString() << "\nin:\n" << py.out.toStdString();
}
