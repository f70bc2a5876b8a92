// The footnote editor: its commands as before/after tables (each one undo
// step with its name, Undo back), its keys, its clipboard and paste order,
// its height, and a seeded random-edit run that compares the footnote's
// Markdown with the same edits made on the Markdown itself.
#include "textviews/wm_footnote_editor.h"

#include "editor/wm_editor.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "editor/wm_edit_footnote_view.h"
#include "format/wm_undo_manager.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_text_factory.h"
#include "platform/wm_app_state.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>

namespace {

QString lnk(const QString &text, const QString &url = QString(), const QString &title = QString())
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

// A small picture file at path.
QString write_png(const QString &path, QSize size = {8, 6}, QColor color = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path));
    return path;
}

class Footnote : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<wm_FootnoteEditor>();
        editor->resize(400, 300);
        editor->show();
        editor->activateWindow();
        editor->setFocus();
    }
    void TearDown() override { editor.reset(); }

    // Sets the footnote from a text with the selection marked «…» (or a
    // caret |); positions are those of the Markdown (no objects before them).
    void set(const QString &marked)
    {
        QString md = marked;
        qsizetype s = md.indexOf(QChar(u'\u00AB')), e = -1;
        if (s >= 0) {
            md.remove(s, 1);
            e = md.indexOf(QChar(u'\u00BB'));
            md.remove(e, 1);
        } else {
            s = e = md.indexOf(u'|');
            if (s >= 0)
                md.remove(s, 1);
        }
        editor->set_text(md);
        if (s >= 0)
            editor->set_selected_range_safely(wm_Range(s, e - s));
    }

    lumra_test::TempLibrary library;
    std::unique_ptr<wm_FootnoteEditor> editor;
};

