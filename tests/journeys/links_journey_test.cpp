// Opening addresses from the editor's right-click menu: the address under
// the pointer (not the one the caret was left in) opens at once when it is
// a web or mail address, any other kind only after the user agrees; a link
// object opens its own address.

#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTextCursor>
#include <QUrl>

TEST_F(Journey, OpenLinkOpensTheRightClickedAddressOthersAfterAsking)
{
    new_sheet();
    type("Maps https://maps.example/north files ftp://files.example/a mail ann@example.com");
    const QString written = editor_markdown();
    QList<QUrl> opened;
    wm_Editor::set_url_opener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    wm_Editor *ed = editor();
    const auto point_in = [&](const QString &text) {
        QTextCursor c(ed->document());
        c.setPosition(int(ed->storage()->string().indexOf(text)) + 2);
        return ed->cursorRect(c).center();
    };
    const auto open_from_menu = [&](const QString &text, const QString &item) {
        right_click(ed->viewport(), point_in(text));
        ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }))
            << "no menu on " << text.toStdString();
        choose_in_popup({item});
        activate(main_window());
    };

    // The caret stays after the mail address; the right click is on the map.
    open_from_menu(QStringLiteral("maps.example"), QStringLiteral("Open Link"));
    ASSERT_EQ(1, opened.size()) << "Open Link opened nothing";
    EXPECT_EQ(QUrl(QStringLiteral("https://maps.example/north")), opened.last());

    // Another kind of address asks first; Open opens it.
    open_from_menu(QStringLiteral("files.example"), QStringLiteral("Open Link"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "the file address was not asked about";
    EXPECT_EQ(1, opened.size());
    snapshot(QStringLiteral("open_other_address.png"), alert());
    click_alert_button(QStringLiteral("Open"));
    activate(main_window());
    ASSERT_EQ(2, opened.size());
    EXPECT_EQ(QUrl(QStringLiteral("ftp://files.example/a")), opened.last());

    // A link object made from a word opens its own address.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type(" docs");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    key(QKeySequence(Qt::Key_Tab));
    type("https://docs.example/guide\n");
    ASSERT_TRUE(wait_until([&] { return !ed->edit_attachment_popover(); }));
    const qsizetype link = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(link, 0);
    right_click(ed->viewport(), ed->content_to_viewport(ed->attachment_drawn_rect(link).center()).toPoint());
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    choose_in_popup({QStringLiteral("Open Link: https://docs.example/...")});
    ASSERT_EQ(3, opened.size());
    EXPECT_EQ(QUrl(QStringLiteral("https://docs.example/guide")), opened.last());
    EXPECT_TRUE(editor_markdown().startsWith(written)) << editor_markdown().toStdString();
    wm_Editor::set_url_opener(nullptr);
}

// A double click on a word with a footnote right after it selects the word
// only: making it a link keeps the footnote (it was selected with the word,
// and Make Link dropped it with its text).
TEST_F(Journey, ADoubleClickedWordBeforeAFootnoteBecomesALinkAndTheFootnoteStays)
{
    new_sheet();
    type("See the guide");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Footnote")});
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return ed->edit_attachment_popover() != nullptr; }));
    type("Chapter two");
    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(
        wait_until([&] { return !ed->edit_attachment_popover() && editor_markdown().contains("![fnt:"); }));
    const QString footnote = editor_markdown().mid(editor_markdown().indexOf(QStringLiteral("![fnt:")));
    activate(main_window());

    QTextCursor c(ed->document());
    c.setPosition(int(ed->storage()->string().indexOf(QStringLiteral("guide"))) + 2);
    double_click(ed->viewport(), ed->cursorRect(c).center());
    EXPECT_EQ(wm_Range(8, 5), ed->selected_range());
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    EXPECT_EQ(QStringLiteral("guide"), static_cast<QLineEdit *>(focus_widget())->text());
    key(QKeySequence(Qt::Key_Tab));
    type("https://guide.example\n");
    ASSERT_TRUE(wait_until([&] { return !ed->edit_attachment_popover(); }));
    EXPECT_TRUE(editor_markdown().startsWith(QStringLiteral("See the ![lnk:")))
        << editor_markdown().toStdString();
    EXPECT_TRUE(editor_markdown().endsWith(footnote)) << editor_markdown().toStdString();
}

// The click that closes the link popover is the user's click as well: on
// another sheet's card it opens that sheet, in the text it places the
// caret there; the link is made from the fields either way.
TEST_F(Journey, TheClickThatClosesTheLinkPopoverReachesWhatWasClicked)
{
    const QString other = new_sheet();
    type("Other sheet");
    ASSERT_TRUE(wait_stored(QStringLiteral("Other sheet"), other));
    const QString sheet = new_sheet();
    type("See the guide and the map");
    wm_Editor *ed = editor();
    const auto open_link_popover = [&](const QString &word, const QString &address) {
        QTextCursor c(ed->document());
        c.setPosition(int(ed->storage()->string().indexOf(word)) + 1);
        double_click(ed->viewport(), ed->cursorRect(c).center());
        key(QKeySequence(Qt::CTRL | Qt::Key_K));
        ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
        key(QKeySequence(Qt::Key_Tab));
        type(address);
    };

    // In the text: the caret goes where the click was.
    open_link_popover(QStringLiteral("guide"), QStringLiteral("https://guide.example"));
    snapshot(QStringLiteral("link_popover_open.png"), ed->edit_attachment_popover());
    QTextCursor start(ed->document());
    start.setPosition(1);
    click(ed->viewport(), ed->cursorRect(start).center());
    ASSERT_TRUE(wait_until([&] { return !ed->edit_attachment_popover(); }));
    EXPECT_TRUE(editor_markdown().startsWith(QStringLiteral("See the ![lnk:")))
        << editor_markdown().toStdString();
    EXPECT_EQ(wm_Range(1, 0), ed->selected_range()) << "the click in the text did not place the caret";

    // On another sheet's card: that sheet opens.
    open_link_popover(QStringLiteral("map"), QStringLiteral("https://map.example"));
    click_sheet(other);
    EXPECT_TRUE(wait_until([&] { return shown_sheet() == other; }))
        << "the click on the card did not open its sheet";
    EXPECT_TRUE(wait_until([&] { return stored_text(sheet).count(QStringLiteral("![lnk:")) == 2; }))
        << stored_text(sheet).toStdString();
}
