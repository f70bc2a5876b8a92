// Edit > Spelling and Grammar: its five items on the real window.

#include "journey.h"
#include "marked_texts.h"

#include "editor/wm_editor.h"
#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"
#include "editor/wm_spelling_panel.h"
#include "format/wm_text_storage.h"
#include "store/wm_db_core.h"
#include "store/wm_options.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>

namespace {

const QString kMenu = QStringLiteral("Edit");
const QString kSubmenu = QStringLiteral("Spelling and Grammar");

using lumra_test::marked_texts;

} // namespace

// Check Spelling While Typing underlines the misspelt words; Check Document
// Now selects them in turn. The switch is kept in the settings and a new
// start checks again (the editor used to start unchecked whatever the
// setting said).
TEST_F(Journey, CheckSpellingWhileTypingAndCheckDocumentNow)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")});
    EXPECT_TRUE(wm_Options::shared_options()->spelling_check());
    EXPECT_TRUE(menu_item({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")})->isChecked());
    type("A wrnog word and anothr one.");
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return marked_texts(ed->misspelt()).size() == 2; }))
        << marked_texts(ed->misspelt()).join(u',').toStdString();
    EXPECT_EQ(QStringList({"wrnog", "anothr"}), marked_texts(ed->misspelt()));
    snapshot(QStringLiteral("spelling_underlines.png"));

    choose({kMenu, kSubmenu, QStringLiteral("Check Document Now")});
    EXPECT_EQ(QStringLiteral("wrnog"), ed->textCursor().selectedText());
    choose({kMenu, kSubmenu, QStringLiteral("Check Document Now")});
    EXPECT_EQ(QStringLiteral("anothr"), ed->textCursor().selectedText());

    ASSERT_TRUE(wait_stored(QStringLiteral("A wrnog word and anothr one.")));
    restart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_until([&] { return editor() && editor()->is_continuous_spell_checking_enabled(); }));
    choose({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")});
    EXPECT_FALSE(wm_Options::shared_options()->spelling_check());
    EXPECT_FALSE(editor()->is_continuous_spell_checking_enabled());
    EXPECT_TRUE(editor()->misspelt().isEmpty());
}

// Show Spelling and Grammar opens the panel on the first misspelt word:
// Change puts the chosen suggestion in its place, Find Next passes a word
// by, Ignore takes one as correct and Learn adds one to the personal word
// list, readable by the user alone.
TEST_F(Journey, SpellingPanelChangesFindsIgnoresAndLearns)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")});
    type("Thsi is a wrnog line with zorblaxian and qwertyish words.");
    wm_Editor *ed = editor();
    choose({kMenu, kSubmenu, QStringLiteral("Show Spelling and Grammar")});
    wm_SpellingPanel *panel = ed->spelling_panel();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(wait_until([&] { return panel->isVisible(); }));
    // Beside the window it checks, never over its menu bar (it used to open
    // at the screen's top-left corner).
    QMenuBar *bar = main_window()->menuBar();
    const QRect bar_rect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    EXPECT_FALSE(panel->frameGeometry().intersects(bar_rect));
    EXPECT_NE(QPoint(0, 0), panel->frameGeometry().topLeft());
    EXPECT_EQ(QStringLiteral("Thsi"), panel->word());
    EXPECT_EQ(QStringLiteral("Thsi"), ed->textCursor().selectedText());
    snapshot(QStringLiteral("spelling_panel.png"), panel);
    const auto button = [&](const char *name) { return panel->findChild<QPushButton *>(QLatin1String(name)); };
    auto *guesses = panel->findChild<QListWidget *>(QStringLiteral("spelling_panel_guesses"));
    ASSERT_NE(nullptr, guesses);
    const QList<QListWidgetItem *> this_one = guesses->findItems(QStringLiteral("This"), Qt::MatchExactly);
    ASSERT_EQ(1, this_one.size());
    click(guesses->viewport(), guesses->visualItemRect(this_one.first()).center());
    EXPECT_EQ(QStringLiteral("This"), panel->replacement());

    click(button("spelling_panel_change"));
    EXPECT_EQ(QStringLiteral("This is a wrnog line with zorblaxian and qwertyish words."),
              ed->storage()->full_string());
    EXPECT_EQ(QStringLiteral("wrnog"), panel->word());
    click(button("spelling_panel_find_next"));
    EXPECT_EQ(QStringLiteral("zorblaxian"), panel->word());
    click(button("spelling_panel_ignore"));
    EXPECT_EQ(QStringLiteral("qwertyish"), panel->word());
    click(button("spelling_panel_learn"));
    EXPECT_EQ(QStringLiteral("wrnog"), panel->word()) << "after the last word the search starts again at the top";
    EXPECT_EQ(QStringList({"wrnog"}), marked_texts(ed->misspelt()));

    QFile list(wm_DBCore::data_folder() + QStringLiteral("spelling_words.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("qwertyish\n"), list.readAll());
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser, list.permissions());
    EXPECT_TRUE(wait_stored(QStringLiteral("This is a wrnog line with zorblaxian and qwertyish words.")));
}

// Ctrl+Q with the keyboard in the spelling panel quits, as from any of
// Lumra's windows: the panel is a window of the application too.
TEST_F(Journey, QuitFromTheSpellingPanel)
{
    new_sheet();
    type("Thsi line.");
    wm_Editor *ed = editor();
    choose({kMenu, kSubmenu, QStringLiteral("Show Spelling and Grammar")});
    wm_SpellingPanel *panel = ed->spelling_panel();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(wait_until([&] { return panel->isVisible(); }));
    auto *guesses = panel->findChild<QListWidget *>(QStringLiteral("spelling_panel_guesses"));
    click(guesses->viewport(), guesses->visualItemRect(guesses->item(0)).center());
    ASSERT_TRUE(wait_until([&] { return focus_window() == panel->windowHandle(); }))
        << "the panel did not take the keyboard";
    quit();
}

// Check Grammar With Spelling marks the sentences the grammar checker
// cannot make sense of, and only those.
TEST_F(Journey, CheckGrammarMarksSentencesThatDoNotParse)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Grammar With Spelling")});
    EXPECT_TRUE(wm_Options::shared_options()->grammar_check());
    type("The cat sat on the mat. Cat the mat on sat the. The dog sleeps.");
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return !ed->ungrammatical().isEmpty(); }, 15000));
    EXPECT_EQ(QStringList({"Cat the mat on sat the."}), marked_texts(ed->ungrammatical()));
    EXPECT_TRUE(ed->misspelt().isEmpty()) << "spelling is a switch of its own";
    snapshot(QStringLiteral("grammar_marks.png"));

    choose({kMenu, kSubmenu, QStringLiteral("Check Grammar With Spelling")});
    EXPECT_FALSE(wm_Options::shared_options()->grammar_check());
    EXPECT_TRUE(ed->ungrammatical().isEmpty());
}

