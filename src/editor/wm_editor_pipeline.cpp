// wm_Editor: the after-edit pipeline. Every change of the text, typed, made
// by a command or replayed by undo, ends here once the storage has
// re-rendered: list levels and numbers are normalised around the change,
// footnotes renumbered when objects moved, overlays rebuilt, closing markup
// offered, the sheet marked edited and typewriter mode corrected.
#include "editor/wm_editor.h"

#include "editor/wm_separator_view.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"

#include <QDateTime>
#include <QTextBlock>

#include <algorithm>

namespace {
bool ends_with(const QString &id, const char *kind)
{
    return id.endsWith(QLatin1String(kind));
}
} // namespace

void wm_Editor::text_did_change()
{
    if (m_find_replacing > 0)
        m_find_replacing = 0;
    update_and_check(storage()->replaced_range());
}

void wm_Editor::update_and_check(wm_Range range, const PastedLists *pasted)
{
    ++m_edit_depth;
    const bool replaying = m_undo_mgr->is_undoing() || m_undo_mgr->is_redoing() || m_history_depth > 0;
    if (!replaying)
        check_lists_level_and_number(union_prior_para_range_with_cur_para_range(range), true, pasted);
    run_pipeline_steps(!replaying && !m_auto_inserting);
    --m_edit_depth;
}

void wm_Editor::update_without_check()
{
    ++m_edit_depth;
    run_pipeline_steps(false);
    --m_edit_depth;
}

void wm_Editor::run_pipeline_steps(bool check_markup)
{
    // The layout re-lays out the edited blocks itself as the storage writes
    // them; what is visible is painted again.
    if (storage()->replaced_range().is_found())
        viewport()->update();
    if (m_objects_edited) {
        m_objects_edited = false;
        renumber_footnotes();
    }
    // The overlays are placed once, where the view ends up: bringing the
    // caret into view scrolls, and a scroll places them itself (a paste
    // that ends below the view laid out the old view's paragraphs for
    // nothing).
    const qint64 passes = m_overlay_passes;
    if (check_markup)
        check_auto_inserting_markup();
    if (m_sheet)
        m_sheet->real_edited();
    m_typing_attributes = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    // Only the user's edits hold answers back, not the AI regions' own.
    if (!m_ai_self_changing)
        m_last_edited_time = ai_now();
    check_caret_y();
    if (m_overlay_passes == passes)
        refresh_editor();
}

wm_Range wm_Editor::union_prior_para_range_with_cur_para_range(wm_Range range) const
{
    wm_TextStorage *s = storage();
    const qsizetype len = s->length();
    wm_Range p;
    if (!range.is_found() || range.end() > len) {
        p = s->paragraph_range(len);
    } else {
        const wm_Range first = s->paragraph_range(range.location);
        const wm_Range last = s->paragraph_range(range.length > 0 ? range.end() - 1 : range.location);
        p = wm_Range(first.location, last.end() - first.location);
    }
    if (p.location > 0 && len > 0) {
        const wm_Range q = s->paragraph_range(p.location - 1);
        return wm_Range(q.location, q.length + p.length);
    }
    return p;
}

int wm_Editor::PastedLists::next_after(int block) const
{
    const int last = first + paragraphs;
    if (first < 0 || block < first || block >= last)
        return block + 1;
    // The text's last paragraph holds what followed the caret too: the walk
    // goes on from it as from any paragraph after a plain one.
    const auto next = std::upper_bound(items.begin(), items.end(), block);
    return next == items.end() ? last : std::min(*next, last);
}