TEST_F(Footnote, MarkupCommandsWrapTheSelectionAsOneNamedStep)
{
    using Command = void (wm_FootnoteEditor::*)();
    struct Case
    {
        const char *what;
        QString before;
        Command command;
        QString after;
        QString undo_name;
        wm_Range selection_after;
    } cases[] = {
        {"bold around a word", "a «word» b", &wm_FootnoteEditor::strong, "a **word** b", "UNDO_MARKUP_STRONG", {2, 8}},
        {"bold at a caret", "a |b", &wm_FootnoteEditor::strong, "a ****b", "UNDO_MARKUP_STRONG", {4, 0}},
        {"italic", "«it»", &wm_FootnoteEditor::emphasis, "*it*", "UNDO_MARKUP_EMPHASIS", {0, 4}},
        {"code", "«x»", &wm_FootnoteEditor::code, "`x`", "UNDO_MARKUP_CODE", {0, 3}},
        {"comment", "«x»", &wm_FootnoteEditor::comment, "++x++", "UNDO_MARKUP_COMMENT", {0, 5}},
        {"strike-through", "«x»", &wm_FootnoteEditor::markup_delete, "~~x~~", "UNDO_MARKUP_DELETE", {0, 5}},
        {"marked", "«x»", &wm_FootnoteEditor::marked, "::x::", "UNDO_MARKUP_MARKED", {0, 5}},
        {"escape", "a|b", &wm_FootnoteEditor::escape, "a\\b", "UNDO_ESCAPE", {2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set(c.before);
        const QString original = editor->get_text();
        (editor.get()->*c.command)();
        EXPECT_EQ(c.after, editor->get_text());
        EXPECT_EQ(c.undo_name, editor->undo_manager()->undo_action_name());
        EXPECT_EQ(c.selection_after, editor->selected_range());
        editor->edit_undo();
        EXPECT_EQ(original, editor->get_text());
        editor->edit_redo();
        EXPECT_EQ(c.after, editor->get_text());
    }
}

TEST_F(Footnote, LinksArePutInEditedAndOpened)
{
    // A new link of two words: its text, empty address, selected, popover open.
    set("see «two words» end");
    editor->insert_link();
    EXPECT_EQ("see " + lnk("two words") + " end", editor->get_text());
    EXPECT_EQ("UNDO_ADDING_LINK", editor->undo_manager()->undo_action_name());
    EXPECT_EQ(wm_Range(4, 1), editor->selected_range());
    ASSERT_TRUE(editor->link_popover());
    // Escape leaves it as it was put in.
    editor->link_popover()->cancelOperation();
    EXPECT_TRUE(lumra_test::wait_until([&] { return !editor->link_popover(); }));
    EXPECT_EQ("see " + lnk("two words") + " end", editor->get_text());

    // A changed title replaces the link, the caret behind it; no change, no step.
    editor->set_selected_range_safely({4, 1});
    const qsizetype steps = editor->undo_manager()->undo_count();
    editor->apply_link_update("two words", QString(), QString());
    EXPECT_EQ(steps, editor->undo_manager()->undo_count());
    editor->apply_link_update("two words", "https://a.example", "T");
    EXPECT_EQ("see " + lnk("two words", "https://a.example", "T") + " end", editor->get_text());
    EXPECT_EQ("UNDO_APPLY_LINK", editor->undo_manager()->undo_action_name());
    EXPECT_EQ(wm_Range(5, 0), editor->selected_range());

    // The open-link item names a web address by its host, a mail address
    // without its scheme; some addresses get none.
    const struct
    {
        QString url, shown;
    } titles[] = {{"https://a.example/x/y", "https://a.example/..."},
                  {"mailto:me@a.example", "me@a.example"},
                  {"me@a.example", "me@a.example"},
                  {"@me", ""},
                  {"a b@c", ""},
                  {"ftp://x", ""}};
    for (const auto &t : titles) {
        const QString title = wm_FootnoteEditor::open_link_menu_title(t.url);
        EXPECT_EQ(t.shown, title.isEmpty() ? QString() : title.section(": ", 1)) << t.url.toStdString();
    }
}

TEST_F(Footnote, PicturesComeFromFilesEachOnce)
{
    QTemporaryDir dir;
    const QString png = write_png(dir.filePath("p.png"));
    set("|");
    editor->insert_files({png, png, dir.filePath("missing.png")});
    const QString text = editor->get_text();
    EXPECT_EQ(1, text.count("![img:")) << text.toStdString();
    EXPECT_EQ(1, editor->storage()->string().count(QChar::ObjectReplacementCharacter));
    EXPECT_EQ("UNDO_PASTE", editor->undo_manager()->undo_action_name());
    // No key, no picture and nothing recorded.
    const qsizetype steps = editor->undo_manager()->undo_count();
    editor->insert_image(QString(), "x.png", 1, 1);
    EXPECT_EQ(text, editor->get_text());
    EXPECT_EQ(steps, editor->undo_manager()->undo_count());
    // A single picture selected by a click: exactly its character.
    const QRectF frame = editor->attachment_frame({0, 1});
    ASSERT_FALSE(frame.isEmpty());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, frame.center().toPoint());
    EXPECT_EQ(wm_Range(0, 1), editor->selected_range());
    EXPECT_TRUE(editor->selected_image());
    // Return puts the line break behind a selected picture, not in its place.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(text + "\n", editor->get_text());
    // Bold over a picture keeps its flag inside the markup.
    editor->edit_select_all();
    editor->strong();
    EXPECT_EQ("**" + text + "\n**", editor->get_text());
    EXPECT_EQ(1, editor->storage()->string().count(QChar::ObjectReplacementCharacter));
}

TEST_F(Footnote, KeysBreakLinesOrEndTheEdit)
{
    struct Case
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString after;
        bool done;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "ab\n", false},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "ab\n", false},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, "ab\n", false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "ab", true},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, "ab", true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "ab", true},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "ab", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set("ab|");
        QSignalSpy done(editor.get(), &wm_FootnoteEditor::text_done);
        QTest::keyClick(editor.get(), c.key, c.mods);
        EXPECT_EQ(c.after, editor->get_text());
        EXPECT_EQ(c.done ? 1 : 0, done.count());
    }
    // Typed text takes the plain attributes, then renders: bold stays Markdown.
    set("|");
    QTest::keyClicks(editor.get(), "a **b** c");
    EXPECT_EQ("a **b** c", editor->get_text());
}

