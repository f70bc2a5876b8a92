// Paste: which of the clipboard's kinds wins, web pages converted while the
// editor is frozen, pictures a page names (web pictures only, when the user
// agrees; nothing of this computer), and paste as plain text.
#include "format/wm_table.h"
#include "editor_fixture.h"

#include "address_space_cap.h"
#include "loopback_pictures.h"
#include "editor/wm_pasted_picture.h"
#include "export/wm_web_image_fetch.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_spinner.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <optional>

namespace {

QString png_file(const QString &dir, const QString &name)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(30, 140, 90));
    const QString path = dir + "/" + name;
    img.save(path, "PNG");
    return path;
}

QByteArray png_bytes() { return lumra_test::png_bytes(20, 10, Qt::red); }

// The test's picture server, answering with png_bytes().
class PictureServer : public LoopbackPictureServer
{
public:
    PictureServer() : LoopbackPictureServer(png_bytes()) {}
};

} // namespace

class EditorPaste : public EditorFixture
{
protected:
    // The picture servers here listen on loopback.
    LoopbackPictures loopback;
    void set_clipboard(const std::function<void(QMimeData *)> &fill)
    {
        auto *mime = new QMimeData;
        fill(mime);
        QApplication::clipboard()->setMimeData(mime);
    }
    // An empty sheet bound in an editor of that size, text pasted at its caret.
    void paste_into_empty_sheet(int width, int height, const QString &text)
    {
        editor->resize(width, height);
        editor->set_should_width(width);
        bind("|");
        set_clipboard([&](QMimeData *m) { m->setText(text); });
        key(Qt::Key_V, Qt::ControlModifier);
    }
    void paste_and_wait()
    {
        key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
    }
    QMessageBox *web_images_question()
    {
        QMessageBox *box = nullptr;
        lumra_test::wait_until([&] {
            box = editor->findChild<QMessageBox *>(QStringLiteral("html_web_images_ask"));
            return box && box->isVisible();
        });
        return box;
    }
    void answer(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == role) {
                b->click();
                return;
            }
        FAIL() << "no button of that role";
    }
    QTemporaryDir dir;
};

TEST_F(EditorPaste, TheRichestKindTheClipboardHoldsWins)
{
    const QString picture = png_file(dir.path(), "pic.png");
    struct Case
    {
        const char *name;
        std::function<void(QMimeData *)> fill;
        std::function<bool(const QString &)> expected;
    };
    auto equals = [](const QString &want) { return [want](const QString &md) { return md == want; }; };
    const Case cases[] = {
        {"files before text",
         [&](QMimeData *m) {
             m->setUrls({QUrl::fromLocalFile(picture)});
             m->setText("hello");
         },
         [](const QString &md) { return md.startsWith("![img:") && md.contains("?pic.png?40x30?"); }},
        {"own type before HTML and text",
         [](QMimeData *m) {
             m->setData(wm_Editor::kOriginalMime, QByteArray("**b** x_y"));
             m->setHtml("<p>h</p>");
             m->setText("t");
         },
         equals("**b** x_y")},
        {"own type leaves AI flags out",
         [](QMimeData *m) { m->setData(wm_Editor::kOriginalMime, QByteArray("a![ait:k1?ctx]b![aic:k2?c]c")); },
         equals("abc")},
        {"Markdown-looking text before HTML",
         [](QMimeData *m) {
             m->setHtml("<p>other</p>");
             m->setText("- a\n- b");
         },
         equals("- a\n- b")},
        {"star lists become dash lists", [](QMimeData *m) { m->setText("* a\n    * b"); }, equals("- a\n\t- b")},
        {"one line is text, escaped", [](QMimeData *m) { m->setText("a++b ::c"); }, equals("a\\++b \\::c")},
        {"HTML before plain text",
         [](QMimeData *m) {
             m->setHtml("<ul><li>x</li></ul><p><b>y</b></p>");
             m->setText("x y");
         },
         equals("- x\n\n**y**")},
        {"footnotes become footnote objects", [](QMimeData *m) { m->setText("see [^1]\n\n[^1]: the note"); },
         [](const QString &md) { return md.startsWith("see ![fnt:"); }},
    };
    for (const Case &c : cases) {
        bind("|");
        set_clipboard(c.fill);
        paste_and_wait();
        EXPECT_TRUE(c.expected(markdown())) << c.name << ": " << markdown().toStdString();
    }
}

