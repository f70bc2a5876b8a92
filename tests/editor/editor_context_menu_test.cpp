// The editor's right-click menu per selection kind, the table commands it
// offers, and the heading list behind its navigation entry.

#include "editor_fixture.h"

#include "format/wm_markdown_utils.h"
#include "platform/wm_app_state.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// The visible entries by name ("-" a separator, "[x] " before a checked one).
QStringList entries(QMenu *menu)
{
    QStringList out;
    // A missing menu becomes a list of one entry, so a case can expect it like another result and
    // a failure prints it.
    if (!menu)
        return {QStringLiteral("(no menu)")};
    for (QAction *a : menu->actions()) {
        // Hidden entries are dropped but separators are not merged, which is why some expected
        // lists hold two "-" in a row.
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            out << QStringLiteral("-");
        else
            out << (a->isChecked() ? QStringLiteral("[x] ") : QString()) + a->objectName();
    }
    return out;
}

QAction *item(QMenu *menu, const QString &name)
{
    // Searches the top level only, hidden entries included. The result is null for an unknown
    // name, so callers that trigger it at once rely on the entry being there.
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QString link_flag(const QString &text, const QString &url)
{
    return QStringLiteral("![lnk:%1?%2?]").arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url));
}

// The block the expected lists are built around. Lists are compared whole, so the order and the
// separators count as much as the names.
const QStringList kStandard{"edit-undo", "edit-redo", "-", "edit-cut", "edit-copy", "edit-paste", "edit-delete",
                            "-", "select-all"};
// With an object selected its own delete entry stands for the standard one.
const QStringList kStandardForObject{"edit-undo", "edit-redo", "-",         "edit-cut",
                                     "edit-copy", "edit-paste", "-", "select-all"};

// Keeps the arguments of the last edit request. Row and column start at -2, which is no cell, so a
// recorded 0 proves that the call came.
struct TableRecorder : public wm_EditorDelegate
{
    QString id, text;
    qint64 row = -2, col = -2;
    void editor_edit_table(const QString &table_id, const QString &table_text, wm_Range, qint64 def_row,
                           qint64 def_col) override
    {
        id = table_id;
        text = table_text;
        row = def_row;
        col = def_col;
    }
};

class ContextMenu : public EditorWithLibraryObjects
{
protected:
    // The caller owns the menu and deletes it with the pointer. It is built for the selection of
    // the moment, so a changed selection needs a new call.
    std::unique_ptr<QMenu> menu() { return std::unique_ptr<QMenu>(editor->context_menu_for_selection()); }
    // Binds marked; an object marked "«…»" is selected as the one character
    // it is shown as.
    void bind_selecting_object(const QString &marked)
    {
        bind(marked);
        if (!marked.contains(QChar(u'\u00AB')))
            return;
        // Takes the first object character in the shown text. If there is none, the selection made
        // by bind() stands.
        const qsizetype at = editor->storage()->string().indexOf(QChar(0xFFFC));
        if (at >= 0)
            editor->set_selected_range(wm_Range(at, 1));
    }
};

} // namespace