// Paste takes the richest kind first; paste as plain text keeps one blank
// line of a run.
TEST_F(Footnote, PasteOrder)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    QImage(4, 4, QImage::Format_RGB32).save(png);
    struct Case
    {
        const char *what;
        std::function<QMimeData *()> mime;
        QString contains;
    } cases[] = {
        {"files before all",
         [&] {
             auto *m = new QMimeData;
             m->setUrls({QUrl::fromLocalFile(png)});
             m->setText("text");
             return m;
         },
         "![img:"},
        {"Lumra's Markdown before HTML",
         [] {
             auto *m = new QMimeData;
             m->setData(wm_Editor::kOriginalMime, "**own**");
             m->setHtml("<i>html</i>");
             m->setText("text");
             return m;
         },
         "**own**"},
        {"plain text last",
         [] {
             auto *m = new QMimeData;
             m->setText("a\n\n\n\nb");
             return m;
         },
         "a\n\n\n\nb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set("|");
        QApplication::clipboard()->setMimeData(c.mime());
        editor->edit_paste();
        EXPECT_TRUE(editor->get_text().contains(c.contains)) << editor->get_text().toStdString();
    }
    set("|");
    QApplication::clipboard()->setText("a\n\n\n\nb");
    editor->paste_text();
    EXPECT_EQ("a\n\nb", editor->get_text());
    // HTML is converted off the GUI thread and inserted after.
    set("|");
    auto *html = new QMimeData;
    html->setHtml("<b>bold</b> <i>it</i>");
    QApplication::clipboard()->setMimeData(html);
    editor->edit_paste();
    EXPECT_TRUE(lumra_test::wait_until([&] { return !editor->html_pending(); }));
    EXPECT_EQ("**bold** *it*", editor->get_text());
}

// Two web pages pasted in quick succession are converted side by side: the
// long one, pasted first, finishes last, and still goes in first.
TEST_F(Footnote, QuickPastesOfWebPagesGoInInTheOrderMade)
{
    set("|");
    QString long_page;
    for (int i = 0; i < 20000; ++i)
        long_page += QStringLiteral("<b>w</b> ");
    for (const QString &page : {QStringLiteral("<p>first</p>") + long_page, QStringLiteral("<p>second</p>")}) {
        auto *html = new QMimeData;
        html->setHtml(page);
        QApplication::clipboard()->setMimeData(html);
        editor->edit_paste();
    }
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->html_pending(); }, 20000));
    const QString text = editor->get_text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("first"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("second"))) << text.right(40).toStdString();
}

// A copy carries the Markdown under Lumra's type; a pasted copy restores it.
TEST_F(Footnote, CopyAndPasteKeepTheMarkup)
{
    set("«a **b** " + lnk("site", "https://a.example", "<t>") + "»");
    editor->edit_copy();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    EXPECT_EQ(editor->get_text(), QString::fromUtf8(mime->data(wm_Editor::kOriginalMime)));
    set("|");
    editor->edit_paste();
    EXPECT_EQ("a **b** " + lnk("site", "https://a.example", "<t>"), editor->get_text());
    // One selected link: an anchor with the address as is and the title encoded.
    editor->set_selected_range_safely({8, 1});
    editor->edit_copy();
    mime = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(mime->html().contains("href=\"https://a.example\"")) << mime->html().toStdString();
    EXPECT_TRUE(mime->html().contains("&lt;t&gt;")) << mime->html().toStdString();
    EXPECT_EQ("site", mime->text());
    // Without a selection the clipboard keeps what it had.
    QApplication::clipboard()->setText("kept");
    editor->set_selected_range_safely({0, 0});
    editor->edit_copy();
    EXPECT_EQ("kept", QApplication::clipboard()->text());
}

