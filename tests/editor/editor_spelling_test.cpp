// The editor's spelling marks, grammar marks and automatic correction on a
// bound sheet.
#include "editor_fixture.h"
#include "held_corrections.h"
#include "marked_texts.h"

#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"
#include "store/wm_options.h"

#include <QScopeGuard>

#include <vector>

namespace {

using lumra_test::marked_texts;

// The speller's answers for words finished so far are in and used.
void settle_corrections()
{
    wm_SpellChecker::shared_checker()->wait_idle();
    lumra_test::drain_events();
}

} // namespace

class EditorSpelling : public EditorFixture
{
protected:
    void TearDown() override
    {
        // The switches are the editor's; corrections asked for are answered
        // before the next case binds its sheet.
        settle_corrections();
        EditorFixture::TearDown();
    }

    void bind_other(const QString &md)
    {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        editor->set_sheet(wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid)));
        editor->storage()->finish_rendering();
    }
};

// The marks follow the sheet shown: every sheet brings a document of its
// own, and the checks used to hear only of edits in the first one (the
// switches are set before any sheet, as at start).
TEST_F(EditorSpelling, MarksFollowEverySheetShown)
{
    editor->set_continuous_spell_checking(true);
    editor->set_grammar_checking(true);
    bind("A wrnog word.\n\nCat the mat on sat the.");
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->misspelt().isEmpty(); }));
    EXPECT_EQ(QStringList({"wrnog"}), marked_texts(editor->misspelt()));
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->ungrammatical().isEmpty(); }, 20000));

    bind_other("Anothr sheet.\n\nThe mat on sat the cat.");
    ASSERT_TRUE(lumra_test::wait_until([&] { return marked_texts(editor->misspelt()) == QStringList({"Anothr"}); }))
        << marked_texts(editor->misspelt()).join(u',').toStdString();
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return marked_texts(editor->ungrammatical()) == QStringList({"The mat on sat the cat."}); }, 20000));

    // Typing in the second sheet is checked too.
    editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
    type(QStringLiteral(" Misspeld"));
    EXPECT_TRUE(lumra_test::wait_until(
        [&] { return marked_texts(editor->misspelt()) == QStringList({"Anothr", "Misspeld"}); }))
        << marked_texts(editor->misspelt()).join(u',').toStdString();
}

// Grammar reads the words the reader sees: the marks around bold, italic
// and code are not part of a sentence (a sound sentence with bold in it
// used to be marked), nor is a comment written inside it (it was read as
// words of the sentence), and the mark still covers the whole sentence.
TEST_F(EditorSpelling, GrammarReadsTheWordsTheReaderSees)
{
    struct Case
    {
        const char *md;
        QStringList marked;
    };
    const std::vector<Case> cases = {
        {"Lisbon is a city of **seven hills** and yellow trams.", {}},
        {"Lisbon is a city of *seven hills* and yellow trams.", {}},
        {"The __old__ tram climbs the _steep_ hill.", {}},
        {"We sat in the ~~small~~ square.", {}},
        {"The ::quiet:: river flows to the sea.", {}},
        {"Cat the **mat** on sat the.", {"Cat the **mat** on sat the."}},
        {"Evora is a town of white walls and quiet squares.", {}},
        {"Evora is a town of *white walls* and quiet squares.", {}},
        {"Evora is a town of `white walls` and quiet squares.", {}},
        {"Evora is a town of ~~white walls~~ and quiet squares.", {}},
        {"Lisbon is a city of seven hills and yellow trams\\!", {}},
        {"Evora is a town of ++ask Ana about the date++ white walls and quiet squares.", {}},
    };
    editor->set_grammar_checking(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.md);
        bind(QString::fromUtf8(c.md) + QStringLiteral("\n\nThe mat on sat the cat."));
        // The last sentence is broken in every case. It is marked at once
        // from the second case on (its answer is kept), in the same pass
        // that asks about the first sentence: once the checker has answered
        // that and the marks are drawn again, both are as the reader sees.
        ASSERT_TRUE(lumra_test::wait_until(
            [&] { return marked_texts(editor->ungrammatical()).contains(QStringLiteral("The mat on sat the cat.")); },
            20000));
        wm_GrammarChecker::shared_checker()->wait_idle();
        lumra_test::drain_events();
        EXPECT_EQ(c.marked + QStringList({"The mat on sat the cat."}), marked_texts(editor->ungrammatical()));
    }
}

