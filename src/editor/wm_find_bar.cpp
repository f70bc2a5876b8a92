/*
 * Finds, highlights and replaces text in a QTextEdit from a bar of one or two rows. The search
 * string is shared: typing writes it to the find pasteboard, whose signal brings the fields of
 * other bars into line. A search moves the view's text cursor and passes over matches the owner's
 * hooks call hidden; the hooks may also take over the replacing. Highlights cover the visible
 * paragraphs only, follow scrolling at once and edits after a delay, and go through a store that
 * merges them with other kinds' selections, since QTextEdit keeps a single list.
 */
#include "editor/wm_find_bar.h"

#include "platform/wm_app_state.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

// ---------------------------------------------------------------- pasteboard

wm_FindPasteboard *wm_FindPasteboard::shared()
{
    // Made at the first call and never deleted, so the pointer stays good until the program ends.
    static wm_FindPasteboard *p = new wm_FindPasteboard;
    return p;
}

void wm_FindPasteboard::set_string(const QString &s)
{
    // An unchanged string emits nothing, which ends the round trip: a bar writes here, the signal
    // reaches the bars, and setting the same string again goes no further.
    if (s == m_string)
        return;
    m_string = s;
    Q_EMIT changed(s);
}

// ---------------------------------------------------------------- extra selections

namespace {
// The selections last set for a view, one list for each kind, so that one kind can be replaced
// without losing the others. QMap runs in key order, which fixes the order of the merged list.
struct ViewSelections
{
    QMap<int, QList<QTextEdit::ExtraSelection>> by_kind;
};
// The keys are plain pointers, compared but not followed here. They stay meaningful only because
// wm_set_extra_selections removes an entry when its view is destroyed.
QHash<QTextEdit *, ViewSelections> &selections_by_view()
{
    static QHash<QTextEdit *, ViewSelections> h;
    return h;
}
} // namespace

// Replaces the selections of one kind and hands the view all kinds together.
// QTextEdit::setExtraSelections swaps the whole list, so code that calls it directly would wipe
// what the other kinds show. An empty list takes the kind away.
void wm_set_extra_selections(QTextEdit *view, wm_ExtraSelectionKind kind,
                             const QList<QTextEdit::ExtraSelection> &selections)
{
    if (!view)
        return;
    auto &all = selections_by_view();
    // Connected once for each view, because all[view] below makes the entry that contains() sees
    // from then on. Without the removal, a new view at the same address would inherit the
    // selections of the old one.
    if (!all.contains(view))
        QObject::connect(view, &QObject::destroyed, [view] { selections_by_view().remove(view); });
    ViewSelections &v = all[view];
    if (selections.isEmpty() && !v.by_kind.contains(int(kind)))
        return;
    if (selections.isEmpty())
        v.by_kind.remove(int(kind));
    else
        v.by_kind[int(kind)] = selections;
    QList<QTextEdit::ExtraSelection> merged;
    // Another kind's highlights may still point into a text the view no
    // longer shows (a sheet switched since): those are dropped, never handed
    // to the view.
    for (auto &list : v.by_kind) {
        // Prunes the stored list itself, not a copy, so dropped selections do not come back at a
        // later merge.
        list.removeIf([view](const QTextEdit::ExtraSelection &sel) { return sel.cursor.document() != view->document(); });
        merged += list;
    }
    view->setExtraSelections(merged);
}

// ---------------------------------------------------------------- find bar