// The library's objects, so a picture shows its preview.
class FootnoteWithLibrary : public Footnote
{
protected:
    void SetUp() override
    {
        old_factory = wm_MarkdownRenderer::shared_renderer()->attachment_factory();
        wm_AttachmentsTextFactory::install();
        // The width objects are laid out in is the sheet editor's.
        wm_Attachments::shared_attachments()->set_editor_width(700);
        Footnote::SetUp();
    }
    void TearDown() override
    {
        Footnote::TearDown();
        wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(old_factory);
    }
    // A stored picture's flag.
    QString picture()
    {
        const QString png = write_png(dir.filePath("p.png"), {60, 40}, QColor(40, 120, 200));
        wm_FootnoteEditor scratch;
        scratch.insert_files({png});
        return scratch.get_text();
    }
    decltype(wm_MarkdownRenderer::shared_renderer()->attachment_factory()) old_factory{};
    QTemporaryDir dir;
};

// The footnote window follows its text's height, up to its most.
TEST_F(Footnote, TheWindowFollowsTheTextsHeight)
{
    wm_FootnoteEditor::install_in_footnote_window();
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.resize(wm_EditFootnoteView::kWidth, wm_EditFootnoteView::kHeight);
    auto *view = new wm_EditFootnoteView(&window);
    view->set_text("One line");
    window.show();
    auto *note = qobject_cast<wm_FootnoteEditor *>(view->editor());
    ASSERT_NE(nullptr, note);
    const int one = note->should_height() + 2 * wm_EditFootnoteView::kMargin;
    EXPECT_EQ(one, window.height());
    EXPECT_EQ(one, view->height());
    note->setFocus();
    note->set_selected_range_safely({note->storage()->length(), 0});
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, "two");
    EXPECT_GT(window.height(), one);
    EXPECT_EQ(note->should_height() + 2 * wm_EditFootnoteView::kMargin, window.height());
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(note, Qt::Key_Return);
    EXPECT_EQ(wm_EditFootnoteView::kHeight, window.height());
    wm_EditFootnoteView::set_editor_factory({});
}

// The caret by a picture is as tall as the picture with its spacing; in
// text it is one line at the line's foot.
TEST_F(FootnoteWithLibrary, TheCaretTakesThePicturesHeight)
{
    set("see " + picture() + " after\nplain");
    const qsizetype object = editor->storage()->string().indexOf(QChar::ObjectReplacementCharacter);
    const auto att = editor->storage()->attribute(WM_ATTR_ATTACHMENT, object).value<wm_TextAttachmentPtr>();
    ASSERT_TRUE(att);
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    const double S = renderer->half_line_spacing(), C = std::round(renderer->normal_line_full_height() + 1);
    const double picture = wm_TextAttachmentCell::cell_for(*att).cell_size(*att).height() + 2 * S;
    ASSERT_GT(picture, C + S) << "the picture makes its line taller than a normal one";
    const qsizetype plain = editor->storage()->string().indexOf("plain");
    struct Case
    {
        const char *what;
        qsizetype at;
        double height;
    } cases[] = {
        {"right behind the picture", object + 1, picture},
        {"right before it", object, picture},
        {"in the picture's line, away from it", 1, C},
        {"in a line of text", plain + 2, renderer->normal_line_full_height() - 3},
    };
    double picture_line_bottom = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        editor->set_selected_range_safely({c.at, 0});
        const QRectF caret = editor->caret_rect();
        EXPECT_NEAR(c.height, caret.height(), 0.01);
        if (c.at <= object + 1) {
            if (picture_line_bottom == 0)
                picture_line_bottom = caret.bottom();
            EXPECT_NEAR(picture_line_bottom, caret.bottom(), 0.01) << "standing on the line's foot";
        }
    }
    editor->set_selected_range_safely({0, 3});
    EXPECT_TRUE(editor->caret_rect().isEmpty());
}

