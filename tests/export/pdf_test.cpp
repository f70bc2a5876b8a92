// The PDF writer: printed through the web engine, post-processed, read back
// by the PDF tools (pdfinfo, pdftotext, pdfimages, pdftoppm).
#include "export/wm_export_pdf.h"
#include "export/wm_export_pdf_helper.h"
#include "platform/wm_private_files.h"
#include "export/wm_exporter.h"
#include "format/wm_markdown_utils.h"
#include "platform/wm_web.h"
#include "store/wm_options.h"

#include "export_fixture.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include <signal.h>
#include <sys/time.h>

namespace {

class Pdf : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    void SetUp() override
    {
        wm_Options::shared_options()->set_export_ignore_empty_lines(true);
        wm_Options::shared_options()->set_export_footer(QStringLiteral("Written with Lumra"));
    }
    void TearDown() override
    {
        wm_ExportHTMLPrinting::set_load_timeout_ms(30000);
        wm_PdfPrintHelper::set_program(QString());
    }

    // Exports through the facade, as the application does; answers its flag.
    bool export_pdf(const QString &sheet, const QString &path, int deadline_ms = 120000)
    {
        bool done = false, ok = false;
        wm_Exporter::shared_exporter()->export_content(sheet, QStringLiteral("pdf"), path, [&](bool succ, const QString &) {
            ok = succ;
            done = true;
        });
        EXPECT_TRUE(lumra_test::wait_until([&] { return done; }, deadline_ms));
        return ok;
    }
    QString text_of(const QString &pdf)
    {
        return tool_runner::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).out;
    }
    QTemporaryDir tmp;
};

// The printing half in this process, as the print helper runs it: the page
// made of a sheet as the app makes it, then printed here (where its web
// views can be watched).
class PrintedHere : public wm_ExportPDF, public wm_ExportDelegate
{
public:
    bool print(const QString &sheet, const QString &path)
    {
        export_content(sheet, path, true); // makes the page only: see __do_save
        set_action_delegate(this);
        print_page(m_page, path, m_job);
        EXPECT_TRUE(lumra_test::wait_until([&] { return m_done; }, 120000));
        return m_ok;
    }

    // The page made of sheet, not printed.
    QByteArray page_of(const QString &sheet)
    {
        export_content(sheet, QString(), true);
        return m_page;
    }

protected:
    void __do_save(const QString &html, const QString &) override
    {
        m_page = ___proc_html(html).toUtf8();
        m_job = print_job();
    }
    void export_finished(wm_Export *, bool succ) override
    {
        m_ok = succ;
        m_done = true;
    }

private:
    QByteArray m_page;
    wm_PdfPrintHelper::Job m_job;
    bool m_done = false, m_ok = false;
};

// A stand-in print helper: a script that notes the job folder it was given
// and the folder's and the page's modes in seen, then does what it is told.
QString stand_in_helper(const QString &dir, const QString &seen, const QString &then)
{
    const QString path = dir + QStringLiteral("/helper.sh");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s %s %s' \"$1\" \"$(stat -c %a \"$1\")\" "
                           "\"$(stat -c %a \"$1/page.html\")\" > '%1'\n%2\n")
                .arg(seen, then)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString paragraphs(int n, const QString &word)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1 %2 ").arg(word).arg(i).repeated(12);
    return out.join(QLatin1Char('\n'));
}

struct SheetCase
{
    const char *name;
    QString sheet;
};

// A sheet whose page prints whole, and one whose page lays out its notes.
QList<SheetCase> both_page_kinds()
{
    return {{"plain", paragraphs(60, QStringLiteral("word"))},
            {"with footnotes",
             QStringLiteral("Text.") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Note."))}};
}

} // namespace

TEST_F(Pdf, PagesAreA4WithTheFooterAndBreakAtSeparators)
{
    const QString key = export_test::add_image(tmp.path(), Qt::blue, 400, 200);
    const QString path = tmp.filePath(QStringLiteral("plain.pdf"));
    const QString sheet = QStringLiteral("# First page\n\n![img:%1?blue.png?400x200?small]\nalpha text\n---\n# Second page\nomega text").arg(key);
    ASSERT_TRUE(export_pdf(sheet, path));
    EXPECT_EQ(tool_runner::page_count(path), 2);
    const tool_runner::Result info = tool_runner::run(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595.2\\d* x 841.8\\d* pts"))))
        << info.out.toStdString();
    const QStringList pages = text_of(path).split(QChar(u'\f'));
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("alpha text")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("omega text")));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Written with Lumra"))) << "page " << i;
    const tool_runner::Result images = tool_runner::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    EXPECT_GE(images.out.count(QStringLiteral("image")), 1) << images.out.toStdString();
    export_test::keep_render(tool_runner::render_page(path, 1, tmp.path(), QStringLiteral("pdf_page_footer")));
}