// Correct Spelling Automatically puts the speller's best guess in place of a
// misspelt word when a space or a punctuation mark finishes it, and marks
// it for a moment: one Undo, or a click on the mark, gives back the word as
// typed. Names inside a sentence are left as typed.
TEST_F(Journey, CorrectSpellingAutomaticallyAsAWordIsFinished)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Correct Spelling Automatically")});
    EXPECT_TRUE(wm_Options::shared_options()->spelling_correct());
    type("I saw teh ");
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == QStringLiteral("I saw the "); }))
        << editor_markdown().toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("I saw teh "), editor_markdown());
    key(QKeySequence(Qt::Key_End));
    type("dgo,");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == QStringLiteral("I saw teh dog,"); }))
        << editor_markdown().toStdString();
    const wm_Range mark = ed->correction_mark();
    ASSERT_EQ(wm_Range(10, 3), mark);
    snapshot(QStringLiteral("correction_mark.png"));
    QTextCursor at(ed->document());
    at.setPosition(int(mark.location + 1));
    click(ed->viewport(), ed->cursorRect(at).center());
    EXPECT_EQ(QStringLiteral("I saw teh dgo,"), editor_markdown());

    key(QKeySequence(Qt::Key_End));
    type(" in Alfama with Joao ");
    wm_SpellChecker::shared_checker()->wait_idle();
    settle();
    EXPECT_EQ(QStringLiteral("I saw teh dgo, in Alfama with Joao "), editor_markdown());
    EXPECT_TRUE(wait_stored(QStringLiteral("I saw teh dgo, in Alfama with Joao ")));

    choose({kMenu, kSubmenu, QStringLiteral("Correct Spelling Automatically")});
    type("adn");
    type(" ");
    wm_SpellChecker::shared_checker()->wait_idle();
    settle();
    EXPECT_EQ(QStringLiteral("I saw teh dgo, in Alfama with Joao adn "), editor_markdown());
}

