#include "editor/wm_spell_checker.h"

#include "store/wm_db_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <hunspell/hunspell.hxx>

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
    : m_personal(personal)
{
    if (QFile::exists(aff_path) && QFile::exists(dic_path))
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff_path).constData(),
                                                QFile::encodeName(dic_path).constData());
    load_personal_list();
}

wm_SpellChecker::~wm_SpellChecker() = default;

void wm_SpellChecker::load_personal_list()
{
    if (!m_hunspell || m_personal.isEmpty())
        return;
    QFile file(m_personal);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.read(kMaxPersonalListBytes);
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
    QFile file(m_personal);
    // The words a user teaches say what they write about: the list is
    // theirs alone, also when it was made wider by someone else before.
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    if (file.size() >= kMaxPersonalListBytes || !file.open(QIODevice::Append | QIODevice::Text, own))
        return;
    file.setPermissions(own);
    file.write(word.toUtf8() + '\n');
}
