// The read-only view of a stored version: drawn as the editor draws a sheet
// (the same overlay pass, no AI buttons, inert controls), copied from as the
// editor copies, with a menu of the commands that only read.
#include "textviews/wm_read_only_editor.h"

#include "ai/wm_ai.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QString table_text()
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, "Kind");
    t.set_cell(0, 1, "Mark");
    t.set_cell(1, 0, "List");
    t.set_cell(1, 1, "- ");
    return t.get_table_text();
}

QString sheet()
{
    return QStringLiteral("# A stored version\n"
                          "Plain text with `inline code` and ::marked text:: and **bold**.\n"
                          "## Lists\n"
                          "- first item\n"
                          "\t- nested item\n"
                          "\t\t- deeper item\n"
                          "- last item\n"
                          "\n"
                          "> a quote line\n"
                          "> and another\n"
                          "`` code_block(line);\n"
                          "%% a comment block\n"
                          "---\n"
                          "![tbl:%1]\n"
                          "see ![lnk:%2?%3?%4] here\n"
                          "answer\n![aic:k1?ctx]\n"
                          "End of the version.")
        .arg(table_text(), wm_StringUtils::base64_encode("site"), wm_StringUtils::base64_encode("https://x.example"),
             wm_StringUtils::base64_encode("a <title>"));
}

class ReadOnly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = std::make_unique<wm_ReadOnlyEditor>();
        view->resize(900, 800);
        view->show();
        view->set_content(sheet());
        lumra_test::drain_events();
        set_answer();
    }
    // The AI manager holds the answer text of the flag (a theme change
    // drops its objects, so the rendered one is told after each).
    void set_answer()
    {
        auto att = wm_TextAttachmentAI::cached("k1", true, "ctx", false); // the renderer's object
        auto *ai = static_cast<wm_TextAttachmentAI *>(att.data());
        ai->cur_msg = "answer";
        ai->user_msg = "Shorten the paragraph";
        view->refresh_editor();
    }
    void TearDown() override { view.reset(); }

    qsizetype at(const QString &shown) const { return view->storage()->string().indexOf(shown); }
    QString original() const
    {
        return QString::fromUtf8(QApplication::clipboard()->mimeData()->data(wm_Editor::kOriginalMime));
    }

    lumra_test::TempLibrary library;
    std::unique_ptr<wm_ReadOnlyEditor> view;
};

TEST_F(ReadOnly, ShowsTheVersionDecoratedAsTheEditorDoesAndNeverEdits)
{
    EXPECT_EQ(sheet(), view->content());
    EXPECT_EQ(sheet(), view->storage()->full_string());
    EXPECT_EQ(QSizeF(80, 40), view->text_container_inset());
    // The editor's pass: bullets for the four items, the separator, the
    // mind-map anchor of the list, the table's cells, guide lines; the AI
    // answer framed without buttons.
    EXPECT_EQ(4, view->bullet_item_keys().size());
    EXPECT_EQ(1, view->sep_item_keys().size());
    EXPECT_FALSE(view->draw_table_cells().isEmpty());
    EXPECT_FALSE(view->draw_lines().isEmpty());
    EXPECT_EQ(1u, view->ai_confirms().size());
    EXPECT_TRUE(view->ai_buttons().isEmpty());

    // Typing, pasting and deleting change nothing.
    view->setFocus();
    view->set_selected_range({0, 0});
    QTest::keyClicks(view.get(), "xyz");
    QTest::keyClick(view.get(), Qt::Key_Delete);
    QApplication::clipboard()->setText("pasted");
    view->edit_paste();
    view->edit_cut();
    EXPECT_EQ(sheet(), view->storage()->full_string());

    // A click on a foldable bullet folds nothing.
    wm_Bullet *bullet = view->bullet_item_keys().value(view->get_current_para_id(at("first item")));
    ASSERT_NE(nullptr, bullet);
    EXPECT_TRUE(bullet->foldable());
    QTest::mouseClick(bullet, Qt::LeftButton);
    EXPECT_EQ(sheet(), view->storage()->full_string());
    EXPECT_TRUE(view->folded_bullets().isEmpty());

    // A new version replaces the old one wholesale.
    view->set_content("- only\n");
    EXPECT_EQ(1, view->bullet_item_keys().size());
    EXPECT_EQ(wm_Range(0, 0), view->selected_range());
}