// A small page goes in at once; a large one converts on a worker thread
// while the editor is frozen. Either way the same Markdown goes in, hostile
// content refused alike, as one undo step.
TEST_F(EditorPaste, AWebPageGoesInAsOneUndoStepAtOnceOrFrozen)
{
    struct Case
    {
        const char *name;
        QString html, expected;
    };
    const Case cases[] = {
        {"blocks and marks", "<h2>Head</h2><p>one <i>two</i></p>", "start \n## Head\n\none *two*"},
        {"scripts, frames and other links refused",
         "<script>alert(1)</script>ok<iframe src=\"https://x\">f</iframe> <a "
         "href=\"javascript:alert(1)\">bad</a>"
         "<img src=\"file:///dev/zero\">",
         "start ok bad"},
        {"nesting bounded",
         QString("<div>").repeated(3000) + "deep" + QString("</div>").repeated(3000) + "<p>end</p>",
         "start deep\n\nend"},
    };
    // A comment the page's text never shows makes it large.
    const QString padding = "<!--" + QString(100 * 1024, u'x') + "-->";
    for (const Case &c : cases) {
        for (const bool large : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (large ? ", large" : ", small"));
            bind("start |");
            set_clipboard([&](QMimeData *m) { m->setHtml(large ? c.html + padding : c.html); });
            key(Qt::Key_V, Qt::ControlModifier);
            // Converting: neither editable nor selectable until the result is in.
            EXPECT_EQ(large, editor->html_paste_pending());
            EXPECT_EQ(!large, editor->is_editable());
            EXPECT_EQ(!large, editor->is_selectable());
            ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
            EXPECT_TRUE(editor->is_editable());
            EXPECT_TRUE(editor->is_selectable());
            EXPECT_EQ(c.expected, markdown());
            editor->undo();
            EXPECT_EQ("start ", markdown());
        }
    }
}

// A pasted page or Markdown text has no folder of its own: a picture it
// names on this computer, by a "file:" address or a path, is never read,
// whatever the file is (a page from anywhere could otherwise copy any
// picture the user can read into the library, synced and published). Its
// words go in, nothing is asked, and the sheet holds no picture. (A picture
// file pasted itself is the user's own: TheRichestKindTheClipboardHoldsWins.)
TEST_F(EditorPaste, APastedTextReadsNoPictureOfThisComputer)
{
    const QString fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(0, ::mkfifo(fifo.toLocal8Bit().constData(), 0600));
    const QString not_a_picture = dir.path() + "/notes.png";
    {
        QFile f(not_a_picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just text");
    }
    const QString picture = png_file(dir.path(), "real.png");
    const QString sources[] = {QStringLiteral("file:///dev/zero"),
                               QUrl::fromLocalFile(fifo).toString(),
                               QUrl::fromLocalFile(dir.path()).toString(),
                               QUrl::fromLocalFile(not_a_picture).toString(),
                               QUrl::fromLocalFile(picture).toString(),
                               QUrl::fromLocalFile(picture).toString().toUpper().replace("REAL.PNG", "real.png"),
                               picture,
                               QStringLiteral("real.png")};
    const struct
    {
        const char *way;
        std::function<void(QMimeData *, const QString &src)> fill;
    } ways[] = {
        {"a page", [](QMimeData *m, const QString &src) { m->setHtml("<p>ok</p><img src=\"" + src + "\">"); }},
        {"Markdown", [](QMimeData *m, const QString &src) { m->setText("# ok\n\n![p](<" + src + ">)"); }},
        {"raw HTML in Markdown",
         [](QMimeData *m, const QString &src) { m->setText("# ok\n\n<img src=\"" + src + "\">"); }},
    };
    for (const auto &way : ways) {
        for (const QString &src : sources) {
            SCOPED_TRACE(std::string(way.way) + ": " + src.toStdString());
            bind("|");
            set_clipboard([&](QMimeData *m) { way.fill(m, src); });
            paste_and_wait();
            ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }));
            EXPECT_FALSE(editor->findChild<QMessageBox *>(QStringLiteral("html_web_images_ask")));
            const QString md = markdown();
            EXPECT_TRUE(md.contains("ok")) << md.toStdString();
            EXPECT_FALSE(md.contains("![img:")) << md.toStdString();
        }
    }
}

