// Bringing content into a sheet on the real window: web pages and Markdown
// from the clipboard, paste as plain text, copy and paste between sheets,
// drops and the date menu.

#include "clipboard_content.h"
#include "journey.h"
#include "loopback_pictures.h"

#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTimer>

// Ctrl+V of a web page converts it; of a Markdown list keeps the list;
// Edit > Paste as Plain Text leaves the page's markup out.
TEST_F(Journey, PasteAWebPageAMarkdownListAndPlainText)
{
    new_sheet();
    // Once the sheet is on screen the editor readies the fonts a page
    // brings, so that the first paste is as quick as later ones.
    ASSERT_TRUE(wait_until([&] { return editor()->text_styles_warm(); }));
    clipboard_content::put(
        QStringLiteral("<h2>Trip</h2><p>Pack <b>light</b>, see <a href=\"https://maps.example\">the map</a>"
                       "</p><ul><li>tent</li><li>stove</li></ul>"),
        QStringLiteral("Trip Pack light, see the map tent stove"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    const QString page = editor_markdown();
    EXPECT_TRUE(page.startsWith(QStringLiteral("## Trip\n\nPack **light**, see ![lnk:")))
        << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("]\n\n- tent\n- stove"))) << page.toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("\n");
    clipboard_content::put(QString(), QStringLiteral("* milk\n    * oat"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_TRUE(editor_markdown().endsWith(QStringLiteral("- stove\n- milk\n\t- oat")))
        << editor_markdown().toStdString();
    snapshot(QStringLiteral("paste_web_page_journey.png"));

    // Over everything, chosen from the menu.
    choose({QStringLiteral("Edit"), QStringLiteral("Select All")});
    clipboard_content::put(QStringLiteral("<p><i>Plain</i> <a href=\"https://x.example\">words</a></p>"),
                           QStringLiteral("Plain words"));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste as Plain Text")});
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    EXPECT_EQ(QStringLiteral("Plain words"), editor_markdown());
    EXPECT_TRUE(wait_stored(editor_markdown()));
    snapshot(QStringLiteral("paste_journey.png"));
}

// Ctrl+V of a page with a quoted list, a picture the user leaves out and
// inline code holding a backquote: the list stays in the quote, the picture's
// paragraph goes whole, and the code reads as it was.
TEST_F(Journey, APastedPageKeepsAQuotedListAndCodeAsTheyWere)
{
    new_sheet();
    clipboard_content::put(QStringLiteral("<p>Intro</p><blockquote><ul><li>north</li><li>south</li></ul></blockquote>"
                                          "<p><img src=\"https://127.0.0.1:9/x.png\"></p><p>Run <code>a`b</code> now</p>"),
                           QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    click_alert_button(QStringLiteral("Leave Out"));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    EXPECT_EQ(QStringLiteral("Intro\n\n> - north\n> - south\n\nRun `a`\\``b` now"), editor_markdown());
    EXPECT_EQ(QStringLiteral("Intro\n\n- north\n- south\n\nRun `a`\\``b` now"), shown_text());
    snapshot(QStringLiteral("paste_quoted_list_journey.png"));
}

// Ctrl+V of a page with a picture between two paragraphs, outside both,
// which the user leaves out: the paragraphs keep the empty line between
// them, as the page without the picture has it (it once went with the
// picture's line).
TEST_F(Journey, APictureLeftOutBetweenParagraphsLeavesTheirEmptyLine)
{
    new_sheet();
    clipboard_content::put(QStringLiteral("<p>Before</p><img src=\"https://127.0.0.1:9/x.png\"><p>After</p>"), QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    click_alert_button(QStringLiteral("Leave Out"));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    EXPECT_EQ(QStringLiteral("Before\n\nAfter"), editor_markdown());
    EXPECT_TRUE(wait_stored(QStringLiteral("Before\n\nAfter")));
}

// A page whose text spells object flags, in a paragraph, split over two
// pieces, in a table cell and in inline code: pasted, edited beside and
// read again after a restart, each stays text with every character the
// page had, and the copy of it gives them back.
TEST_F(Journey, PastedTextSpellingAnObjectStaysTextWithItsCharacters)
{
    const QString sheet = new_sheet();
    const QString link = QStringLiteral("![lnk:YQ==?aHR0cHM6Ly94LmV4YW1wbGU=?]");
    clipboard_content::put(QStringLiteral("<p>See %1</p><table><tr><td>![img:k?n?1x1?small]</td></tr></table>"
                                          "<p><code>![fnt:x]</code> and !<b></b>[lnk:YQ==?eA==?]</p>")
                               .arg(link),
                           QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    type(QStringLiteral(" ok"));
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    type(QStringLiteral(">"));
    const QString md = editor_markdown();
    EXPECT_TRUE(md.startsWith(QStringLiteral(">See !\\[lnk:YQ==?aHR0cHM6Ly94LmV4YW1wbGU=?]\n\n![tbl:"))) << md.toStdString();
    EXPECT_TRUE(md.endsWith(QStringLiteral("`!`\\[`fnt:x]` and !\\[lnk:YQ==?eA==?] ok"))) << md.toStdString();
    const auto no_objects = [&] { return !editor()->storage()->string().contains(QChar(0xFFFC)); };
    EXPECT_TRUE(no_objects()) << editor()->storage()->string().toStdString();
    EXPECT_TRUE(shown_text().contains(QStringLiteral("!\\[img:k?n?1x1?small]"))) << shown_text().toStdString();
    snapshot(QStringLiteral("paste_flag_text_journey.png"));

    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral(">See ") + link))
        << QApplication::clipboard()->text().toStdString();

    ASSERT_TRUE(wait_stored(md, sheet));
    restart();
    ASSERT_FALSE(HasFatalFailure());
    if (shown_sheet() != sheet) {
        click_group(QStringLiteral("Inbox"));
        click_sheet(sheet);
    }
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == sheet; }));
    EXPECT_EQ(md, editor_markdown());
    EXPECT_TRUE(no_objects()) << editor()->storage()->string().toStdString();
}

