// The exporter facade: each call ends once, with its own outcome and
// target, on the GUI thread, whatever thread it came from.
#include "export/wm_exporter.h"
#include "platform/wm_dispatch.h"

#include "export_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// What one export call reported. Calls are counted, not just flagged, so that a second callback
// shows.
struct Outcome
{
    int calls = 0;
    bool ok = false;
    QString target;
    bool on_gui_thread = false;
};

// The callback keeps a reference to o, so o must outlive the export that reports to it.
wm_Exporter::Done record(Outcome &o)
{
    return [&o](bool ok, const QString &target) {
        ++o.calls;
        o.ok = ok;
        o.target = target;
        // Asked inside the callback, since the thread that runs it is the one under test.
        o.on_gui_thread = wm_Dispatch::is_main_thread();
    };
}

class Exporter : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    QTemporaryDir tmp;
};

} // namespace

TEST_F(Exporter, EachCallEndsOnceWithItsOwnTarget)
{
    Outcome pdf, md, txt, html, caps, unwritable;
    auto *facade = wm_Exporter::shared_exporter();
    const QString pdf_path = tmp.filePath(QStringLiteral("a.pdf"));
    const QString md_path = tmp.filePath(QStringLiteral("a.md"));
    // From a worker thread: "md" is written before the call returns, "pdf"
    // goes to the GUI thread; the PDF is still printing while the others end.
    std::atomic<bool> md_written_on_return{false};
    std::thread worker([&] {
        facade->export_content(QStringLiteral("# A"), QStringLiteral("pdf"), pdf_path, record(pdf));
        facade->export_content(QStringLiteral("# A"), QStringLiteral("md"), md_path, record(md));
        // Looked up on the worker straight after the call, before the GUI thread has run any
        // event.
        md_written_on_return = QFile::exists(md_path);
        facade->export_content(QStringLiteral("b"), QStringLiteral("txt"), tmp.filePath(QStringLiteral("b.txt")), record(txt));
    });
    // The GUI thread handles no events while it waits here, so an export call that blocked on it
    // would never let the worker end.
    worker.join();
    EXPECT_TRUE(md_written_on_return);
    facade->export_content(QStringLiteral("x"), QStringLiteral("html"), tmp.filePath(QStringLiteral("x.html")), record(html));
    // Format names are case-sensitive: "MD" counts as unknown.
    facade->export_content(QStringLiteral("x"), QStringLiteral("MD"), tmp.filePath(QStringLiteral("x.md")), record(caps));
    // The folder no/such does not exist, so the format is right and the write itself fails.
    facade->export_content(QStringLiteral("x"), QStringLiteral("md"), tmp.filePath(QStringLiteral("no/such/x.md")),
                           record(unwritable));
    // Waits for a first callback from each of the six, failed ones included; it also keeps events
    // running so the PDF can finish.
    ASSERT_TRUE(lumra_test::wait_until([&] { return pdf.calls && md.calls && txt.calls && html.calls && caps.calls && unwritable.calls; },
                                       60000));
    // A second callback still in the queue would run now and raise calls to 2.
    lumra_test::drain_events();
    for (const Outcome *o : {&pdf, &md, &txt, &html, &caps, &unwritable}) {
        EXPECT_EQ(o->calls, 1);
        EXPECT_TRUE(o->on_gui_thread);
    }
    EXPECT_TRUE(pdf.ok);
    EXPECT_EQ(pdf.target, pdf_path);
    EXPECT_TRUE(QFile::exists(pdf_path));
    EXPECT_TRUE(md.ok);
    EXPECT_EQ(md.target, md_path);
    EXPECT_TRUE(txt.ok);
    // Unknown formats and failed writes say so.
    EXPECT_FALSE(html.ok);
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("x.html"))));
    EXPECT_FALSE(caps.ok);
    EXPECT_FALSE(unwritable.ok);
    // Failed exports must leave the count as well as finished ones.
    EXPECT_EQ(facade->running_count(), 0);
}

TEST_F(Exporter, FileNamesComeFromTheTitle)
{
    // The heading mark goes, and ":", "/" and "?" are dropped with nothing in their place, so
    // "Rome/Paris?" becomes "RomeParis".
    EXPECT_EQ(wm_Exporter::file_name_for(QStringLiteral("# Trip: Rome/Paris?\nbody"), QStringLiteral("pdf")),
              QStringLiteral("Trip RomeParis.pdf"));
    // An extension in the title is replaced, not kept before the new one.
    EXPECT_EQ(wm_Exporter::file_name_for(QStringLiteral("notes.txt\nbody"), QStringLiteral("md")),
              QStringLiteral("notes.md"));
    // Nothing of ".." can serve as a name, so the fallback title stands in.
    EXPECT_EQ(wm_Exporter::file_name_for(QStringLiteral(".."), QStringLiteral("md")), QStringLiteral("Untitled.md"));
}
