// Grammar checking as a user turns it on and writes: sound sentences stay
// unmarked, a broken one is marked as soon as it is typed.

#include "journey.h"
#include "marked_texts.h"

#include "editor/wm_editor.h"
#include "editor/wm_grammar_checker.h"
#include "store/wm_options.h"

using lumra_test::marked_texts;

// Typed with emphasis and a title before a name, the sentences are judged
// as read: "Evora is a town of *white walls* and quiet squares." and "We
// met Dr. Silva at the clinic." stay unmarked (the second was cut at "Dr."
// and both halves marked); a broken sentence typed after them is marked,
// alone.
TEST_F(Journey, GrammarMarksOnlyTheBrokenSentenceAsTyped)
{
    new_sheet();
    choose({QStringLiteral("Edit"), QStringLiteral("Spelling and Grammar"),
            QStringLiteral("Check Grammar With Spelling")});
    ASSERT_TRUE(wm_Options::shared_options()->grammar_check());
    type("Evora is a town of *white walls* and quiet squares. We met Dr. Silva at the clinic.");
    wm_Editor *ed = editor();
    wm_GrammarChecker *checker = wm_GrammarChecker::shared_checker();
    // The first sentence is asked about with the others; once it is
    // answered, so are they, and the marks are drawn again.
    ASSERT_TRUE(wait_until([&] {
        return checker->verdict(QStringLiteral("Evora is a town of white walls and quiet squares.")) !=
               wm_GrammarChecker::Verdict::unknown;
    }));
    checker->wait_idle();
    settle();
    EXPECT_EQ(QStringList(), marked_texts(ed->ungrammatical()));
    snapshot(QStringLiteral("grammar_sound.png"));

    type(" He go to school yesterday.");
    ASSERT_TRUE(wait_until([&] { return !ed->ungrammatical().isEmpty(); }));
    checker->wait_idle();
    settle();
    EXPECT_EQ(QStringList({"He go to school yesterday."}), marked_texts(ed->ungrammatical()));
    snapshot(QStringLiteral("grammar_broken.png"));
}
