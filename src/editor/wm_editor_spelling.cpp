// wm_Editor: spelling and grammar. The three switches of the settings are
// kept here; continuous checking underlines the misspelt words of the
// visible text (taken again a moment after edits and scrolling) and offers
// Hunspell's suggestions in the context menu; grammar checking underlines
// the visible sentences Link Grammar cannot parse (parsed on a worker
// thread, marked when the answers come back); automatic correction puts
// Hunspell's first suggestion in place of a misspelt word as it is
// finished. The spelling panel steps through the misspelt words.
#include "editor/wm_editor.h"

#include "editor/wm_find_bar.h"
#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"
#include "editor/wm_spelling_panel.h"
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
constexpr int kMinSentenceWords = 3;

QTextCharFormat underline_format(QTextCharFormat::UnderlineStyle style, const QColor &color)
{
    QTextCharFormat fmt;
    fmt.setUnderlineStyle(style);
    fmt.setUnderlineColor(color);
    return fmt;
}

QList<QTextEdit::ExtraSelection> selections_for(QTextDocument *doc, const QList<wm_Range> &ranges,
                                                const QTextCharFormat &fmt)
{
    QList<QTextEdit::ExtraSelection> list;
    for (const wm_Range &r : ranges) {
        QTextEdit::ExtraSelection sel;
        sel.cursor = QTextCursor(doc);
        sel.cursor.setPosition(int(r.location));
        sel.cursor.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        sel.format = fmt;
        list.append(sel);
    }
    return list;
}

// A character that finishes the word before it.
bool finishes_word(const QString &typed)
{
    if (typed.size() != 1)
        return false;
    const QChar c = typed.front();
    return c.isSpace() || (c.isPunct() && c != u'\'' && c != u'\u2019' && c != u'-');
}

bool ends_sentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}
} // namespace

void wm_Editor::watch_for_spelling()
{
    if (m_spelling_timer)
        return;
    m_spelling_timer = new wm_DelayedPerform(this);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { schedule_spelling(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule_spelling(); });
}

void wm_Editor::set_continuous_spell_checking(bool on)
{
    m_spell_checking = on;
    if (on)
        watch_for_spelling();
    refresh_spelling();
}

void wm_Editor::toggle_continuous_spell_checking()
{
    set_continuous_spell_checking(!m_spell_checking);
}

void wm_Editor::set_grammar_checking(bool on)
{
    m_grammar_checking = on;
    if (on)
        watch_for_spelling();
    refresh_spelling();
}

void wm_Editor::toggle_grammar_checking()
{
    set_grammar_checking(!m_grammar_checking);
}

void wm_Editor::set_automatic_spelling_correction(bool on)
{
    m_spelling_correction = on;
}

void wm_Editor::toggle_automatic_spelling_correction()
{
    set_automatic_spelling_correction(!m_spelling_correction);
}

void wm_Editor::schedule_spelling()
{
    if ((m_spell_checking || m_grammar_checking) && m_spelling_timer)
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

QList<wm_Range> wm_Editor::ungrammatical_sentences(qsizetype from, qsizetype to)
{
    QList<wm_Range> out;
    QStringList unknown;
    wm_GrammarChecker *checker = wm_GrammarChecker::shared_checker();
    for (QTextBlock b = document()->findBlock(int(from)); b.isValid() && b.position() <= to; b = b.next()) {
        const qsizetype base = b.position();
        const QString text = b.text();
        if (!b.isVisible() || text.isEmpty())
            continue;
        const QString type = get_current_para_type(base);
        if (type == QLatin1String("code") || get_current_para_id(base).endsWith(QLatin1String("codeblock")))
            continue;
        // The characters the reader sees, with where each stands.
        QString shown;
        QList<qsizetype> at;
        for (qsizetype i = 0; i < text.size();) {
            wm_Range run = wm_Range::none();
            const bool hidden = is_hidden_position(base + i, &run);
            const qsizetype stop =
                std::clamp<qsizetype>(run.is_found() ? run.end() - base : i + 1, i + 1, text.size());
            for (; !hidden && i < stop; ++i) {
                shown.append(text.at(i));
                at.append(base + i);
            }
            i = stop;
        }
        qsizetype start = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const bool last = i + 1 == shown.size();
            if (!ends_sentence(shown.at(i)) || (!last && !shown.at(i + 1).isSpace()))
                continue;
            while (start < i && shown.at(start).isSpace())
                ++start;
            const QString sentence = shown.mid(start, i + 1 - start);
            int words = 0;
            wm_SpellChecker::for_each_word(sentence, [&](qsizetype, qsizetype) { ++words; });
            if (words >= kMinSentenceWords && !sentence.contains(QChar(0xFFFC))) {
                const auto verdict = checker->verdict(sentence);
                if (verdict == wm_GrammarChecker::Verdict::bad)
                    out.append(wm_Range(at.at(start), at.at(i) + 1 - at.at(start)));
                else if (verdict == wm_GrammarChecker::Verdict::unknown)
                    unknown.append(sentence);
            }
            start = i + 1;
        }
    }
    // The answers come back a moment later; the marks are drawn again then.
    if (!unknown.isEmpty())
        checker->check(unknown, this, [this] { refresh_spelling(); });
    return out;
}

