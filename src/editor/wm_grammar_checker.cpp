#include "editor/wm_grammar_checker.h"

#include "editor/wm_spell_checker.h"
#include "platform/wm_serial_queue.h"

#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <link-grammar/dict-api.h>
#include <link-grammar/link-includes.h>

namespace {
constexpr qsizetype kMaxCachedSentences = 20000;
constexpr qsizetype kMaxSentenceLength = 600;
// The parser's time limit is not looked at while it prepares a sentence,
// and its memory limit not at all: measured, a run of 119 unknown words
// with commas took 35 s and 4 GB, 80 tokens 3 s and 290 MB, 60 tokens
// 1 s and 110 MB. Longer sentences are not judged.
constexpr int kMaxSentenceTokens = 60;
constexpr int kMaxParseMemory = 256 * 1024 * 1024;
// A word repeated this often is not prose (and such runs are what makes
// the parser's work grow fastest).
constexpr int kMaxRepeats = 8;
// Linkages looked at a sentence. A sound sentence may have millions, of
// which the dictionary's post-processing rules refuse most: one sampled
// linkage was refused for "Evora is a town of white walls and quiet
// squares." though 947 of 1,000 pass. A sentence with no more linkages
// than this has every one looked at; one with more and none of those
// passing is not judged. Measured: 1,000 cost 135 ms on a 26-word sentence
// of 1.3 million linkages (44 ms for one).
constexpr int kLinkageLimit = 1000;
// A parse the parser stopped for time while this thread had used less than
// its limit is run again, this many times at most, its clock given up to
// this many times the limit (see judge).
constexpr int kMaxParseRuns = 3;
constexpr int kMaxParseTimeFactor = 16;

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

constexpr QChar kObject(0xFFFC);

bool ends_sentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

bool closes_sentence(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'\u201D' || c == u'\u2019' || c == u'\u00BB' || c == u')' || c == u']';
}

// Whether the '.' at dot closes an abbreviation that a name follows: a
// title ("Dr. Silva") or an initial ("J. Smith"). The parser links such a
// name to its title; cut there, both halves were marked.
bool ends_title(const QString &text, qsizetype dot)
{
    static const QSet<QString> titles = {
        QStringLiteral("mr"),   QStringLiteral("mrs"), QStringLiteral("ms"),   QStringLiteral("dr"),
        QStringLiteral("prof"), QStringLiteral("st"),  QStringLiteral("mt"),   QStringLiteral("jr"),
        QStringLiteral("sr"),   QStringLiteral("rev"), QStringLiteral("gen"),  QStringLiteral("col"),
        QStringLiteral("capt"), QStringLiteral("lt"),  QStringLiteral("sgt"),  QStringLiteral("gov"),
        QStringLiteral("sen"),  QStringLiteral("hon"), QStringLiteral("messrs"), QStringLiteral("vs"),
    };
    qsizetype start = dot;
    while (start > 0 && text.at(start - 1).isLetter())
        --start;
    const qsizetype len = dot - start;
    if (len == 0)
        return false;
    if (len == 1)
        return text.at(start).isUpper();
    return len <= 6 && titles.contains(text.mid(start, len).toLower());
}

// The parser reports progress and unknown words on stderr.
void quiet(lg_errinfo *, void *) {}

// The text given to the parser. It knows straight apostrophes and quotes
// only; its dictionary is American, and knows British "-ise" verbs such as
// "realise" and "apologise" only from a list of rare words, without the
// objects and clauses they take ("I realise that …" had no linkage): a word
// whose "-ize" form it knows is given in that form. A few common British
// words it knows only in part ("grey" as no noun: "changed from grey to
// gold" had no linkage) are given in their American form. Every change
// keeps the word's length, so the words' places hold.
QString parser_form(const QString &sentence, Dictionary dict)
{
    QString text = sentence;
    text.replace(u'\u2019', u'\'').replace(u'\u201C', u'"').replace(u'\u201D', u'"');
    static const QStringList endings = {QStringLiteral("isations"), QStringLiteral("isation"), QStringLiteral("ising"),
                                        QStringLiteral("ised"),     QStringLiteral("ises"),    QStringLiteral("isers"),
                                        QStringLiteral("iser"),     QStringLiteral("ise")};
    static const QHash<QString, QString> american = {
        {QStringLiteral("grey"), QStringLiteral("gray")}, {QStringLiteral("greys"), QStringLiteral("grays")},
        {QStringLiteral("mum"), QStringLiteral("mom")},   {QStringLiteral("mums"), QStringLiteral("moms")},
    };
    wm_SpellChecker::for_each_word(text, [&](qsizetype at, qsizetype len) {
        const QString word = text.mid(at, len).toLower();
        if (const auto it = american.constFind(word); it != american.constEnd()) {
            for (qsizetype i = 0; i < len; ++i)
                text[at + i] = text.at(at + i).isUpper() ? it->at(i).toUpper() : it->at(i);
            return;
        }
        for (const QString &ending : endings) {
            // Two letters before the ending at least: "rise" and "wise"
            // stay as they are.
            if (word.size() < ending.size() + 2 || !word.endsWith(ending))
                continue;
            const qsizetype s = word.size() - ending.size() + 1;
            QString z_form = word;
            z_form[s] = u'z';
            if (dictionary_word_is_known(dict, z_form.toUtf8().constData()))
                text[at + s] = text.at(at + s).isUpper() ? u'Z' : u'z';
            break;
        }
    });
    return text;
}
} // namespace

