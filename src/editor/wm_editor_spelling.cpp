// wm_Editor: spelling. The three switches of the settings are kept here;
// continuous checking underlines the misspelt words of the visible text
// (taken again a moment after edits and scrolling) and offers Hunspell's
// suggestions in the context menu. Grammar checking and automatic
// correction have no checker behind them: their switches are only stored.
#include "editor/wm_editor.h"

#include "editor/wm_find_bar.h"
#include "editor/wm_spell_checker.h"
#include "format/wm_text_storage.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

namespace {
constexpr int kSpellingDelayMs = 150;
constexpr int kMaxSuggestions = 6;
} // namespace

void wm_Editor::set_continuous_spell_checking(bool on)
{
    m_spell_checking = on;
    if (on && !m_spelling_timer) {
        m_spelling_timer = new wm_DelayedPerform(this);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { schedule_spelling(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule_spelling(); });
    }
    refresh_spelling();
}

void wm_Editor::toggle_continuous_spell_checking()
{
    set_continuous_spell_checking(!m_spell_checking);
}

void wm_Editor::toggle_grammar_checking()
{
    m_grammar_checking = !m_grammar_checking;
}

void wm_Editor::toggle_automatic_spelling_correction()
{
    m_spelling_correction = !m_spelling_correction;
}

void wm_Editor::schedule_spelling()
{
    if (m_spell_checking && m_spelling_timer)
        m_spelling_timer->arm(kSpellingDelayMs, [this] { refresh_spelling(); });
}

bool wm_Editor::spelling_skips(qsizetype pos) const
{
    // Hidden syntax and code are not prose.
    if (is_hidden_position(pos, nullptr))
        return true;
    const QString type = get_current_para_type(pos);
    return type == QLatin1String("code") || get_current_para_id(pos).endsWith(QLatin1String("codeblock"));
}

QList<wm_Range> wm_Editor::misspelt_words(qsizetype from, qsizetype to) const
{
    QList<wm_Range> out;
    wm_SpellChecker *checker = wm_SpellChecker::shared_checker();
    if (!checker->available())
        return out;
    QTextDocument *doc = document();
    for (QTextBlock b = doc->findBlock(int(from)); b.isValid() && b.position() <= to; b = b.next()) {
        if (!b.isVisible())
            continue;
        const QString text = b.text();
        const qsizetype base = b.position();
        wm_SpellChecker::for_each_word(text, [&](qsizetype at, qsizetype len) {
            if (!spelling_skips(base + at) && !checker->is_correct(text.mid(at, len)))
                out.append(wm_Range(base + at, len));
        });
    }
    return out;
}

void wm_Editor::refresh_spelling()
{
    if (m_spelling_timer)
        m_spelling_timer->cancel();
    QList<QTextEdit::ExtraSelection> list;
    if (m_spell_checking && m_sheet) {
        const int first = cursorForPosition(QPoint(0, 0)).position();
        const int last = cursorForPosition(QPoint(viewport()->width() - 1, viewport()->height() - 1)).position();
        QTextCharFormat fmt;
        fmt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        fmt.setUnderlineColor(QColor(0xE0, 0x3C, 0x31));
        for (const wm_Range &r : misspelt_words(std::min(first, last), std::max(first, last))) {
            QTextEdit::ExtraSelection sel;
            sel.cursor = QTextCursor(document());
            sel.cursor.setPosition(int(r.location));
            sel.cursor.setPosition(int(r.end()), QTextCursor::KeepAnchor);
            sel.format = fmt;
            list.append(sel);
        }
    }
    m_misspelt = list;
    wm_set_extra_selections(this, wm_ExtraSelectionKind::spelling, list);
}

bool wm_Editor::check_spelling()
{
    const qsizetype N = storage()->length();
    const qsizetype from = selected_range().end();
    QList<wm_Range> found = misspelt_words(from, N);
    if (found.isEmpty() || found.first().location < from)
        found = misspelt_words(0, N);
    for (const wm_Range &r : found) {
        if (r.location >= from || from >= N) {
            set_selected_range(text_view_will_change_selection(r, r));
            ensureCursorVisible();
            return true;
        }
    }
    if (!found.isEmpty()) {
        set_selected_range(text_view_will_change_selection(found.first(), found.first()));
        ensureCursorVisible();
        return true;
    }
    return false;
}

void wm_Editor::show_guess_panel()
{
    // The platform's spelling panel has no stand-in here.
}

void wm_Editor::add_spelling_items(QMenu *menu, const QPoint &at)
{
    if (m_spell_checking && m_editable) {
        const qsizetype pos = cursorForPosition(at).position();
        const QTextBlock b = document()->findBlock(int(pos));
        wm_Range word = wm_Range::none();
        wm_SpellChecker::for_each_word(b.text(), [&](qsizetype at, qsizetype len) {
            if (pos >= b.position() + at && pos <= b.position() + at + len)
                word = wm_Range(b.position() + at, len);
        });
        if (word.is_found() && !spelling_skips(word.location)) {
            const QString w = b.text().mid(word.location - b.position(), word.length);
            if (!wm_SpellChecker::shared_checker()->is_correct(w)) {
                QList<QAction *> actions;
                const QStringList suggestions = wm_SpellChecker::shared_checker()->suggestions(w);
                for (const QString &s : suggestions.mid(0, kMaxSuggestions)) {
                    auto *a = new QAction(s, menu);
                    a->setObjectName(QStringLiteral("spelling_suggestion"));
                    connect(a, &QAction::triggered, this, [this, word, s] { user_edit(word, s); });
                    actions.append(a);
                }
                QAction *before = menu->actions().value(0);
                if (actions.isEmpty()) {
                    auto *none = new QAction(wm_localized(QStringLiteral("spelling_no_guesses")), menu);
                    none->setEnabled(false);
                    none->setObjectName(QStringLiteral("spelling_suggestion"));
                    actions.append(none);
                }
                menu->insertActions(before, actions);
                menu->insertSeparator(before);
            }
        }
    }
}