// Sound paragraphs are left alone, as Link Grammar's own parser links them:
// names after a title or an initial, abbreviations, a quote closing a
// sentence, long sentences with commas, lists, numbers and British
// spellings. Each sentence of a paragraph is judged whole ("We met Dr." and
// "and arrived at noon." were marked). Sentences the parser cannot link are
// still marked, each alone.
TEST_F(EditorSpelling, GrammarMarksOnlySentencesTheParserCannotLink)
{
    struct Case
    {
        const char *md;
        bool sound;
    };
    const std::vector<Case> cases = {
        {"Evora is a town of *white walls* and quiet squares.", true},
        {"We arrive on Friday evening and leave on Monday morning, so there are two full days to walk the old "
         "town and the river side.",
         true},
        {"We met Dr. Silva at the clinic, and J. R. Smith came later.", true},
        {"We bought fruit, e.g. apples and pears, at the market.", true},
        {"He said, \u201CWe will come back next summer.\u201D Then we left.", true},
        {"The train left at 10 a.m. and arrived at noon. She waited... and then she left.", true},
        {"There are 42 steps up to the castle, which was built in 1147.", true},
        {"Our neighbours organised a party in the colour of the harbour.", true},
        {"He go to school yesterday.", false},
        {"The the cat sat.", false},
    };
    QStringList paragraphs, broken;
    for (const Case &c : cases) {
        paragraphs.append(QString::fromUtf8(c.md));
        if (!c.sound)
            broken.append(paragraphs.last());
    }
    editor->set_grammar_checking(true);
    bind(paragraphs.join(u'\n'));
    ASSERT_TRUE(lumra_test::wait_until([&] { return marked_texts(editor->ungrammatical()).size() >= broken.size(); },
                                       20000))
        << marked_texts(editor->ungrammatical()).join(u'|').toStdString();
    wm_GrammarChecker::shared_checker()->wait_idle();
    lumra_test::drain_events();
    EXPECT_EQ(broken.join(u'|').toStdString(), marked_texts(editor->ungrammatical()).join(u'|').toStdString());
}

// Grammar asks about the sentences shown, not about a long paragraph's
// sentences out of view: all of a paragraph's were parsed, a long one kept
// the parser busy for minutes and its answers pushed out those of the
// sentences in view.
TEST_F(EditorSpelling, GrammarParsesOnlyTheSentencesShown)
{
    constexpr int kSentences = 1500;
    QStringList sentences;
    for (int i = 0; i < kSentences; ++i)
        sentences.append(QStringLiteral("Walker %1 sat by the river.").arg(i));
    wm_GrammarChecker *checker = wm_GrammarChecker::shared_checker();
    checker->wait_idle();
    const int before = checker->parsed_count();
    editor->set_grammar_checking(true);
    bind(sentences.join(u' '));
    const QString first = sentences.first();
    ASSERT_TRUE(lumra_test::wait_until([&] { return checker->verdict(first) != wm_GrammarChecker::Verdict::unknown; },
                                       20000));
    checker->wait_idle();
    lumra_test::drain_events();
    const int parsed = checker->parsed_count() - before;
    EXPECT_GT(parsed, 10) << "the sentences in view are parsed";
    // An 800 pixel high view shows a few hundred words at most.
    EXPECT_LT(parsed, 150) << "of " << kSentences << " sentences in the paragraph";
    EXPECT_EQ(wm_GrammarChecker::Verdict::unknown, checker->verdict(sentences.last()));
}

// Automatic correction changes only sure typos: a word one edit from a
// common word, not a name inside a sentence, not a word the sheet already
// holds, not a word ambiguous between two guesses ("speling" became
// "spieling") nor a spelling another English dictionary knows ("harbour"
// became "harbor"). Names and foreign words used to be "corrected" as they
// were typed.
TEST_F(EditorSpelling, CorrectsOnlySureTypos)
{
    struct Case
    {
        const char *before, *typed, *after;
    };
    const std::vector<Case> cases = {
        {"", "I saw teh ", "I saw the "},
        {"", "They recieve letters.", "They receive letters."},
        {"", "Teh cat sat.", "The cat sat."},
        {"", "We walked through Alfama ", "We walked through Alfama "},
        {"", "Then we met Joao,", "Then we met Joao,"},
        {"", "Joao ", "Joao "},
        {"", "We ate pasteis ", "We ate pasteis "},
        {"", "The NATOO ", "The NATOO "},
        {"Why teh? ", "I saw teh ", "Why teh? I saw teh "},
        {"", "We are speling ", "We are speling "},
        {"", "Harbour diary ", "Harbour diary "},
        {"", "We sailed into the harbour.", "We sailed into the harbour."},
        {"", "The colour ", "The colour "},
    };
    // The American dictionary, with the British one installed beside it:
    // the same on every system.
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    editor->set_automatic_spelling_correction(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        bind(QString::fromUtf8(c.before) + u'|');
        editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
        type(QString::fromUtf8(c.typed));
        settle_corrections();
        EXPECT_EQ(QString::fromUtf8(c.after), markdown());
    }
}