// A page naming one web picture sixty times made sixty downloads and sixty
// attachments. Each address is fetched once and stored once however often
// the page shows it; the question counts the pictures, not their showings.
TEST_F(EditorPaste, APagesWebPictureIsFetchedAndStoredOnceHoweverOftenShown)
{
    PictureServer server;
    QString html = QStringLiteral("<p>pics</p>");
    for (int i = 0; i < 60; ++i)
        html += QStringLiteral("<img src=\"%1\">").arg(server.url("shared.png"));
    for (int i = 0; i < 3; ++i)
        html += QStringLiteral("<img src=\"%1\">").arg(server.url(QStringLiteral("p%1.png").arg(i)));
    bind("|");
    set_clipboard([&](QMimeData *m) { m->setHtml(html); });
    key(Qt::Key_V, Qt::ControlModifier);
    QMessageBox *box = web_images_question();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QStringLiteral("(4)"))) << box->text().toStdString();
    answer(box, QMessageBox::AcceptRole);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }, 20000));
    const QString md = markdown();
    static const QRegularExpression flag(QStringLiteral("!\\[img:([^?]+)\\?"));
    QStringList keys;
    for (auto it = flag.globalMatch(md); it.hasNext();)
        keys << it.next().captured(1);
    ASSERT_EQ(63, keys.size()) << md.left(200).toStdString();
    EXPECT_EQ(60, keys.count(keys.first()));
    QStringList distinct = keys;
    distinct.removeDuplicates();
    EXPECT_EQ(4, distinct.size());
    EXPECT_EQ((QSet<QString>{"/shared.png", "/p0.png", "/p1.png", "/p2.png"}), server.paths);
}