TEST_F(Pdf, FootnotesStandAtTheFootOfTheirPage)
{
    const QString path = tmp.filePath(QStringLiteral("notes.pdf"));
    QString sheet = QStringLiteral("# Notes\n\n");
    for (int i = 1; i <= 40; ++i) {
        sheet += QStringLiteral("Paragraph %1 with enough words to fill a line or two of the printed page here.").arg(i);
        if (i % 10 == 0)
            sheet += wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Footnote of paragraph %1.").arg(i));
        sheet += QLatin1Char('\n');
    }
    // The footnote layout tells the writer when it is done: a writer that
    // missed it would only print at its two-minute limit.
    ASSERT_TRUE(export_pdf(sheet, path, 60000));
    const QStringList pages = text_of(path).split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    // Each note stands on the page of its reference, after the page's text.
    for (int i = 10; i <= 40; i += 10) {
        const QString note = QStringLiteral("Footnote of paragraph %1.").arg(i);
        const QString para = QStringLiteral("Paragraph %1 with").arg(i);
        int on = -1;
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(note))
                on = p;
        ASSERT_GE(on, 0) << note.toStdString();
        EXPECT_TRUE(pages[on].contains(para)) << note.toStdString();
        EXPECT_GT(pages[on].indexOf(note), pages[on].indexOf(QStringLiteral("Paragraph"))) << note.toStdString();
    }
    export_test::keep_render(tool_runner::render_page(path, 1, tmp.path(), QStringLiteral("pdf_page_footnotes")));
}

// A note cited inside a note (stored by earlier readings of Markdown) has
// its words in parentheses at the foot of the page, apart from the word
// before: they were glued to it ("seealpha words").
TEST_F(Pdf, ANoteCitedInANoteStandsApartInItsFootnote)
{
    const QString path = tmp.filePath(QStringLiteral("note_in_note.pdf"));
    const QString inner = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("alpha words"));
    ASSERT_TRUE(export_pdf(QStringLiteral("Text") +
                               wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("see") + inner),
                           path));
    const QString text = text_of(path);
    EXPECT_TRUE(text.simplified().contains(QStringLiteral("see (alpha words)"))) << text.toStdString();
}

// Regression: a list split across pages in a sheet with a footnote lost its
// nested items (the split copied only the list's items, and the nested
// lists stood beside them): a build guide printed without any of its 46
// nested entries.
TEST_F(Pdf, ANestedListSplitAcrossPagesKeepsEveryEntry)
{
    const QString path = tmp.filePath(QStringLiteral("nested.pdf"));
    const int steps = 40;
    QString sheet = QStringLiteral("# Build guide\nRead the notes first.") +
                    wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Tools are listed at the end.")) +
                    QStringLiteral("\n");
    for (int i = 1; i <= steps; ++i)
        sheet += QStringLiteral("- Step %1.\n\t- Detail %1a.\n\t- Detail %1b.\n\t\t- Deep %1c.\n").arg(i);
    ASSERT_TRUE(export_pdf(sheet, path, 60000));
    const QString text = text_of(path);
    const QStringList pages = text.split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 3) << "the list runs over pages";
    for (int i = 1; i <= steps; ++i) {
        for (const QString &entry : {QStringLiteral("Step %1.").arg(i), QStringLiteral("Detail %1a.").arg(i),
                                     QStringLiteral("Detail %1b.").arg(i), QStringLiteral("Deep %1c.").arg(i)})
            EXPECT_EQ(text.count(entry), 1) << entry.toStdString();
    }
    export_test::keep_render(tool_runner::render_page(path, 2, tmp.path(), QStringLiteral("pdf_nested_list")));
}

