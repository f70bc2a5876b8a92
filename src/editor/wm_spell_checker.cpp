#include "editor/wm_spell_checker.h"

#include "platform/wm_serial_queue.h"
#include "store/wm_db_core.h"
#include "store/wm_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kMaxPersonalListBytes = 4 * 1024 * 1024;
constexpr qsizetype kMaxWordLength = 100;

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

// How a suggestion differs from the word typed, the likely slips of the
// keys first. Case is no difference.
enum class Slip { none, swapped, doubled, vowel, split, other, farther };

bool is_vowel(QChar c)
{
    return QStringView(u"aeiou").contains(c);
}

// A word and its suggestion case-folded.
Slip slip_between(const QString &typed, const QString &guess)
{
    if (typed == guess)
        return Slip::none;
    const qsizetype n = typed.size(), m = guess.size();
    if (std::abs(n - m) > 1)
        return Slip::farther;
    qsizetype i = 0;
    while (i < std::min(n, m) && typed.at(i) == guess.at(i))
        ++i;
    if (n == m) {
        if (QStringView(typed).mid(i + 1) == QStringView(guess).mid(i + 1))
            return is_vowel(typed.at(i)) && is_vowel(guess.at(i)) ? Slip::vowel : Slip::other;
        if (i + 1 < n && typed.at(i) == guess.at(i + 1) && typed.at(i + 1) == guess.at(i) &&
            QStringView(typed).mid(i + 2) == QStringView(guess).mid(i + 2))
            return Slip::swapped;
        return Slip::farther;
    }
    // One character more on one side, at i: the common start is as long as
    // it goes, so a doubled letter has its twin just before it.
    const QString &longer = n > m ? typed : guess;
    const QString &shorter = n > m ? guess : typed;
    if (QStringView(longer).mid(i + 1) != QStringView(shorter).mid(i))
        return Slip::farther;
    const QChar c = longer.at(i);
    if ((i > 0 && longer.at(i - 1) == c) || (i + 1 < longer.size() && longer.at(i + 1) == c))
        return Slip::doubled;
    if (n < m && (c == u' ' || c == u'-')) {
        // Two words run together; "t eh" is no reading of "teh".
        const auto word = [](QStringView part) {
            return part.size() > 1 || part == u"a" || part == u"i";
        };
        return word(QStringView(guess).left(i)) && word(QStringView(guess).mid(i + 1)) ? Slip::split : Slip::other;
    }
    return Slip::other;
}

bool is_likely_slip(Slip s)
{
    return s == Slip::swapped || s == Slip::doubled || s == Slip::vowel;
}

// Whether one word is the other spelt the British or the American way
// ("harbour" and "harbor", "organise" and "organize", "travelled" and
// "traveled", "centre" and "center", "defence" and "defense"), both
// case-folded. Such a word is how the writer spells, whatever the chosen
// dictionary says: it is never corrected, also where the dictionary of the
// other spelling is not installed to tell.
bool is_regional_variant(const QString &typed, const QString &guess)
{
    static const std::pair<QStringView, QStringView> kPairs[] = {
        {u"our", u"or"},  {u"ise", u"ize"},  {u"isa", u"iza"},    {u"isi", u"izi"},  {u"yse", u"yze"},
        {u"ysi", u"yzi"}, {u"lled", u"led"}, {u"lling", u"ling"}, {u"ller", u"ler"}, {u"tre", u"ter"},
        {u"bre", u"ber"}, {u"nce", u"nse"},  {u"ogue", u"og"},    {u"ae", u"e"},     {u"oe", u"e"},
    };
    const auto one_way = [](QStringView a, QStringView b, QStringView from, QStringView to) {
        const qsizetype grown = to.size() - from.size();
        if (b.size() != a.size() + grown)
            return false;
        for (qsizetype i = a.indexOf(from); i >= 0; i = a.indexOf(from, i + 1)) {
            if (a.left(i) == b.left(i) && b.mid(i, to.size()) == to &&
                a.mid(i + from.size()) == b.mid(i + to.size()))
                return true;
        }
        return false;
    };
    for (const auto &[british, american] : kPairs) {
        if (one_way(typed, guess, british, american) || one_way(typed, guess, american, british))
            return true;
    }
    return false;
}
} // namespace

// A Hunspell dictionary and the encoding its words are given and answered in.
struct wm_SpellChecker::Dictionary
{
    std::unique_ptr<Hunspell> hunspell;
    QStringEncoder encoder;
    QStringDecoder decoder;