// A page's large picture was read whole on the GUI thread, the editor
// standing still for it, then shrunk by the store. A downloaded picture is
// read on a worker (the paste waits for it with the editor frozen), scaled
// down as it is decoded, so a picture too large to read whole within the
// process's means goes in all the same. One whose header claims more pixels
// than any camera makes is left out unread.
TEST_F(EditorPaste, ADownloadedLargePictureIsReadScaledDown)
{
    const QString large = dir.path() + "/large.jpg";
    {
        QImage img(8000, 6000, QImage::Format_RGB32);
        img.fill(QColor(200, 120, 40));
        ASSERT_TRUE(img.save(large, "JPG", 80));
    }
    const QString claimed = dir.path() + "/claimed.png";
    {
        // A PNG header of 30000 x 30000 pixels and nothing after it.
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        const uchar dims[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
        bytes.replace(16, 8, reinterpret_cast<const char *>(dims), 8);
        const quint32 crc = crc32(0, reinterpret_cast<const uchar *>(bytes.constData()) + 12, 17);
        for (int i = 0; i < 4; ++i)
            bytes[29 + i] = char(crc >> (24 - 8 * i));
        QFile f(claimed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_EQ(QSize(30000, 30000), QImageReader(claimed).size());
    std::optional<wm_PastedPicture::Ready> read_large, read_claimed;
    {
        // The whole picture decoded takes 192 MB.
        const AddressSpaceCap cap(128LL * 1024 * 1024);
        read_large = wm_PastedPicture::prepare(large, true);
        read_claimed = wm_PastedPicture::prepare(claimed, true);
    }
    EXPECT_EQ(QSize(2160, 1620), read_large->size);
    EXPECT_TRUE(read_large->temporary);
    EXPECT_EQ(QSize(2160, 1620), QImageReader(read_large->file).size());
    QFile::remove(read_large->file);
    EXPECT_EQ("", read_claimed->file);
}

// Text spelling one of our flags with an invisible character inside its
// opening, pasted as text or in a page, stays text when the sheet's
// invisible characters are cleaned away (as its download to another device
// does).
TEST_F(EditorPaste, AFlagSpelledWithAnInvisibleCharacterStaysText)
{
    const QString link = QStringLiteral("[lnk:amF2YXNjcmlwdA==?amF2YXNjcmlwdDphbGVydCgxKQ==?]");
    for (const char16_t invisible : {u'\u200B', u'\u2060', u'\uFEFF', u'\u00AD', u'\u200E'}) {
        const QString line = "a !" + QString(QChar(invisible)) + link + " b";
        for (const bool page : {false, true}) {
            SCOPED_TRACE(QStringLiteral("U+%1 %2")
                             .arg(int(invisible), 4, 16)
                             .arg(page ? "page" : "text")
                             .toStdString());
            bind("|");
            set_clipboard([&](QMimeData *m) {
                if (page)
                    m->setHtml("<p>" + line.toHtmlEscaped() + "</p>");
                else
                    m->setText(line);
            });
            paste_and_wait();
            for (const QString &text : {markdown(), wm_StringUtils::remove_zero_width_char(markdown())})
                for (qsizetype i = 0; i < text.size(); ++i)
                    ASSERT_LT(wm_MarkdownUtils::flag_kind_at(text, i), 0) << text.toStdString();
        }
    }
}

// Nothing is fetched from the web unless the user agrees for that paste.
TEST_F(EditorPaste, WebPicturesAreFetchedOnlyWhenTheUserAgrees)
{
    PictureServer server;
    const QString html = QStringLiteral("<p>pic</p><img src=\"%1\">").arg(server.url("a.png"));
    bind("|");
    set_clipboard([&](QMimeData *m) { m->setHtml(html); });
    key(Qt::Key_V, Qt::ControlModifier);
    QMessageBox *box = web_images_question();
    ASSERT_TRUE(box);
    EXPECT_TRUE(editor->html_paste_pending());
    answer(box, QMessageBox::RejectRole);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
    EXPECT_EQ("pic", markdown());
    EXPECT_EQ(0, server.connections);

    bind("|");
    key(Qt::Key_V, Qt::ControlModifier);
    box = web_images_question();
    ASSERT_TRUE(box);
    answer(box, QMessageBox::AcceptRole);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }, 10000));
    EXPECT_EQ(1, server.connections);
    EXPECT_TRUE(markdown().startsWith("pic\n\n![img:")) << markdown().toStdString();
    EXPECT_TRUE(markdown().contains("?20x10?")) << markdown().toStdString();
}

// A server that takes the request and never answers: a spinner turns at
// the caret while the picture downloads; Escape stops waiting for it, the
// spinner goes and the rest of the page goes in.
TEST_F(EditorPaste, EscapeStopsFetchingWebPictures)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    bind("one\ntwo |");
    set_clipboard([&](QMimeData *m) {
        m->setHtml(QStringLiteral("<p>text</p><img src=\"http://127.0.0.1:%1/slow.png\">").arg(silent.serverPort()));
    });
    key(Qt::Key_V, Qt::ControlModifier);
    QMessageBox *box = web_images_question();
    ASSERT_TRUE(box);
    answer(box, QMessageBox::AcceptRole);
    ASSERT_TRUE(lumra_test::wait_until([&] { return silent.hasPendingConnections(); }));
    EXPECT_TRUE(editor->html_paste_pending());
    wm_Spinner *spinner = editor->loading_view();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible() && spinner->spinning());
    const QPoint caret = editor->content_to_viewport(editor->rect_for_range(editor->selected_range()).topLeft()).toPoint();
    EXPECT_EQ(caret, spinner->pos());
    lumra_test::save_render(editor.get(), dir.path(), QStringLiteral("download_spinner.png"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }, 2000));
    EXPECT_EQ("one\ntwo text", markdown());
    EXPECT_FALSE(spinner->isVisible() || spinner->spinning());
}

