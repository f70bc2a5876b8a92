#include "editor/wm_grammar_checker.h"

#include "platform/wm_serial_queue.h"

#include <QMetaObject>

#include <link-grammar/link-includes.h>

namespace {
constexpr qsizetype kMaxCachedSentences = 20000;
constexpr qsizetype kMaxSentenceLength = 600;
constexpr int kMaxParseSeconds = 2;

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
    QStringList todo;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const QString &s : sentences) {
            if (!m_cache.contains(s) && !m_queued.contains(s)) {
                m_queued.insert(s);
                todo.append(s);
            }
        }
    }
    if (todo.isEmpty())
        return;
    QPointer<QObject> target(context);
    m_queue->async([this, todo, target, done = std::move(done)] {
        for (const QString &s : todo) {
            const bool ok = parses(s);
            std::lock_guard<std::mutex> g(m_lock);
            if (m_cache.size() > kMaxCachedSentences)
                m_cache.clear();
            m_cache.insert(s, ok);
            m_queued.remove(s);
        }
        if (target && done)
            QMetaObject::invokeMethod(target.data(), [target, done] {
                if (target)
                    done();
            }, Qt::QueuedConnection);
    });
}

void wm_GrammarChecker::wait_idle()
{
    m_queue->sync([] {});
}

bool wm_GrammarChecker::parses(const QString &sentence)
{
    if (!m_parser)
        m_parser = std::make_unique<Parser>();
    if (!m_parser->dict || sentence.size() > kMaxSentenceLength)
        return true;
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
