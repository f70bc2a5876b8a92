/*
 * Shows one misspelt word at a time with its suggestions and turns the user's answer into a
 * signal, changing neither text nor dictionary itself. The editor fills it through show_word() and
 * show_dictionaries(). The word field is the meeting point: picking a suggestion copies it there,
 * and whatever the field then holds goes out with change_requested. Dictionary choices travel as
 * the combo box's item data, where an empty string means the automatic one.
 */
#include "editor/wm_spelling_panel.h"

#include "editor/wm_spell_checker.h"
#include "platform/wm_localized.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

wm_SpellingPanel::wm_SpellingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_dictionary(new QComboBox(this))
    , m_status(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_guesses(new QListWidget(this))
    , m_change(new QPushButton(wm_localized(QStringLiteral("spelling_panel_change")), this))
    , m_find_next(new QPushButton(wm_localized(QStringLiteral("spelling_panel_find_next")), this))
    , m_ignore(new QPushButton(wm_localized(QStringLiteral("spelling_panel_ignore")), this))
    , m_learn(new QPushButton(wm_localized(QStringLiteral("spelling_panel_learn")), this))
{
    setObjectName(QStringLiteral("spelling_panel"));
    setWindowTitle(wm_localized(QStringLiteral("spelling_panel_title")));
    m_dictionary->setObjectName(QStringLiteral("spelling_panel_dictionary"));
    m_edit->setObjectName(QStringLiteral("spelling_panel_word"));
    m_guesses->setObjectName(QStringLiteral("spelling_panel_guesses"));
    m_change->setObjectName(QStringLiteral("spelling_panel_change"));
    m_find_next->setObjectName(QStringLiteral("spelling_panel_find_next"));
    m_ignore->setObjectName(QStringLiteral("spelling_panel_ignore"));
    m_learn->setObjectName(QStringLiteral("spelling_panel_learn"));
    m_status->setWordWrap(true);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {m_change, m_find_next, m_ignore, m_learn}) {
        // Return belongs to the word field, whose returnPressed asks for the change, so no button
        // may take it as a default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto *lists = new QVBoxLayout;
    lists->addWidget(m_status);
    lists->addWidget(m_edit);
    lists->addWidget(m_guesses, 1);
    auto *words = new QHBoxLayout;
    words->addLayout(lists, 1);
    words->addLayout(buttons);
    auto *dictionary = new QHBoxLayout;
    auto *dictionary_label = new QLabel(wm_localized(QStringLiteral("spelling_panel_language")), this);
    dictionary_label->setBuddy(m_dictionary);
    dictionary->addWidget(dictionary_label);
    dictionary->addWidget(m_dictionary, 1);
    auto *all = new QVBoxLayout(this);
    all->addLayout(words, 1);
    all->addLayout(dictionary);
    resize(380, 270);

    // Clearing the list reports an empty current text. It is skipped, so that only a real
    // suggestion overwrites what the field holds.
    connect(m_guesses, &QListWidget::currentTextChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            m_edit->setText(text);
    });
    connect(m_guesses, &QListWidget::itemDoubleClicked, this, [this] { Q_EMIT change_requested(replacement()); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { Q_EMIT change_requested(replacement()); });
    connect(m_change, &QPushButton::clicked, this, [this] { Q_EMIT change_requested(replacement()); });
    connect(m_find_next, &QPushButton::clicked, this, &wm_SpellingPanel::find_next_requested);
    connect(m_ignore, &QPushButton::clicked, this, &wm_SpellingPanel::ignore_requested);
    connect(m_learn, &QPushButton::clicked, this, &wm_SpellingPanel::learn_requested);
    // activated comes only from a choice the user makes, so filling the box in show_dictionaries()
    // doesn't come back as a request.
    connect(m_dictionary, &QComboBox::activated, this,
            [this](int index) { Q_EMIT dictionary_chosen(m_dictionary->itemData(index).toString()); });
    // Starts in the state for no word, with the answers disabled until the editor supplies one.
    show_word(QString(), {});
}

void wm_SpellingPanel::show_word(const QString &word, const QStringList &suggestions)
{
    m_word = word;
    m_guesses->clear();
    m_guesses->addItems(suggestions);
    m_status->setText(word.isEmpty() ? wm_localized(QStringLiteral("spelling_panel_none"))
                                     : wm_localized(QStringLiteral("spelling_panel_misspelt")).arg(word));
    // Without suggestions the field gets the misspelt word itself, ready to be corrected by hand.
    m_edit->setText(suggestions.isEmpty() ? word : suggestions.constFirst());
    if (!suggestions.isEmpty())
        m_guesses->setCurrentRow(0);
    // Find Next and the dictionary box are left out: with no word to answer, the user can still
    // search again or switch dictionaries.
    for (QWidget *w : std::initializer_list<QWidget *>{m_edit, m_guesses, m_change, m_ignore, m_learn})
        w->setEnabled(!word.isEmpty());
}

QString wm_SpellingPanel::replacement() const
{
    return m_edit->text();
}

void wm_SpellingPanel::show_dictionaries(const QStringList &names, const QString &chosen, const QString &automatic)
{
    // Keeps the box silent until the function returns, while its rows are removed and added again.
    const QSignalBlocker quiet(m_dictionary);
    m_dictionary->clear();
    m_dictionary->addItem(wm_localized(QStringLiteral("spelling_panel_language_automatic"))
                              .arg(wm_SpellChecker::dictionary_display_name(automatic)),
                          QString());
    for (const QString &name : names)
        m_dictionary->addItem(wm_SpellChecker::dictionary_display_name(name), name);
    // findData() gives -1 for a name not in the list, which max() turns into row 0, the automatic
    // entry. With en_GB and en_US listed, "en_US" selects row 2.
    m_dictionary->setCurrentIndex(std::max(0, m_dictionary->findData(chosen)));
}