namespace {
QToolButton *tool_button(const QString &text, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // Without focus of its own, a clicked button leaves the keyboard where it was, so Enter in the
    // find field goes on searching. push_button does the same.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton *push_button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

// The view may be null: the bar then still takes text and switches, but finds and replaces
// nothing.
wm_FindBar::wm_FindBar(QTextEdit *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_find_field(new QLineEdit(this))
    , m_replace_field(new QLineEdit(this))
    , m_prev(tool_button(QStringLiteral("\u2039"), wm_localized(QStringLiteral("findbar_previous")), this))
    , m_next(tool_button(QStringLiteral("\u203A"), wm_localized(QStringLiteral("findbar_next")), this))
    , m_case(tool_button(QStringLiteral("Aa"), wm_localized(QStringLiteral("findbar_match_case")), this))
    , m_replace_toggle(tool_button(QStringLiteral("\u25B8"), wm_localized(QStringLiteral("findbar_show_replace")), this))
    , m_replace(push_button(wm_localized(QStringLiteral("findbar_replace")), this))
    , m_replace_all(push_button(wm_localized(QStringLiteral("findbar_replace_all")), this))
    , m_done(push_button(wm_localized(QStringLiteral("findbar_done")), this))
    , m_refresh(new wm_DelayedPerform(this))
{
    m_find_field->setPlaceholderText(wm_localized(QStringLiteral("findbar_field_placeholder")));
    m_replace_field->setPlaceholderText(wm_localized(QStringLiteral("findbar_replace_placeholder")));
    m_find_field->setClearButtonEnabled(true);
    m_find_field->installEventFilter(this);
    m_replace_field->installEventFilter(this);
    m_case->setCheckable(true);
    m_replace_toggle->setCheckable(true);
    // The replace controls are hidden one by one, so showing the bar does not bring them out;
    // set_replace_shown does.
    m_replace_field->hide();
    m_replace->hide();
    m_replace_all->hide();

    m_setting_field = true;
    m_find_field->setText(wm_FindPasteboard::shared()->string());
    m_setting_field = false;

    // Runs for typing and for set_find_string alike. m_setting_field keeps out the text that came
    // from the pasteboard.
    connect(m_find_field, &QLineEdit::textChanged, this, [this](const QString &s) {
        if (m_setting_field)
            return;
        wm_FindPasteboard::shared()->set_string(s);
        // Incremental: the first match at or after the selection's start.
        if (m_view && !s.isEmpty()) {
            // Back to the selection's start, so that a longer string can match where the shorter
            // one did: with "ca" selected from 10 to 12, adding "t" searches from 10 and finds
            // "cat" there, while a search from 12 would pass over it.
            QTextCursor c = m_view->textCursor();
            c.setPosition(c.selectionStart());
            m_view->setTextCursor(c);
            find_next();
        }
        refresh_highlights();
    });
    // Brings in a string typed into another bar. The bar that wrote it already holds it and
    // returns at once; in the others the flag keeps the new text from moving their view's cursor,
    // so only their highlights change.
    connect(wm_FindPasteboard::shared(), &wm_FindPasteboard::changed, this, [this](const QString &s) {
        if (m_find_field->text() == s)
            return;
        m_setting_field = true;
        m_find_field->setText(s);
        m_setting_field = false;
        refresh_highlights();
    });
    connect(m_prev, &QToolButton::clicked, this, [this] { find_previous(); });
    connect(m_next, &QToolButton::clicked, this, [this] { find_next(); });
    // The button, when down, means that case matters, hence the negation.
    connect(m_case, &QToolButton::toggled, this, [this](bool on) { set_ignore_case(!on); });
    connect(m_replace_toggle, &QToolButton::toggled, this, [this](bool on) { set_replace_shown(on); });
    connect(m_replace, &QPushButton::clicked, this, [this] { replace(); });
    connect(m_replace_all, &QPushButton::clicked, this, [this] { replace_all(); });
    connect(m_done, &QPushButton::clicked, this, &wm_FindBar::done_clicked);

    if (m_view) {
        // Highlights exist for the paragraphs in sight only, so each scroll can bring in some that
        // have none yet.
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refresh_highlights(); });
        m_viewport = m_view->viewport();
        m_viewport->installEventFilter(this);
        // A document swapped in (another sheet bound) is followed by the
        // refresh after its first change or scroll.
        connect(m_view, &QTextEdit::textChanged, this, [this] { schedule_refresh(); });
    }
    theme_changed();
    place_rows();
}

// The highlights are kept in the store for the view, not in the bar, and would stay on the text
// after the bar is gone. The delayed refresh is called off first, as it would run on this object.
wm_FindBar::~wm_FindBar()
{
    m_refresh->cancel();
    if (m_view)
        wm_set_extra_selections(m_view, wm_ExtraSelectionKind::find, {});
}

QString wm_FindBar::find_string() const
{
    return m_find_field->text();
}

// Works like typing: a new string goes to the pasteboard and moves the view to a match. One equal
// to the field's text does nothing, as QLineEdit then emits no textChanged.
void wm_FindBar::set_find_string(const QString &s)
{
    m_find_field->setText(s);
}

QString wm_FindBar::replace_string() const
{
    return m_replace_field->text();
}

void wm_FindBar::set_replace_string(const QString &s)
{
    m_replace_field->setText(s);
}

void wm_FindBar::set_ignore_case(bool ignore)
{
    if (m_ignore_case == ignore)
        return;
    // Stored before setChecked, whose toggled signal calls this method again: the second call
    // finds the value already set and returns. set_replace_shown keeps the same order for the same
    // reason.
    m_ignore_case = ignore;
    m_case->setChecked(!ignore);
    refresh_highlights();
}

void wm_FindBar::set_replace_shown(bool shown)
{
    if (m_replace_shown == shown)
        return;
    m_replace_shown = shown;
    m_replace_toggle->setChecked(shown);
    m_replace_toggle->setText(shown ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    m_replace_field->setVisible(shown);
    m_replace->setVisible(shown);
    m_replace_all->setVisible(shown);
    // Tells a layout around the bar that sizeHint now answers another height.
    updateGeometry();
    place_rows();
}

QSize wm_FindBar::sizeHint() const
{
    return QSize(400, m_replace_shown ? 2 * kRowHeight : kRowHeight);
}

void wm_FindBar::focus_find_field()
{
    m_find_field->setFocus(Qt::ShortcutFocusReason);
    m_find_field->selectAll();
}

// Lays out both rows by hand. At a width of 400 the find field starts at 32 and gets 400 - 32 -
// 156 = 212; the case button follows at 248, previous at 282, next at 308 and done at 338. The
// field never gets narrower than 60.
void wm_FindBar::place_rows()
{
    const int w = width();
    const int pad = 6, bh = 22, y1 = (kRowHeight - bh) / 2;
    int x = pad;
    m_replace_toggle->setGeometry(x, y1, 22, bh);
    x += 26;
    const int right_block = 22 + 4 + 22 + 4 + 30 + 8 + 60 + pad;
    const int field_w = std::max(60, w - x - right_block);
    m_find_field->setGeometry(x, y1, field_w, bh);
    int rx = x + field_w + 4;
    m_case->setGeometry(rx, y1, 30, bh);
    rx += 34;
    m_prev->setGeometry(rx, y1, 22, bh);
    rx += 26;
    m_next->setGeometry(rx, y1, 22, bh);
    rx += 30;
    m_done->setGeometry(rx, y1, 60, bh);
    const int y2 = kRowHeight + y1;
    const int buttons = 80 + 4 + 80;
    // Sized so that the second row ends where the done button does: at a width of 400 the field
    // gets 194, replace starts at 234 and replace all at 318, ending at 398 like done.
    const int rfield_w = std::max(60, field_w + (rx + 60 - (x + field_w)) - buttons - 8);
    m_replace_field->setGeometry(x, y2, rfield_w, bh);
    m_replace->setGeometry(x + rfield_w + 8, y2, 80, bh);
    m_replace_all->setGeometry(x + rfield_w + 12 + 80, y2, 80, bh);
}

void wm_FindBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        theme_changed();
}

void wm_FindBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_rows();
}

