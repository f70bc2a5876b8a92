// What a storage edit keeps to undo itself: a long text taken away is kept
// packed, read in pieces, and given back exactly.
#include "../../bench/process_memory.h"
#include "child_limits.h"
#include "format/wm_packed_text.h"
#include "format/wm_storage_edit.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"
#include "sample_sheets.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <string>

namespace {

QString repeated_to(const QString &unit, qsizetype chars)
{
    return unit.repeated((chars + unit.size() - 1) / unit.size());
}

// How the edit is rendered: from its paragraphs read whole (a key, a
// paste), or written rendered (an undo that keeps its paragraphs' ids),
// for which the paragraphs around it are copied ahead.
enum class Path { ReadByTheRender, WrittenRendered };

wm_StorageEdit take_away(wm_TextStorage &s, wm_Range range, Path path)
{
    if (path == Path::WrittenRendered)
        s.prepare_for_rendered_text();
    return wm_StorageEdit::replace(&s, range, wm_AttributedString());
}

} // namespace

// Texts longer than a piece, with many paragraphs (each its own id), many
// runs, and one long line: taken away, each is kept packed as it was shown
// (characters, attributes, ids) and written back gives the storage its
// Markdown again, on both paths.
TEST(StorageEdit, ALongTextTakenAwayIsKeptPackedAndGivenBackExactly)
{
    const qsizetype n = 3 * wm_StorageEdit::kPackedFrom;
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"empty paragraphs", QString(n, u'\n')},
        {"lines of markup", repeated_to(QStringLiteral("**bold** and _it_ with `code` [a](http://x.example)\n"), n)},
        {"one long line of markers", repeated_to(QStringLiteral("*_`"), n) + u'\n'},
        {"a line of wide characters", repeated_to(QStringLiteral("\U0001F600 *\u3042*"), n) + u'\n'},
    };
    for (const auto &c : cases) {
        for (const Path path : {Path::ReadByTheRender, Path::WrittenRendered}) {
            SCOPED_TRACE(std::string(c.name) + (path == Path::ReadByTheRender ? ", read" : ", written rendered"));
            wm_TextStorage s;
            s.set_full_string(QStringLiteral("Head\n") + c.text + QStringLiteral("Tail"));
            s.finish_rendering();
            const wm_AttributedString shown = s.attributed_string();
            const QString markdown = s.full_string();
            // The text between its first and last paragraphs: the pieces
            // start and end inside the paragraphs around them.
            const wm_Range range(5, s.length() - 5 - 4);
            const wm_StorageEdit edit = take_away(s, range, path);
            EXPECT_TRUE(edit.inverse_text.is_packed());
            // What is kept is the text as it was shown: characters, runs,
            // attributes, para ids.
            EXPECT_TRUE(edit.inverse_text.unpacked() ==
                        shown.substring({edit.inverse_range.location, edit.inverse_text.length()}));
            if (path == Path::WrittenRendered)
                s.prepare_for_rendered_text();
            const wm_StorageEdit undo = wm_StorageEdit::replace(&s, edit.inverse_range, edit.inverse_text.unpacked());
            EXPECT_TRUE(s.full_string() == markdown) << s.full_string().left(80).toStdString();
            // And once more: what the undo keeps takes the text away again.
            wm_StorageEdit::replace(&s, undo.inverse_range, undo.inverse_text.unpacked());
            EXPECT_EQ(QStringLiteral("Head\nTail"), s.full_string());
        }
    }
}

