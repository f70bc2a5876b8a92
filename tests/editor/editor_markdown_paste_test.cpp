// Markdown text pasted: read as an imported file is, a long text on a worker
// while the window answers, keys typed and pastes made meanwhile following it
// in order, the whole text one undo step.
#include "editor_fixture.h"
#include "platform/wm_dispatch.h"

#include "export/wm_import_markdown.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThreadPool>

namespace {

QString import_md(const QString &text)
{
    wm_ImportMarkdown im;
    im.init_with_text(text);
    QString out;
    im.import([&](bool ok, bool, const QStringList &contents) { out = ok ? contents.value(0) : QString(); });
    return out;
}

void set_clipboard(const std::function<void(QMimeData *)> &fill)
{
    auto *mime = new QMimeData;
    fill(mime);
    QApplication::clipboard()->setMimeData(mime);
}

// Markdown long enough to be read on a worker.
QString long_markdown()
{
    return QStringLiteral("# Head\n\n") + QStringLiteral("Some *words* here.\n\n").repeated(2000);
}

// "" when the texts are the same, else where they part, briefly: the texts
// here are long.
std::string parting(const QString &want, const QString &got)
{
    qsizetype i = 0;
    while (i < want.size() && i < got.size() && want.at(i) == got.at(i))
        ++i;
    if (i == want.size() && i == got.size())
        return {};
    const auto around = [i](const QString &t) { return t.mid(std::max<qsizetype>(0, i - 30), 60).toStdString(); };
    return "at " + std::to_string(i) + " of " + std::to_string(want.size()) + "/" + std::to_string(got.size()) +
           ": want \"" + around(want) + "\", got \"" + around(got) + "\"";
}

} // namespace

class EditorMarkdownPaste : public EditorFixture
{
};

// The reader ran on the window's thread for every paste and drop: a hostile
// text of a few hundred bytes held the window for good. A long text is
// read on a worker while the editor is frozen; what is typed and pasted
// meanwhile waits and follows it, in order; the text is one undo step.
TEST_F(EditorMarkdownPaste, ALongTextIsReadOffTheWindowAndWhatIsTypedMeanwhileFollowsIt)
{
    bind("start |");
    const QString text = long_markdown();
    set_clipboard([&](QMimeData *m) { m->setText(text); });
    key(Qt::Key_V, Qt::ControlModifier);
    // The result is handed back through the event loop: until it runs,
    // the reading is under way whatever the worker did.
    ASSERT_TRUE(editor->markdown_paste_pending());
    EXPECT_FALSE(editor->is_editable());
    EXPECT_EQ("start ", markdown());
    type("end");
    set_clipboard([&](QMimeData *m) { m->setText(QStringLiteral("**b** x\n\n- y\n")); });
    key(Qt::Key_V, Qt::ControlModifier);
    // The clipboard's later text is not what was pasted.
    set_clipboard([&](QMimeData *m) { m->setText(QStringLiteral("later")); });
    EXPECT_EQ("start ", markdown());

    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }));
    EXPECT_TRUE(editor->is_editable());
    const QString read = import_md(text);
    // The text ended a line: what follows goes on the next.
    EXPECT_EQ("", parting("start \n" + read + "\nend**b** x\n\n- y\n", markdown()));
    EXPECT_FALSE(markdown().contains(QStringLiteral("later")));

    // Undo takes the second paste, the typing, then the whole text at once.
    editor->undo();
    EXPECT_EQ("", parting("start \n" + read + "\nend", markdown()));
    editor->undo();
    EXPECT_EQ("", parting("start \n" + read + "\n", markdown()));
    editor->undo();
    EXPECT_EQ("start ", markdown());
}

// The editor closed (its window, or a quit) while a text is read: the
// reading is told to stop, and its result goes nowhere.
TEST_F(EditorMarkdownPaste, AnEditorClosedWhileATextIsReadTakesNothingAfterIt)
{
    bind("|");
    set_clipboard([&](QMimeData *m) { m->setText(long_markdown()); });
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(editor->markdown_paste_pending());
    editor.reset();
    EXPECT_TRUE(wm_Dispatch::wait_for_pools(60000));
    lumra_test::drain_events();
    EXPECT_EQ("", wm_DBSheets::shared_db()->get_single_sheet(sheet->guid())->content.toStdString());
}

// Pasted Markdown put the items nested under a numbered item at the top
// level: the reader's text was leveled again by the rules for plain text,
// in which a numbered item was no list item. It nests as the same text
// imported does, and so do a page's lists and Lumra's own copies.
TEST_F(EditorMarkdownPaste, ItemsNestedUnderANumberedItemStayNested)
{
    const struct
    {
        const char *name;
        std::function<void(QMimeData *)> fill;
        QString expected;
    } cases[] = {
        {"a bullet under a numbered item",
         [](QMimeData *m) { m->setText("1. Clothes\n   - two shirts\n2. Papers\n"); },
         import_md("1. Clothes\n   - two shirts\n2. Papers\n") + "\n"},
        {"a numbered item under a numbered item",
         [](QMimeData *m) { m->setText("1. Day one\n    1. Morning walk\n2. Day two\n"); },
         import_md("1. Day one\n    1. Morning walk\n2. Day two\n") + "\n"},
        {"a web page's list", [](QMimeData *m) { m->setHtml("<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>"); },
         "1. a\n\t- b\n2. c"},
        {"Lumra's own copy",
         [](QMimeData *m) { m->setData(wm_Editor::kOriginalMime, QByteArray("1. a\n\t- b\n\t\t- c\n2. d")); },
         "1. a\n\t- b\n\t\t- c\n2. d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("|");
        set_clipboard(c.fill);
        key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
        EXPECT_EQ(c.expected.toStdString(), markdown().toStdString());
        EXPECT_TRUE(c.expected.contains(u'\t'));
    }

    // And they stay nested as they are edited: the lists' order, brought
    // back after every edit, counted a numbered item's nested items as
    // items of its own list.
    const struct
    {
        const char *marked, *expected;
    } edits[] = {
        {"1. Clothes\n\t- two shirts|\n2. Papers", "1. Clothes\n\t- two shirts!\n2. Papers"},
        {"1. Day one\n\t1. Morning walk|\n2. Day two", "1. Day one\n\t1. Morning walk!\n2. Day two"},
        {"1. a\n\t1. b|\n\t5. c\n2. d", "1. a\n\t1. b!\n\t2. c\n2. d"},
        {"1. a|\n- b\n5. c", "1. a!\n- b\n5. c"},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.marked);
        bind(e.marked);
        type("!");
        EXPECT_EQ(e.expected, markdown().toStdString());
    }
}
