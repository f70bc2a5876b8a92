// The spelling and grammar checkers behind the editor's Spelling and
// Grammar items.
#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"

#include "lumra_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const QString kAff = QStringLiteral("/usr/share/hunspell/en_US.aff");
const QString kDic = QStringLiteral("/usr/share/hunspell/en_US.dic");
} // namespace

// Learnt words are correct at once and in every checker that reads the
// personal list later; the list is the user's alone. Ignored words are
// correct for this checker only. A "word" that would add lines is refused.
TEST(SpellChecker, LearnKeepsWordsInAPrivateListIgnoreDoesNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("words/spelling_words.txt"));
    {
        wm_SpellChecker checker(kAff, kDic, list);
        ASSERT_TRUE(checker.available());
        for (const char *w : {"frobnicate", "glorpish", "snarfle"})
            EXPECT_FALSE(checker.is_correct(QString::fromLatin1(w))) << w;
        checker.learn(QStringLiteral("frobnicate"));
        checker.ignore(QStringLiteral("glorpish"));
        checker.learn(QStringLiteral("snarfle\nzzyzx"));
        EXPECT_TRUE(checker.is_correct(QStringLiteral("frobnicate")));
        EXPECT_TRUE(checker.is_correct(QStringLiteral("glorpish")));
        EXPECT_FALSE(checker.is_correct(QStringLiteral("snarfle")));
    }
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("frobnicate\n"), file.readAll());
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner, file.permissions() & ~(QFile::ReadUser | QFile::WriteUser));

    wm_SpellChecker again(kAff, kDic, list);
    EXPECT_TRUE(again.is_correct(QStringLiteral("frobnicate")));
    EXPECT_FALSE(again.is_correct(QStringLiteral("glorpish")));
}

// A list someone else made readable by others is made the user's alone when
// a word is added to it.
TEST(SpellChecker, LearningNarrowsAWiderList)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("spelling_words.txt"));
    QFile wide(list);
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.write("blorptastic\n");
    wide.close();
    ASSERT_TRUE(wide.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    wm_SpellChecker checker(kAff, kDic, list);
    EXPECT_TRUE(checker.is_correct(QStringLiteral("blorptastic")));
    checker.learn(QStringLiteral("quuxish"));
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner, QFile(list).permissions() & ~(QFile::ReadUser | QFile::WriteUser));
}

// Sentences the parser finds a linkage for pass, word salad and a plain
// agreement fault do not; answers are cached and come back on the thread
// that asked.
TEST(GrammarChecker, SentencesWithoutALinkageAreBad)
{
    wm_GrammarChecker checker;
    const QStringList good = {"The cat sat on the mat.", "The quick brown fox jumps over the lazy dog."};
    const QStringList bad = {"Cat the mat on sat the.", "They was here."};
    QObject context;
    int done = 0;
    checker.check(good + bad, &context, [&] { ++done; });
    checker.wait_idle();
    ASSERT_TRUE(lumra_test::wait_until([&] { return done == 1; }, 5000));
    for (const QString &s : good)
        EXPECT_EQ(wm_GrammarChecker::Verdict::good, checker.verdict(s)) << s.toStdString();
    for (const QString &s : bad)
        EXPECT_EQ(wm_GrammarChecker::Verdict::bad, checker.verdict(s)) << s.toStdString();
    EXPECT_EQ(wm_GrammarChecker::Verdict::unknown, checker.verdict(QStringLiteral("Not asked about yet.")));
    // Asked again: nothing to parse, no second answer.
    checker.check(good, &context, [&] { ++done; });
    checker.wait_idle();
    lumra_test::drain_events();
    EXPECT_EQ(1, done);
}