    static std::unique_ptr<Dictionary> load(const QString &aff, const QString &dic)
    {
        if (!QFile::exists(aff) || !QFile::exists(dic))
            return nullptr;
        auto d = std::make_unique<Dictionary>();
        d->hunspell =
            std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        // The dictionary's own encoding (its SET line): Debian's English
        // dictionaries are UTF-8; others may be in an ISO 8859 set.
        const QByteArray encoding = QByteArray::fromStdString(d->hunspell->get_dict_encoding());
        d->encoder = QStringEncoder(encoding.constData());
        d->decoder = QStringDecoder(encoding.constData());
        // A set Qt cannot write: the dictionary is of no use.
        if (!d->encoder.isValid() || !d->decoder.isValid())
            return nullptr;
        return d;
    }

    // Typographic apostrophes are looked up as straight ones.
    std::string form(const QString &word)
    {
        QString w = word;
        w.replace(u'\u2019', u'\'');
        const QByteArray bytes = encoder.encode(w);
        return bytes.toStdString();
    }
    bool spell(const QString &word) { return hunspell->spell(form(word)); }
    void add(const QString &word) { hunspell->add(form(word)); }
    QStringList suggest(const QString &word)
    {
        QStringList out;
        for (const std::string &s : hunspell->suggest(form(word)))
            out.append(decoder.decode(QByteArray::fromStdString(s)));
        return out;
    }
};

QString wm_SpellChecker::dictionary_folder()
{
    return QStringLiteral("/usr/share/hunspell");
}

QStringList wm_SpellChecker::installed_dictionaries(const QString &folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QFileInfo &aff :
         dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable, QDir::Name)) {
        const QString name = aff.completeBaseName();
        // Only names of the usual shape ("en_GB"): the name becomes part of
        // a path, and a setting may name one.
        static const QRegularExpression shape(QStringLiteral("^[a-z]{2,3}(_[A-Z]{2})?$"));
        if (shape.match(name).hasMatch() && dir.exists(name + QStringLiteral(".dic")))
            out.append(name);
    }
    return out;
}

QString wm_SpellChecker::dictionary_for(const QString &chosen, const QStringList &installed, const QLocale &locale)
{
    if (installed.isEmpty())
        return QString();
    if (!chosen.isEmpty() && installed.contains(chosen))
        return chosen;
    const QString name = locale.name();
    if (installed.contains(name))
        return name;
    const QString language = name.section(u'_', 0, 0);
    QStringList same;
    for (const QString &d : installed) {
        if (d.section(u'_', 0, 0) == language)
            same.append(d);
    }
    if (language == QLatin1String("en")) {
        // English outside the United States is spelt the British way more
        // often than not (Ireland, India, Australia, …).
        const QString preferred = locale.territory() == QLocale::UnitedStates ? QStringLiteral("en_US")
                                                                                : QStringLiteral("en_GB");
        if (same.contains(preferred))
            return preferred;
    }
    const QString own = language + u'_' + language.toUpper();
    if (same.contains(own))
        return own;
    if (!same.isEmpty())
        return same.constFirst();
    return installed.contains(QStringLiteral("en_US")) ? QStringLiteral("en_US") : installed.constFirst();
}

const QStringList &wm_SpellChecker::system_dictionaries()
{
    static const QStringList installed = installed_dictionaries(dictionary_folder());
    return installed;
}

QString wm_SpellChecker::automatic_dictionary()
{
    return dictionary_for(QString(), system_dictionaries(), QLocale());
}

QString wm_SpellChecker::current_dictionary()
{
    return dictionary_for(wm_Options::shared_options()->spelling_language(), system_dictionaries(), QLocale());
}

QString wm_SpellChecker::dictionary_display_name(const QString &name)
{
    const QLocale locale(name);
    if (locale.language() == QLocale::C)
        return name;
    const QString language = QLocale::languageToString(locale.language());
    if (!name.contains(u'_'))
        return language;
    return QStringLiteral("%1 (%2)").arg(language, QLocale::territoryToString(locale.territory()));
}

wm_SpellChecker *wm_SpellChecker::shared_checker()
{
    // A new data folder (another library started in the same process)
    // brings its own personal word list, and another dictionary chosen its
    // words; the dictionary is read again then.
    static std::unique_ptr<wm_SpellChecker> checker;
    static QString checker_dictionary;
    const QString personal = wm_DBCore::data_folder() + QStringLiteral("spelling_words.txt");
    const QString dictionary = current_dictionary();
    if (!checker || checker->m_personal != personal || checker_dictionary != dictionary) {
        const QString folder = dictionary_folder() + u'/';
        QStringList others;
        for (const QString &d : system_dictionaries()) {
            if (d != dictionary && d.section(u'_', 0, 0) == dictionary.section(u'_', 0, 0))
                others.append(folder + d);
        }
        checker = std::make_unique<wm_SpellChecker>(folder + dictionary + QStringLiteral(".aff"),
                                                    folder + dictionary + QStringLiteral(".dic"), personal, others);
        checker_dictionary = dictionary;
    }
    return checker.get();
}

