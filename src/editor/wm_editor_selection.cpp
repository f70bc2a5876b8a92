// wm_Editor: selection rules. One filter serves every change of the selection
// (arrow keys, the mouse, the editor's own placements): the caret never rests
// in hidden syntax, a folded paragraph, an AI placeholder or a table's inside,
// and a range never starts on a hidden marker. Its searches step over whole
// hidden runs, tables and folded paragraphs, not character by character.
#include "editor/wm_editor.h"

#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_notification_center.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"

#include <QTextBlock>
#include <QWidget>

namespace {
constexpr int kStatisticsDelayMs = 200;

bool ends_with(const QString &s, const char *suffix)
{
    return s.endsWith(QLatin1String(suffix));
}
} // namespace

// ---------------------------------------------------------------- position tests

QChar wm_Editor::char_at(qsizetype pos) const
{
    if (pos < 0 || pos >= storage()->length())
        return QChar();
    const QChar ch = document()->characterAt(int(pos));
    return ch == QChar::ParagraphSeparator ? QChar(u'\n') : ch;
}

bool wm_Editor::text_ends_with_newline() const
{
    const qsizetype n = storage()->length();
    return n > 0 && char_at(n - 1) == u'\n';
}

QString wm_Editor::chars_in(wm_Range range) const
{
    QString out;
    const qsizetype end = std::min(range.end(), storage()->length());
    for (qsizetype p = std::max<qsizetype>(0, range.location); p < end; ++p)
        out += char_at(p);
    return out;
}

bool wm_Editor::caret_free(qsizetype p) const
{
    return !is_hidden_position(p, nullptr) && !is_folded_position(p) && !is_in_ai(p) && !is_in_table(p);
}

bool wm_Editor::range_free(qsizetype p) const
{
    return !is_hidden_position(p, nullptr) && !is_folded_position(p) && !is_in_ai(p);
}

qsizetype wm_Editor::free_forward(qsizetype from, qsizetype end, FreeTests tests) const
{
    qsizetype p = std::max<qsizetype>(0, from);
    while (p < end) {
        wm_Range run;
        if (tests.hidden && is_hidden_position(p, &run)) {
            p = std::max(p + 1, run.end());
            continue;
        }
        if (tests.table && is_in_table(p)) {
            const wm_Range t = get_table_full_range(p);
            p = t.is_found() ? std::max(p + 1, t.end()) : p + 1;
            continue;
        }
        if (tests.folded && is_folded_position(p)) {
            const QTextBlock b = document()->findBlock(int(p));
            p = std::max(p + 1, qsizetype(b.position() + b.length()));
            continue;
        }
        if (tests.ai && is_in_ai(p)) {
            ++p;
            continue;
        }
        return p;
    }
    return wm_Range::not_found;
}

qsizetype wm_Editor::free_backward(qsizetype from, qsizetype stop, FreeTests tests) const
{
    qsizetype p = from;
    while (p >= stop) {
        wm_Range run;
        if (tests.hidden && is_hidden_position(p, &run)) {
            p = std::min(p - 1, run.location - 1);
            continue;
        }
        if (tests.table && is_in_table(p)) {
            const wm_Range t = get_table_full_range(p);
            p = t.is_found() ? std::min(p - 1, t.location - 1) : p - 1;
            continue;
        }
        if (tests.folded && is_folded_position(p)) {
            const QTextBlock b = document()->findBlock(int(p));
            p = std::min(p - 1, qsizetype(b.position()) - 1);
            continue;
        }
        if (tests.ai && is_in_ai(p)) {
            --p;
            continue;
        }
        return p;
    }
    return wm_Range::not_found;
}

// ---------------------------------------------------------------- the filter