void wm_FindBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh_highlights();
}

// Clears the highlights directly instead of through refresh_highlights: that one goes by
// isHidden(), which stays false when only a parent was hidden, and would draw them again.
// showEvent brings them back.
void wm_FindBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh->cancel();
    m_highlights.clear();
    if (m_view)
        wm_set_extra_selections(m_view, wm_ExtraSelectionKind::find, {});
}

void wm_FindBar::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    // HexArgb writes the alpha into the style sheet, which the plain name() would leave out.
    const QString field = QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 4px; padding: 0 4px; }")
                              .arg(c->editor_background().name(QColor::HexArgb), c->editor_text().name(QColor::HexArgb),
                                   c->editor_findbar_border().name(QColor::HexArgb));
    m_find_field->setStyleSheet(field);
    m_replace_field->setStyleSheet(field);
    // The rule for QToolButton follows the shared one and overrides its border and background, so
    // the tool buttons stay flat until checked or pressed.
    const QString button =
        QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 4px; padding: 0 6px; }"
                       " QToolButton { border-color: transparent; background: transparent; }"
                       " QToolButton:checked { background: %3; }"
                       " QPushButton:pressed, QToolButton:pressed { background: %3; }")
            .arg(c->editor_background().name(QColor::HexArgb), c->editor_text().name(QColor::HexArgb),
                 c->editor_findbar_border().name(QColor::HexArgb));
    for (QWidget *w : {static_cast<QWidget *>(m_prev), static_cast<QWidget *>(m_next),
                       static_cast<QWidget *>(m_case), static_cast<QWidget *>(m_replace_toggle),
                       static_cast<QWidget *>(m_replace), static_cast<QWidget *>(m_replace_all),
                       static_cast<QWidget *>(m_done)})
        w->setStyleSheet(button);
    update();
    // The highlight colour depends on the theme as well, so the marks are made anew.
    refresh_highlights();
}

