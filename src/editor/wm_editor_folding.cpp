// wm_Editor: folding of unordered-list items, and the hover and clicks of
// the overlay buttons.
#include "editor/wm_editor.h"

#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_dispatch.h"
#include "store/wm_alpha.h"
#include "ui/themes/wm_colors.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QUrl>

namespace {
// Attribute under which mark_hidden() parks a run's real font while the run carries the hidden
// one. Its presence is also the test for "already hidden", so hiding twice cannot overwrite the
// real font with the hidden one.
const QString kSavedFont = QStringLiteral("saved_font");
} // namespace

// ---------------------------------------------------------------- marks

void wm_Editor::mark_hidden(wm_Range range, bool hidden)
{
    wm_TextStorage *s = storage();
    // An empty paragraph at the end of the document gives a range of length 0; there is nothing to
    // mark.
    if (range.length <= 0)
        return;
    const quint16 saved = wm_attr_key(kSavedFont);
    const QFont hidden_font = wm_MarkdownRenderer::shared_renderer()->hidden_font();
    wm_AttributedString text = s->attributed_substring(range);
    bool changed = false;
    wm_AttributedString marked;
    for (const auto &run : text.runs()) {
        wm_Attributes a = run.attrs;
        if (hidden) {
            if (!a.contains(saved)) {
                a.set(saved, a.value(WM_ATTR_FONT));
                a.set(WM_ATTR_FONT, QVariant::fromValue(hidden_font));
                changed = true;
            }
        } else if (a.contains(saved)) {
            const QVariant font = a.value(saved);
            a.remove(saved);
            // No valid saved font means the run had none of its own, so the hidden font is taken
            // off rather than replaced.
            if (font.isValid())
                a.set(WM_ATTR_FONT, font);
            else
                a.remove(WM_ATTR_FONT);
            changed = true;
        }
        // The attachment object is told directly, outside the attribute copy, so it gets the state
        // even when no run changed and nothing is written back.
        if (const QVariant att = a.value(WM_ATTR_ATTACHMENT); att.isValid())
            if (auto object = att.value<wm_TextAttachmentPtr>())
                object->set_hidden(hidden);
        marked.append(text.string().mid(run.start, run.length), a);
    }
    // Writing back is skipped when every run was already in the wanted state, which spares the
    // storage a needless edit.
    if (changed)
        s->set_attributes_of(range, marked);
}

// The sets are read when the lambda runs, not when it is made, so a deferred call reports the
// state of that moment. The guarded pointer covers an editor destroyed in between.
void wm_Editor::tell_folded_paras(bool async)
{
    QPointer<wm_Editor> self(this);
    auto tell = [self] {
        if (!self)
            return;
        if (auto *d = self->action_delegate())
            d->editor_update_folded_paras(self->storage(), self->m_folded_paras, self->m_folded_bullets);
    };
    if (async)
        wm_Dispatch::main_async(tell);
    else
        tell();
}

void wm_Editor::apply_folded_sets(qsizetype from, qsizetype to)
{
    // The layout reads the sets (it holds them by pointer); only the blocks
    // of the fold change, so only they are laid out again.
    const qsizetype len = document()->characterCount() - 1;
    // Both ends are held inside the text, and the end never falls before the start: with a length
    // of 50, from 40 and to 60 become 40 and 50, and 10 characters are invalidated.
    from = std::clamp<qsizetype>(from, 0, len);
    to = std::clamp<qsizetype>(to, from, len);
    storage()->layout_manager()->invalidate_range(int(from), int(to - from));
}

// ---------------------------------------------------------------- walks

qsizetype wm_Editor::fold_walk(const QString &para_id, qsizetype start, qint64 level)
{
    // Returns before any set is touched, so the caller gets an empty span and nothing is folded.
    if (is_full_or_part_in_ai_confirm(wm_Range(start, 0)))
        return start;
    m_folded_bullets.insert(para_id);
    QString last_hidden;
    qsizetype end = start;
    QTextBlock b = document()->findBlock(int(start));
    for (; b.isValid(); b = b.next()) {
        const QString id = wm_TextStorage::para_id(b);
        // A block's length counts its separator. The last block's separator is not part of the
        // text, so it is left out, which makes an empty last block a range of length 0.
        const wm_Range r(b.position(), b.length() - (b.next().isValid() ? 0 : 1));
        // Compared by id and not by position, so following blocks that share the item's id count
        // as the item itself and stay visible.
        if (id == para_id) {
            m_folded_paras_br.insert(id);
        } else if (id.endsWith(QLatin1String("unorderlist")) && get_current_para_level(r.location) > level) {
            m_folded_paras.insert(id);
            m_folded_paras_br.insert(id);
            mark_hidden(r, true);
            last_hidden = id;
        } else {
            break;
        }
        end = r.end();
        if (r.length == 0)
            break;
    }
    // The last paragraph of the fold must not stay in m_folded_paras_br. With nothing hidden below
    // the item, that last paragraph is the item itself.
    if (!last_hidden.isEmpty())
        m_folded_paras_br.remove(last_hidden);
    else
        m_folded_paras_br.remove(para_id);
    return end;
}