wm_Range wm_Editor::text_view_will_change_selection(wm_Range old_range, wm_Range new_range)
{
    if (!storage())
        return new_range;
    const qsizetype N = storage()->length();
    const FreeTests caret{true, true, true, true};
    const FreeTests range_tests{true, true, true, false};
    const qsizetype o = old_range.is_found() ? old_range.location : 0, ol = old_range.length;
    const qsizetype n = new_range.is_found() ? std::clamp<qsizetype>(new_range.location, 0, N) : 0;
    const qsizetype nl = std::clamp<qsizetype>(new_range.length, 0, N - n);
    qsizetype r = n, rl = nl;

    if (!m_force_selecting) {
        if (nl == 0) {
            // 1. Caret moves.
            if (!caret_free(n)) {
                qsizetype p;
                if (o - n == 1 || m_press_arrow == -2) {
                    p = free_backward(n, 1, caret);
                    if (p == wm_Range::not_found)
                        p = free_forward(0, N, caret);
                    if (p == wm_Range::not_found)
                        p = N;
                } else {
                    p = free_forward(n, N, {true, false, true, true});
                    if (p == wm_Range::not_found)
                        p = std::max(n, N);
                    if (p > 0) {
                        const qsizetype q = free_backward(p, 1, {false, true, false, false});
                        p = q == wm_Range::not_found ? 0 : q;
                    }
                }
                r = p;
                rl = 0;
            }
        } else {
            // 2. Range selections by the arrow pressed with Shift.
            auto hidden = [this](qsizetype p) { return is_hidden_position(p, nullptr); };
            auto blocked = [this](qsizetype p) {
                return is_hidden_position(p, nullptr) || is_folded_position(p) || is_in_ai(p);
            };
            switch (m_press_arrow_with_shift) {
            case 2:
                if (o == n && hidden(n + nl - 1)) {
                    const qsizetype p = free_backward(n + nl - 1, o, {true, false, false, false});
                    rl = p == wm_Range::not_found ? 0 : p - o + 1;
                    r = o;
                }
                break;
            case 1:
                if (o == n) {
                    const qsizetype e = o + nl;
                    if (blocked(e)) {
                        if (e < N - 1) {
                            const qsizetype p = free_forward(e, N - 1, range_tests);
                            const qsizetype l = (p == wm_Range::not_found ? N - 1 : p) - o;
                            rl = l + 1;
                        } else {
                            rl = nl + 1;
                        }
                        r = o;
                    }
                } else if (n < o && nl < ol) {
                    if (blocked(n)) {
                        const qsizetype end = o + ol;
                        qsizetype p = n;
                        if (n + nl < N) {
                            const qsizetype f = free_forward(n, N - nl, range_tests);
                            p = f == wm_Range::not_found ? std::max(n, N - nl - 1) : f;
                        }
                        if (p == o)
                            p = o + 1;
                        r = p;
                        rl = end - p;
                    }
                } else if (n < o) {
                    wm_Range run;
                    if (is_hidden_position(n, &run) && run == wm_Range(n, nl)) {
                        r = o + 1;
                        rl = ol - 1;
                    }
                }
                break;
            case -1:
                if (n < o) {
                    qsizetype p = o - 1;
                    if (p <= 0) {
                        r = 0;
                        rl = ol + 1;
                    } else {
                        const qsizetype f = free_backward(p, 1, range_tests);
                        if (f == wm_Range::not_found) {
                            r = 0;
                            rl = o + ol;
                        } else {
                            r = f;
                            rl = ol + 1 + (p - f);
                        }
                    }
                } else if (n == o) {
                    qsizetype found = wm_Range::not_found;
                    if (ol - 1 >= 1)
                        found = free_backward(o + ol - 1, o + 1, range_tests);
                    if (found != wm_Range::not_found) {
                        rl = found - o;
                    } else if (o < N - 1) {
                        const qsizetype f = free_forward(o, N - 1, range_tests);
                        rl = (f == wm_Range::not_found ? N - 1 : f) - o + 1;
                    } else {
                        rl = 1;
                    }
                    r = o;
                }
                break;
            default:
                break;
            }
        }
        // 3. Start correction.
        wm_Range run;
        if (rl > 0 && is_hidden_position(r, &run)) {
            const qsizetype start = run.end();
            rl = std::max<qsizetype>(0, r + rl - start);
            r = start;
        } else if (rl > 0 && is_folded_position(r)) {
            qsizetype p = free_backward(r, 1, range_tests);
            if (p == wm_Range::not_found)
                p = free_forward(0, N, range_tests);
            if (p == wm_Range::not_found)
                p = N;
            r = p;
            rl = 0;
        }
    }
    // Every caret lies within the text.
    r = std::clamp<qsizetype>(r, 0, N);
    rl = std::clamp<qsizetype>(rl, 0, N - r);
    const wm_Range result(r, rl);

    // 4. What follows the selection.
    // Provisional text is settled when the caret leaves its paragraph or
    // moves past its start. Only the user's moves count: placements that
    // move nothing, and the caret carried along by an edit or an undo,
    // leave it alone.
    const bool user_move = old_range != new_range && m_edit_depth == 0 && !m_settling_provisional &&
                           m_history_depth == 0 && !m_undo_mgr->is_undoing() && !m_undo_mgr->is_redoing();
    if (user_move) {
        wm_Range para, nd;
        if (check_para_not_determined_text(o, &para, &nd) && nd.is_found()) {
            const wm_Range q = storage()->paragraph_range(std::min(r, N));
            if (q.location != para.location || r > nd.location) {
                m_settling_provisional = true;
                check_and_determine_not_determined_text(nd.location);
                m_settling_provisional = false;
            }
        }
        // Completed closers are typed over only while the caret stays in
        // their paragraph.
        if (!m_completed_closers.isEmpty()) {
            const wm_Range q = storage()->paragraph_range(std::min(r, N));
            m_completed_closers.removeIf([&q](qsizetype p) { return p < q.location || p >= q.end(); });
        }
        if (m_flag_type_over_at != r) {
            m_flag_type_over_rest.clear();
            m_flag_type_over_at = -1;
        }
    }
    check_separators_hidden(result);
    m_press_arrow_with_shift = 0;
    m_press_arrow = 0;
    update_touchbar_mindmap_button_status(result);
    if (QObject *insight = wm_NaviMgr::shared_mgr()->cur_insight_vc<QObject>())
        if (QWidget *w = wm_NaviMgr::window_of(insight))
            w->close();
    check_attachment_selection(result);
    return result;
}