// Copies per selection kind: what the clipboard's own type carries (the
// Markdown a paste into the editor restores) and the plain text.
TEST_F(ReadOnly, CopiesTheMarkdownOfTheSelection)
{
    const QString md = sheet();
    const qsizetype link = at(QString(QChar::ObjectReplacementCharacter) + " here");
    const qsizetype cell = at("Kind");
    struct Case
    {
        const char *what;
        wm_Range sel;
        QString original; // "(none)": not written
        QString text;
    } cases[] = {
        {"a heading from after its hidden prefix", {at("A stored"), QString("A stored version").size()},
         "# A stored version", "A stored version"},
        {"inside inline code", {at("inline code") + 7, 4}, "`code", ""},
        {"inside a code block", {at("code_block"), 10}, "`` code_block", ""},
        {"a link object", {link, 1}, QString(), "site"},
        {"one table cell", {cell, 4}, "(none)", "Kind"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->setText("before");
        view->set_selected_range(c.sel);
        view->edit_copy();
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        if (c.original == QLatin1String("(none)"))
            EXPECT_FALSE(mime->hasFormat(wm_Editor::kOriginalMime));
        else if (!c.original.isNull())
            EXPECT_EQ(c.original, original());
        if (!c.text.isEmpty())
            EXPECT_EQ(c.text, mime->text());
    }
    // The copied link: its address unchanged, its title entity-encoded.
    view->set_selected_range({link, 1});
    view->edit_copy();
    const QString html = QApplication::clipboard()->mimeData()->html();
    EXPECT_TRUE(html.contains("href=\"https://x.example\"")) << html.toStdString();
    EXPECT_TRUE(html.contains("a &lt;title&gt;")) << html.toStdString();
    EXPECT_TRUE(original().startsWith("![lnk:")) << original().toStdString();
    // A whole table through copy_table: HTML and its Markdown text.
    view->set_selected_range({cell, 0});
    view->copy_table();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->html().contains("<table")) << "copy_table writes HTML";
    Q_UNUSED(md);
}

