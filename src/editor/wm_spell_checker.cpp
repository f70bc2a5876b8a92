#include "editor/wm_spell_checker.h"

#include <QFile>

#include <hunspell/hunspell.hxx>

wm_SpellChecker *wm_SpellChecker::shared_checker()
{
    static wm_SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                   QStringLiteral("/usr/share/hunspell/en_US.dic"));
    return &checker;
}

wm_SpellChecker::wm_SpellChecker(const QString &aff_path, const QString &dic_path)
{
    if (QFile::exists(aff_path) && QFile::exists(dic_path))
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff_path).constData(),
                                                QFile::encodeName(dic_path).constData());
}

wm_SpellChecker::~wm_SpellChecker() = default;

bool wm_SpellChecker::is_correct(const QString &word)
{
    if (!m_hunspell || word.isEmpty())
        return true;
    const auto it = m_cache.constFind(word);
    if (it != m_cache.constEnd())
        return it.value();
    // The dictionary is UTF-8 (its SET line); typographic apostrophes are
    // looked up as straight ones.
    QString w = word;
    w.replace(u'\u2019', u'\'');
    const bool ok = m_hunspell->spell(w.toStdString());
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
    QString w = word;
    w.replace(u'\u2019', u'\'');
    for (const std::string &s : m_hunspell->suggest(w.toStdString()))
        out.append(QString::fromStdString(s));
    return out;
}