wm_Range wm_Editor::selection_range_for_proposed_range(wm_Range proposed)
{
    viewport()->update();
    check_separators_hidden(proposed);
    wm_TextStorage *s = storage();
    const qsizetype N = s->length();
    wm_Range answer = proposed;
    if (N > 0 && proposed == wm_Range(N, 0) && text_ends_with_newline() &&
        ends_with(get_current_para_id(N - 1), "unorderlist")) {
        // A click below the last list item puts the caret at its start,
        // not on the empty line the bullet would claim.
        const qsizetype start = s->paragraph_range(N - 1).location;
        answer = text_view_will_change_selection({start, 0}, {start, 0});
        set_selected_range(answer);
        check_caret_y();
    }
    if (QObject *ai = wm_NaviMgr::shared_mgr()->cur_ai_vc<QObject>())
        if (QWidget *w = wm_NaviMgr::window_of(ai))
            w->close();
    return answer;
}

void wm_Editor::platform_selection_changed(wm_Range old_range)
{
    const wm_Range proposed = selected_range();
    const wm_Range filtered = text_view_will_change_selection(old_range, proposed);
    if (filtered != proposed) {
        // A click never scrolls the view. The caret rule moves a caret
        // pressed into a table past the table (and past every table that
        // follows with no line between): were the view to follow, it would
        // leave the cell clicked and lay out every row on the way.
        const bool hold = m_handling_press && !m_disabled_scroll;
        if (hold)
            hold_scroll(true);
        set_selected_range(filtered);
        if (hold)
            hold_scroll(false);
    }
    text_view_did_change_selection();
}

// ---------------------------------------------------------------- counts

