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
    // edited one to the end of the one after the last.
    const qsizetype start = s->paragraph_range(range.location).location;
    qsizetype end = range.end() < len ? s->paragraph_range(range.end()).end() : len;
    if (end < len)
        end = s->paragraph_range(end).end();
    edit.start = start;
    // (A whole sheet's paragraphs read again cost as much as the text it
    // is written from.)
    edit.before = shown && shown->length() == len ? shown->substring({start, end - start})
                                                  : s->attributed_substring({start, end - start});

    const quint64 writes = s->character_writes();
    const auto run = [&] { s->replace_characters(range, text); };
    if (around)
        around(run);
    else
        run();

    // The length change as the storage made it: a re-render that completed
    // or broke a flag changes it by more than the edit.
    const qint64 delta = s->length() - len;
    const wm_Range after(start, end - start + delta);
    const QStringView was(edit.before.string());
    const QStringView given(text.string());
    const qsizetype head = range.location - start;
    const QStringView replaced = was.mid(head, range.length);
    const qsizetype tail = was.size() - head - range.length;
    // When the edit's own write was the only one and its characters read
    // back as given, the paragraphs hold what was expected: a long paste is
    // not read back (profiled: a twentieth of writing a pasted page).
    const bool only_own_write = s->character_writes() == writes + 1 && s->last_write_reads_back();
    // Otherwise they are read and compared piece by piece with the
    // paragraphs as they were around the new text: a copy of them with the
    // text put in cost as much again.
    const QString now = only_own_write ? QString() : s->substring(after);
    const bool kept = only_own_write ||
                      (head >= 0 && tail >= 0 && now.size() == head + given.size() + tail &&
                       QStringView(now).first(head) == was.first(head) &&
                       QStringView(now).sliced(head, given.size()) == given &&
                       QStringView(now).last(tail) == was.last(tail));
    const QChar object = QChar::ObjectReplacementCharacter;
    if (kept) {
        edit.inverse_range = wm_Range(range.location, text.length());
        edit.inverse_text = edit.before.substring({range.location - start, range.length});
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