TEST_F(ContextMenu, EntriesPerSelectionKind)
{
    const QString table = QStringLiteral("![tbl:%1]").arg(sample_table_text());
    const QString footnote = wm_MarkdownUtils::footnote_flag_with_text("note");
    const QStringList no_cut_paste{"edit-undo", "edit-redo", "-", "edit-copy", "edit-delete", "-", "select-all"};
    const QStringList table_top{"edit_table", "-", "copy_cell", "copy_table", "-", "cut_table", "delete_table", "-"};
    // Neighbouring rows differ in one condition. "@nobody" has no address to show, so open_link
    // goes while edit_link stays; insert_before_table comes only for the table that starts the
    // sheet; navigation needs at least one heading.
    const struct
    {
        const char *name;
        QString sheet;
        QStringList expected;
    } cases[] = {
        // The AI commands follow the standard ones.
        {"plain text, no headings", "some |text\n", kStandard + QStringList{"lumra_ai"}},
        {"a link to a web page", "see «" + link_flag("site", "HTTPS://Example.org/a?b") + "»\n",
         QStringList{"open_link", "-", "edit_link", "-"} + kStandardForObject + QStringList{"-", "delete_link"}},
        {"a link without an address to show", "see «" + link_flag("site", "@nobody") + "»\n",
         QStringList{"edit_link", "-"} + kStandardForObject + QStringList{"-", "delete_link"}},
        {"a footnote", "word«" + footnote + "»\n",
         QStringList{"edit_footnote", "-"} + kStandardForObject + QStringList{"-", "delete_footnote"}},
        {"the caret in a table at the start",
         "|" + table + "\nafter\n",
         table_top + QStringList{"edit-undo", "edit-redo", "-", "-", "select-all", "-", "insert_before_table"}},
        {"the caret in a table after a paragraph", "before\n|" + table + "\n",
         table_top + QStringList{"edit-undo", "edit-redo", "-", "-", "select-all"}},
        {"a selection from a table into the text", "before\n" + table + "\naf«te»r\n",
         kStandard + QStringList{"lumra_ai"}},
        {"an AI request placeholder", "p\n«![ait:k2?c]»\nq", QStringList{"(no menu)"}},
        {"headings make a navigation entry", "# One\nte|xt\n## Two\n",
         kStandard + QStringList{"lumra_ai", "-", "navigation"}},
        {"indent entries, then a separator", "# One\n- a\n- |b\n",
         kStandard + QStringList{"inc_indent", "-", "lumra_ai", "-", "navigation"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind_selecting_object(c.sheet);
        EXPECT_EQ(entries(menu().get()), c.expected);
    }
    // A selection that starts in a table and ends after it: the table case.
    bind("x\n" + table + "\nafter\n");
    // "x\n" takes offsets 0 and 1, so the table starts at 2 and offset 3 lies inside it.
    const wm_Range t = editor->get_table_full_range(3);
    // Starts one character into the table and, being two longer than it, ends three characters
    // past its end, in the text below.
    editor->set_selected_range(wm_Range(t.location + 1, t.length + 2));
    EXPECT_EQ(entries(menu().get()), no_cut_paste);
}

// A right click while another application is in front only brings Lumra
// forward: the menu opens only with Lumra in front.
TEST_F(ContextMenu, OpensOnlyWithLumraInFront)
{
    const struct
    {
        const char *name;
        bool in_front;
    } cases[] = {{"in front", true}, {"in the background", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("some |text\n");
        const QPoint at(100, 50);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, editor->viewport()->mapToGlobal(at));
        // The lambda refers to this round's case, so it is taken out again right after
        // sendEvent(), which returns only when the click has been handled.
        wm_AppState::set_active_answer([&] { return c.in_front; });
        QApplication::sendEvent(editor->viewport(), &click);
        wm_AppState::set_active_answer({});
        // With no popup open this is null, and the cast passes null on, which is the result
        // expected in the background case.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_EQ(c.in_front, menu != nullptr);
        if (menu) {
            EXPECT_TRUE(entries(menu).contains("edit-paste"));
            // Closed before the next round, which would otherwise find this menu as the active
            // popup.
            menu->close();
        }
    }
}

TEST_F(ContextMenu, ImagesOfferTheirSizesAndABrokenOneOnlyDelete)
{
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    bind("|\n");
    editor->__insert_image(picture);
    // The picture may arrive only after the call returns, so the test waits for its object
    // character before selecting it.
    ASSERT_TRUE(lumra_test::wait_until([&] { return editor->storage()->string().contains(QChar(0xFFFC)); }));
    editor->set_selected_range(wm_Range(editor->storage()->string().indexOf(QChar(0xFFFC)), 1));
    ASSERT_TRUE(editor->selected_image());
    // The size in use is asked of the editor rather than assumed, so the test does not depend on
    // which size a 120 by 80 picture gets.
    const QString size = wm_Editor::effective_image_size(
        *static_cast<const wm_TextAttachmentImage *>(editor->selected_image().get()));
    QStringList sizes{"image_as_small", "image_as_medium", "image_as_medium_plus", "image_as_large"};
    const QStringList tags{"small", "medium", "medium+", "large"};
    // The two lists run in parallel: "medium+" is at index 2 and so checks image_as_medium_plus.
    // An unknown size would give index -1, so both lists must change together.
    sizes[tags.indexOf(size)].prepend("[x] ");
    const QStringList expected =
        sizes + QStringList{"-", "image_open", "-"} + kStandardForObject + QStringList{"image_save", "-", "delete_image"};
    EXPECT_EQ(entries(menu().get()), expected);

    // A picture that cannot be shown (its download failed for good).
    static_cast<wm_TextAttachmentImage *>(editor->selected_image().get())->set_status(WM_ATTACHMENT_FAILED);
    // The size, open, save, cut, copy and paste entries are gone; the two separators that enclosed
    // the last three now stand side by side.
    EXPECT_EQ(entries(menu().get()),
              QStringList({"edit-undo", "edit-redo", "-", "-", "select-all", "delete_image"}));
}

TEST_F(ContextMenu, LinkDisplayTexts)
{
    // A web address is cut to its lowercased scheme and host, with "/..." added even where no path
    // follows. A mail address loses "mailto:" and outer spaces, and needs text on both sides of
    // the "@" and no space within. Anything else gives an empty string.
    const struct
    {
        const char *url, *shown;
    } cases[] = {{"HTTPS://Example.org/a/b?c=d", "https://example.org/..."},
                 {"http://x.example", "http://x.example/..."},
                 {"MAILTO:  someone@example.org ", "someone@example.org"},
                 {"someone@example.org", "someone@example.org"},
                 {"@someone", ""},
                 {"someone@", ""},
                 {"some one@example.org", ""},
                 {"ftp://x.example", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(wm_Editor::link_display_text(QString::fromLatin1(c.url)), QString::fromLatin1(c.shown)) << c.url;
}

TEST_F(ContextMenu, TableCommands)
{
    wm_Table t;
    t.set_size(1, 2);
    t.set_cell(0, 0, "**b** one");
    t.set_cell(0, 1, "two");
    const QString table = QStringLiteral("![tbl:%1]").arg(t.get_table_text());
    // The caret right before the table counts as being in its first cell, so the commands below
    // act on row 0, column 0.
    bind("|" + table + "\nafter\n");
    TableRecorder rec;
    editor->set_action_delegate(&rec);
    // The caret's cell is the one the commands act on.
    auto m = menu();
    item(m.get(), "copy_cell")->trigger();
    // The cell is copied as Markdown, with its bold marks kept.
    EXPECT_EQ(QApplication::clipboard()->text(), "**b** one");
    item(m.get(), "edit_table")->trigger();
    EXPECT_EQ(rec.text, t.get_table_text());
    EXPECT_EQ(rec.row, 0);
    EXPECT_EQ(rec.col, 0);
    EXPECT_TRUE(rec.id.endsWith("table")) << rec.id.toStdString();

    item(m.get(), "copy_table")->trigger();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(copied->hasHtml());
    EXPECT_TRUE(copied->text().contains("two")) << copied->text().toStdString();

    item(m.get(), "insert_before_table")->trigger();
    // One line break goes in before the table, and the caret lands on the new empty line at offset
    // 0.
    EXPECT_EQ(markdown(), "\n" + table + "\nafter\n");
    EXPECT_EQ(editor->selected_range(), wm_Range(0, 0));

    // The table now starts at offset 1, so offset 2 is inside it. The first menu was built for the
    // old place, hence a second one.
    editor->set_selected_range(wm_Range(2, 0));
    auto again = menu();
    item(again.get(), "cut_table")->trigger();
    // The cut takes the table together with one line break; the empty line above it stays.
    EXPECT_EQ(markdown(), "\nafter\n");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_DELETE_TABLE");
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasHtml());
    editor->undo();
    EXPECT_EQ(markdown(), "\n" + table + "\nafter\n");
    // The recorder lives on this function's stack and the editor outlives it, so the pointer is
    // cleared before it dangles.
    editor->set_action_delegate(nullptr);
}

TEST_F(ContextMenu, HeadingsAreListedCutAndJumpedTo)
{
    // These sit on both sides of the length limit: 64 characters are listed whole, while 65 are
    // cut to the first 59 plus "...".
    const QString t64(64, u'a'), t65 = QString(64, u'b') + "c";
    bind("# " + t64 + "\ntext\n## " + t65 + "\n### **Bold** title\nend|");
    const QList<QVariantMap> entries = editor->heading_entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).value("text").toString(), t64);
    EXPECT_EQ(entries.at(1).value("text").toString(), QString(59, u'b') + "...");
    EXPECT_EQ(entries.at(2).value("text").toString(), "Bold title");
    EXPECT_EQ(entries.at(1).value("level").toLongLong(), 2);
    // The location is where the heading's line begins, at its "#" marks, and not where its text
    // begins.
    EXPECT_EQ(entries.at(1).value("location").toLongLong(), markdown().indexOf("## "));

    // The navigation entry jumps: the heading's text is selected, its line
    // break left out.
    auto m = menu();
    QAction *nav = item(m.get(), "navigation");
    ASSERT_TRUE(nav && nav->menu());
    ASSERT_EQ(nav->menu()->actions().size(), 3);
    EXPECT_FALSE(nav->menu()->actions().at(2)->icon().isNull());
    nav->menu()->actions().at(2)->trigger();
    // (The selection rules leave the hidden "### " out.)
    const qsizetype third = markdown().indexOf("### ");
    // The start skips the four characters of "### ". The length, 14, counts the bold marks, which
    // the listed text "Bold title" leaves out.
    EXPECT_EQ(editor->selected_range(), wm_Range(third + 4, QStringLiteral("**Bold** title").size()));
    editor->heading_navigation(0);
    // "# " takes offsets 0 and 1, so the text starts at 2 and runs for its 64 characters.
    EXPECT_EQ(editor->selected_range(), wm_Range(2, 64));

    QString many;
    for (int i = 0; i < 250; ++i)
        many += QStringLiteral("# h%1\n").arg(i);
    bind(many);
    // The list stops at 200 headings, however many the sheet has.
    EXPECT_EQ(editor->heading_entries().size(), 200);
    bind("no headings\n");
    EXPECT_TRUE(editor->heading_entries().isEmpty());
}

TEST_F(ContextMenu, Renders)
{
    // The pictures go into a folder that is deleted when the test ends.
    QTemporaryDir dir;
    const QString table = QStringLiteral("![tbl:%1]").arg(sample_table_text());
    for (const char *theme : {"light", "dark"}) {
        use_theme(editor.get(), QString::fromLatin1(theme));
        const struct
        {
            const char *name;
            QString sheet;
        } shown[] = {{"text", "# One\n- it|em\n## Two\n"},
                     {"link", "see «" + link_flag("site", "https://example.org/page") + "»\n"},
                     {"table", "|" + table + "\n"}};
        for (const auto &s : shown) {
            bind_selecting_object(s.sheet);
            auto m = menu();
            // popup() returns at once, where exec() would block the test until the menu closed;
            // hence the wait for it to become visible.
            m->popup(QPoint(10, 10));
            ASSERT_TRUE(lumra_test::wait_until([&] { return m->isVisible(); }));
            EXPECT_TRUE(lumra_test::save_render(m.get(), dir.path(),
                                                QStringLiteral("context_menu_%1_%2.png").arg(s.name, theme)));
            m->hide();
        }
    }
    use_theme(editor.get(), QStringLiteral("light"));
}
