// wm_Editor: spelling and grammar. The three switches of the settings are
// kept here; continuous checking underlines the misspelt words of the
// visible text (taken again a moment after edits and scrolling) and offers
// Hunspell's suggestions in the context menu; grammar checking underlines
// the visible sentences Link Grammar cannot parse (parsed on a worker
// thread, marked when the answers come back); automatic correction puts
// the speller's confident guess in place of a misspelt word as it is
// finished (asked for on a worker thread), as an undo step of its own right
// after the word's, marks the corrected word for a moment and gives the
// typed word back on a click on the mark. The spelling panel steps through
// the misspelt words and chooses the dictionary.
//
// Both checks read the words the reader sees: hidden syntax, the faint
// marks around bold, italic and code, and invisible characters are left
// out, the positions mapped back to the text.
#include "editor/wm_editor.h"

#include "editor/wm_find_bar.h"
#include "editor/wm_grammar_checker.h"
#include "editor/wm_spell_checker.h"
#include "editor/wm_spelling_panel.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <limits>
#include <optional>

namespace {
constexpr int kSpellingDelayMs = 150;
constexpr int kMaxSuggestions = 6;
constexpr int kMinSentenceWords = 3;
// How long a corrected word stays marked.
constexpr int kCorrectionMarkMs = 4000;
// Longer words are left as typed: a correction one edit away is rarely
// right for them, and the speller's suggestions take longest.
constexpr qsizetype kMaxCorrectedWordLength = 24;
constexpr QChar kObject(0xFFFC);
// How far past the shown text the spelling marks read, for the words at its
// ends; how far back a capitalised word is looked for its sentence's start.
constexpr qsizetype kWordMargin = 100;
constexpr qsizetype kSentenceLookBack = 2000;
// The most characters of paragraphs a late correction may render again to
// put itself before the typing after its word.
constexpr qsizetype kMaxReplayedCharacters = 200000;
// The most characters compared in all, the whole text at each step given
// back and again.
constexpr qsizetype kMaxComparedCharacters = 16 * 1024 * 1024;

// The characters of a paragraph the reader sees, each with its position in
// the document. Hidden syntax and the faint marks around bold, italic, code
// and the like (whose kinds end in "flag") are markup, not words; zero-width
// characters are invisible. Inline objects stay, as one character each.
// Without notes, the writer's comments are left out too: a note in the
// middle of a sentence is no part of what it says.
struct ShownText
{
    QString text;
    QList<qsizetype> at;
};

// Only the characters at document positions from up to to, when given: a
// paragraph of megabytes is read where it is shown, not whole.
ShownText shown_text(const QTextBlock &block, qsizetype from = 0,
                     qsizetype to = std::numeric_limits<qsizetype>::max(), bool notes = true)
{
    ShownText out;
    const int display = wm_text_property(WM_ATTR_DISPLAY);
    const int type = wm_text_property(WM_ATTR_TYPE);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid() || f.position() + f.length() <= from)
            continue;
        if (f.position() >= to)
            break;
        const QTextCharFormat fmt = f.charFormat();
        const QString kind = fmt.property(type).toString();
        if (fmt.property(display).toString() == QLatin1String("hidden") || kind.endsWith(QLatin1String("flag")) ||
            (!notes && kind == QLatin1String("comment")))
            continue;
        const qsizetype first = std::max<qsizetype>(0, from - f.position());
        const QString t = f.text().left(std::min<qsizetype>(f.length(), to - f.position()));
        for (qsizetype i = first; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QChar(0x200B) || c == QChar(0x200C) || c == QChar(0x200D) || c == QChar(0xFEFF))
                continue;
            out.text.append(c);
            out.at.append(f.position() + i);
        }
    }
    return out;
}

// Left presses on a view, offered to a handler before the view sees them;
// a press the handler takes goes no further.
class PressWatcher : public QObject
{
public:
    PressWatcher(QWidget *view, std::function<bool(QPoint)> handler) : QObject(view), m_handler(std::move(handler))
    {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        const auto *press = static_cast<QMouseEvent *>(event);
        return press->button() == Qt::LeftButton && m_handler(press->position().toPoint());
    }

private:
    std::function<bool(QPoint)> m_handler;
};