// The undo of a long paste read the pasted paragraphs whole and kept them
// as they were read: an attribute set and a para id string each, some
// 300 bytes a paragraph, twice over on the way. 5 MB of empty paragraphs
// taken away raised the resident memory by 1.6 GB. Read in pieces and
// packed, 200,000 paragraphs taken away raise it by a fraction of what
// they did (55 to 60 MB then).
TEST(StorageEdit, ALongTextTakenAwayIsKeptInLittleRoom)
{
    const qsizetype n = 200000;
    const double bound_mb = 24;
    const struct
    {
        const char *name;
        Path path;
    } cases[] = {
        {"read by the render", Path::ReadByTheRender},
        {"written rendered", Path::WrittenRendered},
    };
    for (const auto &c : cases) {
        std::unique_ptr<wm_TextStorage> s;
        in_child(
            c.name, 1024, 120,
            [&]() -> std::string {
                process_memory::reset_peak();
                const double before = process_memory::status_mb("VmRSS:");
                const wm_StorageEdit edit = take_away(*s, wm_Range(0, n), c.path);
                const double rise = process_memory::status_mb("VmHWM:") - before;
                if (edit.inverse_text.length() != n || s->full_string() != QStringLiteral("Tail"))
                    return "the paragraphs were not taken away whole";
                if (rise > bound_mb)
                    return "the resident memory rose by " + std::to_string(rise) + " MB";
                return {};
            },
            [&] {
                s = std::make_unique<wm_TextStorage>();
                s->set_full_string(QString(n, u'\n') + QStringLiteral("Tail"));
                s->finish_rendering();
                // What rendering freed is given back: the rise is counted
                // from what the storage holds.
                malloc_trim(0);
            });
    }
}

// The undo of a long paste read what it took away in pieces, an attribute
// set and an id string made for each paragraph and each id read back into
// the packed form (two thirds of the Undo of a million line breaks). The
// storage hands its runs over with their ids as it keeps them: the strings
// made do not grow with the paragraphs taken away.
TEST(StorageEdit, ALongStretchIsKeptWithoutAnIdStringForEachParagraph)
{
    for (const Path path : {Path::ReadByTheRender, Path::WrittenRendered}) {
        SCOPED_TRACE(path == Path::ReadByTheRender ? "read" : "written rendered");
        std::vector<qint64> made;
        for (const qsizetype n : {2 * wm_StorageEdit::kPackedFrom, 8 * wm_StorageEdit::kPackedFrom}) {
            wm_TextStorage s;
            s.set_full_string(QStringLiteral("Head\n") + QString(n, u'\n') + QStringLiteral("Tail"));
            s.finish_rendering();
            const wm_AttributedString shown = s.attributed_string();
            const qint64 before = wm_ParaIdTable::strings_made();
            const wm_StorageEdit edit = take_away(s, wm_Range(5, s.length() - 5 - 4), path);
            made.push_back(wm_ParaIdTable::strings_made() - before);
            ASSERT_TRUE(edit.inverse_text.is_packed());
            EXPECT_TRUE(edit.inverse_text.unpacked() ==
                        shown.substring({edit.inverse_range.location, edit.inverse_text.length()}));
        }
        EXPECT_EQ(made.front(), made.back()) << "id strings made for a stretch and for one four times as long";
    }
}

// What the storage hands over packs to what it reads out, over every kind
// of paragraph (headings, lists, quotes, code, a table's cells with their
// places, inline objects), from and to any place.
TEST(StorageEdit, AStretchPackedFromTheStorageIsWhatItReads)
{
    for (const auto &[name, markdown] : sample_sheets()) {
        SCOPED_TRACE(name.toStdString());
        wm_TextStorage s;
        s.set_full_string(markdown);
        s.finish_rendering();
        const qsizetype len = s.length();
        const wm_Range ranges[] = {{0, len}, {1, len - 2}, {len / 3, len / 3}, {len / 2, 1}, {len, 0}};
        for (const wm_Range r : ranges) {
            SCOPED_TRACE("at " + std::to_string(r.location) + " for " + std::to_string(r.length));
            const wm_PackedText packed = wm_PackedText::of_storage(s, r);
            EXPECT_TRUE(packed.string() == s.substring(r));
            EXPECT_TRUE(packed.unpacked() == s.attributed_substring(r));
        }
    }
}