void wm_Editor::text_view_did_change_selection()
{
    viewport()->update();
    if (!m_in_main_window)
        return;
    if (selected_range().length > 0) {
        statistics_timer()->arm(kStatisticsDelayMs, [this] { update_statistics_for_sel(); });
    } else if (m_last_statistics_for_sel) {
        m_last_statistics_for_sel = false;
        wm_NotificationCenter::shared_center()->post(WM_STATISTICS_UPDATE_COUNT);
    }
}

wm_DelayedPerform *wm_Editor::statistics_timer()
{
    if (!m_statistics_timer)
        m_statistics_timer = new wm_DelayedPerform(this);
    return m_statistics_timer;
}

void wm_Editor::update_statistics_for_sel()
{
    statistics_timer()->cancel();
    if (!m_in_main_window)
        return;
    QString text;
    const wm_Range sel = selected_range();
    if (m_editable && sel.length > 0) {
        // Inline objects are single characters standing for their flags:
        // they contribute nothing to the counts.
        text = storage()->attributed_substring(sel).string();
        text.remove(QChar::ObjectReplacementCharacter);
    }
    if (!text.isEmpty()) {
        m_last_statistics_for_sel = true;
        wm_NotificationCenter::shared_center()->post(WM_STATISTICS_UPDATE_SEL_COUNT,
                                                     nullptr, {{QStringLiteral("sel_text"), text}});
    } else {
        wm_NotificationCenter::shared_center()->post(WM_STATISTICS_UPDATE_COUNT);
    }
}

// ---------------------------------------------------------------- mind-map button and fold state

void wm_Editor::update_touchbar_mindmap_button_status(wm_Range range)
{
    wm_TextStorage *s = storage();
    // A shown version (the history window) offers no mind map, and reading
    // its text here would store the whole of it before the first paint.
    if (!s || m_shows_unbound) {
        m_touchbar_should_show_mindmap_button = false;
        return;
    }
    // Nor is a sheet still being stored read: every read of the storage
    // stores the rest at once, and this runs as the sheet opens, so a long
    // sheet would be stored whole before its first paint. Its menus are
    // worked out once it is whole.
    if (s->is_rendering()) {
        m_touchbar_should_show_mindmap_button = false;
        if (m_in_main_window)
            wm_MenuMgr::shared_mgr()->update_can_open_mindmap(false, false, false);
        return;
    }
    const qsizetype N = s->length();
    bool button = false;
    qsizetype a = range.location;
    if (range.length == 0) {
        if (a == N && N > 0 && !text_ends_with_newline())
            a = a - 1;
        if (a < N) {
            QString id = get_current_para_id(a);
            if (ends_with(id, "normal")) {
                // An empty line is one character long: a longer paragraph's
                // text is not read.
                const wm_Range para = current_para_range(a);
                if (para.is_found() && para.length == 1 && para.location > 0 &&
                    get_current_para_text(a, nullptr) == QLatin1String("\n")) {
                    const QString before = get_current_para_id(para.location - 1);
                    id = ends_with(before, "heading") ? before : QString();
                }
            }
            button = m_mindmap_button_keys.contains(id) || m_mindmap_leading_paras.contains(id) ||
                     ends_with(id, "unorderlist");
        }
    }
    bool can_fold = false, folded = false;
    if (range.location < N && range_in_single_para(range)) {
        const QString id = get_current_para_id(range.location);
        if (ends_with(id, "unorderlist")) {
            if (m_folded_bullets.contains(id)) {
                can_fold = true;
                folded = true;
            } else {
                const qint64 lv = get_current_para_level(range.location);
                const qsizetype e = s->paragraph_range(range.location).end();
                if (e < N && !is_full_or_part_in_ai_confirm(range))
                    can_fold = ends_with(get_current_para_id(e), "unorderlist") &&
                               lv < get_current_para_level(std::min(e + 1, N));
            }
        }
    }
    if (m_in_main_window)
        wm_MenuMgr::shared_mgr()->update_can_open_mindmap(button, can_fold, folded);
    m_touchbar_should_show_mindmap_button = button;
}

// ---------------------------------------------------------------- whole-paragraph widening