// A page naming more pictures than one paste fetches: the question says so
// (it once offered all of them), only the first ones are downloaded and the
// rest left out, and keys pressed while they arrive do not get into the text
// around the page.
TEST_F(EditorPaste, APasteFetchesABoundedNumberOfWebPictures)
{
    PictureServer server;
    QString html = QStringLiteral("<p>many</p>");
    for (qsizetype i = 0; i < wm_WebImageFetch::kMaxCount + 5; ++i)
        html += QStringLiteral("<img src=\"%1\">").arg(server.url(QStringLiteral("p%1.png").arg(i)));
    bind("a|");
    set_clipboard([&](QMimeData *m) { m->setHtml(html); });
    key(Qt::Key_V, Qt::ControlModifier);
    QMessageBox *box = web_images_question();
    ASSERT_TRUE(box);
    const QString question = box->text();
    EXPECT_TRUE(question.contains(QStringLiteral("(%1)").arg(wm_WebImageFetch::kMaxCount + 5)) &&
                question.contains(QStringLiteral("the first %1").arg(wm_WebImageFetch::kMaxCount)) &&
                question.contains(QStringLiteral("left out")))
        << question.toStdString();
    answer(box, QMessageBox::AcceptRole);
    key(Qt::Key_Z);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }, 20000));
    QSet<QString> first;
    for (qsizetype i = 0; i < wm_WebImageFetch::kMaxCount; ++i)
        first.insert(QStringLiteral("/p%1.png").arg(i));
    EXPECT_EQ(first, server.paths);
    const QString md = markdown();
    EXPECT_EQ(wm_WebImageFetch::kMaxCount, md.count(QStringLiteral("![img:")));
    EXPECT_TRUE(md.startsWith(QStringLiteral("amany"))) << md.left(40).toStdString();
    EXPECT_FALSE(md.contains(QLatin1Char('z'))) << md.right(40).toStdString();
}

TEST_F(EditorPaste, PasteAsPlainTextWritesNoMarkup)
{
    bind("|");
    set_clipboard([](QMimeData *m) {
        m->setHtml("<h1>T</h1><p><b>b</b> <a href=\"https://x.example\">link</a><img src=\"https://x.example/i.png\"></p>");
        m->setText("T b link");
    });
    editor->paste_text();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
    EXPECT_EQ("T\n\nb link", markdown());
    EXPECT_EQ(nullptr, editor->findChild<QMessageBox *>(QStringLiteral("html_web_images_ask")));

    bind("|");
    set_clipboard([](QMimeData *m) { m->setText("**not bold**\n- no list a++b"); });
    editor->paste_text();
    // Text stays as written (only what the sheet would misread is escaped).
    EXPECT_EQ("**not bold**\n- no list a\\++b", markdown());
}

// The editor keeps the last small page's conversion for a paste of the same
// page again; a paste of it as plain text must not be served what the
// earlier paste made, nor the next rich paste what the plain one made.
TEST_F(EditorPaste, ThePageAgainWithOtherOptionsIsConvertedAgain)
{
    const QString page = "<h1>T</h1><p><b>b</b> x</p>";
    struct Case
    {
        const char *name;
        bool plain;
        QString expected;
    };
    const Case cases[] = {
        {"rich", false, "# T\n\n**b** x"},
        {"plain", true, "T\n\nb x"},
        {"rich again", false, "# T\n\n**b** x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind("|");
        set_clipboard([&](QMimeData *m) {
            m->setHtml(page);
            m->setText("T b x");
        });
        if (c.plain)
            editor->paste_text();
        else
            key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_paste_pending(); }));
        EXPECT_EQ(c.expected, markdown());
    }
}

