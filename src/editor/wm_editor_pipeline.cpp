// wm_Editor: the after-edit pipeline. Least form until the host side builds
// it: overlays, the sheet's edit mark and the typing attributes; no list
// normalisation yet.
#include "editor/wm_editor.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"

#include <QDateTime>
#include <QTextBlock>

void wm_Editor::text_did_change()
{
    if (m_find_replacing > 0)
        m_find_replacing = 0;
    update_and_check(storage()->replaced_range());
}

void wm_Editor::update_and_check(wm_Range range)
{
    const bool replaying = m_undo_mgr->is_undoing() || m_undo_mgr->is_redoing();
    if (!replaying)
        check_lists_level_and_number(union_prior_para_range_with_cur_para_range(range), true);
    update_without_check();
    if (!replaying && !m_auto_inserting)
        check_auto_inserting_markup();
}

void wm_Editor::update_without_check()
{
    viewport()->update();
    refresh_editor();
    if (m_sheet)
        m_sheet->real_edited();
    m_typing_attributes = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    m_last_edited_time = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    check_caret_y();
}

wm_Range wm_Editor::union_prior_para_range_with_cur_para_range(wm_Range range) const
{
    wm_TextStorage *s = storage();
    const qsizetype len = s->length();
    wm_Range p;
    if (!range.is_found() || range.end() > len)
        p = s->paragraph_range(len);
    else
        p = wm_Range(s->paragraph_range(range.location).location,
                     s->paragraph_range(std::max(range.location, range.end() - (range.length > 0 ? 1 : 0))).end() -
                         s->paragraph_range(range.location).location);
    if (p.location > 0 && len > 0) {
        const wm_Range q = s->paragraph_range(p.location - 1);
        return wm_Range(q.location, q.length + p.length);
    }
    return p;
}

void wm_Editor::check_lists_level_and_number(wm_Range range, bool not_refresh)
{
    Q_UNUSED(range);
    Q_UNUSED(not_refresh);
}

void wm_Editor::renumber_footnotes()
{
    wm_TextStorage *s = storage();
    // A storage still storing its text numbers the footnotes as it goes.
    if (!s || s->is_rendering() || document()->characterCount() <= 1)
        return;
    qint64 counter = 1;
    bool changed = false;
    const int prop = wm_text_property(WM_ATTR_ATTACHMENT);
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            if (format.objectType() == QTextFormat::NoObject)
                continue;
            auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(
                format.property(prop).value<wm_TextAttachmentPtr>().data());
            if (!footnote)
                continue;
            for (int i = 0; i < f.length(); ++i, ++counter) {
                if (footnote->number() != counter) {
                    footnote->setNumber(counter);
                    changed = true;
                }
            }
        }
    }
    if (changed)
        viewport()->update();
}

void wm_Editor::check_separators_hidden(wm_Range range)
{
    Q_UNUSED(range);
}
