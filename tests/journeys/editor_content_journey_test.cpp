// A sheet tidied as a user does it: Edit > Format Sheet, a rule ticked in
// the dialog, Format, and Edit > Undo taking it all back in one step.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_format_view_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>

namespace {

wm_FormatViewController *open_format_dialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<wm_FormatViewController *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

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