void wm_Editor::refresh_spelling()
{
    if (m_spelling_timer)
        m_spelling_timer->cancel();
    QList<wm_Range> misspelt, ungrammatical;
    if ((m_spell_checking || m_grammar_checking) && m_sheet) {
        const int first = cursorForPosition(QPoint(0, 0)).position();
        const int last = cursorForPosition(QPoint(viewport()->width() - 1, viewport()->height() - 1)).position();
        const qsizetype from = std::min(first, last), to = std::max(first, last);
        if (m_spell_checking)
            misspelt = misspelt_words(from, to);
        if (m_grammar_checking)
            ungrammatical = ungrammatical_sentences(from, to);
    }
    m_misspelt = selections_for(document(), misspelt,
                                underline_format(QTextCharFormat::SpellCheckUnderline, QColor(0xE0, 0x3C, 0x31)));
    m_ungrammatical = selections_for(document(), ungrammatical,
                                     underline_format(QTextCharFormat::DotLine, QColor(0x2E, 0xA0, 0x43)));
    wm_set_extra_selections(this, wm_ExtraSelectionKind::spelling, m_misspelt);
    wm_set_extra_selections(this, wm_ExtraSelectionKind::grammar, m_ungrammatical);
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

QString wm_Editor::selected_misspelt_word() const
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return QString();
    const QList<wm_Range> found = misspelt_words(sel.location, sel.end());
    return found.contains(sel) ? storage()->string().mid(sel.location, sel.length) : QString();
}

void wm_Editor::update_spelling_panel()
{
    if (!m_spelling_panel)
        return;
    const QString word = selected_misspelt_word();
    const QStringList guesses = word.isEmpty() ? QStringList() : wm_SpellChecker::shared_checker()->suggestions(word);
    m_spelling_panel->show_word(word, guesses);
}

wm_SpellingPanel *wm_Editor::spelling_panel() const
{
    return m_spelling_panel;
}

void wm_Editor::show_guess_panel()
{
    if (!m_spelling_panel) {
        m_spelling_panel = new wm_SpellingPanel(window());
        // The panel belongs to this editor: it goes with it.
        connect(this, &QObject::destroyed, m_spelling_panel, &QObject::deleteLater);
        const auto next = [this] {
            check_spelling();
            update_spelling_panel();
        };
        connect(m_spelling_panel, &wm_SpellingPanel::change_requested, this, [this, next](const QString &to) {
            const QString word = selected_misspelt_word();
            if (!word.isEmpty() && !to.isEmpty() && to != word && m_editable)
                user_edit(selected_range(), to, QStringLiteral("UNDO_REPLACE"));
            next();
        });
        connect(m_spelling_panel, &wm_SpellingPanel::find_next_requested, this, next);
        connect(m_spelling_panel, &wm_SpellingPanel::ignore_requested, this, [this, next] {
            wm_SpellChecker::shared_checker()->ignore(m_spelling_panel->word());
            refresh_spelling();
            next();
        });
        connect(m_spelling_panel, &wm_SpellingPanel::learn_requested, this, [this, next] {
            wm_SpellChecker::shared_checker()->learn(m_spelling_panel->word());
            refresh_spelling();
            next();
        });
    }
    if (selected_misspelt_word().isEmpty())
        check_spelling();
    update_spelling_panel();
    m_spelling_panel->show();
    m_spelling_panel->raise();
}

void wm_Editor::correct_finished_word(const QString &typed)
{
    const wm_Range sel = selected_range();
    const qsizetype end = sel.location - 1;
    if (!m_spelling_correction || !m_editable || !finishes_word(typed) || sel.length > 0 || end <= 0 ||
        char_at(end) != typed.front())
        return;
    const QTextBlock b = document()->findBlock(int(end));
    wm_Range word = wm_Range::none();
    wm_SpellChecker::for_each_word(b.text(), [&](qsizetype at, qsizetype len) {
        if (b.position() + at + len == end)
            word = wm_Range(b.position() + at, len);
    });
    if (!word.is_found() || spelling_skips(word.location))
        return;
    wm_SpellChecker *checker = wm_SpellChecker::shared_checker();
    const QString w = b.text().mid(word.location - b.position(), word.length);
    if (checker->is_correct(w))
        return;
    const QString first = checker->suggestions(w).value(0);
    if (first.isEmpty())
        return;
    // The correction is an undo step of its own: Undo gives back the word
    // as it was typed, the finishing character kept.
    break_undo_coalescing();
    if (user_edit(word, first))
        place_caret(selected_range().location + 1);
    break_undo_coalescing();
}

void wm_Editor::add_spelling_items(QMenu *menu, const QPoint &at)
{
    // Suggestions are offered while either checking or correcting is on.
    if ((m_spell_checking || m_spelling_correction) && m_editable) {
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