// Puts a tool window beside the window it serves: right of it when the
// screen has room there, else left of it, else over its right edge; level
// with the top of its content, never over its menu bar.
void place_beside(QWidget *tool, const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    QSize size = tool->size().expandedTo(tool->minimumSizeHint());
    constexpr int gap = 8;
    QRect avail = frame.adjusted(-2000, -2000, 2000, 2000);
    if (const QScreen *screen = window->screen())
        avail = screen->availableGeometry();
    int x = frame.right() + 1 + gap;
    if (x + size.width() - 1 > avail.right())
        x = frame.left() - gap - size.width();
    if (x < avail.left())
        x = inner.right() - gap - size.width();
    // Below the menu bar and toolbar strip of the window.
    int y = inner.top() + std::min(96, inner.height() / 4);
    y = std::clamp(y, avail.top(), std::max(avail.top(), avail.bottom() - size.height()));
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() - size.width()));
    tool->move(x, y);
}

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
    // The view's own signal: every sheet brings a document of its own, and
    // a connection to the document shown first heard nothing of the next.
    connect(this, &QTextEdit::textChanged, this, [this] { schedule_spelling(); });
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
    // The words at the range's ends are read whole, the rest of a long
    // paragraph not at all; a word longer than the margin cut there is left
    // unmarked.
    const qsizetype read_from = std::max<qsizetype>(0, from - kWordMargin), read_to = to + kWordMargin;
    for (QTextBlock b = doc->findBlock(int(from)); b.isValid() && b.position() <= to; b = b.next()) {
        if (!b.isVisible())
            continue;
        const ShownText shown = shown_text(b, read_from, read_to);
        const qsizetype block_end = b.position() + b.length() - 1;
        wm_SpellChecker::for_each_word(shown.text, [&](qsizetype at, qsizetype len) {
            const qsizetype start = shown.at.at(at), end = shown.at.at(at + len - 1) + 1;
            const bool cut =
                (start == read_from && start > b.position()) || (end == read_to && end < block_end);
            if (end < from || start > to || cut)
                return;
            if (!spelling_skips(start) && !checker->is_correct(shown.text.mid(at, len)))
                out.append(wm_Range(start, end - start));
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
        const ShownText st = shown_text(b, 0, std::numeric_limits<qsizetype>::max(), false);
        const QString &shown = st.text;
        const QList<qsizetype> &at = st.at;
        for (const wm_Range &r : wm_GrammarChecker::sentences(shown)) {
            // Only what is shown: a long paragraph's sentences out of view
            // kept the parser busy for minutes.
            const qsizetype first = at.at(r.location), end = at.at(r.end() - 1) + 1;
            if (end <= from || first > to)
                continue;
            const QString sentence = shown.mid(r.location, r.length);
            int words = 0;
            wm_SpellChecker::for_each_word(sentence, [&](qsizetype, qsizetype) { ++words; });
            // A sentence with a link or picture in it reads differently from
            // its characters: not judged.
            if (words >= kMinSentenceWords && !sentence.contains(kObject)) {
                const auto verdict = checker->verdict(sentence);
                if (verdict == wm_GrammarChecker::Verdict::bad)
                    out.append(wm_Range(first, end - first));
                else if (verdict == wm_GrammarChecker::Verdict::unknown)
                    unknown.append(sentence);
            }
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
    // The word just corrected, drawn with the misspelt ones.
    QList<QTextEdit::ExtraSelection> spelling = m_misspelt;
    if (const wm_Range r = correction_mark(); r.is_found())
        spelling += selections_for(document(), {r}, correction_format());
    wm_set_extra_selections(this, wm_ExtraSelectionKind::spelling, spelling);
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
    return found.contains(sel) ? chars_in(sel) : QString();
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
        connect(m_spelling_panel, &wm_SpellingPanel::dictionary_chosen, this, [this](const QString &name) {
            wm_Options::shared_options()->set_spelling_language(name);
            // Every sheet shown is checked with the new dictionary's words.
            for (QWidget *w : QApplication::allWidgets()) {
                if (auto *editor = qobject_cast<wm_Editor *>(w))
                    editor->refresh_spelling();
            }
            // The word shown may be a word of the new dictionary: the panel
            // goes on to the next one it does not know.
            if (selected_misspelt_word().isEmpty())
                check_spelling();
            update_spelling_panel();
        });
    }
    m_spelling_panel->show_dictionaries(wm_SpellChecker::system_dictionaries(),
                                        wm_Options::shared_options()->spelling_language(),
                                        wm_SpellChecker::automatic_dictionary());
    if (selected_misspelt_word().isEmpty())
        check_spelling();
    update_spelling_panel();
    if (!m_spelling_panel->isVisible())
        place_beside(m_spelling_panel, window());
    m_spelling_panel->show();
    m_spelling_panel->raise();
}

bool wm_Editor::corrects_automatically(wm_Range word, const QString &w) const
{
    if (w.size() > kMaxCorrectedWordLength)
        return false;
    // Capitals past the first letter: an abbreviation or a product's name.
    if (std::any_of(w.cbegin() + 1, w.cend(), [](QChar c) { return c.isUpper(); }))
        return false;
    // A capitalised word inside a sentence is a name.
    if (w.front().isUpper()) {
        const ShownText shown = shown_text(document()->findBlock(int(word.location)),
                                           word.location - kSentenceLookBack, word.end());
        const qsizetype i = shown.at.indexOf(word.location);
        for (qsizetype j = i - 1; j >= 0; --j) {
            const QChar c = shown.text.at(j);
            if (ends_sentence(c))
                break;
            if (c.isLetterOrNumber() || c == u',' || c == u';' || c == u':')
                return false;
        }
    }
    // A word the sheet holds elsewhere was meant (typed again, or given
    // back after a correction); not one still waiting for its own
    // correction ("teh" typed twice before the first answer came).
    const QString all = storage()->string();
    const auto waiting = [&](qsizetype at) {
        return std::any_of(m_pending_corrections.cbegin(), m_pending_corrections.cend(),
                           [&](const PendingCorrection &q) {
                               return q.storage == text_storage() && q.at == at &&
                                      q.typed.compare(w, Qt::CaseInsensitive) == 0;
                           });
    };
    for (qsizetype at = all.indexOf(w, 0, Qt::CaseInsensitive); at >= 0;
         at = all.indexOf(w, at + 1, Qt::CaseInsensitive)) {
        const bool whole = (at == 0 || !all.at(at - 1).isLetter()) &&
                           (at + w.size() >= all.size() || !all.at(at + w.size()).isLetter());
        if (whole && at != word.location && !waiting(at))
            return false;
    }
    return true;
}

void wm_Editor::correct_finished_word(const QString &typed)
{
    const wm_Range sel = selected_range();
    const qsizetype end = sel.location - 1;
    if (!m_spelling_correction || !m_editable || !finishes_word(typed) || sel.length > 0 || end <= 0 ||
        char_at(end) != typed.front())
        return;
    // The word is looked for just before its end, not in the whole
    // paragraph (megabytes of it, read again at every finished word); one
    // longer than corrections go is left as typed.
    const QTextBlock b = document()->findBlock(int(end));
    const qsizetype from = std::max<qsizetype>(b.position(), end - kMaxCorrectedWordLength - 1);
    const QString near = chars_in(wm_Range(from, end - from));
    wm_Range word = wm_Range::none();
    wm_SpellChecker::for_each_word(near, [&](qsizetype at, qsizetype len) {
        if (from + at + len == end && (at > 0 || from == b.position()))
            word = wm_Range(from + at, len);
    });
    if (!word.is_found() || spelling_skips(word.location))
        return;
    wm_SpellChecker *checker = wm_SpellChecker::shared_checker();
    const QString w = near.mid(word.location - from, word.length);
    if (checker->is_correct(w) || !corrects_automatically(word, w))
        return;
    if (!m_counting_history) {
        m_counting_history = true;
        connect(m_undo_mgr, &wm_UndoStack::changed, this, [this] { ++m_history_changes; });
    }
    // The typing up to the finished word is a step of its own: the
    // correction goes in right after it in the history, also when it comes
    // in once more has been typed.
    break_undo_coalescing();
    PendingCorrection p;
    p.id = ++m_correction_serial;
    p.storage = text_storage();
    p.at = word.location;
    p.typed = w;
    p.finisher = typed.front();
    // A capitalised word at a sentence's start is looked up as it would be
    // written inside one, and corrected the same way ("Teh" as "teh").
    p.capital = w.front().isUpper();
    p.history_changes = m_history_changes;
    const int levels = m_undo_mgr->levels_of_undo();
    if (levels <= 0 || m_undo_mgr->undo_count() < levels)
        p.history_depth = m_undo_mgr->undo_count();
    m_pending_corrections.append(p);
    // Hunspell may take most of a second: the answer comes back later, and
    // is used only if the word and what finished it are still as typed.
    checker->correct_later(p.capital ? w.toLower() : w, this,
                           [this, id = p.id](const QString &guess) { take_correction(id, guess); });
}

void wm_Editor::take_correction(quint64 id, const QString &guess)
{
    // Answers come in the order asked: one asked before this one and still
    // waiting was dropped with its speller (another dictionary chosen).
    std::optional<PendingCorrection> found;
    while (!m_pending_corrections.isEmpty() && m_pending_corrections.constFirst().id <= id) {
        const PendingCorrection q = m_pending_corrections.takeFirst();
        if (q.id == id)
            found = q;
    }
    if (!found || guess.isEmpty() || text_storage() != found->storage || !m_spelling_correction || !m_editable)
        return;
    const PendingCorrection &p = *found;
    if (chars_in(wm_Range(p.at, p.typed.size() + 1)) != p.typed + p.finisher)
        return;
    QString correction = guess;
    if (p.capital)
        correction[0] = correction.at(0).toUpper();
    if (m_history_changes == p.history_changes && !m_undo_mgr->has_open_changes())
        replace_with_correction(wm_Range(p.at, p.typed.size()), correction);
    else
        put_correction_before_later_typing(p, correction);
}

bool wm_Editor::put_correction_before_later_typing(const PendingCorrection &p, const QString &correction)
{
    // Only what the history can take back step by step: no command half
    // way, no Redo the user may still want, the word in plain text (a
    // table's cell or an AI answer keep records of their own).
    wm_UndoManager *history = m_undo_mgr;
    const int levels = history->levels_of_undo();
    wm_TextTablePtr table;
    qint64 row = -1, col = -1;
    if (p.history_depth < 0 || history->can_redo() || history->grouping_level() > 1 ||
        history->undo_count() < p.history_depth || (levels > 0 && history->undo_count() >= levels) ||
        !m_ai_confirms.empty() || (get_table_by_char_pos(p.at, &table, &row, &col) && table))
        return false;
    const wm_Range sel = selected_range();
    const qsizetype word_end = p.at + p.typed.size() + 1;
    // A closing flag the later typing left provisional (after "*" at a
    // line's end) would come back as plain text, no longer typed over: the
    // word is left as typed.
    wm_Range para, provisional;
    if (check_para_not_determined_text(sel.location, &para, &provisional) && provisional.location >= word_end)
        return false;
    // Every step taken back and given again renders its paragraph anew: in
    // a paragraph of megabytes that held the window for seconds a step, so
    // there the word is left as typed.
    const qsizetype steps = history->undo_count() - p.history_depth + 1;
    if (storage()->paragraph_range(p.at).length * steps > kMaxReplayedCharacters)
        return false;
    // A bracket or quote completed in the later typing is still typed over
    // when its closer is typed: the history gives back the characters, not
    // that (a late answer after "(" ended in "(no) bill. )").
    const QList<qsizetype> closers = m_completed_closers;
    const QString flag_rest = m_flag_type_over_rest;
    const qsizetype flag_at = m_flag_type_over_at;
    const auto keep_typing_over = [&](qsizetype delta) {
        m_completed_closers.clear();
        for (const qsizetype c : closers)
            m_completed_closers.append(c >= word_end ? c + delta : c);
        m_flag_type_over_rest = flag_rest;
        m_flag_type_over_at = flag_at >= word_end ? flag_at + delta : flag_at;
    };
    const auto back_as_it_was = [&] {
        while (history->can_redo())
            redo();
        set_selected_range(text_view_will_change_selection(sel, sel));
        keep_typing_over(0);
        return false;
    };
    // Each later step is taken back and remembered as the edit that gives
    // it again, so that it goes back in as the same step after the
    // correction: "nn", a backspace and "o" stay three steps to undo. The
    // whole text is compared at each step: in a long sheet that is left
    // to the word as typed.
    if (storage()->length() * steps > kMaxComparedCharacters)
        return false;
    struct LaterStep
    {
        qsizetype at = 0, removed = 0;
        QString inserted;
        // The step's name where it records no place in the text (typing, a
        // run of deletions by their time); the depth the step ended at.
        QString name;
        int depth = 0;
        bool holds_object = false;
    };
    QList<LaterStep> later_steps; // the latest first
    // The typing still going on when the answer came goes on in its step.
    const bool typing_goes_on = history->has_open_changes() || history->is_coalescing();
    // Closed, the open step has its own name to read.
    break_undo_coalescing();
    QString newer = storage()->string();
    for (int guard = 0; (history->undo_count() > p.history_depth || history->has_open_changes()) &&
                        history->can_undo() && guard < 10000;
         ++guard) {
        const QString name = history->undo_action_name();
        const int depth = history->undo_count();
        undo();
        QString older = storage()->string();
        const qsizetype common = std::min(older.size(), newer.size());
        qsizetype start = 0;
        while (start < common && older.at(start) == newer.at(start))
            ++start;
        qsizetype tail = 0;
        while (tail < common - start && older.at(older.size() - 1 - tail) == newer.at(newer.size() - 1 - tail))
            ++tail;
        LaterStep step;
        step.at = start;
        step.removed = older.size() - tail - start;
        step.inserted = newer.mid(start, newer.size() - tail - start);
        if (wm_UndoManager::is_typing_name(name) || name.startsWith(QLatin1String("UNDO_DELETEBACKWARD_")) ||
            name.startsWith(QLatin1String("UNDO_DELETEFORWARD_")))
            step.name = name;
        step.depth = depth;
        step.holds_object = step.inserted.contains(kObject) || QStringView(older).mid(start, step.removed).contains(kObject);
        later_steps.prepend(step);
        newer = std::move(older);
    }
    if (history->undo_count() != p.history_depth || history->has_open_changes() ||
        newer.mid(p.at, p.typed.size() + 1) != p.typed + p.finisher)
        return back_as_it_was();
    // Each later edit must lie after the word, and hold no inline object
    // (plain text gives it back).
    for (const LaterStep &step : later_steps)
        if ((step.removed > 0 || !step.inserted.isEmpty()) && (step.at < word_end || step.holds_object))
            return back_as_it_was();

    replace_with_correction(wm_Range(p.at, p.typed.size()), correction);
    const qsizetype delta = correction.size() - p.typed.size();
    // Words typed later and waiting for their own answers keep their place
    // in the history: where the step that ended with them ends now.
    QHash<int, std::pair<int, quint64>> moved_depths;
    moved_depths.insert(p.history_depth, {history->undo_count(), m_history_changes});
    for (const LaterStep &step : later_steps) {
        const wm_Range at(step.at + delta, step.removed);
        // Typed once already: if the guard refuses it now, it goes in all
        // the same rather than be lost.
        if ((step.removed > 0 || !step.inserted.isEmpty()) && !user_edit(at, step.inserted, step.name))
            replace_in_storage(at, step.inserted);
        if (!typing_goes_on || &step != &later_steps.constLast())
            break_undo_coalescing();
        moved_depths.insert(step.depth, {history->undo_count(), m_history_changes});
    }
    for (PendingCorrection &q : m_pending_corrections) {
        const auto moved = moved_depths.constFind(q.history_depth);
        if (q.storage != p.storage || q.history_depth < 0 || moved == moved_depths.cend() || q.at < word_end) {
            q.history_depth = -1;
            continue;
        }
        q.at += delta;
        q.history_depth = moved->first;
        q.history_changes = moved->second;
    }
    const qsizetype caret = sel.location >= word_end ? sel.location + delta : sel.location;
    set_selected_range(text_view_will_change_selection(wm_Range(caret, sel.length), wm_Range(caret, sel.length)));
    keep_typing_over(delta);
    return true;
}

void wm_Editor::replace_with_correction(wm_Range word, const QString &correction)
{
    const QString typed = chars_in(word);
    const wm_Range sel = selected_range();
    // The correction is an undo step of its own: Undo gives back the word
    // as it was typed, the finishing character kept.
    break_undo_coalescing();
    if (!user_edit(word, correction))
        return;
    break_undo_coalescing();
    // The caret stays where the typing goes on.
    const qsizetype delta = correction.size() - word.length;
    const auto moved = [&](qsizetype p) { return p >= word.end() ? p + delta : p; };
    set_selected_range(text_view_will_change_selection(
        wm_Range(moved(sel.location), sel.length), wm_Range(moved(sel.location), sel.length)));
    show_correction_mark(wm_Range(word.location, correction.size()), typed);
}

wm_Range wm_Editor::correction_mark() const
{
    if (m_corrected_from.isEmpty() || m_correction.document() != document() || !m_correction.hasSelection())
        return wm_Range::none();
    return wm_Range(m_correction.selectionStart(), m_correction.selectionEnd() - m_correction.selectionStart());
}

QTextCharFormat wm_Editor::correction_format()
{
    QTextCharFormat fmt;
    fmt.setBackground(QColor(0x3B, 0x82, 0xF6, 0x38));
    fmt.setUnderlineStyle(QTextCharFormat::DashUnderline);
    fmt.setUnderlineColor(QColor(0x3B, 0x82, 0xF6));
    return fmt;
}

void wm_Editor::show_correction_mark(wm_Range range, const QString &typed)
{
    m_correction = QTextCursor(document());
    m_correction.setPosition(int(range.location));
    m_correction.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    m_corrected_from = typed;
    if (!m_correction_timer)
        m_correction_timer = new wm_DelayedPerform(this);
    m_correction_timer->arm(kCorrectionMarkMs, [this] { clear_correction_mark(); });
    if (!m_correction_clicks) {
        // The viewport gets the press before the editor's own handling,
        // which would place the caret in the word.
        m_correction_clicks = new PressWatcher(viewport(), [this](QPoint at) {
            return give_back_corrected_word(cursorForPosition(at).position());
        });
    }
    refresh_spelling();
}

void wm_Editor::clear_correction_mark()
{
    if (m_corrected_from.isEmpty())
        return;
    m_corrected_from.clear();
    m_correction = QTextCursor();
    refresh_spelling();
}

bool wm_Editor::give_back_corrected_word(qsizetype pos)
{
    const wm_Range mark = correction_mark();
    if (!mark.is_found() || pos < mark.location || pos > mark.end())
        return false;
    const QString typed = m_corrected_from;
    clear_correction_mark();
    break_undo_coalescing();
    if (user_edit(mark, typed, QStringLiteral("UNDO_REPLACE")))
        place_caret(mark.location + typed.size());
    break_undo_coalescing();
    return true;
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
