#include "editor/wm_grammar_checker.h"

#include "lumra_test.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// The parser reads its clock through getrusage: this program's own
// getrusage (found before the C library's) lets a test have another thread
// burn processor time at a known point of a parse, between the parser's
// first look at its clock and its next.
std::atomic<int> g_looks_to_burn_at{0}; // 0: nothing to burn
std::atomic<double> g_burn_seconds{0};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Burns seconds of this thread's processor time in user mode, as the
// parser counts (reading a thread's clock is a system call: the clock is
// read between long spins).
void burn(double seconds)
{
    const double until = thread_cpu_seconds() + seconds;
    volatile unsigned long spin = 0;
    while (thread_cpu_seconds() < until)
        for (int i = 0; i < 2000000; ++i)
            spin = spin + 1;
}

} // namespace

extern "C" int getrusage(int who, struct rusage *usage)
{
    if (who == RUSAGE_SELF && g_looks_to_burn_at.load() > 0 && g_looks_to_burn_at.fetch_sub(1) == 1)
        std::thread(burn, g_burn_seconds.load()).join(); // another thread's time, while the parse waits
    return int(syscall(SYS_getrusage, who, usage));
}

// The parser's time limit counted the whole process's processor time: a
// sound sentence parsed while another thread was busy ran out of time and
// was left unjudged. Its limit is its own thread's time: another thread
// burning more than the limit in the middle of the parse leaves the verdict
// as it is.
TEST(GrammarChecker, AnotherThreadsWorkDoesNotUseUpASentencesTime)
{
    wm_GrammarChecker checker(1);
    QObject view;
    // The dictionary is loaded first.
    checker.check({QStringLiteral("The cat sat on the mat.")}, &view, [] {});
    checker.wait_idle();
    ASSERT_EQ(wm_GrammarChecker::Verdict::good, checker.verdict(QStringLiteral("The cat sat on the mat.")));

    struct Case
    {
        const char *sentence;
        wm_GrammarChecker::Verdict verdict;
    };
    for (const Case c : {Case{"The old dog sleeps by the warm fire.", wm_GrammarChecker::Verdict::good},
                         Case{"Fire the by sleeps warm dog old the.", wm_GrammarChecker::Verdict::bad}}) {
        SCOPED_TRACE(c.sentence);
        // The parser's second look at its clock comes after the other
        // thread has burned one and a half seconds of its own.
        g_burn_seconds = 1.5;
        g_looks_to_burn_at = 2;
        checker.check({QString::fromUtf8(c.sentence)}, &view, [] {});
        checker.wait_idle();
        EXPECT_EQ(0, g_looks_to_burn_at.load()) << "the parser looked at its clock less than twice";
        g_looks_to_burn_at = 0;
        EXPECT_EQ(int(c.verdict), int(checker.verdict(QString::fromUtf8(c.sentence))));
    }
}