// The marks stay with the user: on every sheet shown, after switching back
// and after a restart, with both switches kept ticked (they used to stop
// once another sheet was shown, and after every restart). A sound sentence
// with bold in it is never marked.
TEST_F(Journey, MarksStayAfterSwitchingSheetsAndRestarting)
{
    const QString first = new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")});
    choose({kMenu, kSubmenu, QStringLiteral("Check Grammar With Spelling")});
    type("Lisbon is a city of **seven hills** and yellow trams. A wrnog word. Cat the mat on sat the.");
    const QString first_text =
        QStringLiteral("Lisbon is a city of **seven hills** and yellow trams. A wrnog word. Cat the mat on sat the.");
    // Waits until the editor's marks are these; answers whether they came.
    const auto marks_become = [&](const QStringList &misspelt, const QStringList &ungrammatical) {
        const bool came = wait_until(
            [&] {
                return marked_texts(editor()->misspelt()) == misspelt &&
                       marked_texts(editor()->ungrammatical()) == ungrammatical;
            },
            20000);
        EXPECT_TRUE(came) << marked_texts(editor()->misspelt()).join(u',').toStdString() << " / "
                          << marked_texts(editor()->ungrammatical()).join(u',').toStdString();
        return came;
    };
    const QStringList first_misspelt = {"wrnog"}, first_ungrammatical = {"Cat the mat on sat the."};
    ASSERT_TRUE(marks_become(first_misspelt, first_ungrammatical));
    ASSERT_TRUE(wait_stored(first_text, first));

    const QString second = new_sheet();
    type("Anothr sheet. The mat on sat the cat.");
    marks_become({"Anothr"}, {"The mat on sat the cat."});
    ASSERT_TRUE(wait_stored(QStringLiteral("Anothr sheet. The mat on sat the cat."), second));

    click_sheet(first);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == first; }));
    marks_become(first_misspelt, first_ungrammatical);
    snapshot(QStringLiteral("marks_after_switch.png"));

    restart();
    ASSERT_FALSE(HasFatalFailure());
    if (shown_sheet() != first) {
        click_group(QStringLiteral("Inbox"));
        click_sheet(first);
    }
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == first; }));
    marks_become(first_misspelt, first_ungrammatical);
    snapshot(QStringLiteral("marks_after_restart.png"));
}

// Check Grammar With Spelling leaves sound sentences alone, with or without
// marks around their words: a sentence with many linkages was marked when
// the one linkage looked at failed the parser's post-processing, and a
// British "-ise" verb was read as a rare word. A broken sentence beside them
// is still marked.
TEST_F(Journey, GrammarLeavesSoundSentencesAlone)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Grammar With Spelling")});
    const QStringList sound = {
        "Evora is a town of white walls and quiet squares.",
        "Evora is a town of *white walls* and quiet squares.",
        "We arrive on Friday evening and leave on Monday morning, so there are two full days to walk the old town "
        "and the river side.",
        "I realise that the centre of the town is small enough to cross on foot.",
    };
    type(sound.join(u'\n') + QStringLiteral("\nCat the mat on sat the."));
    wm_Editor *ed = editor();
    // The broken sentence, typed last, is answered with all the others.
    ASSERT_TRUE(wait_until(
        [&] { return marked_texts(ed->ungrammatical()).contains(QStringLiteral("Cat the mat on sat the.")); }, 20000));
    wm_GrammarChecker::shared_checker()->wait_idle();
    settle();
    EXPECT_EQ(QStringList({"Cat the mat on sat the."}), marked_texts(ed->ungrammatical()));
    snapshot(QStringLiteral("grammar_sound_sentences.png"));
}