// A page naming a picture on a server that sends it a byte at a time, each
// byte well within the transfer timeout: after Fetch Pictures the download
// as a whole still gets only its time limit, so the page goes in without the
// picture instead of the editor staying frozen while the server sends.
TEST_F(Journey, APictureDribbledOutPastTheTimeLimitIsLeftOut)
{
    const LoopbackPictures loopback; // the server below listens there
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(20, 10, QImage::Format_RGB32).save(&buffer, "PNG");
    ASSERT_GT(png.size() * 250, 3 * 5000) << "the picture must take longer than the limit";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, png] {
        QTcpSocket *socket = server.nextPendingConnection();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(png.size()) + "\r\n\r\n");
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, png, sent = qsizetype(0)]() mutable {
            if (sent < png.size())
                socket->write(png.mid(sent++, 1));
        });
        timer->start(250);
    });
    new_sheet();
    const QString page =
        QStringLiteral("<p>pic</p><img src=\"http://127.0.0.1:%1/d.png\">").arg(server.serverPort());
    clipboard_content::put(page, QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    click_alert_button(QStringLiteral("Fetch Pictures"));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }, 8000));
    EXPECT_EQ(QStringLiteral("pic"), editor_markdown());
}

// A page of thirty pictures from a server that takes a second and a half
// for each: the network asks for six at a time, and each picture's time was
// counted from the click on Fetch Pictures, so the ones held back for their
// turn were given up before they were asked for (a slow page of 150 got six).
// Each picture now has its time from when it is asked for.
TEST_F(Journey, EveryPictureOfASlowPageGetsItsOwnTime)
{
    const LoopbackPictures loopback; // the server below listens there
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(12, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, png] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, png] {
            socket->readAll();
            QTimer::singleShot(1500, socket, [socket, png] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                              QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
                socket->disconnectFromHost();
            });
        });
    });
    new_sheet();
    QString page = QStringLiteral("<p>gallery</p>");
    for (int i = 0; i < 30; ++i)
        page += QStringLiteral("<img src=\"http://127.0.0.1:%1/p%2.png\">").arg(server.serverPort()).arg(i);
    clipboard_content::put(page, QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    click_alert_button(QStringLiteral("Fetch Pictures"));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }, 30000));
    EXPECT_EQ(30, editor_markdown().count(QStringLiteral("![img:"))) << editor_markdown().toStdString();
    snapshot(QStringLiteral("slow_gallery_paste_journey.png"));
}

// Edit > Paste of a page longer than the window ends with the caret in view,
// once what is shown there is painted. The menu's paste scrolled once, to
// where the caret stood before the paragraphs just above the view were laid
// out; laid out, they moved the caret below the window's bottom (a key's
// paste scrolled a second time, the menu's did not).
TEST_F(Journey, ALongPageFromEditPasteEndsWithTheCaretInView)
{
    new_sheet();
    ASSERT_TRUE(wait_until([&] { return editor()->text_styles_warm(); }));
    QString page;
    for (int i = 0; i < 60; ++i)
        page += QStringLiteral("<h2>Section %1</h2><p>Some <b>bold</b> words about rivers and towns, long "
                               "enough to wrap in a window of this size now and then, number %1.</p>"
                               "<ul><li>an item</li><li>another <code>x</code></li></ul>")
                    .arg(i);
    clipboard_content::put(page, QString());
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    ASSERT_TRUE(editor_markdown().endsWith(QStringLiteral("another `x`"))) << editor_markdown().right(80).toStdString();
    EXPECT_EQ("", lumra_test::caret_out_of_view(editor()));
    snapshot(QStringLiteral("long_page_paste_journey.png"));
}

