// Automatic closing as a user meets it: brackets, quotes and a link typed
// key by key into the focused editor, with completion on (as a new library
// has it).

#include "journey.h"

#include "editor/wm_editor.h"
#include "store/wm_options.h"

#include <QKeySequence>

// The editor closes each bracket and quote as it is opened; typing the
// closing character over the one it put there moves on instead of leaving
// it behind (no ")]" after a link, no "]]" in a task, no "):)"). Backspace
// right after an opening bracket takes its partner too.
TEST_F(Journey, CompletedBracketsAndQuotesAreTypedOver)
{
    ASSERT_TRUE(wm_Options::shared_options()->complete_quotes());
    new_sheet();
    ASSERT_FALSE(HasFailure());

    type("See [the site");
    EXPECT_EQ(QStringLiteral("See [the site]"), editor_markdown()) << "the partner waits after the caret";
    type("](https://example.com).\nbudget(days): \"quoted\" (a [b] c) x(");
    key(QKeySequence(Qt::Key_Backspace));
    type("\n- [ ] task");

    const QString written =
        QStringLiteral("See [the site](https://example.com).\nbudget(days): \"quoted\" (a [b] c) x\n- [ ] task");
    EXPECT_EQ(written, editor_markdown());
    EXPECT_TRUE(wait_stored(written)) << stored_text().toStdString();
    EXPECT_EQ(QStringLiteral("See [the site](https://example.com).\nbudget(days): \"quoted\" (a [b] c) x\n[ ] task"),
              shown_text());
    snapshot(QStringLiteral("completion_journey.png"));
}
