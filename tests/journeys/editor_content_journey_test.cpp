// Editor commands along the user's path: a sheet tidied (Edit > Format
// Sheet, a rule ticked in the dialog, Format, and Edit > Undo taking it all
// back in one step), the right-click menus, and pending AI answers.

#include "journey.h"

#include "ai_journey_support.h"

#include "editor/wm_editor.h"
#include "editor/wm_format_view_controller.h"
#include "editor/wm_overlay_buttons.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

namespace {

wm_FormatViewController *open_format_dialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<wm_FormatViewController *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Each on one line of the window, so Shift+End selects it whole.
const QString k_first = QStringLiteral("The morning was grey and the road was long.");
const QString k_second = QStringLiteral("At noon we ate bread with cheese under a tree.");

} // namespace

TEST_F(Journey, ASheetTidiedFromTheFormatDialogAndUndone)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("中文abc ,  text.\n\n\nend");
    const QString typed = editor_markdown();
    ASSERT_EQ(QStringLiteral("中文abc ,  text.\n\n\nend"), typed);

    choose({QStringLiteral("Edit"), QStringLiteral("Format Sheet")});
    ASSERT_TRUE(wait_until([] { return open_format_dialog() != nullptr; }));
    wm_FormatViewController *dialog = open_format_dialog();
    QCheckBox *words = dialog->findChild<QCheckBox *>(QStringLiteral("format_insert_space_between_words"));
    ASSERT_TRUE(words);
    click(words);
    EXPECT_TRUE(words->isChecked());
    snapshot(QStringLiteral("format_journey_dialog.png"), dialog);
    click(dialog->format_button());

    const QString tidied = QStringLiteral("中文 abc， text。\nend");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == tidied; })) << editor_markdown().toStdString();
    EXPECT_FALSE(open_format_dialog());
    EXPECT_TRUE(wait_stored(tidied));
    snapshot(QStringLiteral("format_journey_tidied.png"));

    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == typed; })) << editor_markdown().toStdString();
}

// The right-click menu of the editor: an entry for the list item at the
// caret, and a jump to a heading from the navigation submenu; the same jump
// from Edit > Go to Heading (which stayed disabled while the editor had the
// keys).
TEST_F(Journey, TheEditorsContextMenuIndentsAndJumpsToAHeading)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Intro\ntext\n## Details\nmore\n- a\nb");
    const QString typed = editor_markdown();
    ASSERT_TRUE(typed.endsWith("- a\n- b")) << typed.toStdString();

    right_click(editor()->viewport(), QPoint(200, 40));
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    snapshot(QStringLiteral("context_menu_journey.png"), popup_menu());
    choose_in_popup({QStringLiteral("Increase Indent")});
    EXPECT_TRUE(wait_until([&] { return editor_markdown().endsWith("- a\n\t- b"); })) << editor_markdown().toStdString();

    right_click(editor()->viewport(), QPoint(200, 40));
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    choose_in_popup({QStringLiteral("Go to Heading"), QStringLiteral("Details")});
    wm_Range sel = editor()->selected_range();
    EXPECT_EQ(QStringLiteral("Details"), editor_markdown().mid(sel.location, sel.length));

    choose({QStringLiteral("Edit"), QStringLiteral("Go to Heading"), QStringLiteral("Intro")});
    sel = editor()->selected_range();
    EXPECT_EQ(QStringLiteral("Intro"), editor_markdown().mid(sel.location, sel.length));
}

// Pending AI answers after asking twice from the menu bar: a right click on
// an answer's bar copies the request, Edit > Format Sheet keeps every answer
// before it tidies, and one Edit > Undo brings all the answers back.
TEST_F(Journey, AnswersCopiedFromTheRightClickMenuThenKeptByFormatSheetAndUndoneInOneStep)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138001")));

    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type(k_first + "\n" + k_second);

    // Each paragraph polished from the menu bar: two answers wait.
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    choose({"AI", "Polish", "Light Polish"});
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().size() == 1; }, 30000)) << editor_markdown().toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Home));
    choose({"AI", "Polish", "Light Polish"});
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().size() == 2 && editor()->ai_thinkings().empty(); },
                           30000))
        << editor_markdown().toStdString();
    const QString with_answers = editor_markdown();

    // A right click on the first answer's bar, on its request line between
    // the buttons: a menu of its own, with Copy.
    const wm_AIConfirmRec &rec = *editor()->ai_confirms().begin()->second;
    const QString request_line = rec.attr_user_msg;
    ASSERT_FALSE(request_line.isEmpty());
    ASSERT_FALSE(rec.user_msg_draw_rect.isEmpty());
    const QPoint at = editor()->content_to_viewport(rec.user_msg_draw_rect.center()).toPoint();
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    right_click(editor()->viewport(), at);
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    EXPECT_EQ(QStringLiteral("ai_answer_menu"), popup_menu()->objectName());
    snapshot(QStringLiteral("ai_answer_copy_menu.png"), popup_menu());
    choose_in_popup({QStringLiteral("Copy")});
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_EQ(QStringList{QStringLiteral("text/plain")}, copied->formats());
    EXPECT_FALSE(copied->text().contains(QStringLiteral(">>>>")));
    EXPECT_EQ(request_line, copied->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed());
    EXPECT_EQ(with_answers, editor_markdown()) << "copying changes nothing";

    // Format Sheet keeps both answers; one Undo brings both back.
    choose({QStringLiteral("Edit"), QStringLiteral("Format Sheet")});
    ASSERT_TRUE(wait_until([] { return open_format_dialog() != nullptr; }));
    click(open_format_dialog()->format_button());
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    EXPECT_FALSE(editor_markdown().contains(QStringLiteral("![aic:"))) << editor_markdown().toStdString();
    EXPECT_TRUE(wait_stored(editor_markdown(), sheet));

    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == with_answers; })) << editor_markdown().toStdString();
    EXPECT_TRUE(wait_until([&] { return editor()->ai_confirms().size() == 2; }));
    snapshot(QStringLiteral("ai_answers_undone.png"));
}
