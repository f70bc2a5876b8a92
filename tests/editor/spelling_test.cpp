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
#include <optional>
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

// Corrections asked for while typing come back on the asking thread, and
// the worker's copy of the dictionary knows the words learnt before.
TEST(SpellChecker, CorrectionsMadeOnTheWorkerKnowLearntWords)
{
    wm_SpellChecker checker(kAff, kDic);
    checker.learn(QStringLiteral("lumraish"));
    QObject context;
    std::optional<QString> got;
    checker.correct_later(QStringLiteral("lumraihs"), &context, [&](const QString &guess) { got = guess; });
    checker.wait_idle();
    ASSERT_TRUE(lumra_test::wait_until([&] { return got.has_value(); }));
    EXPECT_EQ(QStringLiteral("lumraish"), *got);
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
    EXPECT_EQ(wm_GrammarChecker::Verdict::unjudged, checker.verdict(hostile));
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

// Automatic correction takes the speller's first suggestion only when it is
// the one likely slip of the keys among the suggestions one edit away:
// Hunspell orders those by its alphabet of likely letters, so "speling"
// became "spieling" before "spelling". A suggestion of two words, another
// first letter or two edits is never put in.
TEST(SpellChecker, OnlyAConfidentGuessCorrectsATypo)
{
    struct Case
    {
        const char *typed;
        QStringList suggestions;
        const char *correction;
    };
    const std::vector<Case> cases = {
        {"speling", {"spieling", "spelling", "seeling", "spewing"}, ""},
        {"teh", {"the", "eh", "teth", "tech", "tee", "tea", "ten", "t eh"}, "the"},
        {"recieve", {"receive", "relieve", "reverie"}, "receive"},
        {"accomodation", {"accommodation", "accommodating"}, "accommodation"},
        {"seperate", {"separate", "desperate"}, "separate"},
        {"untill", {"until", "until l", "untimely"}, "until"},
        {"goverment", {"government"}, "government"},
        {"Goverment", {"Government"}, "Government"},
        {"realy", {"relay", "real", "rely", "realty", "really"}, ""},
        {"persue", {"peruse", "perse", "pursue"}, ""},
        {"alot", {"alto", "slot", "lot", "a lot"}, ""},
        {"alot", {"a lot", "alto"}, ""},
        {"wierd", {"weird", "wired", "wider"}, ""},
        {"wich", {"winch", "witch", "which"}, ""},
        {"adn", {"dan", "and", "ad"}, ""},
        {"tounge", {"tongue", "lounge"}, ""},
        {"ok", {"OK", "och"}, ""},
        {"zorblaxian", {}, ""},
        // The other side's spelling, where only one dictionary is installed
        // to say what it knows: a British or an American writer's word.
        {"neighbour", {"neighbor"}, ""},
        {"favourite", {"favorite", "favoritism"}, ""},
        {"neighbor", {"neighbour"}, ""},
        {"traveled", {"travelled", "ravelled", "travailed", "travel", "traversed"}, ""},
        {"centres", {"centers"}, ""},
        {"realised", {"realized"}, ""},
        {"analyse", {"analyze"}, ""},
        {"paediatric", {"pediatric"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(QString::fromUtf8(c.correction),
                  wm_SpellChecker::confident_correction(QString::fromUtf8(c.typed), c.suggestions));
    }
}

// A word another installed dictionary of the language knows is a spelling,
// not a typo: "harbour" stays with the American dictionary where the British
// one is installed (it became "harbor" as it was typed), and "color" with the
// British one. Typos both dictionaries reject are still corrected. Where
// the dictionary stands alone, a British or American spelling of its word
// stays too ("neighbour" became "neighbor").
TEST(SpellChecker, AWordAnotherEnglishDictionaryKnowsIsNotCorrected)
{
    const QString folder = wm_SpellChecker::dictionary_folder() + u'/';
    struct Case
    {
        const char *dictionary, *other, *typed, *correction;
    };
    const std::vector<Case> cases = {
        {"en_US", "en_GB", "harbour", ""},  {"en_US", "en_GB", "colour", ""},  {"en_US", "en_GB", "recieve", "receive"},
        {"en_US", "en_GB", "speling", ""},  {"en_GB", "en_US", "color", ""},   {"en_GB", "en_US", "recieve", "receive"},
        {"en_GB", "en_US", "teh", "the"},   {"en_US", "en_GB", "joao", ""},
        {"en_US", "", "neighbour", ""},      {"en_US", "", "favourite", ""},    {"en_US", "", "travelled", ""},
        {"en_US", "", "harbour", ""},        {"en_GB", "", "neighbor", ""},     {"en_GB", "", "traveled", ""},
        {"en_US", "", "recieve", "receive"}, {"en_GB", "", "recieve", "receive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dictionary) + " " + c.typed);
        const QString base = folder + QString::fromUtf8(c.dictionary);
        const QStringList others =
            *c.other ? QStringList({folder + QString::fromUtf8(c.other)}) : QStringList();
        wm_SpellChecker checker(base + QStringLiteral(".aff"), base + QStringLiteral(".dic"), QString(), others);
        ASSERT_TRUE(checker.available()) << "hunspell-en-gb and hunspell-en-us are installed";
        QObject context;
        std::optional<QString> got;
        checker.correct_later(QString::fromUtf8(c.typed), &context, [&](const QString &guess) { got = guess; });
        checker.wait_idle();
        ASSERT_TRUE(lumra_test::wait_until([&] { return got.has_value(); }));
        EXPECT_EQ(QString::fromUtf8(c.correction), *got);
    }
}

// The dictionary follows the system's language (British English on a
// British system, where it used to be American whatever the system said)
// unless the panel chose one; a name no installed dictionary has, or that
// is no dictionary's name at all, is the system's choice.
TEST(SpellChecker, TheDictionaryFollowsTheSystemsLanguageUnlessOneIsChosen)
{
    const QStringList both = {"en_GB", "en_US"};
    struct Case
    {
        const char *chosen, *locale;
        QStringList installed;
        const char *dictionary;
    };
    const std::vector<Case> cases = {
        {"", "en_GB", both, "en_GB"},
        {"", "en_US", both, "en_US"},
        {"", "C", both, "en_US"},
        {"", "en_IE", both, "en_GB"},
        {"", "en_AU", {"en_US"}, "en_US"},
        {"", "de_DE", both, "en_US"},
        {"", "de_AT", {"de_AT", "de_DE", "en_US"}, "de_AT"},
        {"", "de_CH", {"de_AT", "de_DE", "en_US"}, "de_DE"},
        {"en_US", "en_GB", both, "en_US"},
        {"en_GB", "en_US", both, "en_GB"},
        {"fr_FR", "en_GB", both, "en_GB"},
        {"../../tmp/x", "en_GB", both, "en_GB"},
        {"", "en_GB", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " / " + c.locale);
        EXPECT_EQ(QString::fromUtf8(c.dictionary),
                  wm_SpellChecker::dictionary_for(QString::fromUtf8(c.chosen), c.installed,
                                                  QLocale(QString::fromUtf8(c.locale))));
    }
}

// The installed dictionaries are the names with both files, of the usual
// shape: a name is part of a path the settings may choose.
TEST(SpellChecker, InstalledDictionariesAreTheNamesWithBothFiles)
{
    QTemporaryDir dir;
    for (const char *file : {"en_GB.aff", "en_GB.dic", "en_US.aff", "de_DE.dic", "en_ZA.aff", "en_ZA.dic",
                             "my words.aff", "my words.dic", "..aff", "..dic"}) {
        QFile f(dir.filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file;
    }
    EXPECT_EQ(QStringList({"en_GB", "en_ZA"}), wm_SpellChecker::installed_dictionaries(dir.path()));
}

// Sound sentences are left alone: the parser's first linkage of a sentence
// with many can fail the dictionary's post-processing rules while most
// pass (the Evora sentence and the long one were marked), and British
// "-ise" verbs and a few common British words are read as the parser's
// American dictionary knows them.
// Sentences with no complete linkage are still marked.
TEST(GrammarChecker, SoundSentencesWithManyLinkagesAreNotMarked)
{
    wm_GrammarChecker checker;
    struct Case
    {
        const char *sentence;
        wm_GrammarChecker::Verdict verdict;
    };
    using V = wm_GrammarChecker::Verdict;
    const std::vector<Case> cases = {
        {"Evora is a town of white walls and quiet squares.", V::good},
        {"We arrive on Friday evening and leave on Monday morning, so there are two full days to walk the old "
         "town and the river side.",
         V::good},
        {"The museum was closed on Tuesday, which was a pity.", V::good},
        {"I realise that the centre of the town is small enough to cross on foot.", V::good},
        {"He apologised for being late and offered to pay for the coffee.", V::good},
        {"Realise that the town is small.", V::good},
        {"The colour of the sky changed from grey to gold in the evening.", V::good},
        {"My mum made tea.", V::good},
        {"Cat the mat on sat the.", V::bad},
        {"They was here.", V::bad},
    };
    QStringList sentences;
    for (const Case &c : cases)
        sentences.append(QString::fromUtf8(c.sentence));
    QObject context;
    checker.check(sentences, &context, [] {});
    checker.wait_idle();
    for (const Case &c : cases)
        EXPECT_EQ(int(c.verdict), int(checker.verdict(QString::fromUtf8(c.sentence)))) << c.sentence;
}

// A sentence the parser could not finish in its time is left unjudged,
// never marked.
TEST(GrammarChecker, ASentenceThatRunsOutOfTimeIsNotJudged)
{
    wm_GrammarChecker checker(0);
    const QString sentence = QStringLiteral(
        "We arrive on Friday evening and leave on Monday morning, so there are two full days to walk the old town "
        "and the river side, and then we walk to the harbour and the market and the church and the castle.");
    QObject context;
    checker.check({sentence}, &context, [] {});
    checker.wait_idle();
    EXPECT_EQ(int(wm_GrammarChecker::Verdict::unjudged), int(checker.verdict(sentence)));
}

// A paragraph's sentences end where a reader ends them: after the closing
// quote or bracket, not inside "Dr. Silva", "J. R. Smith", "e.g. apples"
// or "3.5". Cut there, both halves of a sound sentence were marked.
TEST(GrammarChecker, SentencesEndWhereTheReaderEndsThem)
{
    struct Case
    {
        const char *text;
        QStringList sentences;
    };
    const std::vector<Case> cases = {
        {"We met Dr. Silva at the clinic. She was kind.", {"We met Dr. Silva at the clinic.", "She was kind."}},
        {"J. R. Smith wrote it. Mrs. Smith read it!", {"J. R. Smith wrote it.", "Mrs. Smith read it!"}},
        {"We bought fruit, e.g. apples and pears. It rained.",
         {"We bought fruit, e.g. apples and pears.", "It rained."}},
        {"She waited... and then she left. Why?", {"She waited... and then she left.", "Why?"}},
        {"The price rose by 3.5 percent. See example.com today.",
         {"The price rose by 3.5 percent.", "See example.com today."}},
        {"He said, \u201CWe will come back.\u201D Then we left.",
         {"He said, \u201CWe will come back.\u201D", "Then we left."}},
        {"We left early (the bus was late.) The rest stayed.",
         {"We left early (the bus was late.)", "The rest stayed."}},
        {"The train left at 10 a.m. Then we ate?! Not yet", {"The train left at 10 a.m.", "Then we ate?!"}},
        {"  Leading spaces go.  Trailing words stay out", {"Leading spaces go."}},
        // A footnote's mark after a sentence's end opens the next one.
        {"The walls are white.\uFFFC The squares are quiet.", {"The walls are white.", "The squares are quiet."}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList got;
        for (const wm_Range &r : wm_GrammarChecker::sentences(text))
            got.append(text.mid(r.location, r.length));
        EXPECT_EQ(c.sentences.join(u'|').toStdString(), got.join(u'|').toStdString()) << c.text;
    }
}

// A sentence longer than the parser is given is unjudged at once and never
// asked about nor kept: a long paragraph ending in a full stop kept a copy
// of itself in the cache for every edit made in it.
TEST(GrammarChecker, SentenceTooLongToJudgeIsNotKept)
{
    wm_GrammarChecker checker;
    QString paragraph;
    for (int i = 0; i < 200; ++i)
        paragraph += QStringLiteral("quiet walls ");
    paragraph += u'.';
    EXPECT_EQ(int(wm_GrammarChecker::Verdict::unjudged), int(checker.verdict(paragraph)));
    QObject context;
    int done = 0;
    checker.check({paragraph, paragraph + u'.'}, &context, [&] { ++done; });
    checker.wait_idle();
    lumra_test::drain_events();
    EXPECT_EQ(0, done);
    EXPECT_EQ(0, checker.parsed_count());
}
