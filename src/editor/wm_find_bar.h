#pragma once

#include "platform/wm_range.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;
class wm_DelayedPerform;

// The search string every find bar of the program shares (what one bar
// searched for, the next one opens with). The editor's replace guard compares
// a range's text with it.
class wm_FindPasteboard : public QObject
{
    Q_OBJECT
public:
    static wm_FindPasteboard *shared();
    QString string() const { return m_string; }
    void set_string(const QString &s);

Q_SIGNALS:
    void changed(const QString &s);

private:
    QString m_string;
};

// What a find bar asks of the view it searches when it replaces: the guard
// (which may refuse, and registers the change for undo) and the replacement
// itself. Without them the bar replaces through a plain text cursor. And
// which matches the view shows at all: a view that keeps syntax in its text
// but hides it (or folds text away) answers false for a match that touches
// such characters, and the bar neither selects, highlights nor replaces it
// (without the hook every match counts).
struct wm_FindBarHooks
{
    std::function<bool(const QList<wm_Range> &ranges, const QStringList &strings)> should_replace_characters_in_ranges;
    std::function<void(wm_Range range, const QString &text)> replace_characters_in_range;
    std::function<bool(wm_Range match)> is_shown;
    // Replace All's matches (ascending, the guard asked) replaced in one go,
    // the view free to write many matches of a paragraph as one edit;
    // without it each match is replaced on its own, last to first.
    std::function<void(const QList<wm_Range> &ranges, const QString &text)> replace_characters_in_ranges;
    // Those of many matches (ascending) that are shown, answered in one go:
    // the view reads each paragraph once for all of its matches. Without it
    // is_shown is asked of each.
    std::function<QList<wm_Range>(const QList<wm_Range> &matches)> shown_matches;
};

// Extra selections of a text view come from several sources (find matches,
// misspelt words); each sets its own kind and the view shows them all.
enum class wm_ExtraSelectionKind { find = 0, spelling = 1, grammar = 2 };
void wm_set_extra_selections(QTextEdit *view, wm_ExtraSelectionKind kind,
                             const QList<QTextEdit::ExtraSelection> &selections);

// The find bar of a Markdown text view: a find field with previous and next,
// a replace row (replace, replace all), a case switch (case ignored unless
// switched on) and a done button. It searches the view's displayed text from
// the caret, one match per request, walking the document's blocks, and
// highlights the matches in the visible part only: a sheet of ten megabytes
// is never scanned while the user types, whatever the bar shows.
class wm_FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit wm_FindBar(QTextEdit *view, QWidget *parent = nullptr);
    ~wm_FindBar() override;

    void set_hooks(wm_FindBarHooks hooks) { m_hooks = std::move(hooks); }

    QString find_string() const;
    void set_find_string(const QString &s);
    QString replace_string() const;
    void set_replace_string(const QString &s);
    bool ignore_case() const { return m_ignore_case; }
    void set_ignore_case(bool ignore);

    bool replace_shown() const { return m_replace_shown; }
    void set_replace_shown(bool shown);

    // Focuses the find field with its text selected.
    void focus_find_field();

    // Selects the next (previous) match after (before) the selection,
    // wrapping around the text; answers whether one was found.
    bool find_next();
    bool find_previous();
    // Replaces the selection when it is a match, then selects the next one.
    bool replace();
    // Replaces every match in one undo step; answers how many.
    int replace_all();

    // Highlights of the visible matches (taken again after scrolling, edits
    // and a new search string).
    void refresh_highlights();
    const QList<QTextEdit::ExtraSelection> &highlights() const { return m_highlights; }
    // Delay after an edit before the highlights are taken again.
    static constexpr int kEditRefreshMs = 60;
    // At most this many highlights are drawn.
    static constexpr int kMaxHighlights = 400;

    QTextEdit *view() const { return m_view; }
    QLineEdit *find_field() const { return m_find_field; }
    QLineEdit *replace_field() const { return m_replace_field; }
    QPushButton *replace_all_button() const { return m_replace_all; }

    void theme_changed();

    QSize sizeHint() const override;
    static constexpr int kRowHeight = 30;

Q_SIGNALS:
    void done_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool search(bool backwards);
    bool matches(const QString &text) const;
    bool is_shown(wm_Range match) const { return !m_hooks.is_shown || m_hooks.is_shown(match); }
    QList<wm_Range> shown(QList<wm_Range> matches) const;
    Qt::CaseSensitivity case_sensitivity() const { return m_ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive; }
    void select_range(int from, int to);
    void schedule_refresh();
    void place_rows();

    QPointer<QTextEdit> m_view;
    QObject *m_viewport = nullptr; // compared only, never called
    wm_FindBarHooks m_hooks;
    QLineEdit *m_find_field;
    QLineEdit *m_replace_field;
    QToolButton *m_prev;
    QToolButton *m_next;
    QToolButton *m_case;
    QToolButton *m_replace_toggle;
    QPushButton *m_replace;
    QPushButton *m_replace_all;
    QPushButton *m_done;
    QList<QTextEdit::ExtraSelection> m_highlights;
    wm_DelayedPerform *m_refresh;
    bool m_ignore_case = true;
    bool m_replace_shown = false;
    bool m_setting_field = false;
};
