#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The spelling panel: a small tool window beside an editor's window showing
// the misspelt word the editor selected, Hunspell's suggestions and the four
// answers to it, and the dictionary the words are checked with. The editor
// does the work; the panel only asks.
class wm_SpellingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit wm_SpellingPanel(QWidget *parent);

    // The misspelt word to answer and its suggestions (the first one ready
    // to take); an empty word: none is left.
    void show_word(const QString &word, const QStringList &suggestions);
    QString word() const { return m_word; }
    // What Change puts in the word's place.
    QString replacement() const;
    // The dictionaries to choose from (names such as "en_GB"), the one
    // chosen ("": the system's language's, which is automatic).
    void show_dictionaries(const QStringList &names, const QString &chosen, const QString &automatic);

Q_SIGNALS:
    void change_requested(const QString &replacement);
    void find_next_requested();
    void ignore_requested();
    void learn_requested();
    // "" for the system's language.
    void dictionary_chosen(const QString &name);

private:
    QString m_word;
    QComboBox *m_dictionary;
    QLabel *m_status;
    QLineEdit *m_edit;
    QListWidget *m_guesses;
    QPushButton *m_change, *m_find_next, *m_ignore, *m_learn;
};