// A copied table that ends its copy with the line break after it, pasted:
// the editor showed a line fewer after the table than the sheet read back
// from the stored text. Pasted into a line's text, the table was glued to
// it, so a Replace in its first cell missed the stored table's cell.
TEST_F(EditorPaste, APastedTableShowsAsTheStoredSheetReadsBack)
{
    const QString table = "![tbl:" + sample_table_text() + "]";
    for (const char *marked : {"|", "a|", "a\n|", "|\nb", "a|b", "%% |Head", "> |q"}) {
        for (const QString &copied : {"\n" + table + "\n", table + "\n", "x\n" + table + "\n"}) {
            SCOPED_TRACE(QStringLiteral("\"%1\" pasted into \"%2\"").arg(copied.left(10), marked).toStdString());
            bind(marked);
            set_clipboard([&](QMimeData *m) { m->setData(wm_Editor::kOriginalMime, copied.toUtf8()); });
            paste_and_wait();
            wm_TextStorage reopened;
            reopened.set_full_string(markdown());
            reopened.finish_rendering();
            EXPECT_EQ(reopened.string().toStdString(), editor->storage()->string().toStdString()) << markdown().toStdString();
            EXPECT_TRUE(markdown().contains(QRegularExpression("(^|\n)!\\[tbl:[^]]*\\](\n|$)")))
                << "the table has lines of its own: " << markdown().toStdString();
        }
    }
}

// A long paste ends below the view: the editor scrolls to its end and lays
// out only the paragraphs shown there, not also those of the view it left
// (which made every paste pay for a screenful it never showed).
TEST_F(EditorPaste, ALongPasteLaysOutOnlyWhereTheViewEndsUp)
{
    // Written as pasted Markdown reads: an empty line between blocks.
    QStringList parts;
    for (int i = 0; i < 100; ++i)
        parts << QStringLiteral("## Part %1\n\nSome **bold** words and a `code` span in a paragraph long enough to "
                                "wrap over several lines of the editor, number %1.\n\n- item %1\n- second %1\n")
                     .arg(i);
    const QString text = parts.join(u'\n');
    paste_into_empty_sheet(450, 700, text);
    ASSERT_EQ(text, markdown());
    // The caret after the text is in view.
    const QRectF caret = editor->rect_for_range(wm_Range(editor->storage()->length(), 0));
    const QRectF shown = editor->visible_rect();
    EXPECT_GE(caret.top(), shown.top() - 1);
    EXPECT_LE(caret.bottom(), shown.bottom() + 1);
    QTextDocument *doc = editor->storage()->document();
    EXPECT_GT(doc->lastBlock().previous().layout()->lineCount(), 0);
    // Above the view nothing is laid out, not even the paragraphs at the
    // paste's start, which the insertion renders again where they meet the
    // text before them (laid out then, far out of view).
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(doc->findBlockByNumber(n).layout()->lineCount(), 0) << "paragraph " << n;
}

// The first paste of a page into a new window loaded the fonts of its
// headings, marks and code as it went in, which cost more than the paste
// itself: the editor readies them once the sheet is on screen, after its
// first paint, never while the sheet opens.
TEST_F(EditorPaste, FontsOfEveryKindOfTextAreReadiedAfterTheFirstPaint)
{
    bind("|");
    EXPECT_FALSE(editor->text_styles_warm());
    editor->viewport()->repaint();
    EXPECT_FALSE(editor->text_styles_warm());
    ASSERT_TRUE(lumra_test::wait_until([&] { return editor->text_styles_warm(); }));
    set_clipboard([&](QMimeData *m) { m->setHtml("<h2>Head</h2><p>one <b>two</b> <code>x</code></p>"); });
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ("## Head\n\none **two** `x`", markdown());
}