// Drops: text over the text or its left edge lands there, text above the
// first line is refused, files land anywhere; a drag of the footnote's own
// text moves it as one step.
TEST_F(Footnote, DropsLandInTheTextOrNowhere)
{
    QTemporaryDir dir;
    const QString png = write_png(dir.filePath("p.png"));
    const double line = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    const double inset = wm_FootnoteEditor::kInset;
    // A drag enters the view and is dropped at a point; the drop answers.
    auto drag_over = [this](QPointF at, QMimeData *mime) {
        const auto actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at.toPoint(), actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent drop(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(editor->viewport(), &drop);
        return std::pair(drop.isAccepted(), drop.dropAction());
    };
    struct Case
    {
        const char *what;
        QPointF at;
        bool file;
        bool accepted;
        QString result;
    } cases[] = {
        {"text on the first line's end", {390, inset + line / 2}, false, true, "first line+\nsecond"},
        {"text on the left inset of the second line", {1, inset + line * 1.5}, false, true, "first line\n+second"},
        {"text on the top inset", {60, 2}, false, false, "first line\nsecond"},
        {"a file on the top inset", {60, 2}, true, true, "(picture)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set("first line\nsecond");
        auto *mime = new QMimeData;
        if (c.file)
            mime->setUrls({QUrl::fromLocalFile(png)});
        else
            mime->setText("+");
        EXPECT_EQ(c.accepted, drag_over(c.at, mime).first);
        if (c.result == "(picture)")
            EXPECT_TRUE(editor->get_text().contains("![img:")) << editor->get_text().toStdString();
        else
            EXPECT_EQ(c.result, editor->get_text());
        delete mime;
    }

    set("move me here");
    editor->set_selected_range_safely({0, 5}); // "move "
    std::unique_ptr<QMimeData> dragged(editor->drag_mime());
    EXPECT_EQ(Qt::MoveAction, drag_over(QPointF(390, inset + line / 2), dragged.get()).second);
    EXPECT_EQ("me heremove ", editor->get_text());
    EXPECT_EQ("UNDO_DRAG", editor->undo_manager()->undo_action_name());
    editor->edit_undo();
    EXPECT_EQ("move me here", editor->get_text());
}

// A right click on a picture selects it for the menu it opens; while
// another application is in front the click only brings Lumra forward.
TEST_F(FootnoteWithLibrary, ARightClickOnAPictureSelectsItForItsMenu)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    const struct
    {
        const char *name;
        bool in_front;
        wm_Range selected;
    } cases[] = {{"in front", true, {0, 1}}, {"in the background", false, {3, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set(picture() + " after");
        editor->set_selected_range_safely({3, 0});
        const QRectF frame = editor->attachment_frame({0, 1});
        ASSERT_FALSE(frame.isEmpty());
        const QPoint on_picture = frame.center().toPoint();
        QContextMenuEvent click(QContextMenuEvent::Mouse, on_picture, editor->viewport()->mapToGlobal(on_picture));
        wm_AppState::set_active_answer([&] { return c.in_front; });
        QApplication::sendEvent(editor->viewport(), &click);
        wm_AppState::set_active_answer({});
        EXPECT_EQ(c.selected, editor->selected_range());
        QWidget *menu = QApplication::activePopupWidget();
        EXPECT_EQ(c.in_front, menu != nullptr);
        if (menu)
            menu->close();
    }
}

TEST_F(Footnote, ShouldHeightAndPlaceholder)
{
    set("");
    const double line = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    EXPECT_EQ(int(std::ceil(line + 2 * wm_FootnoteEditor::kInset)), editor->should_height());
    set("a\nb\nc");
    EXPECT_GT(editor->should_height(), int(2 * line));
    editor->set_placeholder_text("A footnote");
    editor->set_placeholder_color(Qt::gray);
    set("");
    QTemporaryDir dir;
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_TEXTVIEW_SHOTS") ? qEnvironmentVariable("LUMRA_TEXTVIEW_SHOTS") : dir.path();
    EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, "footnote_placeholder.png"));
}

class FootnoteRender : public FootnoteWithLibrary, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(FootnoteRender, LooksInTheTheme)
{
    const QString theme = QString::fromLatin1(GetParam());
    wm_Colors::shared_color()->set_cur_theme(theme);
    wm_MarkdownRenderer::shared_renderer()->reset();
    editor->theme_changed();
    QTemporaryDir dir;
    const QString png = write_png(dir.filePath("p.png"), {60, 40}, QColor(40, 120, 200));
    set("A note with **bold**, `code`, ::marked:: and " + lnk("a link", "https://a.example") + " and a picture |");
    editor->insert_files({png});
    // The picture itself is drawn, not its empty frame.
    editor->set_selected_range_safely({editor->storage()->length() - 1, 1});
    const auto picture = editor->selected_image().dynamicCast<wm_TextAttachmentImage>();
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->preview_iamge().isNull()) << "status " << picture->status();
    editor->set_selected_range_safely({editor->storage()->length(), 0});
    editor->setStyleSheet(QString());
    QPalette pal = editor->palette();
    editor->setAutoFillBackground(true);
    pal.setColor(QPalette::Window, wm_Colors::shared_color()->editor_background());
    editor->setPalette(pal);
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_TEXTVIEW_SHOTS") ? qEnvironmentVariable("LUMRA_TEXTVIEW_SHOTS") : dir.path();
    EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, QStringLiteral("footnote_%1.png").arg(theme)));
    wm_Colors::shared_color()->set_cur_theme("light");
    wm_MarkdownRenderer::shared_renderer()->reset();
}

