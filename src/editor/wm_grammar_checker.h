#pragma once

#include "platform/wm_range.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class wm_SerialQueue;

// Grammar through Link Grammar with its English dictionary
// (link-grammar-dictionaries-en): a sentence is ungrammatical when the
// parser finds no complete linkage of its words that passes the
// dictionary's post-processing rules. A sentence it could not finish (out
// of time or memory, or with more linkages than it looked at and none of
// those passing) is left unjudged, never marked. Parsing takes milliseconds
// a sentence and the dictionary most of a second to load, so both happen on
// a worker thread; answers are cached per sentence. Without the dictionary
// every sentence passes.
//
// The dictionary is American: British spellings it knows only as rare
// words ("realise", "apologise") are given to it in their American form.
//
// What a view asks for is what it shows now: a new request from the same
// context replaces the sentences of its earlier one not parsed yet, so a
// scrolled or edited sheet never leaves a backlog behind. Each sentence is
// bounded (length, words, repeats, parse time and memory); a sentence past
// a bound is not judged. Going away, the checker drops what is queued and
// waits only for the sentence being parsed.
class wm_GrammarChecker
{
public:
    // unknown: not parsed yet; unjudged: the parser could not tell.
    enum class Verdict { unknown, good, bad, unjudged };

    static wm_GrammarChecker *shared_checker();
    // A parse runs for up to max_parse_seconds of its thread's processor
    // time, however busy the process's other threads are.
    explicit wm_GrammarChecker(int max_parse_seconds = 2);
    ~wm_GrammarChecker();

    // Any thread: the cached answer for a sentence. One longer than the
    // parser is given is unjudged at once, and never kept.
    Verdict verdict(const QString &sentence);
    // Parses the sentences not yet answered on the worker thread, in place
    // of those context asked for before and still waiting; done runs on
    // context's thread once its sentences are answered (not when none were
    // parsed, nor when context is gone by then).
    void check(const QStringList &sentences, QObject *context, std::function<void()> done);
    // Waits until the sentences queued so far are answered (tests).
    void wait_idle();
    // Where the sentences of a paragraph's shown text lie, as a reader
    // divides them: a sentence ends at its last '.', '!' or '?', with the
    // closing quotes and brackets after it, where a space, an object's mark
    // or the text's end follows; not before a word in lower case ("e.g.
    // apples", "she waited... and") nor after a title or an initial ("Dr.
    // Silva", "J. Smith"). Leading spaces and object marks are left out; the
    // words after the last end are no sentence yet.
    static QList<wm_Range> sentences(const QString &text);
    // Sentences the parser was given so far (others were cached or past a
    // bound).
    int parsed_count() const { return m_parsed.load(); }

private:
    struct Request
    {
        const QObject *key = nullptr;
        QPointer<QObject> target;
        QStringList sentences;
        std::function<void()> done;
    };

    void drain();
    Verdict judge(const QString &sentence);

    struct Parser;
    const int m_max_parse_seconds;
    std::unique_ptr<Parser> m_parser; // worker thread only
    std::mutex m_lock;
    QHash<QString, Verdict> m_cache;
    QList<Request> m_requests; // waiting, oldest first
    bool m_draining = false;   // a drain is queued or running
    bool m_stopping = false;
    std::atomic<int> m_parsed{0};
    std::unique_ptr<wm_SerialQueue> m_queue;
};
