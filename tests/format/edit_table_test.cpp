/*
 * Drives the table editor window end to end: table text goes into its web page, cells are changed
 * there by script or by key events, and the text that Save hands to the delegate is parsed again
 * as a wm_Table and compared. Page loads, scripts, saves and closing complete later through the
 * event loop, so a step that depends on one waits with wait_until first. The delegate is set
 * before the page is loaded, and scripts and saves are sent once is_loaded() holds.
 */
#include "format/wm_edit_table_view_controller.h"
#include "format/wm_table.h"
#include "lumra_test.h"
#include "platform/wm_web.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using lumra_test::wait_until;

namespace {

// Keeps the last result but counts the calls, so a test can tell a save that delivered nothing (0)
// from one delivered once. The controller gets a bare pointer to it, so each test declares it
// before the windows and it outlives them.
struct Receiver : wm_EditTableViewControllerDelegate
{
    int calls = 0;
    QString id, text;
    wm_Range range;
    void edit_table_viewcontroller_done(const QString &table_id, wm_Range r, const QString &t) override
    {
        ++calls;
        id = table_id;
        range = r;
        text = t;
    }
};

// Makes the asynchronous run_script read like a plain call: the callback fills the locals while
// wait_until runs. A script without an answer in time gives an empty string, so a comparison with
// expected text then fails.
QString run_js(wm_EditTableViewController &c, const QString &script)
{
    QString out;
    bool done = false;
    c.web_view()->run_script(script, [&](const QVariant &v) {
        out = v.toString();
        done = true;
    });
    wait_until([&] { return done; }, 10000);
    return out;
}

// The first row sets the column count, so there must be at least one row and no row longer than
// the first. {{"a", "b"}, {"c", "d"}} becomes a table of 2 by 2.
QString table_text_of(const std::vector<std::vector<QString>> &cells)
{
    wm_Table t;
    t.set_size(qint64(cells.size()), qint64(cells[0].size()));
    for (size_t r = 0; r < cells.size(); ++r)
        for (size_t c = 0; c < cells[r].size(); ++c)
            t.set_cell(qint64(r), qint64(c), cells[r][c]);
    return t.get_table_text();
}

} // namespace

TEST(EditTable, EscapingKeepsEveryCellTextInsideTheLiteral)
{
    // A backtick would end a JavaScript template literal, ${ would start a substitution, and
    // </script> would end the script element even inside a literal. \x3C is read by JavaScript as
    // < again, so the cell's text stays the same.
    EXPECT_EQ(wm_EditTableViewController::escape_js_string("a`b${c}\\d</script>"),
              "a\\`b\\${c}\\\\d\\x3C/script>");
}

TEST(EditTable, EditACellThroughThePageAndSave)
{
    Receiver rec;
    wm_EditTableViewController c;
    c.set_table_id("abc_table");
    c.set_table_text(table_text_of({{"h1", "h2"}, {"`tick` ${x} </script>", "b"}}));
    // The range only travels through the editor: it must come back with the saved text exactly as
    // given.
    c.set_para_range({10, 1});
    c.set_action_delegate(&rec);
    c.view_did_load();
    c.show();
    ASSERT_TRUE(wait_until([&] { return c.is_loaded(); }, 30000));

    // The hostile cell text arrived unaltered.
    EXPECT_EQ(run_js(c, "document.getElementById('grid').rows[1].cells[0].innerText"), "`tick` ${x} </script>");
    // Navigation away from the page is refused.
    run_js(c, "window.location.href = 'file:///etc/hostname'; 'x'");
    // Another document would not define get_table_data and typeof would give "undefined", so
    // "function" shows that the page stayed.
    EXPECT_EQ(run_js(c, "typeof get_table_data"), "function");

    run_js(c, "document.getElementById('grid').rows[1].cells[1].innerText = 'changed'; 'ok'");
    c.save_click();
    ASSERT_TRUE(wait_until([&] { return rec.calls == 1; }, 10000));
    EXPECT_EQ(rec.id, "abc_table");
    EXPECT_EQ(rec.range, wm_Range(10, 1));
    wm_Table saved(rec.text);
    EXPECT_EQ(saved.get_cell(1, 1), "changed");
    EXPECT_EQ(saved.get_cell(1, 0), "`tick` ${x} </script>");
}