void wm_Editor::check_lists_level_and_number(wm_Range range, bool not_refresh, const PastedLists *pasted)
{
    wm_TextStorage *s = storage();
    const qsizetype S = range.location;
    const qsizetype L = range.length;
    if (!range.is_found() || S >= s->length())
        return;
    qint64 V = S == 0 ? -2 : -1; // previous item's level; -1 unknown, -2 after another paragraph
    // The last number of the numbered items at each level (-1: none yet). A
    // list nested in a numbered item counts on its own, and a bullet may
    // nest under a numbered item as under a bullet: counted as one list,
    // "1. a", "\t1. b", "2. c" became "1.", "2.", "3.", and a bullet under
    // a numbered item went to the top level.
    QList<qint64> K;
    qint64 A = 0, B = 0;         // consecutive unordered and ordered items
    bool changed = false;
    qsizetype E = 0;
    QTextDocument *doc = document();
    // Items a walk over a long insertion (a paste) corrects are laid out
    // once shown, as the insertion's own paragraphs are: laid out at once,
    // each correction shaped paragraphs far out of view (profiled: most of
    // the walk after a long paste).
    wm_LayoutManager *layout = s->layout_manager();
    const bool was_deferred = layout->layout_deferred();
    if (doc->findBlock(int(std::min(S + L, s->length()))).blockNumber() - doc->findBlock(int(S)).blockNumber() >
        wm_LayoutManager::kEagerBlocks)
        layout->set_layout_deferred(true);
    // A paragraph's level and number ride on its first character (the
    // item's marker): read off the block's first fragment instead of looked
    // up by position (profiled: the lookups were half of the walk after a
    // long paste).
    const auto para_value = [this](const QTextBlock &b, quint16 key) {
        const QTextBlock::iterator first = b.begin();
        return first.atEnd() ? para_attribute(key, b.position())
                             : first.fragment().charFormat().property(wm_text_property(key));
    };
    const wm_ParaIdTable *ids = wm_ParaIdTable::of(doc);
    QTextBlock b = doc->findBlock(int(S));
    for (int number = b.blockNumber(); b.isValid();) {
        ++m_list_walk_visits;
        const qsizetype q = b.position();
        const qsizetype blen = b.length() - (b.next().isValid() ? 0 : 1);
        if (blen <= 0 && !b.next().isValid())
            break; // the empty line after a final newline is no paragraph
        // The kind is read off the id's entry: an id string made for every
        // paragraph walked was most of what a plain one cost.
        const int state = b.userState();
        bool stop = false;
        bool edited = false;
        bool plain = false;
        if (ids && ids->ends_with(state, QLatin1StringView("unorderlist"))) {
            const qint64 a = para_value(b, WM_ATTR_LEVEL).toLongLong();
            qint64 surplus = 0;
            if (V >= 0 && a - V >= 2) {
                surplus = a - V - 1;
                V = V + 1;
            } else if (V == -2 && a > 0) {
                surplus = a;
                V = 0;
            } else {
                V = a;
                stop = A >= 5 || q > S + L + 1;
            }
            if (surplus > 0) {
                // A refused removal is skipped: the walk goes on with the
                // level it assumed.
                if (m_folded_paras.contains(ids->id(state)))
                    s->prepare_for_folded_para();
                if (change_text(wm_Range(q, surplus), QString())) {
                    changed = true;
                    edited = true;
                }
                refresh_editor_ai();
            }
            // The numbered lists at its level and deeper end here.
            K.resize(std::min<qsizetype>(K.size(), qsizetype(V)));
            B = 0;
            ++A;
        } else if (ids && ids->ends_with(state, QLatin1StringView("orderedlist"))) {
            const QString text = b.text();
            const qint64 a = std::max<qint64>(0, para_value(b, WM_ATTR_LEVEL).toLongLong());
            // Deeper lists end with an item above them.
            K.resize(qsizetype(a) + 1, -1);
            qint64 &last = K[qsizetype(a)];
            if (!text.isEmpty()) {
                const qint64 n = para_value(b, WM_ATTR_NUM).toLongLong();
                if (last < 0 || n == last + 1) {
                    last = n;
                    stop = B >= 5;
                } else {
                    // The number is the run of digits just before the first
                    // ". "; leading tabs of a nested item stay.
                    const qsizetype k = text.indexOf(QLatin1String(". "));
                    qsizetype d = k;
                    while (d > 0 && text.at(d - 1).isDigit())
                        --d;
                    if (k > 0 && d < k) {
                        // Through the guard and into the same undo step as
                        // the edit it follows: undoing replays exactly this.
                        if (change_text(wm_Range(q + d, k - d), QString::number(last + 1))) {
                            changed = true;
                            edited = true;
                        }
                    }
                    last = last + 1;
                }
            }
            V = a;
            ++B;
            A = 0;
        } else {
            K.clear();
            V = -2;
            A = 0;
            B = 0;
            stop = q > S + L;
            plain = true;
        }
        E = q;
        if (stop)
            break;
        // After a plain paragraph of a pasted text the walk goes on where
        // the next list may be: the plain paragraphs between would only end
        // the list before them again.
        const int next = plain && pasted ? pasted->next_after(number) : number + 1;
        if (next > number + 1) {
            b = doc->findBlockByNumber(next);
            number = next;
            continue;
        }
        // After an edit the paragraph was rendered again: its block is read
        // afresh at its start before the walk moves on.
        if (edited)
            b = doc->findBlock(int(q));
        b = b.next();
        ++number;
    }
    layout->set_layout_deferred(was_deferred);
    if (E == 0)
        E = s->length();
    if (changed) {
        viewport()->update();
        if (!not_refresh)
            refresh_editor();
    }
}

