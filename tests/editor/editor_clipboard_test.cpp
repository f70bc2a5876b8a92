// Copy, cut, drags of the editor's own text, drops from other programs, the
// date menu and opening addresses.
#include "editor_fixture.h"

#include "format/wm_markdown_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>

namespace {

QString link_flag(const QString &text, const QString &url)
{
    return QStringLiteral("![lnk:%1?%2?]").arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url));
}

const QMimeData *clip()
{
    return QApplication::clipboard()->mimeData();
}

} // namespace

class EditorClipboard : public EditorFixture
{
protected:
    // Selects the first inline object of the shown text.
    void select_object(qsizetype n = 0)
    {
        const QString shown = editor->storage()->string();
        qsizetype at = -1;
        for (qsizetype i = 0; i <= n; ++i)
            at = shown.indexOf(QChar::ObjectReplacementCharacter, at + 1);
        ASSERT_GE(at, 0);
        editor->set_selected_range(wm_Range(at, 1));
    }
    void select_all() { editor->set_selected_range(wm_Range(0, editor->storage()->length())); }
};

TEST_F(EditorClipboard, CopyWritesHtmlTextAndTheSheetMarkdown)
{
    bind("# Head\n- item **b** ::m::\n`` code_x\nend");
    select_all();
    key(Qt::Key_C, Qt::ControlModifier);
    const QString md = "# Head\n- item **b** ::m::\n`` code_x\nend";
    EXPECT_EQ(md, QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));
    EXPECT_TRUE(clip()->html().contains("<h1")) << clip()->html().toStdString();
    EXPECT_TRUE(clip()->html().contains("<b>b</b>")) << clip()->html().toStdString();
    EXPECT_TRUE(clip()->text().startsWith("Head\n")) << clip()->text().toStdString();

    // Pasted into another sheet it comes back exactly.
    bind("|");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(md, markdown());

    // A copy starting inside a code block keeps its prefix.
    bind("`` co«de_x»\nend");
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ("`` de_x", QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));
}

TEST_F(EditorClipboard, OneObjectIsCopiedAsItselfWithItsAddressMadeSafe)
{
    const QString safe = link_flag("a <site>", "https://x.example/?a=1&b=\"2\"");
    const QString unsafe = link_flag("click", "javascript:alert(1)");
    const QString footnote = wm_MarkdownUtils::footnote_flag_with_text("note <b>&");
    bind("x " + safe + " y " + unsafe + " z" + footnote);

    select_object(0);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ("<a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">a &lt;site&gt;</a>", clip()->html());
    EXPECT_EQ("a <site>", clip()->text());
    EXPECT_EQ(safe, QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));

    select_object(1);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ("click", clip()->html()); // no address but a web or mail one
    EXPECT_EQ(unsafe, QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));

    select_object(2);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clip()->html().startsWith("<sup><a href=\"#fn1\" id=\"fn1\" class=\"footnote\">[1]</a></sup>"));
    EXPECT_TRUE(clip()->html().contains("<li id=\"fn1\">note &lt;b&gt;&amp;<a href=\"#ref1\">"))
        << clip()->html().toStdString();
    EXPECT_EQ(footnote, QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));

    // Pasting the link back makes the same object.
    select_object(0);
    key(Qt::Key_C, Qt::ControlModifier);
    bind("|");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(safe, markdown());
}

TEST_F(EditorClipboard, TableCellsCopyAsTextAndEmptySelectionsLeaveTheClipboard)
{
    bind("![tbl:" + sample_table_text() + "]\nafter");
    const qsizetype cell = editor->storage()->string().indexOf("a b");
    ASSERT_GE(cell, 0);
    editor->set_selected_range(wm_Range(cell, 3));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QStringList{"text/plain"}, clip()->formats());
    EXPECT_EQ("a b", clip()->text());

    editor->set_selected_range(wm_Range(cell, 0));
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ("a b", clip()->text());
}

TEST_F(EditorClipboard, CutIsOneUndoableDeletion)
{
    bind("keep «cut this» keep");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ("keep  keep", markdown());
    EXPECT_EQ("cut this", QString::fromUtf8(clip()->data(wm_Editor::kOriginalMime)));
    editor->undo();
    EXPECT_EQ("keep cut this keep", markdown());
}

// Select All and Cut empties the sheet; pasting it back gives the same
// sheet, its heading on the first line again.
TEST_F(EditorClipboard, CuttingEverythingThenPastingGivesTheSheetBack)
{
    bind("# Title here\nBody line one.");
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(wm_Range(0, editor->storage()->length()), editor->selected_range());
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ("", markdown());
    EXPECT_EQ(1, editor->document()->blockCount());
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ("# Title here\nBody line one.", markdown());
}

// A drag of the editor's own text moves it, as one undo step; a drop into
// the dragged text or onto its own start changes nothing.
TEST_F(EditorClipboard, AnOwnDragMovesTheTextAsOneUndoStep)
{
    bind("one «two »three");
    QMimeData *mime = editor->begin_drag();
    ASSERT_TRUE(mime);
    drop(mime, 13);
    EXPECT_EQ("one threetwo ", markdown());
    EXPECT_EQ(wm_Range(9, 4), editor->selected_range());
    editor->undo();
    EXPECT_EQ("one two three", markdown());

    bind("one «two »three");
    drop(editor->begin_drag(), 6);
    EXPECT_EQ("one two three", markdown());
    drop(editor->begin_drag(), 4);
    EXPECT_EQ("one two three", markdown());

    // Right after typing, the move is still a step of its own.
    bind("|");
    type("one two three");
    editor->set_selected_range(wm_Range(4, 4));
    drop(editor->begin_drag(), 13);
    EXPECT_EQ("one threetwo ", markdown());
    editor->undo();
    EXPECT_EQ("one two three", markdown());

    // A pause after typing ends the typing step: the move's deletion still
    // goes back together with its insertion (in the real window the drop
    // arrives in the drag's own event loop, where no step is being built).
    bind("|");
    type("one two three");
    editor->undo_manager()->set_last_typing(QDateTime::currentDateTime().addSecs(-10));
    editor->set_selected_range(wm_Range(4, 4));
    drop(editor->begin_drag(), 13);
    EXPECT_EQ("one threetwo ", markdown());
    editor->undo();
    EXPECT_EQ("one two three", markdown());

    // Moved to the front, with its markup.
    bind("a «**b**» c");
    drop(editor->begin_drag(), 0);
    EXPECT_EQ("**b**a  c", markdown());
}

