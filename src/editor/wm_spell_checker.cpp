#include "editor/wm_spell_checker.h"

#include "platform/wm_serial_queue.h"
#include "store/wm_db_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <hunspell/hunspell.hxx>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kMaxPersonalListBytes = 4 * 1024 * 1024;
constexpr qsizetype kMaxWordLength = 100;

// The dictionary is UTF-8 (its SET line); typographic apostrophes are
// looked up as straight ones.
std::string dictionary_form(const QString &word)
{
    QString w = word;
    w.replace(u'\u2019', u'\'');
    return w.toStdString();
}

bool learnable(const QString &word)
{
    return !word.isEmpty() && word.size() <= kMaxWordLength && !word.contains(u'\n') && !word.contains(u'\r');
}

// The personal word list, opened only when it is a regular file of its own:
// a link in its place is not followed (Learn once made a link's target the
// user's alone), and a pipe or device neither blocks the opening nor is
// read. Answers the descriptor and the file's size, or -1.
int open_word_list(const QString &path, int flags, qint64 *size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

std::unique_ptr<Hunspell> load_hunspell(const QString &aff, const QString &dic)
{
    if (!QFile::exists(aff) || !QFile::exists(dic))
        return nullptr;
    return std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
}
} // namespace

wm_SpellChecker *wm_SpellChecker::shared_checker()
{
    // A new data folder (another library started in the same process)
    // brings its own personal word list; the dictionary is read again then.
    static std::unique_ptr<wm_SpellChecker> checker;
    const QString personal = wm_DBCore::data_folder() + QStringLiteral("spelling_words.txt");
    if (!checker || checker->m_personal != personal)
        checker = std::make_unique<wm_SpellChecker>(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                                    QStringLiteral("/usr/share/hunspell/en_US.dic"), personal);
    return checker.get();
}

wm_SpellChecker::wm_SpellChecker(const QString &aff_path, const QString &dic_path, const QString &personal)
    : m_aff(aff_path), m_dic(dic_path), m_hunspell(load_hunspell(aff_path, dic_path)), m_personal(personal)
{
    load_personal_list();
}

wm_SpellChecker::~wm_SpellChecker()
{
    // Suggestions nobody waits for any more are not made.
    if (m_queue)
        m_queue->cancel_pending();
}

void wm_SpellChecker::load_personal_list()
{
    if (!m_hunspell || m_personal.isEmpty())
        return;
    qint64 size = 0;
    const int fd = open_word_list(m_personal, O_RDONLY, &size);
    if (fd < 0)
        return;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QByteArray data = file.read(std::min(size, kMaxPersonalListBytes));
    for (const QByteArray &line : data.split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (learnable(word))
            add_to_dictionary(word);
    }
}

void wm_SpellChecker::add_to_dictionary(const QString &word)
{
    m_hunspell->add(dictionary_form(word));
    m_cache.remove(word);
    m_taught.append(word);
}

bool wm_SpellChecker::is_correct(const QString &word)
{
    if (!m_hunspell || word.isEmpty() || m_ignored.contains(word))
        return true;
    const auto it = m_cache.constFind(word);
    if (it != m_cache.constEnd())
        return it.value();
    const bool ok = m_hunspell->spell(dictionary_form(word));
    if (m_cache.size() > 50000)
        m_cache.clear();
    m_cache.insert(word, ok);
    return ok;
}

QStringList wm_SpellChecker::suggestions(const QString &word)
{
    QStringList out;
    if (!m_hunspell)
        return out;
    for (const std::string &s : m_hunspell->suggest(dictionary_form(word)))
        out.append(QString::fromStdString(s));
    return out;
}

void wm_SpellChecker::suggest_later(const QString &word, QObject *context,
                                    std::function<void(const QStringList &)> done)
{
    if (!m_hunspell)
        return;
    if (!m_queue)
        m_queue = std::make_unique<wm_SerialQueue>(QStringLiteral("suggestions"));
    // The worker's copy learns what this one learnt since it last asked.
    const QStringList taught = m_taught.mid(m_taught_sent);
    m_taught_sent = m_taught.size();
    QPointer<QObject> target(context);
    m_queue->async([this, word, taught, target, done = std::move(done)] {
        if (target.isNull())
            return;
        if (!m_worker_hunspell)
            m_worker_hunspell = load_hunspell(m_aff, m_dic);
        if (!m_worker_hunspell)
            return;
        for (const QString &w : taught)
            m_worker_hunspell->add(dictionary_form(w));
        QStringList out;
        for (const std::string &s : m_worker_hunspell->suggest(dictionary_form(word)))
            out.append(QString::fromStdString(s));
        QMetaObject::invokeMethod(target.data(), [target, done, out] {
            if (target)
                done(out);
        }, Qt::QueuedConnection);
    });
}

void wm_SpellChecker::wait_idle()
{
    if (m_queue)
        m_queue->sync([] {});
}

void wm_SpellChecker::ignore(const QString &word)
{
    if (!word.isEmpty())
        m_ignored.insert(word);
}

void wm_SpellChecker::learn(const QString &word)
{
    if (!m_hunspell || !learnable(word))
        return;
    add_to_dictionary(word);
    if (m_personal.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_personal).absolutePath());
    qint64 size = 0;
    const int fd = open_word_list(m_personal, O_WRONLY | O_APPEND | O_CREAT, &size);
    if (fd < 0)
        return;
    // The words a user teaches say what they write about: the list is
    // theirs alone, also when it was made wider by someone else before.
    // Changed through the open file, never through its name.
    ::fchmod(fd, 0600);
    const QByteArray line = word.toUtf8() + '\n';
    if (size < kMaxPersonalListBytes && ::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("The personal word list could not be written");
    ::close(fd);
}