// A code block longer than a page, in a sheet with a footnote, goes on over
// the next page line by line instead of running off its page.
TEST_F(Pdf, ALongCodeBlockGoesOnOverPages)
{
    const QString path = tmp.filePath(QStringLiteral("code.pdf"));
    QString sheet = QStringLiteral("# Listing\nThe code below") +
                    wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Built with the usual flags.")) +
                    QStringLiteral("\n");
    const int lines = 90;
    for (int i = 1; i <= lines; ++i)
        sheet += QStringLiteral("`` int value_%1 = %1;\n").arg(i);
    sheet += QStringLiteral("The end.");
    ASSERT_TRUE(export_pdf(sheet, path, 60000));
    const QString text = text_of(path);
    ASSERT_GE(text.split(QChar(u'\f'), Qt::SkipEmptyParts).size(), 2);
    for (int i = 1; i <= lines; ++i)
        EXPECT_EQ(text.count(QStringLiteral("value_%1 = %1;").arg(i)), 1) << i;
    EXPECT_TRUE(text.contains(QStringLiteral("The end.")));
    // Every line stands above its page's footer (a block that was not split
    // ran on over the footer and off the page).
    const QString boxes =
        tool_runner::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}).out;
    static const QRegularExpression word(QStringLiteral("yMin=\"([^\"]*)\" xMax=\"[^\"]*\" yMax=\"([^\"]*)\">([^<]*)<"));
    const QStringList pages = boxes.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1);
    for (int p = 0; p < pages.size(); ++p) {
        double footer = 1e9, lowest = 0;
        for (auto it = word.globalMatch(pages[p]); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(3) == QLatin1String("Written"))
                footer = std::min(footer, m.captured(1).toDouble());
            else if (m.captured(3).startsWith(QLatin1String("value_")))
                lowest = std::max(lowest, m.captured(2).toDouble());
        }
        EXPECT_LT(lowest, footer) << "page " << p + 1;
    }
    export_test::keep_render(tool_runner::render_page(path, 2, tmp.path(), QStringLiteral("pdf_long_code")));
}

// A long sheet with footnotes prints in parts of a few dozen pages side by
// side. Every page stays in its place with its own note, and a page that
// opens a later part shows its heading where any other page does (a part
// printed as a page of its own kept the heading's top margin: the heading
// stood lower on those pages).
TEST_F(Pdf, ALongSheetWithFootnotesPrintsInPartsAsWhole)
{
    const QString path = tmp.filePath(QStringLiteral("parts.pdf"));
    const int sections = 90, with_image = 60;
    const QString key = export_test::add_image(tmp.path(), Qt::blue, 400, 200);
    QString sheet;
    for (int i = 1; i <= sections; ++i) {
        sheet += QStringLiteral("# Section %1\n\nThe text of section %1.").arg(i) +
                 wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Note of section %1.").arg(i)) +
                 (i == with_image ? QStringLiteral("\n![img:%1?blue.png?400x200?small]").arg(key) : QString()) +
                 QStringLiteral("\n---\n");
    }
    ASSERT_TRUE(export_pdf(sheet, path));
    // The image, in a later part, is printed on its page.
    const QStringList images =
        tool_runner::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out.split(QLatin1Char('\n'));
    QList<int> image_pages;
    for (const QString &line : images.mid(2)) // below the header
        if (const QStringList cols = line.split(QLatin1Char(' '), Qt::SkipEmptyParts); cols.size() > 2)
            image_pages << cols[0].toInt();
    EXPECT_EQ(image_pages, QList<int>{with_image});
    const QStringList pages = text_of(path).split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), sections);
    for (int i = 1; i <= sections; ++i) {
        const QString &page = pages[i - 1];
        EXPECT_TRUE(page.contains(QStringLiteral("Section %1\n").arg(i))) << "page " << i;
        EXPECT_TRUE(page.contains(QStringLiteral("Note of section %1.").arg(i))) << "page " << i;
        EXPECT_EQ(page.count(QStringLiteral("Note of section")), 1) << "page " << i;
    }
    // Where each page's heading stands (pdftotext -bbox: one <page> per
    // page, the heading's word first).
    const QString boxes = tool_runner::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}).out;
    static const QRegularExpression heading(QStringLiteral("<page[^>]*>\\s*(?:<word[^>]*>[^<]*</word>\\s*)*?"
                                                           "<word xMin=\"[^\"]*\" yMin=\"([^\"]*)\"[^>]*>Section</word>"));
    QList<double> tops;
    for (auto it = heading.globalMatch(boxes); it.hasNext();)
        tops << it.next().captured(1).toDouble();
    ASSERT_EQ(tops.size(), sections);
    // The first page's heading keeps its top margin; every later one stands
    // after a page break.
    for (int i = 2; i < sections; ++i)
        EXPECT_NEAR(tops[i], tops[1], 0.5) << "page " << i + 1;
    export_test::keep_render(tool_runner::render_page(path, 41, tmp.path(), QStringLiteral("pdf_part_first_page")));
    export_test::keep_render(tool_runner::render_page(path, with_image, tmp.path(), QStringLiteral("pdf_part_image_page")));
}