INSTANTIATE_TEST_SUITE_P(Themes, FootnoteRender, ::testing::Values("light", "dark"));

// Seeded random edits at run boundaries (hidden syntax, objects): after each
// one the footnote's Markdown is the same edit made on the Markdown.
TEST_F(Footnote, RandomEditsKeepTheMarkdown)
{
    const quint32 seed = qEnvironmentVariableIsSet("LUMRA_SEED") ? qEnvironmentVariableIntValue("LUMRA_SEED")
                                                                  : QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (LUMRA_SEED repeats it)");
    QRandomGenerator rng(seed);
    const QStringList pieces = {"a", "b ", "**", "*", "`", "::", "~~", " ", "\n", "x y"};
    set("start **bold** `code` " + lnk("site", "https://a.example") + " ![img:k1?p.png?4x4] ::m:: end");
    for (int step = 0; step < 150; ++step) {
        wm_TextStorage *s = editor->storage();
        const qsizetype len = s->length();
        // Run boundaries: where the kind of run changes, and the ends.
        QList<qsizetype> bounds = {0, len};
        for (qsizetype i = 1; i < len; ++i)
            if (s->attribute(WM_ATTR_TYPE, i) != s->attribute(WM_ATTR_TYPE, i - 1) ||
                s->attribute(WM_ATTR_DISPLAY, i) != s->attribute(WM_ATTR_DISPLAY, i - 1))
                bounds << i;
        const qsizetype a = rng.bounded(2) ? bounds[rng.bounded(int(bounds.size()))] : rng.bounded(int(len + 1));
        const QString text = rng.bounded(3) == 0 ? QString() : pieces[rng.bounded(int(pieces.size()))];
        // A line break is typed at a caret (Return keeps a selected object).
        const qsizetype b = text == "\n" ? a
                                          : std::min<qsizetype>(len, a + (rng.bounded(3) == 0 ? 0 : rng.bounded(6)));
        const QString expected = editor->markdown({0, a}) + text + editor->markdown({b, len - b});
        editor->set_selected_range_safely({a, b - a});
        if (text.isEmpty())
            editor->edit_delete();
        else if (text == "\n")
            QTest::keyClick(editor.get(), Qt::Key_Return);
        else
            QTest::keyClicks(editor.get(), text);
        ASSERT_EQ(expected, editor->get_text()) << "step " << step << " at " << a << ".." << b << " '"
                                                 << text.toStdString() << "'";
    }
    // Undo takes every step back.
    while (editor->undo_manager()->can_undo())
        editor->edit_undo();
    EXPECT_EQ("start **bold** `code` " + lnk("site", "https://a.example") + " ![img:k1?p.png?4x4] ::m:: end",
              editor->get_text());
}

} // namespace
