#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Hunspell;
class wm_SerialQueue;

// Spelling through Hunspell with the system's American English dictionary
// (hunspell-en-us). Words are checked one at a time; answers are cached per
// word, so the visible text of a scrolled sheet is checked quickly again.
// Without a dictionary every word counts as spelt correctly.
//
// Words the user taught (Learn) are kept one a line in a personal word list
// only the user can read (a regular file of its own: a link or a device in
// its place is neither read nor written); words ignored are taken as correct
// until the program quits. GUI thread.
//
// Hunspell takes up to a second to suggest for a long word: suggestions
// asked while typing (suggest_later) come from a copy of the dictionary on
// a worker thread, so typing never waits for them.
class wm_SpellChecker
{
public:
    // The checker of the current data folder's personal word list.
    static wm_SpellChecker *shared_checker();
    // A checker on the dictionary at aff/dic (tests), with the personal word
    // list at personal (none when empty).
    wm_SpellChecker(const QString &aff_path, const QString &dic_path, const QString &personal = QString());
    ~wm_SpellChecker();

    bool available() const { return m_hunspell != nullptr; }
    bool is_correct(const QString &word);
    QStringList suggestions(const QString &word);
    // Hunspell's suggestions for word, made on a worker thread; done gets
    // them on context's thread (not when context is gone by then).
    void suggest_later(const QString &word, QObject *context, std::function<void(const QStringList &)> done);
    // Waits until the suggestions asked for so far are made (tests).
    void wait_idle();

    // Taken as correct from now on, until the program quits.
    void ignore(const QString &word);
    // Taken as correct from now on and added to the personal word list.
    void learn(const QString &word);
    const QString &personal_list() const { return m_personal; }

    // Words of text (letters, with inner apostrophes and hyphens): calls fn
    // with each word's offset and length.
    template <typename F> static void for_each_word(const QString &text, F &&fn)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            while (i < n && !text.at(i).isLetter())
                ++i;
            const qsizetype start = i;
            while (i < n && (text.at(i).isLetter() ||
                             ((text.at(i) == u'\'' || text.at(i) == u'\u2019' || text.at(i) == u'-') && i + 1 < n &&
                              text.at(i + 1).isLetter() && i > start)))
                ++i;
            if (i > start)
                fn(start, i - start);
        }
    }

private:
    void load_personal_list();
    void add_to_dictionary(const QString &word);

    QString m_aff, m_dic;
    std::unique_ptr<Hunspell> m_hunspell;
    QHash<QString, bool> m_cache;
    QSet<QString> m_ignored;
    QString m_personal;
    // Every word added to the dictionary (personal list, Learn), for the
    // worker's copy; how many of them were handed to it so far.
    QStringList m_taught;
    qsizetype m_taught_sent = 0;
    std::unique_ptr<Hunspell> m_worker_hunspell; // worker thread only
    // Declared last: it goes first, and its worker with it.
    std::unique_ptr<wm_SerialQueue> m_queue;
};