// The speller answers a moment later: the correction goes in only where the
// word and what finished it are still as typed, and the caret stays where
// the typing went on.
TEST_F(EditorSpelling, CorrectionWaitsForTheWordToStayAsTyped)
{
    struct Case
    {
        const char *then;
        int backspaces;
        const char *after;
    };
    const std::vector<Case> cases = {
        {"", 0, "I saw the |"},
        {"dog", 0, "I saw the dog|"},
        {"", 1, "I saw teh|"},
        {"m", 2, "I saw tem|"},
    };
    editor->set_automatic_spelling_correction(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        bind(QStringLiteral("|"));
        // Key events go straight to the editor: the answer is posted, not
        // yet taken, until the events are processed.
        type(QStringLiteral("I saw teh "));
        wm_SpellChecker::shared_checker()->wait_idle();
        for (int i = 0; i < c.backspaces; ++i)
            key(Qt::Key_Backspace);
        type(QString::fromUtf8(c.then));
        settle_corrections();
        EXPECT_EQ(QString::fromUtf8(c.after), marked());
    }
}

// The corrected word is marked for a moment; a click on the mark gives back
// the word as typed, and that word is then left alone when typed again.
TEST_F(EditorSpelling, ClickOnCorrectionGivesBackTheTypedWord)
{
    editor->set_automatic_spelling_correction(true);
    bind(QStringLiteral("|"));
    type(QStringLiteral("I saw teh "));
    settle_corrections();
    ASSERT_EQ(QStringLiteral("I saw the "), markdown());
    const wm_Range mark = editor->correction_mark();
    ASSERT_EQ(wm_Range(6, 3), mark);
    QTextCursor c(editor->document());
    c.setPosition(int(mark.location + 1));
    const QPoint at = editor->cursorRect(c).center();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(QStringLiteral("I saw teh "), markdown());
    EXPECT_FALSE(editor->correction_mark().is_found());
    editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
    type(QStringLiteral("and teh "));
    settle_corrections();
    EXPECT_EQ(QStringLiteral("I saw teh and teh "), markdown());
}

// A correction is an undo step of its own, right after the typing of its
// word and before the typing after it, however late the speller answers:
// an answer that came in the middle of the next word went in after its
// first letter, and the first Undo left "receive n". Words typed later and
// still waiting for their answers get their own steps the same way.
TEST_F(EditorSpelling, ACorrectionIsItsOwnUndoStepBeforeTheTypingAfterIt)
{
    struct Case
    {
        // Typed before the speller's answers are taken, and after.
        const char *before, *after;
        // The text after each Undo, from the last.
        QStringList undone;
    };
    const std::vector<Case> cases = {
        {"We pay and recieve ", "no bill. ", {"We pay and receive ", "We pay and recieve ", ""}},
        {"We pay and recieve n", "o bill. ", {"We pay and receive ", "We pay and recieve ", ""}},
        {"We pay and recieve no bill. ", "", {"We pay and receive ", "We pay and recieve ", ""}},
        {"I saw teh cat and recieve n",
         "o bill. ",
         {"I saw the cat and receive ", "I saw the cat and recieve ", "I saw the ", "I saw teh ", ""}},
    };
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    editor->set_automatic_spelling_correction(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        bind(QStringLiteral("|"));
        type(QString::fromUtf8(c.before));
        settle_corrections();
        type(QString::fromUtf8(c.after));
        settle_corrections();
        const QString typed = QString::fromUtf8(c.before) + QString::fromUtf8(c.after);
        QString corrected = typed;
        corrected.replace(QStringLiteral("teh"), QStringLiteral("the"))
            .replace(QStringLiteral("recieve"), QStringLiteral("receive"));
        ASSERT_EQ(corrected, markdown());
        EXPECT_EQ(corrected + u'|', marked()) << "the caret stays where the typing goes on";
        QStringList undone;
        for (qsizetype i = 0; i < c.undone.size(); ++i) {
            key(Qt::Key_Z, Qt::ControlModifier);
            undone.append(markdown());
        }
        EXPECT_EQ(c.undone, undone);
        for (qsizetype i = 0; i < c.undone.size(); ++i)
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(corrected, markdown()) << "Redo takes every step again";
    }
}