// The first paste of a page made a dozen overlay widgets (bullets, marks,
// buttons) and showed each for the first time, a third of the pass that
// placed them: the editor makes them ready once the sheet is on screen, and
// makes them again after a theme change, which drops them. A pasted page
// then shows its overlays without making any, and the ready ones stay
// hidden and few.
TEST_F(EditorPaste, APastedPageFindsItsOverlayWidgetsReady)
{
    struct Made : QObject
    {
        int widgets = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
                ++widgets;
            return false;
        }
    };
    const auto shown = [this] {
        const QList<QWidget *> children = editor->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        return std::count_if(children.begin(), children.end(), [](QWidget *w) { return w->isVisible(); });
    };
    const auto children = [this] {
        return editor->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size();
    };
    QString html;
    for (int i = 0; i < 4; ++i)
        html += QStringLiteral("<h2>Part %1</h2><ul><li>one</li><li>two<ul><li>nested</li></ul></li></ul>"
                               "<blockquote><p>quoted</p></blockquote><pre><code>int x;</code></pre>")
                    .arg(i);
    for (const bool theme_changed : {false, true}) {
        SCOPED_TRACE(theme_changed ? "after a theme change" : "after the first paint");
        bind("|");
        editor->viewport()->repaint();
        ASSERT_TRUE(lumra_test::wait_until([&] { return editor->text_styles_warm(); }));
        if (theme_changed)
            editor->theme_changed();
        lumra_test::drain_events();
        const auto before = shown();
        EXPECT_LE(children(), before + 5 * 16) << "ready widgets are a few of each kind";
        set_clipboard([&](QMimeData *m) { m->setHtml(html); });
        Made made;
        editor->viewport()->installEventFilter(&made);
        paste_and_wait();
        editor->viewport()->removeEventFilter(&made);
        ASSERT_TRUE(markdown().contains(QStringLiteral("\t- nested"))) << markdown().toStdString();
        EXPECT_EQ(0, made.widgets);
        EXPECT_GT(shown(), before + 10);
    }
}

// In a narrow window most paragraphs wrap over more lines than the layout
// estimates before it lays them out: a long paste still ends with the caret
// in view once the paragraphs shown have been painted (it stopped about
// thirty lines short, the caret below the window).
TEST_F(EditorPaste, ALongPasteInANarrowWindowEndsWithTheCaretInView)
{
    paste_into_empty_sheet(320, 600, wrapping_sections(80) + QStringLiteral("the last line"));
    ASSERT_TRUE(markdown().endsWith(QStringLiteral("the last line")));
    EXPECT_EQ("", lumra_test::caret_out_of_view(editor.get()));
}

// An emptied last line looks as the last line of the same sheet opened
// afresh: undoing a pasted list, or deleting the text of a last list item,
// left the line indented as the item was, the caret drawn inside it.
TEST_F(EditorPaste, AnEmptiedLastLineLooksAsTheSameSheetOpenedAfresh)
{
    struct Case
    {
        const char *name;
        const char *marked;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a pasted list undone", "Paste check\n|",
         [this] {
             set_clipboard([](QMimeData *m) { m->setText("- apples\n- pears\n"); });
             key(Qt::Key_V, Qt::ControlModifier);
             key(Qt::Key_Z, Qt::ControlModifier);
         }},
        {"a last item's text deleted", "Paste check\n\u00AB- apples\u00BB", [this] { key(Qt::Key_Backspace); }},
        {"a last numbered item's text deleted", "Paste check\n\u00AB1. apples\u00BB",
         [this] { key(Qt::Key_Backspace); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.marked);
        c.edit();
        QApplication::processEvents();
        const QString md = markdown();
        const QTextBlockFormat edited = editor->document()->lastBlock().blockFormat();
        const int caret_x = editor->cursorRect().x();

        bind(md + "|");
        QApplication::processEvents();
        EXPECT_EQ(md, markdown());
        EXPECT_TRUE(editor->document()->lastBlock().blockFormat() == edited)
            << "left margin " << edited.leftMargin() << ", afresh "
            << editor->document()->lastBlock().blockFormat().leftMargin();
        EXPECT_EQ(editor->cursorRect().x(), caret_x);
    }
}