void wm_Editor::renumber_footnotes()
{
    wm_TextStorage *s = storage();
    // A storage still storing its text numbers the footnotes of its slices
    // as they come, on from those of the part stored so far.
    if (!s || document()->characterCount() <= 1)
        return;
    // Most sheets hold no footnote: their formats tell at once, without a
    // walk over every paragraph (profiled: the walk after a long paste).
    if (!any_format_holds(m_footnote_formats, [](const wm_TextAttachment *a) {
            return dynamic_cast<const wm_TextAttachmentFootnote *>(a) != nullptr;
        }))
        return;
    qint64 counter = 1;
    bool changed = false;
    const int prop = wm_text_property(WM_ATTR_ATTACHMENT);
    // Each format is read once: the text around the objects repeats a
    // handful of formats over a great many fragments.
    QHash<int, wm_TextAttachmentFootnote *> footnotes;
    auto footnote_of = [&](const QTextFragment &f) {
        auto known = footnotes.constFind(f.charFormatIndex());
        if (known != footnotes.constEnd())
            return *known;
        const QTextCharFormat format = f.charFormat();
        auto *footnote = format.objectType() == QTextFormat::NoObject
                             ? nullptr
                             : dynamic_cast<wm_TextAttachmentFootnote *>(
                                   format.property(prop).value<wm_TextAttachmentPtr>().data());
        footnotes.insert(f.charFormatIndex(), footnote);
        return footnote;
    };
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(QChar::ObjectReplacementCharacter))
            continue;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            auto *footnote = footnote_of(f);
            if (!footnote)
                continue;
            for (int i = 0; i < f.length(); ++i, ++counter) {
                if (footnote->number() != counter) {
                    footnote->setNumber(counter);
                    s->layout_manager()->invalidate_range(f.position() + i, 1);
                    changed = true;
                }
            }
        }
    }
    if (s->is_rendering())
        s->set_footnotes_numbered(counter - 1);
    if (changed)
        viewport()->update();
}

void wm_Editor::check_separators_hidden(wm_Range range)
{
    if (m_sep_item_keys.isEmpty() || !storage())
        return;
    wm_TextStorage *s = storage();
    const qsizetype len = s->length();
    const qsizetype sl = range.location, el = range.end();
    auto show_all = [this] {
        for (const auto &v : std::as_const(m_sep_item_keys))
            if (v && v->isHidden())
                v->show();
    };
    if (range.length == 0 && sl == len && len > 0 && text_ends_with_newline()) {
        show_all();
        return;
    }
    const bool missing = sl >= len || el >= len;
    const QString a = missing ? QString() : get_current_para_id(sl);
    const QString b = missing ? QString() : get_current_para_id(el);
    if (!missing && a == b) {
        if (ends_with(a, "sep")) {
            for (auto it = m_sep_item_keys.begin(); it != m_sep_item_keys.end(); ++it) {
                if (!it.value())
                    continue;
                if (it.key() == a)
                    it.value()->hide();
                else if (it.value()->isHidden())
                    it.value()->show();
            }
        } else {
            show_all();
        }
        return;
    }
    for (const auto &v : std::as_const(m_sep_item_keys)) {
        if (!v)
            continue;
        const wm_Range p = v->para_range();
        const qsizetype pe = p.end();
        const bool overlap = (sl >= p.location && sl <= pe) || (el >= p.location && el <= pe) ||
                             (p.location >= sl && p.location <= el) || (pe >= sl && pe <= el);
        if (overlap)
            v->hide();
        else if (v->isHidden())
            v->show();
    }
}