// Reverses fold_walk() but keeps folds nested inside this one: their own item is shown again while
// the deeper items under it stay hidden. The end returned also covers those skipped items.
qsizetype wm_Editor::unfold_walk(const QString &para_id, qsizetype start, qint64 level)
{
    m_folded_bullets.remove(para_id);
    QString last_seen;
    // Level of the nested folded item being passed over, or 0 when outside one.
    qint64 nested = 0;
    qsizetype end = start;
    for (QTextBlock b = document()->findBlock(int(start)); b.isValid(); b = b.next()) {
        const QString id = wm_TextStorage::para_id(b);
        const wm_Range r(b.position(), b.length() - (b.next().isValid() ? 0 : 1));
        if (id == para_id) {
            m_folded_paras_br.remove(id);
        } else {
            if (!id.endsWith(QLatin1String("unorderlist")))
                break;
            const qint64 v = get_current_para_level(r.location);
            if (v <= level)
                break;
            if (nested == 0) {
                // A folded child becomes visible but keeps its place in m_folded_paras_br, because
                // its own fold still stands.
                if (m_folded_bullets.contains(id)) {
                    nested = v;
                    m_folded_paras.remove(id);
                } else {
                    m_folded_paras_br.remove(id);
                    m_folded_paras.remove(id);
                }
                mark_hidden(r, false);
            } else if (v > nested) {
                // Inside a nested fold: stays hidden.
            } else {
                // The nested fold ended with the previous block, so that block leaves
                // m_folded_paras_br, just as fold_walk() leaves out the last one. Example: B at
                // level 2 is folded over C at level 3, then comes D at level 2. At D, C is removed
                // and B stays.
                m_folded_paras_br.remove(last_seen);
                if (m_folded_bullets.contains(id)) {
                    nested = v;
                    m_folded_paras.remove(id);
                } else {
                    nested = 0;
                    m_folded_paras.remove(id);
                    m_folded_paras_br.remove(id);
                }
                mark_hidden(r, false);
            }
        }
        last_seen = id;
        end = r.end();
        if (r.length == 0)
            break;
    }
    return end;
}

// ---------------------------------------------------------------- fold and unfold

void wm_Editor::fold_para(const QString &para_id, wm_Range para_range)
{
    // The level is read from the text at the start of the range, so that location must lie in the
    // item's own paragraph.
    const qsizetype start = para_range.location;
    const qsizetype end = fold_walk(para_id, start, get_current_para_level(start));
    apply_folded_sets(start, end);
    refresh_editor();
    tell_folded_paras(true);
}

// Same order as fold_para(): the sets are changed first, then layout and buttons follow, and the
// delegate hears last. The caller chooses whether the delegate is told at once.
void wm_Editor::unfold_para(const QString &para_id, wm_Range para_range, bool async_call_delegate)
{
    const qsizetype start = para_range.location;
    const qsizetype end = unfold_walk(para_id, start, get_current_para_level(start));
    apply_folded_sets(start, end);
    refresh_editor();
    tell_folded_paras(async_call_delegate);
}

// Does only the walk. The end stays in m_last_fold_end, and the caller must still invalidate the
// layout and refresh, as btn_click() does.
void wm_Editor::fold_bullet(wm_Bullet *bullet)
{
    m_last_fold_end = fold_walk(bullet->para_id(), bullet->para_loc(), bullet->level());
}

void wm_Editor::unfold_bullet(wm_Bullet *bullet)
{
    m_last_fold_end = unfold_walk(bullet->para_id(), bullet->para_loc(), bullet->level());
}

// Goes by the display attribute, not by the font that mark_hidden() swaps. Outside the text the
// answer is false and effective_range is left untouched.
bool wm_Editor::is_hidden_position(qsizetype pos, wm_Range *effective_range) const
{
    if (pos < 0 || pos >= document()->characterCount() - 1)
        return false;
    wm_Range run;
    const QVariant v = char_attribute(WM_ATTR_DISPLAY, pos, &run);
    if (effective_range)
        *effective_range = run;
    return v.toString() == QLatin1String("hidden");
}

// ---------------------------------------------------------------- buttons