// A table dragged onto a line lands on lines of its own: dropped after text
// it starts a line, and text after the drop starts another. It joined the
// line: its first cell and the line's text showed as one line.
TEST_F(EditorClipboard, ADraggedTableLandsOnLinesOfItsOwn)
{
    const QString table = QStringLiteral("![tbl:%1]").arg(sample_table_text());
    const struct
    {
        const char *name;
        QString before_drop; // the shown text the drop follows
        QString expected;
    } cases[] = {
        {"in the middle of a line", "one\nab", "one\nab\n" + table + "\ncd"},
        {"at the start of a line", "one\n", "one\n" + table + "\nabcd"},
        {"at the end of the sheet", "one\nabcd", "one\nabcd\n" + table + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(table + "\none\nabcd");
        const wm_Range full = editor->get_table_full_range(0);
        ASSERT_TRUE(full.is_found());
        const QString shown = editor->storage()->string();
        const qsizetype at = shown.indexOf(c.before_drop, full.end()) + c.before_drop.size();
        editor->set_selected_range(full);
        drop(editor->begin_drag(), at);
        EXPECT_EQ(c.expected, markdown());
        editor->undo();
        EXPECT_EQ(table + "\none\nabcd", markdown());
    }
}

TEST_F(EditorClipboard, ForeignDropsTakeImagesBeforeTextAndConvertPages)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    bind("x");
    auto *both = new QMimeData;
    both->setImageData(image);
    both->setText("words");
    drop(both, 1);
    EXPECT_TRUE(markdown().startsWith("x![img:")) << markdown().toStdString();

    bind("x");
    auto *list = new QMimeData;
    list->setText("- a\n- b");
    list->setHtml("<p>ignored</p>");
    drop(list, 1);
    EXPECT_EQ("x\n- a\n- b", markdown());

    bind("x");
    auto *page = new QMimeData;
    page->setHtml("<p><b>bold</b></p>");
    page->setText("bold");
    drop(page, 0);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
    EXPECT_EQ("**bold**x", markdown());
}

TEST_F(EditorClipboard, TheDateMenuOffersFiveFormsOfNow)
{
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5));
    // The bare C locale writes the medium and the short date alike: each
    // form is offered once (the menu showed the same date twice).
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const QStringList plain = wm_Editor::date_menu_titles(when);
    EXPECT_EQ(4, plain.size()) << plain.join(" | ").toStdString();
    EXPECT_EQ(plain.size(), QSet<QString>(plain.begin(), plain.end()).size()) << plain.join(" | ").toStdString();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });

    const QStringList titles = wm_Editor::date_menu_titles(when);
    ASSERT_EQ(5, titles.size());
    const QLocale locale;
    EXPECT_FALSE(titles[0].contains(locale.dayName(1))) << titles[0].toStdString(); // no weekday
    EXPECT_TRUE(titles[0].contains("2026")) << titles[0].toStdString();
    EXPECT_EQ(locale.toString(when.date(), QLocale::ShortFormat), titles[1]);
    EXPECT_EQ(locale.toString(when.time(), QLocale::ShortFormat), titles[3]);

    bind("on |");
    editor->insert_date();
    auto *menu = editor->findChild<QMenu *>("datetime_context");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(lumra_test::wait_until([&] { return menu->isVisible(); }));
    ASSERT_EQ(5, menu->actions().size());
    lumra_test::save_render(menu, lib.data_home(), "date_menu.png");
    const QString first = menu->actions().first()->text();
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ("on " + first, markdown());
}

TEST_F(EditorClipboard, AddressesOpenOnceWebOrMailOthersAfterAsking)
{
    QList<QUrl> opened;
    wm_Editor::set_url_opener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    bind("see https://x.example/a%20b?q=1 here");
    editor->set_selected_range(wm_Range(10, 0));
    editor->open_link();
    ASSERT_EQ(1, opened.size());
    EXPECT_EQ("https://x.example/a%20b?q=1", opened[0].toString(QUrl::FullyEncoded));

    opened.clear();
    for (const QString &address : {QStringLiteral("a@b.example"), QStringLiteral("https://x.example/a b")})
        editor->open_address(address);
    ASSERT_EQ(2, opened.size());
    EXPECT_EQ("mailto:a@b.example", opened[0].toString(QUrl::FullyEncoded));
    EXPECT_EQ("https://x.example/a%20b", opened[1].toString(QUrl::FullyEncoded));

    // Another scheme waits for the user; Cancel opens nothing.
    opened.clear();
    bind("x " + link_flag("files", "smb://server/share"));
    select_object(0);
    editor->open_link_url();
    auto *ask = editor->findChild<QMessageBox *>("open_link_ask");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(opened.isEmpty());
    for (QAbstractButton *b : ask->buttons())
        if (ask->buttonRole(b) == QMessageBox::AcceptRole)
            b->click();
    ASSERT_EQ(1, opened.size());
    EXPECT_EQ("smb://server/share", opened[0].toString());
    wm_Editor::set_url_opener(nullptr);
}