void wm_Editor::_check_selected_full_unorder_list_para(bool include_next_marker, bool expand_to_left)
{
    wm_TextStorage *s = storage();
    const qsizetype N = s->length();
    auto select_forced = [this](wm_Range r) {
        m_force_selecting = true;
        set_selected_range(r);
        m_force_selecting = false;
    };
    wm_Range sel = selected_range();
    if (sel.location >= N || sel.length == 0)
        return;
    // 2. A selection that ends with the newline before a list item gives it back.
    if (char_at(sel.end() - 1) == u'\n' && sel.end() < N) {
        const QString next = get_current_para_id(sel.end());
        if (ends_with(next, "unorderlist") || ends_with(next, "orderedlist")) {
            select_forced(wm_Range(sel.location, sel.length - 1));
            sel = selected_range();
        }
    }
    // 3. The paragraph at the start and its marker.
    const QString id = get_current_para_id(sel.location);
    wm_Range R;
    char_attribute(WM_ATTR_PARA_ID, sel.location, &R);
    if (!(ends_with(id, "unorderlist") || ends_with(id, "heading") || ends_with(id, "quote") ||
          ends_with(id, "codeblock") || ends_with(id, "commentblock")))
        return;
    wm_Range M;
    const QString marker = char_attribute(WM_ATTR_TYPE, R.location, &M).toString();
    if (!ends_with(marker, "flag"))
        return;
    M = M.intersection(R);
    // 4. The next paragraph's marker.
    const qsizetype C = sel.end();
    const bool r_ends_nl = R.length > 0 && char_at(R.end() - 1) == u'\n';
    const qsizetype E = r_ends_nl ? R.end() - 1 : R.end();
    if (include_next_marker && r_ends_nl && C < N) {
        const QString nid = get_current_para_id(C);
        qint64 k = -1;
        if (ends_with(id, "unorderlist") && ends_with(nid, "unorderlist") && sel.location == M.end()) {
            // The line break goes only with the next item's marker after it:
            // taken alone, it joined the paragraph after the list (a numbered
            // item, plain text) to the emptied item, which made it a bullet.
            const bool item_follows = C + 1 >= N || ends_with(get_current_para_id(C + 1), "unorderlist");
            k = char_at(C) == u'\n' && item_follows ? 1 : -1;
        } else if (C > 0 && char_at(C - 1) == u'\n') {
            if (ends_with(nid, "commentblock"))
                k = 3;
            else if (ends_with(nid, "heading"))
                k = get_current_para_level(C) < 0 ? -1 : get_current_para_level(C) + 1;
            else if (ends_with(nid, "quote"))
                k = 2;
            else if (ends_with(nid, "codeblock"))
                k = 3;
        }
        if (k > 0) {
            const wm_Range cur = selected_range();
            select_forced(wm_Range(cur.location, std::min<qsizetype>(cur.length + k, N - cur.location)));
        }
    }
    // 5. The whole visible text of the paragraph: its own marker too.
    if (C >= E && selected_range().location == M.end()) {
        if (expand_to_left) {
            const wm_Range cur = selected_range();
            select_forced(wm_Range(R.location, cur.length + M.length));
        }
        const wm_Range cur = selected_range();
        if (include_next_marker && cur.end() < N) {
            wm_Range t;
            const QString T = char_attribute(WM_ATTR_TYPE, cur.end(), &t).toString();
            if (T == QLatin1String("headingflag") || T == QLatin1String("unorderlistflag") ||
                T == QLatin1String("quoteflag") || T == QLatin1String("codeblockflag") ||
                T == QLatin1String("commentblockflag")) {
                qsizetype length = cur.length + t.length;
                if (char_at(cur.end()) == u'\n')
                    length += 1;
                const wm_Range proposed(cur.location, std::min(length, N - cur.location));
                const wm_Range answer = text_view_will_change_selection(proposed, proposed);
                set_selected_range(answer);
                if (answer.location != cur.location)
                    select_forced(wm_Range(cur.location, answer.end() - cur.location));
            }
        }
    }
}
