#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class wm_SerialQueue;

// Grammar through Link Grammar with its English dictionary
// (link-grammar-dictionaries-en): a sentence the parser finds no linkage
// for is taken as ungrammatical. Parsing takes milliseconds a sentence and
// the dictionary most of a second to load, so both happen on a worker
// thread; answers are cached per sentence. Without the dictionary every
// sentence passes.
class wm_GrammarChecker
{
public:
    enum class Verdict { unknown, good, bad };

    static wm_GrammarChecker *shared_checker();
    wm_GrammarChecker();
    ~wm_GrammarChecker();

    // Any thread: the cached answer for a sentence.
    Verdict verdict(const QString &sentence);
    // Parses the sentences not yet answered on the worker thread; done runs
    // on context's thread afterwards when any were parsed (not when context
    // is gone by then).
    void check(const QStringList &sentences, QObject *context, std::function<void()> done);
    // Waits until the sentences queued so far are answered (tests).
    void wait_idle();

private:
    bool parses(const QString &sentence);

    struct Parser;
    std::unique_ptr<Parser> m_parser; // worker thread only
    std::mutex m_lock;
    QHash<QString, bool> m_cache;
    QSet<QString> m_queued;
    std::unique_ptr<wm_SerialQueue> m_queue;
};