void wm_FindBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    wm_Colors *c = wm_Colors::shared_color();
    const bool active = wm_AppState::is_active();
    p.fillRect(rect(), active ? c->editor_findbar_background() : c->editor_findbar_background_app_no_focus());
    p.setPen(QPen(active ? c->editor_findbar_border() : c->editor_findbar_border_app_no_focus(), 1));
    // Half a pixel up from the lower edge, the middle of the last pixel row, so the one-pixel line
    // falls inside the bar.
    const double y = height() - 0.5;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

bool wm_FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Compared with the pointer kept at set-up: the viewport also sends events
    // while the text view around it is being destroyed.
    if (watched && watched == m_viewport && event->type() == QEvent::Resize)
        schedule_refresh();
    // Escape and Enter are taken from the fields, and true keeps QLineEdit from seeing them. Enter
    // in the replace field replaces whatever the modifiers; in the find field Shift turns the
    // search backwards.
    if ((watched == m_find_field || watched == m_replace_field) && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Escape) {
            Q_EMIT done_clicked();
            return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            if (watched == m_replace_field)
                replace();
            else if (ke->modifiers() & Qt::ShiftModifier)
                find_previous();
            else
                find_next();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Tells replace() whether the selected text is a match. The whole text must agree: "cats" is none
// for "cat". An empty search string matches nothing.
bool wm_FindBar::matches(const QString &text) const
{
    const QString needle = find_string();
    return !needle.isEmpty() && QString::compare(text, needle, case_sensitivity()) == 0;
}

// Selects a match and scrolls it into a comfortable place. The caller has made sure that the view
// exists and that both positions lie in its document.
void wm_FindBar::select_range(int from, int to)
{
    QTextCursor c(m_view->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    m_view->setTextCursor(c);
    m_view->ensureCursorVisible();
    // Merely visible, a match sat on the view's last line, the text around
    // it out of sight: away from the middle half of the view, it is brought
    // to the middle.
    QScrollBar *bar = m_view->verticalScrollBar();
    const QRect match = m_view->cursorRect(c);
    const int h = m_view->viewport()->height();
    // In a view 400 high the match may lie between 100 and 300. One centred at 350 moves the bar
    // by 350 - 200 = 150 and ends up in the middle; near the ends of the text the scroll bar stops
    // at its limits.
    if (bar && (match.top() < h / 4 || match.bottom() > h * 3 / 4))
        bar->setValue(bar->value() + match.center().y() - h / 2);
}

bool wm_FindBar::search(bool backwards)
{
    const QString needle = find_string();
    if (!m_view || needle.isEmpty())
        return false;
    QTextDocument *doc = m_view->document();
    QTextDocument::FindFlags flags;
    if (!m_ignore_case)
        flags |= QTextDocument::FindCaseSensitively;
    if (backwards)
        flags |= QTextDocument::FindBackward;
    const QTextCursor cur = m_view->textCursor();
    // Starting from the selection's far side in the direction of the search keeps the current
    // match from being found again at once. If it is the only one, the search comes back to it
    // after wrapping.
    const int start = backwards ? cur.selectionStart() : cur.selectionEnd();
    // QTextDocument::find walks block by block from the position, so a
    // search costs the distance to the next match, not the sheet. Matches
    // the view does not show are passed over; the search wraps around the
    // text once and stops where it began.
    int pos = start;
    bool wrapped = false;
    for (;;) {
        const QTextCursor found = doc->find(needle, pos, flags);
        if (found.isNull()) {
            if (wrapped)
                return false;
            wrapped = true;
            // characterCount() includes the final paragraph separator, so the last position a
            // cursor can take is one less.
            pos = backwards ? doc->characterCount() - 1 : 0;
            continue;
        }
        const int from = found.selectionStart(), to = found.selectionEnd();
        // With a forward search begun at 50, a wrapped match at 49 still counts, while one at 50
        // or later was seen in the first pass. It also ends the loop when every match is hidden.
        if (wrapped && (backwards ? from < start : from >= start))
            return false; // around once: the rest was looked at before the wrap
        if (is_shown(wm_Range(from, to - from))) {
            select_range(from, to);
            return true;
        }
        pos = backwards ? from : to;
    }
}

// The hook for whole lists goes before the one asked match by match; with neither set, every match
// counts as shown. replace_all works through the result from the back, so a shown_matches hook has
// to keep the ascending order.
QList<wm_Range> wm_FindBar::shown(QList<wm_Range> matches) const
{
    if (m_hooks.shown_matches)
        return m_hooks.shown_matches(matches);
    if (m_hooks.is_shown)
        matches.removeIf([this](wm_Range match) { return !m_hooks.is_shown(match); });
    return matches;
}

bool wm_FindBar::find_next()
{
    return search(false);
}

bool wm_FindBar::find_previous()
{
    return search(true);
}

// Replaces only a selection that is itself a match; otherwise it just selects the next one, so a
// first press may find and the second replace. The answer tells whether text was replaced, not
// whether another match follows.
bool wm_FindBar::replace()
{
    if (!m_view)
        return false;
    QTextCursor c = m_view->textCursor();
    if (!c.hasSelection() || !matches(c.selectedText())) {
        find_next();
        return false;
    }
    const wm_Range range(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    const QString text = replace_string();
    bool done = false;
    // The owner does the replacing only when both hooks are set. If it refuses the range, the text
    // stays as it is and the search still moves on.
    if (m_hooks.should_replace_characters_in_ranges && m_hooks.replace_characters_in_range) {
        if (m_hooks.should_replace_characters_in_ranges({range}, {text})) {
            m_hooks.replace_characters_in_range(range, text);
            done = true;
        }
    } else {
        c.insertText(text);
        done = true;
    }
    if (done) {
        // Go on after the replacement, not inside it.
        QTextCursor after(m_view->document());
        // With "cat" at 10 replaced by "concat", the cursor goes to 16, so the "cat" inside the
        // new text at 13 is not the next match. The limit keeps the position within the document.
        after.setPosition(std::min<int>(int(range.location + text.size()), m_view->document()->characterCount() - 1));
        m_view->setTextCursor(after);
    }
    find_next();
    return done;
}

// Replaces every shown match and answers how many. The answer is 0 without a view, a search string
// or a shown match, and when the owner refuses.
int wm_FindBar::replace_all()
{
    const QString needle = find_string();
    if (!m_view || needle.isEmpty())
        return 0;
    QTextDocument *doc = m_view->document();
    // Each paragraph's text read once, as QTextDocument::find reads it (no-break
    // spaces as spaces; matches one after another, not overlapping). A find
    // per match copied its whole paragraph each time, and placed a text
    // cursor, which lays the paragraph out: a paragraph of a megabyte with a
    // match every few words took minutes before anything was replaced.
    const Qt::CaseSensitivity cs = case_sensitivity();
    QList<wm_Range> found;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QString text = b.text();
        text.replace(QChar::Nbsp, u' ');
        // Going on after each match, "aa" in "aaaa" is found at 0 and 2, not at 1. The no-break
        // spaces were swapped one character for one, so i is still the offset in the paragraph.
        for (qsizetype i = text.indexOf(needle, 0, cs); i >= 0; i = text.indexOf(needle, i + needle.size(), cs))
            found.append(wm_Range(b.position() + i, needle.size()));
    }
    const QList<wm_Range> ranges = shown(std::move(found));
    if (ranges.isEmpty())
        return 0;
    const QString text = replace_string();
    if (m_hooks.should_replace_characters_in_ranges && m_hooks.replace_characters_in_range) {
        QStringList strings;
        strings.reserve(ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i)
            strings.append(text);
        // Asked once for the whole lot, with one string for each range: a refusal leaves all of
        // them unreplaced.
        if (!m_hooks.should_replace_characters_in_ranges(ranges, strings))
            return 0;
        if (m_hooks.replace_characters_in_ranges)
            m_hooks.replace_characters_in_ranges(ranges, text);
        else
            // Last to first: each replacement leaves the ranges before it in place.
            for (qsizetype i = ranges.size() - 1; i >= 0; --i)
                m_hooks.replace_characters_in_range(ranges[i], text);
    } else {
        QTextCursor c(doc);
        // The edit block makes all the replacements a single undo step. Here too the ranges are
        // taken from the back, so those still to come keep their positions.
        c.beginEditBlock();
        for (qsizetype i = ranges.size() - 1; i >= 0; --i) {
            c.setPosition(int(ranges[i].location));
            c.setPosition(int(ranges[i].end()), QTextCursor::KeepAnchor);
            c.insertText(text);
        }
        c.endEditBlock();
    }
    refresh_highlights();
    return int(ranges.size());
}

void wm_FindBar::schedule_refresh()
{
    // Nothing to highlight then, so no delayed run is set up.
    if (isHidden() || find_string().isEmpty())
        return;
    // After typing the highlights follow once the keystroke has painted.
    m_refresh->arm(kEditRefreshMs, [this] { refresh_highlights(); });
}

// Builds the highlights from scratch. While the bar is hidden or the string is empty the list
// stays empty, and handing it over takes the old ones away. A pending delayed refresh is called
// off, since this run does its work.
void wm_FindBar::refresh_highlights()
{
    m_refresh->cancel();
    if (!m_view)
        return;
    const QString needle = find_string();
    QList<QTextEdit::ExtraSelection> list;
    if (!isHidden() && !needle.isEmpty()) {
        QWidget *vp = m_view->viewport();
        // The positions at the view's two opposite corners mark off the paragraphs to search.
        // These are searched whole, so the cost follows what is in sight, not the length of the
        // sheet.
        const int first = m_view->cursorForPosition(QPoint(0, 0)).position();
        const int last = m_view->cursorForPosition(QPoint(vp->width() - 1, vp->height() - 1)).position();
        QTextDocument *doc = m_view->document();
        QTextCharFormat fmt;
        const bool dark = wm_Colors::shared_color()->is_dark_theme();
        fmt.setBackground(dark ? QColor(214, 170, 0, 110) : QColor(255, 214, 0, 120));
        const Qt::CaseSensitivity cs = case_sensitivity();
        // When the last paragraph is in sight, end is an invalid block, and the loop stops at
        // b.isValid() instead.
        const QTextBlock end = doc->findBlock(std::max(first, last)).next();
        for (QTextBlock b = doc->findBlock(std::min(first, last)); b.isValid() && b != end; b = b.next()) {
            if (!b.isVisible())
                continue;
            const QString text = b.text();
            // The matches are asked about in batches, each twice the last: a
            // long paragraph's first few hundred shown matches cost no walk
            // of all of it, and one whose matches are all hidden syntax costs
            // a few walks, not one per match.
            qsizetype i = text.indexOf(needle, 0, cs);
            // i carries on from one batch to the next, so no match is asked about twice. If the
            // first batch of kMaxHighlights is all hidden, the second asks about twice and the
            // third about four times as many. The limit counts over all paragraphs together.
            for (qsizetype batch = kMaxHighlights; i >= 0 && list.size() < kMaxHighlights; batch *= 2) {
                QList<wm_Range> found;
                for (; i >= 0 && found.size() < batch; i = text.indexOf(needle, i + needle.size(), cs))
                    found.append(wm_Range(b.position() + i, needle.size()));
                for (const wm_Range match : shown(std::move(found))) {
                    QTextEdit::ExtraSelection sel;
                    sel.cursor = QTextCursor(doc);
                    sel.cursor.setPosition(int(match.location));
                    sel.cursor.setPosition(int(match.end()), QTextCursor::KeepAnchor);
                    sel.format = fmt;
                    list.append(sel);
                    if (list.size() >= kMaxHighlights)
                        break;
                }
            }
            if (list.size() >= kMaxHighlights)
                break;
        }
    }
    m_highlights = list;
    wm_set_extra_selections(m_view, wm_ExtraSelectionKind::find, list);
}