// A cell's link showed in the table editor as the raw text of its flag: it
// shows as the link's words (its address on hover), and is saved as the
// flag it was, around words typed beside it.
TEST(EditTable, ALinkInACellShowsItsWordsAndIsSavedAsItsFlag)
{
    // Words and address are each in base64, whose alphabet has no colon, question mark or bracket,
    // so neither can be mistaken for the flag's separators: "site" becomes c2l0ZQ==.
    const QString link = QStringLiteral("![lnk:%1?%2?]")
                             .arg(QString::fromLatin1(QByteArray("site").toBase64()),
                                  QString::fromLatin1(QByteArray("https://x.example").toBase64()));
    Receiver rec;
    wm_EditTableViewController c;
    c.set_table_id("abc_table");
    c.set_table_text(table_text_of({{"h", link + " end"}, {"see " + link, "b"}}));
    c.set_action_delegate(&rec);
    c.view_did_load();
    c.show();
    ASSERT_TRUE(wait_until([&] { return c.is_loaded(); }, 30000));

    const QString cell = "document.getElementById('grid').rows[1].cells[0]";
    EXPECT_EQ(run_js(c, cell + ".innerText"), "see site");
    EXPECT_EQ(run_js(c, cell + ".querySelector('span.link').title"), "https://x.example");
    // Only the text node before the link is rewritten. Setting the cell's innerText would replace
    // all its content, the link's span included.
    run_js(c, cell + ".firstChild.nodeValue = 'look at '; 'ok'");
    c.save_click();
    ASSERT_TRUE(wait_until([&] { return rec.calls == 1; }, 10000));
    wm_Table saved(rec.text);
    EXPECT_EQ(saved.get_cell(1, 0), "look at " + link);
    // The cell nobody touched is checked too, with its words after the link instead of before it.
    EXPECT_EQ(saved.get_cell(0, 1), link + " end");
}

TEST(EditTable, UnchangedTableIsNotAppliedButANewEmptyOneIs)
{
    Receiver rec;
    {
        wm_EditTableViewController c;
        c.set_table_text(table_text_of({{"a", "b"}, {"c", "d"}}));
        c.set_action_delegate(&rec);
        c.view_did_load();
        ASSERT_TRUE(wait_until([&] { return c.is_loaded(); }, 30000));
        c.save_click();
        // A call that should not come cannot be waited for, so a condition that never holds lets
        // the event loop run the full time, giving a wrong delivery the chance to show.
        lumra_test::wait_until([] { return false; }, 500);
        EXPECT_EQ(rec.calls, 0);
    }
    // No table text is set here, which makes it a new table: saved untouched, it still arrives, as
    // 3 by 3 cells. The same receiver is used, so the count of 1 below is this save alone.
    wm_EditTableViewController n;
    n.set_table_id("new_table");
    n.set_action_delegate(&rec);
    n.view_did_load();
    ASSERT_TRUE(wait_until([&] { return n.is_loaded(); }, 30000));
    n.save_click();
    ASSERT_TRUE(wait_until([&] { return rec.calls == 1; }, 10000));
    wm_Table t(rec.text);
    EXPECT_EQ(t.row_count(), 3);
    EXPECT_EQ(t.col_count(), 3);
}

