// The spelling and grammar checkers behind the editor's Spelling and
// Grammar items.
#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"

#include "address_space_cap.h"
#include "lumra_test.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>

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

// The personal word list is a regular file of the user's own: a link put in
// its place is not followed (Learn used to make the link's target private,
// /dev/zero included when run as root), and a pipe there neither blocks the
// checker's creation (it used to, for ever) nor is read.
TEST(SpellChecker, WordListThatIsNoRegularFileIsLeftAlone)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("spelling_words.txt"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's\n");
    other.close();
    ASSERT_EQ(0, ::chmod(QFile::encodeName(target).constData(), 0644));

    struct Case
    {
        const char *name;
        std::function<bool()> make;
    };
    const std::vector<Case> cases = {
        {"link to a file", [&] { return QFile::link(target, list); }},
        {"pipe", [&] { return ::mkfifo(QFile::encodeName(list).constData(), 0600) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(list);
        ASSERT_TRUE(c.make());
        wm_SpellChecker checker(kAff, kDic, list);
        checker.learn(QStringLiteral("frobnicate"));
        EXPECT_TRUE(checker.is_correct(QStringLiteral("frobnicate"))) << "learnt for this run all the same";
        QFile::remove(list);
    }
    struct stat st = {};
    ASSERT_EQ(0, ::stat(QFile::encodeName(target).constData(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("someone else's\n"), other.readAll());
}

// Suggestions asked for while typing come back on the asking thread, and
// the worker's copy of the dictionary knows the words learnt before.
TEST(SpellChecker, SuggestionsMadeOnTheWorkerKnowLearntWords)
{
    wm_SpellChecker checker(kAff, kDic);
    checker.learn(QStringLiteral("Lumraish"));
    QObject context;
    QStringList got;
    bool answered = false;
    checker.suggest_later(QStringLiteral("Lumraisj"), &context, [&](const QStringList &s) {
        got = s;
        answered = true;
    });
    checker.wait_idle();
    ASSERT_TRUE(lumra_test::wait_until([&] { return answered; }));
    EXPECT_TRUE(got.contains(QStringLiteral("Lumraish"))) << got.join(u',').toStdString();
}

namespace {
// Unknown words with commas: what makes the parser's work grow fastest
// (119 of them, 599 characters, took 35 s and 4 GB).
QString word_salad(int words)
{
    QStringList parts(words, QStringLiteral("xqz,"));
    return parts.join(u' ').chopped(1) + u'.';
}
} // namespace

// A sentence that would take the parser gigabytes is answered (not judged)
// within a small address space; sentences within the bounds still are.
TEST(GrammarChecker, HostileSentenceStaysWithinMemory)
{
    wm_GrammarChecker checker;
    QObject context;
    // The dictionary is loaded (and the worker started) before the cap.
    checker.check({QStringLiteral("The cat sat on the mat.")}, &context, [] {});
    checker.wait_idle();
    const QString hostile = word_salad(119);
    {
        AddressSpaceCap cap(qint64(768) * 1024 * 1024);
        checker.check({hostile, QStringLiteral("Cat the mat on sat the.")}, &context, [] {});
        checker.wait_idle();
    }
    EXPECT_EQ(wm_GrammarChecker::Verdict::good, checker.verdict(hostile));
    EXPECT_EQ(wm_GrammarChecker::Verdict::bad, checker.verdict(QStringLiteral("Cat the mat on sat the.")));
}

// Quitting drops the queued sentences: the checker goes once the sentence
// being parsed is done (it used to parse a whole long sheet's backlog
// first, keeping the program alive for minutes).
TEST(GrammarChecker, GoingAwayDropsTheBacklog)
{
    constexpr int kSentences = 200;
    std::vector<std::unique_ptr<QObject>> views;
    int answered = 0;
    {
        wm_GrammarChecker checker;
        for (int i = 0; i < kSentences; ++i) {
            views.push_back(std::make_unique<QObject>());
            checker.check({QStringLiteral("The %1 travellers walked slowly along the old river to the market, and "
                                          "they bought bread, fish and olives from the sellers there.")
                               .arg(i)},
                          views.back().get(), [&] { ++answered; });
        }
        ASSERT_TRUE(lumra_test::wait_until([&] { return answered > 0; }, 30000));
    }
    lumra_test::drain_events();
    EXPECT_LT(answered, kSentences / 2);
}

// A view asking again asks for what it shows now: the sentences it asked
// for before and still waiting are not parsed.
TEST(GrammarChecker, NewRequestOfAViewReplacesItsWaitingOne)
{
    wm_GrammarChecker checker;
    QObject view;
    QStringList before;
    for (int i = 0; i < 50; ++i)
        before.append(QStringLiteral("The %1 birds sang in the tall trees.").arg(i));
    int done = 0;
    // The first sentence waits for the dictionary to load; the rest wait
    // behind it when the view asks again.
    checker.check(before, &view, [&] { ++done; });
    checker.check({QStringLiteral("The dog sleeps.")}, &view, [&] { ++done; });
    checker.wait_idle();
    ASSERT_TRUE(lumra_test::wait_until([&] { return done > 0; }));
    EXPECT_EQ(wm_GrammarChecker::Verdict::good, checker.verdict(QStringLiteral("The dog sleeps.")));
    EXPECT_EQ(wm_GrammarChecker::Verdict::unknown, checker.verdict(before.last()));
    EXPECT_LE(checker.parsed_count(), 2);
}
