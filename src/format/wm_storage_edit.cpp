#include "format/wm_storage_edit.h"

#include "format/wm_text_storage.h"

#include <algorithm>

wm_Range wm_StorageEdit::clamp(wm_Range r, qsizetype len)
{
    const qsizetype s = std::clamp<qsizetype>(r.is_found() ? r.location : len, 0, len);
    const qsizetype e = std::clamp<qsizetype>(r.is_found() ? r.end() : len, s, len);
    return {s, e - s};
}

wm_StorageEdit wm_StorageEdit::replace(wm_TextStorage *s, wm_Range range, const wm_AttributedString &text,
                                       const std::function<void(const std::function<void()> &)> &around,
                                       const wm_AttributedString *shown)
{
    wm_StorageEdit edit;
    s->settle_for_input();
    const qsizetype len = s->length();
    range = clamp(range, len);
    edit.range = range;
    edit.old_length = len;
    // The paragraphs a re-render may rewrite: from the start of the first
    // edited one to the end of the one after the last. They are copied
    // ahead only when the caller read them already, or when the storage
    // will not read them whole to render them: else the re-render keeps
    // what it read, which gives them back should it rewrite characters (a
    // key in a long paragraph copied the paragraph for nothing).
    const qsizetype start = s->paragraph_range(range.location).location;
    qsizetype end = range.end() < len ? s->paragraph_range(range.end()).end() : len;
    if (end < len)
        end = s->paragraph_range(end).end();
    edit.start = start;
    if (range.length > 0 && range.end() < len && s->paragraph_range(range.location).end() <= range.end() &&
        !text.string().contains(QLatin1Char('\n')))
        edit.joined_id = s->para_id_at(range.end());
    const bool have_shown = shown && shown->length() == len;
    const bool copy_ahead = have_shown || s->next_edit_renders_in_part();
    // (A whole sheet's paragraphs read again cost as much as the text it
    // is written from.) A long stretch is kept packed: the undo of a long
    // paste read its paragraphs whole, an attribute set and an id string
    // each.
    const auto keep = [](qsizetype from, qsizetype length, const auto &source) {
        if (length < kPackedFrom)
            return wm_PackedText(source(wm_Range(from, length)));
        return wm_PackedText::read(length, kPackedFrom, [&](wm_Range piece) {
            return source(wm_Range(from + piece.location, piece.length));
        });
    };
    const auto from_shown = [shown](wm_Range r) { return shown->substring(r); };
    // (From the storage a long stretch is packed as the storage reads it
    // out: read in pieces, the undo of a long paste made an attribute set
    // and an id string for each of its paragraphs, and read each id anew.)
    const auto from_storage = [s](qsizetype from, qsizetype length) {
        return length < kPackedFrom ? wm_PackedText(s->attributed_substring(wm_Range(from, length)))
                                    : wm_PackedText::of_storage(*s, wm_Range(from, length));
    };
    if (copy_ahead)
        edit.before = have_shown ? keep(start, end - start, from_shown) : from_storage(start, end - start);
    const wm_PackedText replaced_text = copy_ahead ? edit.before.mid({range.location - start, range.length})
                                                   : from_storage(range.location, range.length);
    // The ids of the paragraphs the edit starts and ends in: a write at a
    // paragraph's start gives it the id the written text carries, and a
    // join keeps the first paragraph's.
    const QString first_id = copy_ahead ? QString() : s->para_id_at(start);
    const QString end_id = copy_ahead ? QString() : s->para_id_at(range.end());

    const quint64 writes = s->character_writes();
    if (!copy_ahead)
        s->keep_edited_paragraphs();
    const auto run = [&] { s->replace_characters(range, text); };
    if (around)
        around(run);
    else
        run();
    wm_TextStorage::EditedParagraphs read = copy_ahead ? wm_TextStorage::EditedParagraphs() : s->take_edited_paragraphs();

    // When the edit's own write was the only one and its characters read
    // back as given, the paragraphs hold what was expected: a long paste is
    // not read back (profiled: a twentieth of writing a pasted page).
    const bool only_own_write = s->character_writes() == writes + 1 && s->last_write_reads_back();
    const QStringView given(text.string());
    const QChar object = QChar::ObjectReplacementCharacter;
    if (!copy_ahead && only_own_write) {
        edit.inverse_range = wm_Range(range.location, text.length());
        edit.inverse_text = replaced_text;
        edit.objects_changed = replaced_text.string().contains(object) || given.contains(object);
        return edit;
    }
    if (!copy_ahead) {
        // The paragraphs as they were: as the re-render read them, the
        // edit's own characters taken out again (the write keeps positions
        // one for one), what a deletion freed of its table given its table
        // back, and the first paragraph its own id.
        const wm_Range was = read.range;
        const qsizetype head = range.location - was.location;
        if (!was.is_found() || head < 0 || head + text.length() > read.text.length()) {
            // Not rendered from its paragraphs (nothing else writes them):
            // nothing else is known of them.
            edit.inverse_range = wm_Range(range.location, text.length());
            edit.inverse_text = replaced_text;
            edit.objects_changed = true;
            return edit;
        }
        wm_AttributedString before = read.text.substring({0, head});
        before.append(replaced_text.unpacked());
        before.append(read.text.substring({head + text.length(), read.text.length() - head - text.length()}));
        for (const auto &[pos, attrs] : read.freed) {
            const qsizetype at = pos < range.location ? pos - was.location
                                                      : pos - was.location - text.length() + range.length;
            if (at >= 0 && at < before.length() && (pos < range.location || pos >= range.location + text.length()))
                before.set_attributes({at, 1}, attrs);
        }
        const auto give_id = [&before](qsizetype from, const QString &id) {
            const qsizetype nl = before.string().indexOf(QLatin1Char('\n'), from);
            const wm_Range para(from, (nl < 0 ? before.length() : nl + 1) - from);
            if (para.length <= 0)
                return;
            if (id.isEmpty())
                before.remove_attribute(WM_ATTR_PARA_ID, para);
            else
                before.add_attributes(para, wm_Attributes().with(WM_ATTR_PARA_ID, id));
        };
        give_id(0, first_id);
        give_id(head + range.length, end_id);
        edit.start = was.location;
        edit.before = before.length() < kPackedFrom ? wm_PackedText(std::move(before))
                                                    : wm_PackedText::packed(before, kPackedFrom);
    }

    // The length change as the storage made it: a re-render that completed
    // or broke a flag changes it by more than the edit.
    const qint64 delta = s->length() - len;
    const wm_Range after(edit.start, edit.before.length() + delta);
    const QStringView was(edit.before.string());
    const qsizetype head = range.location - edit.start;
    const QStringView replaced = was.mid(head, range.length);
    const qsizetype tail = was.size() - head - range.length;
    // Otherwise they are read and compared piece by piece with the
    // paragraphs as they were around the new text: a copy of them with the
    // text put in cost as much again.
    const QString now = only_own_write ? QString() : s->substring(after);
    const bool kept = only_own_write ||
                      (head >= 0 && tail >= 0 && now.size() == head + given.size() + tail &&
                       QStringView(now).first(head) == was.first(head) &&
                       QStringView(now).sliced(head, given.size()) == given &&
                       QStringView(now).last(tail) == was.last(tail));
    if (kept) {
        edit.inverse_range = wm_Range(range.location, text.length());
        edit.inverse_text = replaced_text;
        // The rest is as it was: only the replaced and the given text can
        // hold an object that came or went.
        edit.objects_changed = replaced.contains(object) || given.contains(object);
    } else {
        edit.inverse_range = after;
        edit.inverse_text = edit.before;
        edit.objects_changed = replaced.contains(object) || was.count(object) != QStringView(now).count(object);
    }
    return edit;
}