// Ctrl+C in one sheet and Ctrl+V in another carries the Markdown, objects
// and all; a drop from another program lands where it is dropped; Edit >
// Insert > Date offers the date forms and types the chosen one.
TEST_F(Journey, CopyToAnotherSheetDropTextAndInsertADate)
{
    const QString first = new_sheet();
    type("Trip **north** ::soon::");
    ASSERT_TRUE(wait_stored(editor_markdown(), first));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    const QString copied = editor_markdown();

    const QString second = new_sheet();
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(copied, editor_markdown());

    // A drop of text from elsewhere, at the end of the line.
    QMimeData words;
    words.setText(QStringLiteral(" dropped"));
    QTextCursor end(editor()->document());
    end.movePosition(QTextCursor::End);
    drop_from_outside(editor()->viewport(), editor()->cursorRect(end).center() + QPoint(2, 0), words);
    EXPECT_EQ(copied + QStringLiteral(" dropped"), editor_markdown());

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type(" on ");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Date")});
    QMenu *dates = nullptr;
    ASSERT_TRUE(wait_until([&] {
        dates = editor()->findChild<QMenu *>(QStringLiteral("datetime_context"));
        return dates && dates->isVisible();
    }));
    ASSERT_EQ(wm_Editor::date_menu_titles(QDateTime::currentDateTime()).size(), dates->actions().size());
    snapshot(QStringLiteral("date_menu_journey.png"));
    const QString date = dates->actions().first()->text();
    dates->actions().first()->trigger();
    dates->close();
    EXPECT_EQ(copied + QStringLiteral(" dropped on ") + date, editor_markdown());
    EXPECT_TRUE(wait_stored(editor_markdown(), second));
}

// A picture copied first leaves Edit > Paste as Plain Text off (a picture is
// no text); text copied next in another program turns it on again, so its
// key pastes. The items followed the focus and the caret, not the
// clipboard: the key did nothing until the caret moved elsewhere.
TEST_F(Journey, PasteAsPlainTextKeyWorksOnceTextFollowsACopiedPicture)
{
    auto *picture = new QMimeData;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    picture->setImageData(image);
    QApplication::clipboard()->setMimeData(picture);
    new_sheet();
    type("- milk");
    settle();
    ASSERT_FALSE(menu_item({QStringLiteral("Edit"), QStringLiteral("Paste as Plain Text")})->isEnabled());

    clipboard_content::put(QString(), QStringLiteral(" and oat"));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    EXPECT_EQ(QStringLiteral("- milk and oat"), editor_markdown());
}

// Pasting a numbered line above a list renumbers the list; Redo brings the
// paste back with that numbering in one step, as Undo took both away in one.
// The renumbering was a step of its own that only a second Redo restored.
TEST_F(Journey, RedoOfAPasteAboveANumberedListRenumbersItAgain)
{
    new_sheet();
    type("1. first\nsecond");
    ASSERT_EQ(QStringLiteral("1. first\n2. second"), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    clipboard_content::put(QString(), QStringLiteral("1. zero\n"));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    const QString pasted = QStringLiteral("1. zero\n2. first\n3. second");
    ASSERT_EQ(pasted, editor_markdown());

    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("1. first\n2. second"), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(pasted, editor_markdown());
    EXPECT_FALSE(menu_item({QStringLiteral("Edit"), QStringLiteral("Redo")})->isEnabled());
    EXPECT_TRUE(wait_stored(pasted));
}

// A numbered list with numbered items nested in it, pasted with Ctrl+V: the
// nested items were drawn at their parent's indentation, and Return after
// one opened the next item at the top level, out of its list.
TEST_F(Journey, NumberedItemsNestedInANumberedListStandALevelIn)
{
    new_sheet();
    clipboard_content::put(QString(), QStringLiteral("1. Day one\n    1. Morning walk\n2. Day two\n"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return editor_markdown().contains(QStringLiteral("Day two")); }));
    ASSERT_EQ(QStringLiteral("1. Day one\n\t1. Morning walk\n2. Day two\n"), editor_markdown());
    wm_Editor *ed = editor();
    const auto left_of = [&](const QString &words) {
        return ed->rect_for_range(wm_Range(ed->storage()->string().indexOf(words), 0)).left();
    };
    EXPECT_GT(left_of(QStringLiteral("Morning")), left_of(QStringLiteral("Day one")) + 20);
    EXPECT_EQ(left_of(QStringLiteral("Day one")), left_of(QStringLiteral("Day two")));

    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::Key_Down));
    key(QKeySequence(Qt::Key_End));
    key(QKeySequence(Qt::Key_Return));
    type("Lunch");
    EXPECT_EQ(QStringLiteral("1. Day one\n\t1. Morning walk\n\t2. Lunch\n2. Day two\n"), editor_markdown());
    EXPECT_EQ(left_of(QStringLiteral("Morning")), left_of(QStringLiteral("Lunch")));
    snapshot(QStringLiteral("nested_numbered_items.png"));
}

// Ctrl+Home in a sheet that begins with a heading puts the caret at the
// heading's first letter, past its hidden marker, so what is pasted or typed
// there joins the heading. It went before the marker and the heading became
// plain text ("X# Trip").
TEST_F(Journey, PastedAndTypedAtTheSheetsStartJoinItsFirstHeading)
{
    new_sheet();
    type("# Trip\nDay one");
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    clipboard_content::put(QString(), QStringLiteral("Big "));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(QStringLiteral("# Big Trip\nDay one"), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    type("My ");
    EXPECT_EQ(QStringLiteral("# My Big Trip\nDay one"), editor_markdown());
    EXPECT_TRUE(wait_stored(editor_markdown()));
}