// However late the speller answers, the text is what a prompt answer gives
// and a correction is an Undo step of its own, right before the typing
// after its word; Undo never leaves half a word. The answer is held back
// and let in after every key of the later typing, in each way it can meet
// the keys: each key in a turn of its own, the answer taken while the
// last key's step is still open, or keys and answer in one turn. A
// bracket completed in the later typing came back as a plain character,
// so typing its closer put in a second one ("(no) bill. )"); a closing
// flag left provisional came back as a stray "*"; "teh" typed twice before
// the first answer came was taken for a word the sheet holds.
TEST_F(EditorSpelling, LateAnswerGivesThePromptTextWithTheCorrectionAsItsOwnStep)
{
    struct Case
    {
        const char *typed;
        // The first misspelt word and what finishes it; the text may also
        // end with that word left as typed where the later typing keeps a
        // provisional closing flag the history cannot give back.
        const char *first_word, *corrected;
        bool may_leave;
    };
    const std::vector<Case> cases = {
        {"We pay and recieve no bill. ", "recieve ", "We pay and receive no bill. ", false},
        {"We pay and recieve (no) bill. ", "recieve ", "We pay and receive (no) bill. ", false},
        {"We pay and recieve *no* bill. ", "recieve ", "We pay and receive *no* bill. ", true},
        {"We pay and recieve no\nbill. ", "recieve ", "We pay and receive no\nbill. ", false},
        {"I saw teh cat and recieve no bill. ", "teh ", "I saw the cat and receive no bill. ", false},
        {"teh recieve teh no. ", "teh ", "the receive the no. ", false},
    };
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    editor->set_automatic_spelling_correction(true);
    const auto press = [&](QChar c) {
        if (c == u'\n')
            key(Qt::Key_Return);
        else
            type(QString(c));
    };
    enum class Lands { own_turns, into_open_step, one_turn };
    for (const Case &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const QString word = QString::fromUtf8(c.first_word);
        const qsizetype word_end = typed.indexOf(word) + word.size();
        const QString left_as_typed = typed.left(word_end);
        QString corrected_word = QString::fromUtf8(c.corrected).left(word_end);
        for (Lands lands : {Lands::own_turns, Lands::into_open_step, Lands::one_turn}) {
            for (qsizetype k = word_end + 1; k <= typed.size(); ++k) {
                SCOPED_TRACE(QStringLiteral("%1 answer after %2 keys, way %3").arg(typed).arg(k).arg(int(lands))
                                 .toStdString());
                bind(QStringLiteral("|"));
                {
                    HeldCorrections gate(wm_SpellChecker::shared_checker());
                    for (qsizetype i = 0; i < k; ++i) {
                        const bool last = i + 1 == k;
                        if (lands == Lands::into_open_step && last) {
                            gate.open();
                            wm_SpellChecker::shared_checker()->wait_idle();
                        }
                        press(typed.at(i));
                        if (lands == Lands::own_turns || (lands == Lands::into_open_step && !last))
                            lumra_test::drain_events();
                    }
                }
                settle_corrections();
                for (qsizetype i = k; i < typed.size(); ++i) {
                    press(typed.at(i));
                    settle_corrections();
                }
                const QString result = markdown();
                const bool corrected = result == QString::fromUtf8(c.corrected);
                const bool left = c.may_leave && result == QString(c.corrected).replace(0, word_end, left_as_typed);
                EXPECT_TRUE(corrected || left) << result.toStdString();
                QStringList undone;
                for (int i = 0; i < 20 && !markdown().isEmpty(); ++i) {
                    key(Qt::Key_Z, Qt::ControlModifier);
                    undone.append(markdown());
                }
                for (const QString &state : undone)
                    EXPECT_TRUE(state.isEmpty() || !state.back().isLetter())
                        << "half a word: " << undone.join(u'/').toStdString();
                if (corrected) {
                    const qsizetype at = undone.indexOf(corrected_word);
                    EXPECT_TRUE(at >= 0 && undone.value(at + 1) == left_as_typed) << undone.join(u'/').toStdString();
                }
            }
        }
    }
}