void wm_Editor::btn_click(wm_Button *button)
{
    m_clicking_button = true;
    QPointer<wm_Editor> self(this);
    if (auto *bullet = qobject_cast<wm_Bullet *>(button)) {
        // An item already folded is let through even if it no longer counts as foldable, so that
        // it can be opened again.
        if (bullet->foldable() || m_folded_bullets.contains(bullet->para_id())) {
            if (auto *d = action_delegate())
                d->editor_begin_loading(this);
            // Flipped first: the branch below reads the new state, so folded() now means "fold
            // it".
            bullet->set_folded(!bullet->folded());
            const qsizetype start = bullet->para_loc();
            if (bullet->folded())
                fold_bullet(bullet);
            else
                unfold_bullet(bullet);
            apply_folded_sets(start, m_last_fold_end);
            refresh_editor();
            // A caret left inside text that is hidden now moves out of it.
            const wm_Range sel = selected_range();
            set_selected_range(text_view_will_change_selection(sel, sel));
            tell_folded_paras(true);
        }
    } else if (auto *mindmap = qobject_cast<wm_MindMapButton *>(button)) {
        m_cover_rect = QRectF();
        viewport()->update();
        // Copied out of the button, so the lambda does not depend on the button still existing
        // when it runs. The table branch does the same.
        const QString id = mindmap->para_id();
        const qsizetype loc = mindmap->para_loc();
        wm_Dispatch::main_async([self, id, loc] {
            if (!self)
                return;
            if (auto *d = self->action_delegate())
                d->editor_open_mindmap(self->storage(), id, loc, self->m_folded_paras, self->m_folded_bullets, QString(),
                                       false);
        });
    } else if (auto *ai = qobject_cast<wm_AIConfirmButton *>(button)) {
        const QString key = ai->key();
        if (ai->type() == 0) {
            const auto it = m_ai_confirms.find(key);
            // A key with no entry is still continued, with an empty rectangle.
            continue_ai(key, it != m_ai_confirms.end() ? it->second->full_rect : QRectF());
        } else if (ai->type() == 1) {
            ai_delete(key, true);
        } else {
            ai_confirm(key, true);
        }
    } else if (auto *close = qobject_cast<wm_AICloseButton *>(button)) {
        ai_delete(close->key(), true);
    } else if (auto *table = qobject_cast<wm_TableButton *>(button)) {
        const QString id = table->table_id(), text = table->table_text();
        const wm_Range range = table->para_range();
        wm_Dispatch::main_async([self, id, text, range] {
            if (!self)
                return;
            if (auto *d = self->action_delegate())
                d->editor_edit_table(id, text, range, -1, -1);
        });
    }
    m_clicking_button = false;
}

void wm_Editor::ai_share_btn_click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("%1/account/share").arg(wm_alpha::weblogin_domain())));
}

// Sets the highlight to the item's own rectangle and stretches its bottom over the deeper items
// below. With a bottom at 40 and children ending at 60 and 80, it ends at 80. A null bullet clears
// the highlight.
void wm_Editor::bullet_hover(wm_Bullet *bullet)
{
    const QRectF old = m_cover_rect;
    m_cover_rect = bullet ? bullet->para_rect() : QRectF();
    if (bullet && bullet->foldable()) {
        const double margin = 2 * m_inset.height();
        const QRectF visible = visible_rect();
        bool own = true;
        for (QTextBlock b = document()->findBlock(int(bullet->para_loc())); b.isValid(); b = b.next()) {
            // The first block is the item itself, which para_rect() has already supplied.
            if (own) {
                own = false;
                continue;
            }
            const wm_Range r(b.position(), b.length() - (b.next().isValid() ? 0 : 1));
            const QRectF rect = rect_for_range(r);
            if (rect.top() > visible.bottom() + margin)
                break;
            if (rect.bottom() < visible.top() - margin)
                continue;
            const QString id = wm_TextStorage::para_id(b);
            if (!id.endsWith(QLatin1String("unorderlist")) || get_current_para_level(r.location) <= bullet->level())
                break;
            // Items without height, such as folded ones may be, do not stretch the highlight.
            if (rect.height() > 0)
                m_cover_rect.setBottom(std::max(m_cover_rect.bottom(), rect.bottom()));
        }
    }
    // The old and new areas are repainted together, so a highlight left by another item is erased.
    // The rectangles are in content coordinates and only the corner is converted.
    viewport()->update(QRectF(content_to_viewport(union_rect(old, m_cover_rect).topLeft()),
                              union_rect(old, m_cover_rect).size())
                           .toAlignedRect());
}

void wm_Editor::bullet_leave(wm_Bullet *)
{
    const QRectF old = m_cover_rect;
    m_cover_rect = QRectF();
    // Grown by one pixel on each side so that no edge of the old highlight remains.
    viewport()->update(QRectF(content_to_viewport(old.topLeft()), old.size()).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void wm_Editor::mindmap_button_hover(wm_MindMapButton *button)
{
    button->set_alpha(wm_Colors::shared_color()->editor_mindmap_button_hover_alpha());
    m_cover_rect = button->para_rect();
    viewport()->update(QRectF(content_to_viewport(m_cover_rect.topLeft()), m_cover_rect.size()).toAlignedRect());
}

void wm_Editor::mindmap_button_leave(wm_MindMapButton *button)
{
    button->set_alpha(wm_Colors::shared_color()->editor_mindmap_button_alpha());
    const QRectF old = m_cover_rect;
    m_cover_rect = QRectF();
    viewport()->update(QRectF(content_to_viewport(old.topLeft()), old.size()).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// Only the opacity changes here; unlike the mind map button, a table button leaves m_cover_rect
// alone.
void wm_Editor::table_button_hover(wm_TableButton *button)
{
    button->set_alpha(wm_Colors::shared_color()->editor_table_button_hover_alpha());
}

void wm_Editor::table_button_leave(wm_TableButton *button)
{
    button->set_alpha(wm_Colors::shared_color()->editor_table_button_alpha());
}
