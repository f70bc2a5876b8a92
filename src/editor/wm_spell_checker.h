#pragma once

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class Hunspell;
class wm_SerialQueue;

// Spelling through Hunspell with one of the system's dictionaries
// (hunspell-en-gb, hunspell-en-us, …): the one the Spelling and Grammar
// panel chose, else the one of the system's language. Words are checked one
// at a time; answers are cached per word, so the visible text of a scrolled
// sheet is checked quickly again. Without a dictionary every word counts as
// spelt correctly.
//
// Words the user taught (Learn) are kept one a line in a personal word list
// only the user can read (a regular file of its own: a link or a device in
// its place is neither read nor written); words ignored are taken as correct
// until the program quits. GUI thread.
//
// Hunspell takes up to a second to suggest for a long word: suggestions
// asked while typing (correct_later) come from a copy of the
// dictionary on a worker thread, so typing never waits for them. The
// installed dictionaries of the same language (British and American
// English) are read there too, the first time a correction is asked: a word
// one of them knows is a spelling, not a typo.
class wm_SpellChecker
{
public:
    // The checker of the current data folder's personal word list, on the
    // dictionary chosen now (current_dictionary()).
    static wm_SpellChecker *shared_checker();
    // A checker on the dictionary at aff/dic (tests), with the personal word
    // list at personal (none when empty). others are the dictionaries (their
    // paths without .aff/.dic) whose words are never corrected.
    wm_SpellChecker(const QString &aff_path, const QString &dic_path, const QString &personal = QString(),
                    const QStringList &others = QStringList());
    ~wm_SpellChecker();

    // Where the system's dictionaries are.
    static QString dictionary_folder();
    // The names ("en_GB", "en_US") of the dictionaries in folder, sorted.
    static QStringList installed_dictionaries(const QString &folder);
    // The dictionary to use among installed: chosen when it is one of them,
    // else the one of the locale's language and country, else another of its
    // language (British English for English outside the United States),
    // else American English, else the first. Empty when none is installed.
    static QString dictionary_for(const QString &chosen, const QStringList &installed, const QLocale &locale);
    // The dictionaries of dictionary_folder(), read once a run (a package
    // installed meanwhile is seen at the next start).
    static const QStringList &system_dictionaries();
    // The dictionary of the default locale's (the system's) language.
    static QString automatic_dictionary();
    // The dictionary the shared checker reads: the settings' choice, else
    // the automatic one.
    static QString current_dictionary();
    // "English (United Kingdom)" for "en_GB".
    static QString dictionary_display_name(const QString &name);

    bool available() const { return m_hunspell != nullptr; }
    bool is_correct(const QString &word);
    QStringList suggestions(const QString &word);
    // The word to put in place of the misspelt word, found on the worker
    // thread: confident_correction() of Hunspell's suggestions when the
    // guess is a common word (not a name) and no dictionary of others knows
    // the word as typed; empty when it is to be left as typed. done gets the
    // answer on context's thread (not when context is gone by then).
    void correct_later(const QString &word, QObject *context, std::function<void(const QString &)> done);
    // Waits until the suggestions asked for so far are made (tests).
    void wait_idle();
    // Run on the worker before each correction asked from now on is made:
    // a test holds the answers back with it, to have them come in as late
    // as it chooses without waiting on the clock.
    void set_correction_gate(std::function<void()> gate) { m_correction_gate = std::move(gate); }

    // The suggestion a typo may be replaced with unasked, or empty: the
    // first suggestion, one edit from word and beginning with its letter,
    // when it is the one likely slip of the keys among the suggestions one
    // edit away (two letters swapped, a doubled letter, one vowel for
    // another), or when no other suggestion is one edit away at all.
    static QString confident_correction(const QString &word, const QStringList &suggestions);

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
    struct Dictionary;

    void load_personal_list();
    void add_to_dictionary(const QString &word);
    // Runs work on the worker with its copy of the dictionary, told the
    // words learnt since it last ran.
    void on_worker(QObject *context, std::function<void(Dictionary &)> work);

    QString m_aff, m_dic;
    QStringList m_others;
    std::unique_ptr<Dictionary> m_hunspell;
    QHash<QString, bool> m_cache;
    QSet<QString> m_ignored;
    QString m_personal;
    // Every word added to the dictionary (personal list, Learn), for the
    // worker's copy; how many of them were handed to it so far.
    QStringList m_taught;
    qsizetype m_taught_sent = 0;
    std::function<void()> m_correction_gate;
    // Worker thread only.
    std::unique_ptr<Dictionary> m_worker_hunspell;
    std::vector<std::unique_ptr<Dictionary>> m_worker_others;
    bool m_worker_others_read = false;
    // Declared last: it goes first, and its worker with it.
    std::unique_ptr<wm_SerialQueue> m_queue;
};