// Correct Spelling Automatically on a British system checks with the
// British dictionary and puts in only a sure guess: "Harbour diary" as a
// sheet's first line and British spellings stay, a typo with two likely
// readings ("speling") stays marked, "teh" becomes "the". The Spelling and
// Grammar panel shows the dictionary and chooses another, kept in the
// settings; the American one then marks the British spellings, and the
// panel goes on past a word it knows.
TEST_F(Journey, AutomaticCorrectionFollowsTheSystemsEnglishAndPutsInOnlySureGuesses)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    const auto system_again = qScopeGuard([&] { QLocale::setDefault(before); });
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Check Spelling While Typing")});
    choose({kMenu, kSubmenu, QStringLiteral("Correct Spelling Automatically")});
    type("Harbour diary\nIn Evora we are speling the colour of the sea. I saw teh boats. ");
    const QString expected =
        QStringLiteral("Harbour diary\nIn Evora we are speling the colour of the sea. I saw the boats. ");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == expected; })) << editor_markdown().toStdString();
    wm_SpellChecker::shared_checker()->wait_idle();
    settle();
    EXPECT_EQ(expected, editor_markdown());
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return marked_texts(ed->misspelt()) == QStringList({"Evora", "speling"}); }))
        << marked_texts(ed->misspelt()).join(u',').toStdString();

    choose({kMenu, kSubmenu, QStringLiteral("Show Spelling and Grammar")});
    wm_SpellingPanel *panel = ed->spelling_panel();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(wait_until([&] { return panel->isVisible(); }));
    auto *dictionary = panel->findChild<QComboBox *>(QStringLiteral("spelling_panel_dictionary"));
    ASSERT_NE(nullptr, dictionary);
    EXPECT_EQ(QStringLiteral("Automatic by Language (English (United Kingdom))"), dictionary->currentText());
    EXPECT_EQ(QStringLiteral("Evora"), panel->word());
    const int american = dictionary->findText(QStringLiteral("English (United States)"));
    ASSERT_GT(american, 0);
    click(dictionary);
    ASSERT_TRUE(wait_until([&] { return dictionary->view()->isVisible(); }));
    for (int i = dictionary->currentIndex(); i < american; ++i)
        key(QKeySequence(Qt::Key_Down));
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until(
        [&] { return wm_Options::shared_options()->spelling_language() == QLatin1String("en_US"); }));
    EXPECT_TRUE(wait_until([&] { return marked_texts(ed->misspelt()) == QStringList({"Harbour", "speling", "colour"}); }))
        << marked_texts(ed->misspelt()).join(u',').toStdString();
    EXPECT_EQ(QStringLiteral("speling"), panel->word()) << "the American dictionary knows Evora: the panel goes on";
    snapshot(QStringLiteral("spelling_panel_dictionary.png"), panel);
    wm_Options::shared_options()->set_spelling_language(QString());
}

// A correction is its own Undo step, before the typing after it: typed in
// one go, the speller's answer comes in after the rest of the line, and the
// first Ctrl+Z used to take back the correction (or, when the answer came
// inside the next word, leave "receive n").
TEST_F(Journey, ACorrectionIsUndoneOnItsOwnBeforeTheTypingAfterIt)
{
    new_sheet();
    choose({kMenu, kSubmenu, QStringLiteral("Correct Spelling Automatically")});
    type("We pay and recieve no bill. ");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == QStringLiteral("We pay and receive no bill. "); }))
        << editor_markdown().toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("We pay and receive "), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("We pay and recieve "), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("We pay and receive no bill. "), editor_markdown());
    EXPECT_TRUE(wait_stored(QStringLiteral("We pay and receive no bill. ")));
}