namespace {

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

struct wm_GrammarChecker::Parser
{
    Dictionary dict = nullptr;
    Parse_Options options = nullptr;
    explicit Parser(int max_parse_seconds)
    {
        lg_error_set_handler(quiet, nullptr);
        options = parse_options_create();
        parse_options_set_verbosity(options, 0);
        parse_options_set_max_null_count(options, 0);
        parse_options_set_linkage_limit(options, kLinkageLimit);
        // The same sentence is judged the same way every time.
        parse_options_set_repeatable_rand(options, true);
        parse_options_set_max_parse_time(options, max_parse_seconds);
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

wm_GrammarChecker::wm_GrammarChecker(int max_parse_seconds)
    : m_max_parse_seconds(max_parse_seconds), m_queue(std::make_unique<wm_SerialQueue>(QStringLiteral("grammar")))
{
}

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

QList<wm_Range> wm_GrammarChecker::sentences(const QString &text)
{
    QList<wm_Range> out;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        if (!ends_sentence(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype mark = i;
        while (i < n && ends_sentence(text.at(i)))
            ++i;
        const bool single_dot = i - mark == 1 && text.at(mark) == u'.';
        while (i < n && closes_sentence(text.at(i)))
            ++i;
        // Inside a word ("3.5", "example.com"): no end.
        if (i < n && !text.at(i).isSpace() && text.at(i) != kObject)
            continue;
        qsizetype next = i;
        while (next < n && (text.at(next).isSpace() || text.at(next) == kObject))
            ++next;
        if (next < n && (text.at(next).isLower() || (single_dot && ends_title(text, mark))))
            continue;
        // A footnote's mark after the last sentence's end opens this one.
        while (start < mark && (text.at(start).isSpace() || text.at(start) == kObject))
            ++start;
        out.append(wm_Range(start, i - start));
        start = i;
    }
    return out;
}

wm_GrammarChecker::Verdict wm_GrammarChecker::verdict(const QString &sentence)
{
    // Not kept: a long paragraph with a full stop at its end would keep a
    // copy of itself for every edit in it.
    if (sentence.size() > kMaxSentenceLength)
        return Verdict::unjudged;
    std::lock_guard<std::mutex> g(m_lock);
    return m_cache.value(sentence, Verdict::unknown);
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
            if (s.size() <= kMaxSentenceLength && !m_cache.contains(s) && !seen.contains(s)) {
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
            const Verdict verdict = judge(sentence);
            std::lock_guard<std::mutex> g(m_lock);
            if (m_cache.size() > kMaxCachedSentences)
                m_cache.clear();
            m_cache.insert(sentence, verdict);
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

wm_GrammarChecker::Verdict wm_GrammarChecker::judge(const QString &sentence)
{
    if (!m_parser)
        m_parser = std::make_unique<Parser>(m_max_parse_seconds);
    if (!m_parser->dict || !within_bounds(sentence))
        return Verdict::unjudged;
    ++m_parsed;
    const QByteArray text = parser_form(sentence, m_parser->dict).toUtf8();
    // The parser's clock is the whole process's processor time: with the
    // app busy on other threads a sentence ran out of time early and stayed
    // unjudged. A sentence's limit is this thread's time: a parse stopped
    // while this thread had used less than the limit is run again, the
    // parser's clock allowed as much more as it ran faster than this
    // thread's, a few times at most (each run bounded by the parser).
    int limit = m_max_parse_seconds;
    for (int run = 1;; ++run) {
        parse_options_set_max_parse_time(m_parser->options, limit);
        Sentence s = sentence_create(text.constData(), m_parser->dict);
        if (!s)
            return Verdict::unjudged;
        const double own_at = thread_cpu_seconds(), all_at = process_cpu_seconds();
        const int parsed = sentence_parse(s, m_parser->options);
        Verdict verdict = Verdict::unjudged;
        // A parse that gave up (too long, out of time or memory) judges
        // nothing: its count of linkages is what it had found so far.
        const bool gave_up = parsed < 0 || parse_options_resources_exhausted(m_parser->options);
        if (gave_up)
            verdict = Verdict::unjudged;
        else if (sentence_num_valid_linkages(s) > 0)
            verdict = Verdict::good;
        else if (sentence_num_linkages_found(s) <= kLinkageLimit)
            verdict = Verdict::bad;
        const bool out_of_memory = parse_options_memory_exhausted(m_parser->options);
        sentence_delete(s);
        if (!gave_up || out_of_memory || parsed < 0 || run >= kMaxParseRuns)
            return verdict;
        const double own = thread_cpu_seconds() - own_at, all = process_cpu_seconds() - all_at;
        if (own >= m_max_parse_seconds)
            return verdict; // out of its own time
        const double pace = all / std::max(own, 1e-3);
        const int next = int(std::min<double>(std::ceil(m_max_parse_seconds * pace),
                                              double(m_max_parse_seconds) * kMaxParseTimeFactor));
        if (next <= limit)
            return verdict;
        limit = next;
    }
}