// Regression: the views a long page with footnotes is printed from in parts
// were all started in one go, each holding the window for a while, so it
// froze for their sum. Each view is shown in a turn of its own.
TEST_F(Pdf, ThePartViewsStartOneATurn)
{
    QString sheet;
    for (int i = 1; i <= 170; ++i)
        sheet += QStringLiteral("Section %1.").arg(i) +
                 wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("Note %1.").arg(i)) +
                 QStringLiteral("\n---\n");
    int turns = 0;
    QTimer each_turn;
    QObject::connect(&each_turn, &QTimer::timeout, [&] { ++turns; });
    each_turn.start(0);
    QList<int> shown_at;
    lumra_test::ShowWatch watch([&](QWidget *w) {
        if (wm_web::is_view(w) && w->testAttribute(Qt::WA_DontShowOnScreen))
            shown_at << turns;
    });
    PrintedHere writer;
    ASSERT_TRUE(writer.print(sheet, tmp.filePath(QStringLiteral("turns.pdf"))));
    // The whole page's view, then one per part printer.
    const int views = 1 + std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    ASSERT_EQ(views, shown_at.size());
    for (int i = 1; i < shown_at.size(); ++i)
        EXPECT_LT(shown_at[i - 1], shown_at[i]) << "view " << i;
}

// Regression: the views a sheet is printed from were a screenful tall;
// every frame the engine sent was painted into them on the GUI thread, and
// their first paints filled new memory of that size, so the part views
// starting together held the window 130-220 ms. Printing lays the page out
// at the paper's size, so a strip of a view prints the same pages.
TEST_F(Pdf, EveryPrintViewIsAStrip)
{
    for (const SheetCase &c : both_page_kinds()) {
        QList<QSize> shown;
        lumra_test::ShowWatch watch([&](QWidget *w) {
            if (wm_web::is_view(w) && w->testAttribute(Qt::WA_DontShowOnScreen))
                shown << w->size();
        });
        PrintedHere writer;
        ASSERT_TRUE(writer.print(c.sheet, tmp.filePath(QStringLiteral("strip.pdf")))) << c.name;
        ASSERT_FALSE(shown.isEmpty()) << c.name;
        for (const QSize &size : shown) {
            EXPECT_EQ(size.width(), 697) << c.name; // the print width
            EXPECT_LE(size.height(), 100) << c.name;
        }
    }
}

// Regression: the web engine printed in the app's own process, and
// handing over the printed document (megabytes, copied on the GUI thread)
// held the window for up to a tenth of a second however the steps around
// it were cut. The print helper prints it; the app shows no print view.
TEST_F(Pdf, TheAppPrintsThroughItsHelperWithNoWebViewOfItsOwn)
{
    for (const SheetCase &c : both_page_kinds()) {
        int views = 0;
        lumra_test::ShowWatch watch([&](QWidget *w) { views += wm_web::is_view(w); });
        const QString path = tmp.filePath(QStringLiteral("helper.pdf"));
        ASSERT_TRUE(export_pdf(c.sheet, path)) << c.name;
        EXPECT_EQ(0, views) << c.name;
        EXPECT_TRUE(text_of(path).contains(QStringLiteral("Written with Lumra"))) << c.name;
    }
}