TEST_F(ReadOnly, ItsMenuOffersOnlyWhatReads)
{
    const qsizetype link = at(QString(QChar::ObjectReplacementCharacter) + " here");
    const qsizetype ai = at("answer\n") + 7;
    struct Case
    {
        const char *what;
        wm_Range sel;
        QStringList keys;
    } cases[] = {
        {"a caret in text", {at("Plain"), 0}, {"select_all"}},
        {"selected text", {at("Plain"), 5}, {"copy", "select_all"}},
        {"a link object", {link, 1}, {"editor_open_link", "", "copy", "select_all"}},
        {"a caret in a table", {at("Kind"), 0}, {"copy_table", "select_all"}},
        {"text in one cell", {at("Kind"), 4}, {"copy", "select_all"}},
        {"an AI placeholder", {ai, 1}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view->set_selected_range(c.sel);
        EXPECT_EQ(c.keys, view->context_menu_keys());
    }
}

// Where the view places the selection itself: a caret leaves hidden syntax
// and AI placeholders (back after a step left, else forward), a range
// starts after hidden syntax.
TEST_F(ReadOnly, ItsPlacementsKeepTheCaretOutOfHiddenSyntaxAndAnswers)
{
    const qsizetype item = at("first item") - 2; // the hidden "- "
    const qsizetype flag = at("End of the version") - 2; // the answer's flag, then its line break
    struct Case
    {
        const char *what;
        wm_Range old_range, proposed, expected;
    } cases[] = {
        {"a caret on a heading's hidden prefix", {30, 0}, {0, 0}, {2, 0}},
        {"a caret moved on a list item's marker", {0, 0}, {item + 1, 0}, {item + 2, 0}},
        {"one step left onto the marker", {item + 2, 0}, {item + 1, 0}, {item - 1, 0}},
        {"a caret on an answer's flag", {0, 0}, {flag, 0}, {flag + 2, 0}},
        {"one step left onto the flag's line break", {flag + 2, 0}, {flag + 1, 0}, {flag - 1, 0}},
        {"a range from inside a heading's prefix", {0, 0}, {1, 7}, {2, 6}},
        {"a range inside the prefix only", {0, 0}, {0, 1}, {2, 0}},
        {"a plain caret", {0, 0}, {at("Plain") + 3, 0}, {at("Plain") + 3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, view->text_view_will_change_selection(c.old_range, c.proposed));
    }

    // A paragraph picked by its id (the map's selection), without its line
    // break and after its hidden prefix; another paragraph's id picks nothing.
    const QString heading = view->get_current_para_id(0);
    view->set_selected_range({30, 0});
    view->select_para(view->get_current_para_id(at("Plain")), {0, 5});
    EXPECT_EQ(wm_Range(30, 0), view->selected_range());
    view->select_para(heading, {0, 5});
    EXPECT_EQ(wm_Range(2, QString("A stored version").size()), view->selected_range());

    // Select All: inside an answer its text alone, elsewhere everything.
    view->setFocus();
    view->set_selected_range({at("answer\n") + 2, 0});
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(wm_Range(at("answer\n"), 6), view->selected_range());
    view->set_selected_range({30, 0});
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(wm_Range(0, view->storage()->length()), view->selected_range());
}

// A click below a version's final list item puts the caret in that item;
// the keys still reach the very end.
TEST_F(ReadOnly, AClickBelowTheLastListItemLandsInIt)
{
    view->set_content("Intro\n- first\n- last\n");
    lumra_test::drain_events();
    const qsizetype n = view->storage()->length();
    const qsizetype last = view->storage()->string().indexOf("last");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(300, 700));
    EXPECT_EQ(wm_Range(last, 0), view->selected_range());
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(wm_Range(n, 0), view->selected_range());
}

// An answer's box runs from 40 left of the text to its right edge (no
// buttons stand in the margin here); its request line fills the bar.
TEST_F(ReadOnly, AnAnswerIsFramedToTheTextsRightEdge)
{
    ASSERT_EQ(1u, view->ai_confirms().size());
    const auto &rec = *view->ai_confirms().begin()->second;
    const double W = view->should_width(), Iw = view->text_container_inset().width();
    EXPECT_EQ(Iw - 40, rec.full_rect.x());
    EXPECT_EQ(W - Iw - 1, rec.full_rect.width());
    EXPECT_EQ(Iw + 5, rec.user_msg_draw_rect.x());
    EXPECT_EQ(W - Iw - 80, rec.user_msg_draw_rect.width());
    EXPECT_NEAR(rec.full_rect.bottom() - 55 / 2.0, rec.user_msg_draw_rect.center().y(), 0.5);
}

// A long version of numbered sections, each with the kinds of paragraph
// that carry marks beside them.
QString long_version(int sections)
{
    QString md;
    for (int i = 0; i < sections; ++i)
        md += QStringLiteral("## Section %1\n"
                             "Text with `code` and ::marked:: words.\n"
                             "- item %1\n"
                             "\t- nested %1\n"
                             "- next %1\n"
                             "\n"
                             "> a quote %1\n"
                             "`` code(%1);\n"
                             "%% comment %1\n"
                             "---\n")
                  .arg(i);
    return md + QStringLiteral("The end.");
}

QList<QWidget *> marks_of(wm_ReadOnlyEditor *view)
{
    // Widgets let go of are deleted on the event loop's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

// Scrolling through a long version and back draws its first screen as it
// was drawn at first: the marks of paragraphs that left the view serve those
// that come into it with nothing of their old paragraph left, and the view
// holds not many more marks than it shows, so a step has few to move.
TEST_F(ReadOnly, ScrollingThroughALongVersionAndBackDrawsItAsBefore)
{
    view->set_content(long_version(80));
    view->storage()->finish_rendering();
    lumra_test::drain_events();
    view->refresh_editor();
    const QImage first = view->grab().toImage();
    QScrollBar *bar = view->verticalScrollBar();
    qsizetype most = 0, most_shown = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + view->viewport()->height());
        const QList<QWidget *> marks = marks_of(view.get());
        most = std::max(most, marks.size());
        most_shown = std::max(most_shown, qsizetype(std::count_if(marks.begin(), marks.end(),
                                                                  [](QWidget *w) { return w->isVisible(); })));
    }
    ASSERT_GT(most_shown, 10);
    // Those shown, as many spares, a few more of each kind.
    EXPECT_LE(most, 2 * most_shown + 5 * 16 + 2);
    bar->setValue(0);
    lumra_test::drain_events();
    EXPECT_EQ(first, view->grab().toImage());
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A step of scrolling, however the window reports it, costs one overlay
// pass and one paint: the marks shown for paragraphs coming into view are
// painted with the text, not again after it, and a view whose inset does not
// follow its height does not run the pass again once a new height settles.
// The window's own report of a step runs the pass only if the view stands
// elsewhere or shows more or another text since its scrolling ran it.
TEST_F(ReadOnly, AStepOfScrollingCostsOnePassAndOnePaint)
{
    view->set_content(long_version(80));
    view->storage()->finish_rendering();
    lumra_test::drain_events();
    QScrollBar *bar = view->verticalScrollBar();
    const auto settle = [] {
        lumra_test::drain_events();
        lumra_test::drain_events();
    };
    const struct
    {
        const char *what;
        std::function<void()> step;
        qint64 passes;
    } cases[] = {
        {"a screen down, told by the window",
         [&] {
             bar->setValue(bar->value() + view->viewport()->height());
             view->refresh_after_scroll();
         },
         1},
        {"another screen down", [&] { bar->setValue(bar->value() + view->viewport()->height()); }, 1},
        {"a few lines back up, told by the window",
         [&] {
             bar->setValue(bar->value() - 60);
             view->refresh_after_scroll();
         },
         1},
        {"a taller view", [&] { view->resize(900, 860); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        PaintCounter counter(view->viewport());
        const qint64 passes = view->overlay_passes();
        c.step();
        settle();
        if (c.passes >= 0)
            EXPECT_EQ(passes + c.passes, view->overlay_passes());
        EXPECT_EQ(1, counter.paints);
        EXPECT_FALSE(view->margins_pending());
    }
    // The rest of a long text stored since the view last scrolled: the
    // report runs the pass.
    view->set_content(long_version(400));
    ASSERT_TRUE(view->storage()->is_rendering());
    bar->setValue(bar->value() + view->viewport()->height());
    view->storage()->finish_rendering();
    const qint64 passes = view->overlay_passes();
    view->refresh_after_scroll();
    EXPECT_EQ(passes + 1, view->overlay_passes());
}

// While the user scrolls a long version the rest of it waits to be stored
// (a slice run before a step would lengthen it), and goes on once
// scrolling pauses; near the end of what is stored it goes on at once.
TEST_F(ReadOnly, ScrollingHoldsTheStoringOfTheRestUntilItPauses)
{
    const struct
    {
        const char *what;
        bool to_the_end;
        bool held;
    } cases[] = {{"a step far from the end of what is stored", false, true},
                 {"a step near the end of what is stored", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view->set_content(long_version(400));
        ASSERT_TRUE(view->storage()->is_rendering());
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(c.to_the_end ? bar->maximum() : bar->value() + view->viewport()->height());
        EXPECT_EQ(c.held, view->storage()->slices_held());
        const int stored = view->document()->characterCount();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // The hold lasts a short pause: on a loaded machine these turns may
        // outlast it, and then the storing rightly goes on. While it still
        // holds, nothing more was stored.
        if (!c.held)
            EXPECT_NE(stored, view->document()->characterCount()) << "the storing did not go on at once";
        else if (view->storage()->slices_held())
            EXPECT_EQ(stored, view->document()->characterCount()) << "a slice was stored during the hold";
        EXPECT_TRUE(lumra_test::wait_until([&] { return !view->storage()->is_rendering(); }, 20000));
    }
}

class ReadOnlyRender : public ReadOnly, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ReadOnlyRender, LooksAsTheEditorInTheTheme)
{
    const QString theme = QString::fromLatin1(GetParam());
    wm_Colors::shared_color()->set_cur_theme(theme);
    wm_MarkdownRenderer::shared_renderer()->reset();
    view->refresh_for_options_changed();
    set_answer();
    lumra_test::drain_events();
    EXPECT_EQ(1u, view->ai_confirms().size());
    EXPECT_EQ(wm_Colors::shared_color()->editor_background(), view->viewport()->palette().color(QPalette::Base));
    QTemporaryDir dir;
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_TEXTVIEW_SHOTS") ? qEnvironmentVariable("LUMRA_TEXTVIEW_SHOTS") : dir.path();
    EXPECT_TRUE(lumra_test::save_render(view.get(), folder, QStringLiteral("read_only_%1.png").arg(theme)));
    wm_Colors::shared_color()->set_cur_theme("light");
    wm_MarkdownRenderer::shared_renderer()->reset();
}

INSTANTIATE_TEST_SUITE_P(Themes, ReadOnlyRender, ::testing::Values("light", "dark"));

} // namespace