// A page pasted into an empty list item (typed "- ", then Paste) left the
// empty bullet standing above the page's first block: a block (heading,
// quote, code, table, a list of the other kind) takes the empty item's
// place; words and an item of the same kind still join the item; a list
// item with words keeps them and the block goes below it. One undo step
// brings the empty item back.
TEST_F(EditorPaste, ABlockPastedIntoAnEmptyListItemTakesItsPlace)
{
    struct Case
    {
        const char *html;
        const char *into;
        QString expected;
    };
    const Case cases[] = {
        {"<h1>T</h1><p>p</p>", "- |", "# T\n\np|"},
        {"<h1>T</h1><p>p</p>", "- a\n- |", "- a\n# T\n\np|"},
        {"<h1>T</h1><p>p</p>", "- a\n\t- |", "- a\n# T\n\np|"},
        {"<h1>T</h1><p>p</p>", "- |\n- b", "# T\n\np|\n- b"},
        {"<h1>T</h1><p>p</p>", "1. |", "# T\n\np|"},
        {"<blockquote>q</blockquote>", "- |", "> q|"},
        {"<pre><code>x\ny</code></pre>", "- |", "`` x\n`` y|"},
        {"<ol><li>a</li><li>b</li></ol>", "- |", "1. a\n2. b|"},
        {"<ul><li>a</li><li>b</li></ul>", "1. |", "- a\n- b|"},
        {"<ul><li>a</li><li>b</li></ul>", "- |", "- a\n- b|"},
        {"<p>para</p><p>two</p>", "- |", "- para\n\ntwo|"},
        {"<h1>T</h1><p>p</p>", "- x|", "- x\n# T\n\np|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 into \"%2\"").arg(c.html, c.into).toStdString());
        bind(c.into);
        const QString before = markdown();
        set_clipboard([&](QMimeData *m) {
            m->setHtml(c.html);
            m->setText("t");
        });
        paste_and_wait();
        EXPECT_EQ(c.expected, marked());
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(before, markdown());
    }

    // A table, and Markdown text, go in alike.
    bind("- |");
    set_clipboard([](QMimeData *m) { m->setHtml("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"); });
    paste_and_wait();
    EXPECT_TRUE(markdown().startsWith("![tbl:")) << markdown().toStdString();
    bind("- |");
    set_clipboard([](QMimeData *m) { m->setText("# T\n\np"); });
    paste_and_wait();
    EXPECT_EQ("# T\n\np|", marked());
}

// A table pasted into an empty line with a line after it left the line's
// break as its last row's, with no mark of the table: a table of one cell
// was then taken for a cell left over and became its text, and a longer
// table was written back with an empty line after it.
TEST_F(EditorPaste, ATableOfOneCellPastedBeforeALineStaysATable)
{
    for (const char *html : {"<table><tr><td>solo</td></tr></table>", "<table><tr><td>solo</td></tr><tr><td>b</td></tr></table>"})
    for (const char *into : {"|\nafter", "x\n|\nafter", "|"}) {
        SCOPED_TRACE(QStringLiteral("%1 into %2").arg(html, into).toStdString());
        bind(into);
        const QString before = markdown();
        set_clipboard([&](QMimeData *m) { m->setHtml(html); });
        paste_and_wait();
        const QStringList lines = markdown().split(QLatin1Char('\n'));
        const qsizetype at = QString(into).startsWith("x") ? 1 : 0;
        ASSERT_GT(lines.size(), at);
        ASSERT_TRUE(lines[at].startsWith("![tbl:")) << markdown().toStdString();
        const wm_Table table(lines[at].mid(6, lines[at].indexOf(']') - 6));
        EXPECT_EQ(table.get_cell(0, 0), "solo");
        if (QString(into).endsWith("after"))
            EXPECT_TRUE(markdown().endsWith("]\nafter")) << markdown().toStdString();
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(before, markdown());
    }
}