// Opened as the app opens it (fields set, then shown, nothing else), the
// window stayed an empty grey rectangle: its views and page were never built.
TEST(EditTable, ShowingTheWindowLoadsThePageAndACellTypedThereIsSaved)
{
    Receiver rec;
    QWidget opener;
    opener.setGeometry(100, 100, 1300, 900);
    opener.show();
    // On the heap because WA_DeleteOnClose deletes the window when it closes; the QPointer then
    // turns null, which is how the test sees the closing.
    auto *c = new wm_EditTableViewController(&opener);
    c->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<wm_EditTableViewController> alive(c);
    c->set_table_id("new_table");
    c->set_action_delegate(&rec);
    c->show();
    EXPECT_EQ(c->size(), QSize(900, 615));
    EXPECT_EQ(c->geometry().center().x(), opener.frameGeometry().center().x());
    ASSERT_TRUE(wait_until([&] { return c->is_loaded() && c->web_view()->widget()->isVisible(); }, 30000));
    EXPECT_GT(c->web_view()->widget()->height(), 500) << "the page fills the window";

    // The page's first cell has the focus: typing lands there.
    ASSERT_TRUE(wait_until([&] { return c->web_view()->widget()->hasFocus(); }, 5000));
    ASSERT_TRUE(wait_until([&] { return run_js(*c, "document.activeElement.tagName") == "TD"; }, 10000));
    // QTest sends keys to exactly the widget given, and a web view may take its input in an inner
    // widget, its focus proxy.
    QWidget *keys = c->web_view()->widget()->focusProxy() ? c->web_view()->widget()->focusProxy() : c->web_view()->widget();
    QTest::keyClicks(keys, "Cost");
    // The page handles the keys later, so Save waits until the whole word is in the cell.
    ASSERT_TRUE(wait_until([&] { return run_js(*c, "document.getElementById('grid').rows[0].cells[0].innerText") == "Cost"; }, 10000));

    QTest::mouseClick(c->save_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return rec.calls == 1; }, 10000));
    EXPECT_EQ(rec.id, "new_table");
    const wm_Table saved(rec.text);
    EXPECT_EQ(saved.row_count(), 3);
    EXPECT_EQ(saved.get_cell(0, 0), "Cost");
    EXPECT_TRUE(wait_until([&] { return !alive; }, 5000)) << "Save closes the window";
}

// Escape in the page cancels: an unchanged table closes at once; after a
// change the window asks first (Escape there keeps editing, Discard drops
// the change). Ctrl+V pastes the clipboard into the cell. These requests of
// the page reach the window as lumra:// navigations, which the web engine
// blocked: the page went blank and the window stayed open.
TEST(EditTable, EscapeAndPasteInThePageReachTheWindow)
{
    Receiver rec;
    QWidget opener;
    opener.setGeometry(100, 100, 1300, 900);
    opener.show();
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda returning
    // the window cannot do.
    auto open = [&] {
        auto *c = new wm_EditTableViewController(&opener);
        c->setAttribute(Qt::WA_DeleteOnClose);
        c->set_table_id("t_table");
        c->set_table_text(table_text_of({{"a", "b"}, {"c", "d"}}));
        c->set_action_delegate(&rec);
        c->show();
        EXPECT_TRUE(wait_until([&] { return c->is_loaded() && c->web_view()->widget()->hasFocus(); }, 30000));
        EXPECT_TRUE(wait_until([&] { return run_js(*c, "document.activeElement.tagName") == "TD"; }, 10000));
        return c;
    };
    auto keys = [](wm_EditTableViewController *c) {
        return c->web_view()->widget()->focusProxy() ? c->web_view()->widget()->focusProxy() : c->web_view()->widget();
    };
    // Only a visible box counts, so one already closed but not yet deleted is not taken for an
    // open question. The cast gives both returns the same type, as the lambda's deduced return
    // type needs.
    auto question = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox *>(nullptr);
    };

    QPointer<wm_EditTableViewController> c = open();
    QTest::keyClick(keys(c), Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !c; }, 5000)) << "Escape closes an unchanged table";

    c = open();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(keys(c), Qt::Key_V, Qt::ControlModifier);
    // The cell already holds "a", and the test does not fix where the caret stands, so it looks
    // for the pasted text anywhere in it.
    EXPECT_TRUE(wait_until(
        [&] { return run_js(*c, "document.getElementById('grid').rows[0].cells[0].innerText").contains("pasted"); },
        5000))
        << "Ctrl+V pastes into the cell";
    QTest::keyClick(keys(c), Qt::Key_Escape);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = question()) != nullptr; }, 5000)) << "a change is not dropped unasked";
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return !question(); }, 5000));
    EXPECT_TRUE(c && c->isVisible()) << "Escape in the question keeps editing";
    EXPECT_EQ(run_js(*c, "typeof get_table_data"), "function") << "the page is still there";

    // The pasted change is still in the page after the first question, so Cancel has to ask again.
    QTest::mouseClick(c->cancel_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return (box = question()) != nullptr; }, 5000));
    box->defaultButton()->click(); // Discard
    EXPECT_TRUE(wait_until([&] { return !c; }, 5000));
    // Both windows share this receiver, so zero means that neither closing delivered a table.
    EXPECT_EQ(rec.calls, 0);
}