// A helper that is missing, fails, dies or hangs fails the export: the
// file already at the target stays as it was, and the job folder (the
// sheet's text, private to the user meanwhile) is gone.
TEST_F(Pdf, AHelperThatFailsLeavesTheTargetAsItWas)
{
    const struct
    {
        const char *name;
        const char *then; // "" for no helper at all
        int load_timeout_ms; // the helper's time is in step with it
    } cases[] = {
        {"missing", "", 30000},
        {"exits with an error", "exit 3", 30000},
        {"killed", "kill -KILL $$", 30000},
        {"exits well without a PDF", "exit 0", 30000},
        {"never ends", "exec sleep 600", 1000}, // ended by the app at its time
    };
    const QString target = tmp.filePath(QStringLiteral("kept.pdf"));
    for (const auto &c : cases) {
        wm_ExportHTMLPrinting::set_load_timeout_ms(c.load_timeout_ms);
        const QString seen = tmp.filePath(QStringLiteral("seen_%1").arg(&c - cases));
        wm_PdfPrintHelper::set_program(*c.then ? stand_in_helper(tmp.path(), seen, QLatin1String(c.then))
                                               : tmp.filePath(QStringLiteral("no-such-helper")));
        export_test::write_file(target, "the earlier PDF");
        EXPECT_FALSE(export_pdf(QStringLiteral("A sheet of its own."), target)) << c.name;
        EXPECT_EQ(QByteArray("the earlier PDF"), export_test::read_file(target)) << c.name;
        if (!*c.then)
            continue;
        const QStringList job = QString::fromUtf8(export_test::read_file(seen)).split(QLatin1Char(' '));
        ASSERT_EQ(3, job.size()) << c.name;
        EXPECT_EQ(QStringLiteral("700"), job[1]) << c.name;
        EXPECT_EQ(QStringLiteral("600"), job[2]) << c.name;
        EXPECT_FALSE(QFileInfo::exists(job[0])) << c.name;
    }
}

// Deleting a writer mid-print (as quitting does with the app's) ends its
// helper: no printer left running for nobody, no job folder left behind.
TEST_F(Pdf, DeletingTheWriterMidPrintEndsItsHelper)
{
    const QString seen = tmp.filePath(QStringLiteral("seen"));
    wm_PdfPrintHelper::set_program(stand_in_helper(tmp.path(), seen, QStringLiteral("exec sleep 600")));
    const QString target = tmp.filePath(QStringLiteral("never.pdf"));
    auto writer = std::make_unique<wm_ExportPDF>();
    writer->export_content(QStringLiteral("A sheet."), target, true);
    ASSERT_TRUE(lumra_test::wait_until([&] { return writer->helper_process_id() > 0 && QFileInfo(seen).size() > 0; }));
    const qint64 pid = writer->helper_process_id();
    writer.reset();
    errno = 0;
    EXPECT_EQ(-1, ::kill(pid_t(pid), 0));
    EXPECT_EQ(ESRCH, errno);
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(export_test::read_file(seen)).section(QLatin1Char(' '), 0, 0)));
    EXPECT_FALSE(QFile::exists(target));
}

// An app killed mid-print leaves its job folder (the sheet's text) in the
// private temporary folder: a later export removes one untouched for a day
// and leaves a newer one, which may be another export's, alone.
TEST_F(Pdf, AJobFolderAKilledAppLeftIsRemovedADayLater)
{
    const QString temp = wm_PrivateFiles::temp_folder();
    const QString stale = temp + QStringLiteral("pdf-print-stale-%1").arg(QCoreApplication::applicationPid());
    const QString recent = temp + QStringLiteral("pdf-print-recent-%1").arg(QCoreApplication::applicationPid());
    for (const QString &job : {stale, recent}) {
        ASSERT_TRUE(QDir().mkpath(job));
        export_test::write_file(job + QStringLiteral("/page.html"), "<p>An earlier sheet.</p>");
    }
    const struct timeval two_days_ago[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(0, ::utimes(QFile::encodeName(stale).constData(), two_days_ago));
    ASSERT_TRUE(export_pdf(QStringLiteral("A sheet."), tmp.filePath(QStringLiteral("later.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(recent));
    QDir(recent).removeRecursively();
}

// Two exports at once each print through a helper of their own.
TEST_F(Pdf, TwoExportsAtOnceEachGetTheirOwnPdf)
{
    int done = 0;
    bool ok[2] = {false, false};
    const QString paths[2] = {tmp.filePath(QStringLiteral("one.pdf")), tmp.filePath(QStringLiteral("two.pdf"))};
    for (int i = 0; i < 2; ++i)
        wm_Exporter::shared_exporter()->export_content(QStringLiteral("Sheet number %1.").arg(i + 1), QStringLiteral("pdf"),
                                                       paths[i], [&, i](bool succ, const QString &) {
                                                           ok[i] = succ;
                                                           ++done;
                                                       });
    ASSERT_TRUE(lumra_test::wait_until([&] { return done == 2; }, 120000));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ok[i]) << i;
        EXPECT_TRUE(text_of(paths[i]).contains(QStringLiteral("Sheet number %1.").arg(i + 1))) << i;
    }
}

TEST_F(Pdf, ATallSheetPrintsWhole)
{
    // Far taller than 50000 pixels in the web view.
    const QString path = tmp.filePath(QStringLiteral("tall.pdf"));
    ASSERT_TRUE(export_pdf(paragraphs(1500, QStringLiteral("word")) + QStringLiteral("\nTHE LAST LINE"), path));
    EXPECT_TRUE(text_of(path).contains(QStringLiteral("THE LAST LINE")));
}

TEST_F(Pdf, ALoadThatNeverEndsFails)
{
    wm_ExportHTMLPrinting::set_load_timeout_ms(1);
    EXPECT_FALSE(export_pdf(QStringLiteral("text"), tmp.filePath(QStringLiteral("never.pdf"))));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("never.pdf"))));
}