// The typing after a word whose correction came late goes back in step by
// step, as it was typed: "nn", a Backspace and "o bill" were given back as
// one step "no bill", so Undo took more than the user had done at once.
// The history is the one a prompt answer leaves.
TEST_F(EditorSpelling, LateCorrectionKeepsTheStepsTypedAfterIt)
{
    struct Case
    {
        // "\b" is a Backspace; the first misspelt word and what finishes it.
        const char *keys, *first_word;
    };
    const std::vector<Case> cases = {
        {"We pay and recieve nn\bo bill. ", "recieve "},
        {"We pay and recieve no\b\bno bill\b\b\b\bbill. ", "recieve "},
        {"I saw teh cat\b\b\bdog and recieve no bill. ", "teh "},
        {"I saw teh cat\nand recieve x\bno bill. ", "teh "},
    };
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    editor->set_automatic_spelling_correction(true);
    const auto press = [&](QChar c) {
        if (c == u'\b')
            key(Qt::Key_Backspace);
        else if (c == u'\n')
            key(Qt::Key_Return);
        else
            type(QString(c));
        lumra_test::drain_events();
    };
    const auto history = [&] {
        QStringList undone(markdown());
        for (int i = 0; i < 30 && !markdown().isEmpty(); ++i) {
            key(Qt::Key_Z, Qt::ControlModifier);
            undone.append(markdown());
        }
        return undone;
    };
    for (const Case &c : cases) {
        const QString keys = QString::fromUtf8(c.keys);
        SCOPED_TRACE(QString(keys).replace(u'\b', u'#').toStdString());
        const qsizetype word_end = keys.indexOf(QString::fromUtf8(c.first_word)) + qstrlen(c.first_word);
        bind(QStringLiteral("|"));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            press(keys.at(i));
            if (i + 1 == word_end)
                settle_corrections();
        }
        settle_corrections();
        const QStringList prompt = history();
        bind(QStringLiteral("|"));
        {
            HeldCorrections held(wm_SpellChecker::shared_checker());
            for (const QChar k : keys)
                press(k);
        }
        settle_corrections();
        EXPECT_EQ(prompt.join(u'/').toStdString(), history().join(u'/').toStdString());
    }
}

// The marks of a paragraph of many thousands of words are those of its
// shown part, each a whole word: the whole paragraph was read and every
// misspelt word in it marked a moment after each key, holding the window
// for seconds in a paragraph of megabytes.
TEST_F(EditorSpelling, MarksOfALongParagraphAreThoseShown)
{
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    QStringList words;
    for (int i = 0; i < 40000; ++i)
        words.append(i % 8 == 3 ? QStringLiteral("harbour") : QStringLiteral("river"));
    bind(words.join(u' '));
    editor->set_continuous_spell_checking(true);
    const QStringList marks = marked_texts(editor->misspelt());
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_LT(marks.size(), 200) << "of " << words.size() / 8 << " misspelt words";
    EXPECT_EQ(marks.size(), marks.count(QStringLiteral("harbour"))) << marks.join(u',').toStdString();
    EXPECT_EQ(18, editor->misspelt().constFirst().cursor.selectionStart()) << "the first shown";
}

// In a paragraph of hundreds of thousands of characters a late answer
// leaves the word as typed: taking back the typing after it and giving it
// again rendered the whole paragraph at each step, holding the window for
// seconds. An answer in time still corrects it.
TEST_F(EditorSpelling, LateAnswerInAHugeParagraphLeavesTheWord)
{
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    const auto system_language = qScopeGuard([] { wm_Options::shared_options()->set_spelling_language(QString()); });
    editor->set_automatic_spelling_correction(true);
    const QString text = QStringList(30000, QStringLiteral("river")).join(u' ') + u' ';
    bind(text + u'|');
    type(QStringLiteral("I saw teh "));
    settle_corrections();
    ASSERT_EQ(text + QStringLiteral("I saw the "), markdown());
    {
        HeldCorrections held(wm_SpellChecker::shared_checker());
        type(QStringLiteral("and teh "));
        lumra_test::drain_events();
        type(QStringLiteral("boats"));
        lumra_test::drain_events();
    }
    settle_corrections();
    EXPECT_EQ(text + QStringLiteral("I saw the and teh boats"), markdown());
}