wm_SpellChecker::wm_SpellChecker(const QString &aff_path, const QString &dic_path, const QString &personal,
                                 const QStringList &others)
    : m_aff(aff_path)
    , m_dic(dic_path)
    , m_others(others)
    , m_hunspell(Dictionary::load(aff_path, dic_path))
    , m_personal(personal)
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
    m_hunspell->add(word);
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
    const bool ok = m_hunspell->spell(word);
    if (m_cache.size() > 50000)
        m_cache.clear();
    m_cache.insert(word, ok);
    return ok;
}

QStringList wm_SpellChecker::suggestions(const QString &word)
{
    return m_hunspell ? m_hunspell->suggest(word) : QStringList();
}

void wm_SpellChecker::on_worker(QObject *context, std::function<void(Dictionary &)> work)
{
    if (!m_hunspell)
        return;
    if (!m_queue)
        m_queue = std::make_unique<wm_SerialQueue>(QStringLiteral("suggestions"));
    // The worker's copy learns what this one learnt since it last asked.
    const QStringList taught = m_taught.mid(m_taught_sent);
    m_taught_sent = m_taught.size();
    QPointer<QObject> target(context);
    m_queue->async([this, taught, target, work = std::move(work)] {
        if (target.isNull())
            return;
        if (!m_worker_hunspell)
            m_worker_hunspell = Dictionary::load(m_aff, m_dic);
        if (!m_worker_hunspell)
            return;
        for (const QString &w : taught)
            m_worker_hunspell->add(w);
        work(*m_worker_hunspell);
    });
}

void wm_SpellChecker::correct_later(const QString &word, QObject *context, std::function<void(const QString &)> done)
{
    QPointer<QObject> target(context);
    on_worker(context, [this, word, target, gate = m_correction_gate, done = std::move(done)](Dictionary &d) {
        if (gate)
            gate();
        if (!m_worker_others_read) {
            m_worker_others_read = true;
            for (const QString &base : m_others) {
                if (auto other = Dictionary::load(base + QStringLiteral(".aff"), base + QStringLiteral(".dic")))
                    m_worker_others.push_back(std::move(other));
            }
        }
        QString guess;
        // "harbour" is no typo for an American dictionary where a British
        // one is installed: it is how the writer spells.
        const bool spelt_elsewhere = std::any_of(m_worker_others.begin(), m_worker_others.end(),
                                                 [&](const std::unique_ptr<Dictionary> &o) { return o->spell(word); });
        if (!spelt_elsewhere) {
            guess = confident_correction(word, d.suggest(word));
            // A name as the guess means the word is likely a name the
            // dictionary does not know.
            if (!guess.isEmpty() && !d.spell(guess.toLower()))
                guess.clear();
        }
        QMetaObject::invokeMethod(target.data(), [target, done, guess] {
            if (target)
                done(guess);
        }, Qt::QueuedConnection);
    });
}

void wm_SpellChecker::wait_idle()
{
    if (m_queue)
        m_queue->sync([] {});
}

QString wm_SpellChecker::confident_correction(const QString &word, const QStringList &suggestions)
{
    if (suggestions.isEmpty() || word.isEmpty())
        return QString();
    const QString typed = word.toCaseFolded();
    const QString first = suggestions.constFirst().toCaseFolded();
    const Slip slip = slip_between(typed, first);
    // Hunspell finds the words one edit away in the order of its alphabet
    // of likely letters, not of likely slips: "speling" gave "spieling"
    // before "spelling".
    if (slip == Slip::none || slip == Slip::farther || slip == Slip::split || first.isEmpty() ||
        first.at(0) != typed.at(0) || first.contains(u' ') || is_regional_variant(typed, first))
        return QString();
    for (qsizetype k = 1; k < suggestions.size(); ++k) {
        const QString other = suggestions.at(k).toCaseFolded();
        if (other == first)
            continue;
        const Slip s = slip_between(typed, other);
        if (s == Slip::none || s == Slip::farther)
            continue;
        // Another word the writer may as likely have meant ("relay" and
        // "really" for "realy", "alto" and "a lot" for "alot").
        if (!is_likely_slip(slip) || is_likely_slip(s) || s == Slip::split)
            return QString();
    }
    return suggestions.constFirst();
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