// A long sheet gets time in step with its page: on a busy machine a
// 3 MB sheet once failed as a load that never ends.
TEST_F(Pdf, LongerPagesMayLoadLonger)
{
    const qsizetype mb = 1024 * 1024;
    const struct
    {
        qsizetype bytes;
        int ms;
    } cases[] = {{0, 30000}, {mb - 1, 30000}, {mb, 60000}, {5 * mb, 180000}, {qsizetype(1) << 40, INT_MAX}};
    for (const auto &c : cases)
        EXPECT_EQ(wm_ExportHTMLPrinting::load_timeout_ms_for(c.bytes), c.ms) << c.bytes;
}

// Post-processing alone, on PDFs made here: blank pages out, pages onto A4
// with their links, the footer on each page.
TEST_F(Pdf, PostProcessingDropsBlankPagesAndScalesOntoA4)
{
    const QString letter = tmp.filePath(QStringLiteral("letter.pdf"));
    {
        QPdfWriter w(letter);
        w.setPageSize(QPageSize(QPageSize::Letter));
        w.setPageMargins(QMarginsF(36, 36, 36, 36), QPageLayout::Point);
        QTextDocument doc;
        // A document of the page's size prints without page numbers.
        doc.setPageSize(w.pageLayout().paintRectPixels(w.resolution()).size());
        doc.setHtml(QStringLiteral("<p>Page one <a href=\"https://lumra.app\">a link</a></p>"
                                   "<p style=\"page-break-before: always\">Written with Lumra</p>"
                                   "<p style=\"page-break-before: always\">Page three</p>"));
        doc.print(&w);
    }
    const QByteArray printed = export_test::read_file(letter);
    const QString out = tmp.filePath(QStringLiteral("out.pdf"));
    ASSERT_EQ(wm_ExportPDF::__write_pdf(printed, out, QStringLiteral("Written with Lumra")), wm_ExportPDF::Written::Yes);
    const auto doc = Poppler::Document::loadFromData(export_test::read_file(out));
    ASSERT_TRUE(doc);
    // The page holding only the footer's words is dropped.
    ASSERT_EQ(doc->numPages(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto page = doc->page(i);
        EXPECT_NEAR(page->pageSizeF().width(), 595.22, 0.05);
        EXPECT_NEAR(page->pageSizeF().height(), 841.85, 0.05);
        EXPECT_TRUE(page->text(QRectF()).contains(QStringLiteral("Written with Lumra"))) << i;
    }
    const auto links = doc->page(0)->links();
    ASSERT_FALSE(links.empty());
    // Scaled with the page: still within it, as a share of its size.
    const QRectF area = links.front()->linkArea();
    EXPECT_GT(area.width(), 0.0);
    EXPECT_LT(area.right(), 1.0);

    // A4 pages, nothing blank, no footer: written as printed.
    const QString a4 = tmp.filePath(QStringLiteral("a4.pdf"));
    {
        QPdfWriter w(a4);
        w.setPageSize(QPageSize(QSizeF(595.22, 841.85), QPageSize::Point));
        QTextDocument d;
        d.setPageSize(w.pageLayout().paintRectPixels(w.resolution()).size());
        d.setPlainText(QStringLiteral("content"));
        d.print(&w);
    }
    EXPECT_EQ(wm_ExportPDF::__write_pdf(export_test::read_file(a4), out, QString()), wm_ExportPDF::Written::Unchanged);
}

// A long file's pages are read in stretches side by side: blank pages
// in every stretch go, the others stay in order.
TEST_F(Pdf, ALongFileLosesItsBlankPagesWhereverTheyStand)
{
    const QString letter = tmp.filePath(QStringLiteral("long.pdf"));
    const QList<int> blank = {1, 7, 19, 33, 40};
    {
        QPdfWriter w(letter);
        w.setPageSize(QPageSize(QPageSize::Letter));
        QTextDocument doc;
        doc.setPageSize(w.pageLayout().paintRectPixels(w.resolution()).size());
        QString html;
        for (int i = 1; i <= 40; ++i)
            html += QStringLiteral("<p%1>%2</p>")
                        .arg(i > 1 ? QStringLiteral(" style=\"page-break-before: always\"") : QString(),
                             blank.contains(i) ? QStringLiteral("Written with Lumra") : QStringLiteral("Page %1").arg(i));
        doc.setHtml(html);
        doc.print(&w);
    }
    const QString out = tmp.filePath(QStringLiteral("out.pdf"));
    ASSERT_EQ(wm_ExportPDF::__write_pdf(export_test::read_file(letter), out, QStringLiteral("Written with Lumra")),
              wm_ExportPDF::Written::Yes);
    const auto doc = Poppler::Document::loadFromData(export_test::read_file(out));
    ASSERT_TRUE(doc);
    QStringList pages, expected;
    for (int i = 0; i < doc->numPages(); ++i)
        pages << wm_ExportPDF::__normalized_pdf_text(doc->page(i)->text(QRectF()))
                     .remove(QStringLiteral("WrittenwithLumra"));
    for (int i = 1; i <= 40; ++i)
        if (!blank.contains(i))
            expected << QStringLiteral("Page%1").arg(i);
    EXPECT_EQ(pages, expected);
}

TEST_F(Pdf, NormalisedTextAndBlankPages)
{
    EXPECT_EQ(wm_ExportPDF::__normalized_pdf_text(QStringLiteral(" a\u00a0b \t\n o\ufb03ce \ufb01le ")), QStringLiteral("abofficefile"));
    EXPECT_EQ(wm_ExportPDF::__normalized_pdf_text(QString()), QStringLiteral(""));
    const QString blank = tmp.filePath(QStringLiteral("blank.pdf"));
    {
        QPdfWriter w(blank);
        QPainter p(&w);
        p.fillRect(QRect(0, 0, 3, 3), Qt::black); // a speck, not content
        w.newPage();
        p.fillRect(QRect(200, 200, 2000, 2000), Qt::black); // an image-like area
    }
    const auto doc = Poppler::Document::loadFromData(export_test::read_file(blank));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(wm_ExportPDF::__pdf_page_has_visible_content(*doc->page(0), QString()));
    EXPECT_TRUE(wm_ExportPDF::__pdf_page_has_visible_content(*doc->page(1), QString()));
}

// Table cells hold their text away from their borders (it once touched the
// left border): the first cell's text stands well right of the paragraph
// above, whose left edge the table shares.
TEST_F(Pdf, TableCellsHaveInnerPadding)
{
    const QString path = tmp.filePath(QStringLiteral("table.pdf"));
    ASSERT_TRUE(export_pdf(QStringLiteral("Table\n") + export_test::name_value_table_flag() + "\nend", path));
    const auto doc = Poppler::Document::load(path);
    ASSERT_TRUE(doc);
    double paragraph = -1, cell = -1;
    for (const auto &box : doc->page(0)->textList()) {
        if (box->text() == QLatin1String("Table"))
            paragraph = box->boundingBox().left();
        else if (box->text() == QLatin1String("x"))
            cell = box->boundingBox().left();
    }
    ASSERT_GE(paragraph, 0);
    ASSERT_GE(cell, 0);
    EXPECT_GT(cell - paragraph, 4.0) << "points between the table's edge and its first cell's text";
    export_test::keep_render(tool_runner::render_page(path, 1, tmp.path(), QStringLiteral("pdf_table"), 200));
}

// A page without footnotes holds its blocks in groups of fifty (its print
// time grew with the square of the sheet when they stood side by side);
// blocks and lines are never cut, and markup that is not plainly nested
// stays whole.
TEST_F(Pdf, APlainPageHoldsItsBlocksInGroups)
{
    const QString head =
        QStringLiteral("<html><head><style>p {margin: 9px 0;}</style></head><body><div class=\"page\">");
    const QString tail = QStringLiteral("</div></body></html>");
    auto blocks = [](int n, const QString &block) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << block.arg(i);
        return out;
    };
    auto grouped = [&](const QStringList &all) {
        QString out = head;
        for (qsizetype i = 0; i < all.size(); i += 50)
            out += QStringLiteral("<div>") + all.mid(i, 50).join(QString()) + QStringLiteral("</div>");
        return out + tail;
    };
    const QStringList paras = blocks(120, QStringLiteral("<p class=\"\">para %1</p>"));
    const QStringList nested =
        blocks(51, QStringLiteral("<ul><li><p>item %1</p><ul><li><p>inner</p></li></ul>"
                                  "<table><tr><td><div>cell</div></td></tr></table></li></ul>"));
    const QStringList voids =
        blocks(30, QStringLiteral("<hr data-n=\"%1\">")) + blocks(30, QStringLiteral("<hr data-n=\"%1\"/>"));
    const QStringList inline_run =
        blocks(120, QStringLiteral("<img src=\"a%1.png\" style=\"width:1px;\"><br/><span>text</span>"));
    const QStringList quoted = blocks(51, QStringLiteral("<p><a href=\"x?a>%1\" title='</p>'>link</a></p>"));
    const struct
    {
        const char *name;
        QString page, expected;
    } cases[] = {
        {"paragraphs", head + paras.join(QString()) + tail, grouped(paras)},
        {"lists and tables whole", head + nested.join(QString()) + tail, grouped(nested)},
        {"void elements", head + voids.join(QString()) + tail, grouped(voids)},
        {"quoted angle brackets", head + quoted.join(QString()) + tail, grouped(quoted)},
        {"a line of inline elements", head + inline_run.join(QString()) + tail, QString()},
        {"fifty blocks", head + paras.mid(0, 50).join(QString()) + tail,
         head + paras.mid(0, 50).join(QString()) + tail},
        {"a comment", head + QStringLiteral("<!-- x -->") + paras.join(QString()) + tail, QString()},
        {"a tag left open", head + QStringLiteral("<p>") + paras.join(QString()) + tail, QString()},
        {"tags out of order", head + QStringLiteral("<b><i>x</b></i>") + paras.join(QString()) + tail,
         QString()},
        {"a script", head + QStringLiteral("<script>var a='<p>';</script>") + paras.join(QString()) + tail,
         QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_ExportPDF::__grouped_blocks(c.page).toStdString(),
                  (c.expected.isNull() ? c.page : c.expected).toStdString())
            << c.name;

    // Along the writer's path, a separator in a group still breaks the page
    // and every paragraph prints.
    QString sheet = paragraphs(70, QStringLiteral("word"));
    sheet += QStringLiteral("\n---\nAFTER THE BREAK\n") + paragraphs(70, QStringLiteral("more"));
    const QByteArray page = PrintedHere().page_of(sheet);
    EXPECT_TRUE(page.contains("<div class=\"page\"><div>")) << "the blocks are not grouped";
    const QString path = tmp.filePath(QStringLiteral("grouped.pdf"));
    ASSERT_TRUE(export_pdf(sheet, path));
    const QStringList pages = text_of(path).split(QChar(u'\f'));
    const auto at = std::find_if(pages.begin(), pages.end(), [](const QString &p) {
        return p.contains(QStringLiteral("AFTER THE BREAK"));
    });
    ASSERT_NE(at, pages.end());
    EXPECT_TRUE(at->trimmed().startsWith(QStringLiteral("AFTER THE BREAK")));
    EXPECT_TRUE(pages.join(QString()).contains(QStringLiteral("more 69")));
}
