#include "editor/wm_grammar_checker.h"

#include "editor/wm_spell_checker.h"
#include "platform/wm_serial_queue.h"

#include <QMetaObject>

#include <algorithm>

#include <link-grammar/link-includes.h>

namespace {
constexpr qsizetype kMaxCachedSentences = 20000;
constexpr qsizetype kMaxSentenceLength = 600;
constexpr int kMaxParseSeconds = 2;
// The parser's time limit is not looked at while it prepares a sentence,
// and its memory limit not at all: measured, a run of 119 unknown words
// with commas took 35 s and 4 GB, 80 tokens 3 s and 290 MB, 60 tokens
// 1 s and 110 MB. Longer sentences are not judged.
constexpr int kMaxSentenceTokens = 60;
constexpr int kMaxParseMemory = 256 * 1024 * 1024;
// A word repeated this often is not prose (and such runs are what makes
// the parser's work grow fastest).
constexpr int kMaxRepeats = 8;

// Whether the sentence is within what the parser handles in bounded time
// and memory: its words and punctuation marks counted, each word's repeats.
bool within_bounds(const QString &sentence)
{
    if (sentence.size() > kMaxSentenceLength)
        return false;
    int tokens = 0;
    QHash<QString, int> repeats;
    bool repeated = false;
    wm_SpellChecker::for_each_word(sentence, [&](qsizetype at, qsizetype len) {
        ++tokens;
        repeated = repeated || ++repeats[sentence.mid(at, len).toCaseFolded()] > kMaxRepeats;
    });
    tokens += int(std::count_if(sentence.cbegin(), sentence.cend(), [](QChar c) { return c.isPunct(); }));
    return tokens <= kMaxSentenceTokens && !repeated;
}

// The parser reports progress and unknown words on stderr.
void quiet(lg_errinfo *, void *) {}
} // namespace

struct wm_GrammarChecker::Parser
{
    Dictionary dict = nullptr;
    Parse_Options options = nullptr;
    Parser()
    {
        lg_error_set_handler(quiet, nullptr);
        options = parse_options_create();
        parse_options_set_verbosity(options, 0);
        parse_options_set_max_null_count(options, 0);
        parse_options_set_linkage_limit(options, 1);
        parse_options_set_max_parse_time(options, kMaxParseSeconds);
        parse_options_set_max_memory(options, kMaxParseMemory);
        // Guessing unknown words through a speller multiplies the
        // alternatives of every unknown word; an unknown word is judged by
        // its shape instead.
        parse_options_set_spell_guess(options, 0);
        dict = dictionary_create_lang("en");
    }
    ~Parser()
    {
        if (dict)
            dictionary_delete(dict);
        parse_options_delete(options);
    }
};

wm_GrammarChecker *wm_GrammarChecker::shared_checker()
{
    static wm_GrammarChecker checker;
    return &checker;
}

wm_GrammarChecker::wm_GrammarChecker() : m_queue(std::make_unique<wm_SerialQueue>(QStringLiteral("grammar"))) {}

wm_GrammarChecker::~wm_GrammarChecker()
{
    // Quitting must not wait for a backlog of sentences nobody will see:
    // only the one being parsed is finished (each is bounded).
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        m_requests.clear();
    }
    m_queue->cancel_pending();
    m_queue.reset(); // the worker ends before the parser goes
}

wm_GrammarChecker::Verdict wm_GrammarChecker::verdict(const QString &sentence)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_cache.constFind(sentence);
    if (it == m_cache.constEnd())
        return Verdict::unknown;
    return it.value() ? Verdict::good : Verdict::bad;
}

void wm_GrammarChecker::check(const QStringList &sentences, QObject *context, std::function<void()> done)
{
    Request request{context, QPointer<QObject>(context), {}, std::move(done)};
    bool start = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stopping)
            return;
        // What this context asked for before and is still waiting is no
        // longer shown: the new request takes its place.
        m_requests.removeIf([context](const Request &r) { return r.key == context; });
        QSet<QString> seen;
        for (const QString &s : sentences) {
            if (!m_cache.contains(s) && !seen.contains(s)) {
                seen.insert(s);
                request.sentences.append(s);
            }
        }
        if (request.sentences.isEmpty())
            return;
        m_requests.append(std::move(request));
        start = !m_draining;
        m_draining = true;
    }
    if (start)
        m_queue->async([this] { drain(); });
}

void wm_GrammarChecker::drain()
{
    for (;;) {
        QString sentence;
        Request asker;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Requests whose view is gone need no answers.
            m_requests.removeIf([](const Request &r) { return r.target.isNull(); });
            if (m_stopping || m_requests.isEmpty()) {
                m_draining = false;
                return;
            }
            Request &first = m_requests.first();
            sentence = first.sentences.takeFirst();
            asker = Request{first.key, first.target, {}, first.done};
            if (first.sentences.isEmpty())
                m_requests.removeFirst();
            if (m_cache.contains(sentence))
                sentence.clear();
        }
        if (!sentence.isEmpty()) {
            const bool ok = parses(sentence);
            std::lock_guard<std::mutex> g(m_lock);
            if (m_cache.size() > kMaxCachedSentences)
                m_cache.clear();
            m_cache.insert(sentence, ok);
        }
        bool more = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            more = std::any_of(m_requests.cbegin(), m_requests.cend(),
                               [&](const Request &r) { return r.key == asker.key; });
        }
        if (more || !asker.done)
            continue;
        QPointer<QObject> target = asker.target;
        if (target)
            QMetaObject::invokeMethod(target.data(), [target, done = asker.done] {
                if (target)
                    done();
            }, Qt::QueuedConnection);
    }
}

void wm_GrammarChecker::wait_idle()
{
    m_queue->sync([] {});
}

bool wm_GrammarChecker::parses(const QString &sentence)
{
    if (!m_parser)
        m_parser = std::make_unique<Parser>();
    if (!m_parser->dict || !within_bounds(sentence))
        return true;
    ++m_parsed;
    // The parser knows straight apostrophes only.
    QString text = sentence;
    text.replace(u'\u2019', u'\'').replace(u'\u201C', u'"').replace(u'\u201D', u'"');
    Sentence s = sentence_create(text.toUtf8().constData(), m_parser->dict);
    if (!s)
        return true;
    const int linkages = sentence_parse(s, m_parser->options);
    // A sentence the parser gave up on (too long, out of time) is not
    // judged.
    const bool ok = linkages != 0 || parse_options_resources_exhausted(m_parser->options);
    sentence_delete(s);
    return ok;
}
