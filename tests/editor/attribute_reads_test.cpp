// Reads of many positions' attributes at once: which of a list of ranges the
// editor shows, answered a paragraph at a time, must be what asking each of
// their characters on its own answers.
#include "editor_fixture.h"

#include "editor/wm_attribute_reads.h"
#include "format/wm_markdown_utils.h"

#include <QTextBlock>

namespace {

class AttributeReads : public EditorFixture
{
protected:
    // Shown when none of its characters is hidden or folded, asked one
    // character at a time.
    bool shown_by_characters(wm_Range r) const
    {
        for (qsizetype p = r.location; p < r.end(); ++p)
            if (editor->is_hidden_position(p, nullptr) || editor->is_folded_position(p))
                return false;
        return true;
    }
};

// Every range of one to four characters of each text (those reaching past
// its end too), all asked at once, against the characters asked one by one:
// marks of bold, code, headings and lists, links, pictures, footnotes,
// table cells, folded list items, ranges that cross a paragraph's newline.
TEST_F(AttributeReads, ShownRangesAreThoseWhoseCharactersAreAllShown)
{
    struct Case
    {
        const char *what;
        QString text;
        QString fold; // the list item folded, if any
    };
    const QString picture = QStringLiteral("![img:0123456789abcdef0123456789abcdef.png?pic.png?40x20]");
    const QList<Case> cases{
        {"bold and italic next to plain", "in **bold i** and *i*s __x__i\n**i**"},
        {"headings, lists and quotes", "# Title in it\n- item is it\n\t- inner\n> quoted *i*\n1. first"},
        {"code and strikes", "a `code i` b ~~gone~~ ```\nblock i\n```\nend"},
        {"every kind", sheet_of_every_kind()},
        {"a picture and a footnote", "pin " + picture + " in " + wm_MarkdownUtils::footnote_flag_with_text("note")},
        {"empty paragraphs and a final newline", "\n\n**b**\n\n"},
        {"folded list items", "- a **b**\n\t- c *d*\n\t- e\n- f", "- a"},
    };
    qsizetype hidden = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bind(c.text);
        if (!c.fold.isEmpty()) {
            const qsizetype at = markdown().indexOf(c.fold);
            editor->fold_para(editor->get_current_para_id(at), editor->storage()->paragraph_range(at));
            ASSERT_FALSE(editor->folded_paras().isEmpty());
        }
        const qsizetype length = editor->document()->characterCount() - 1;
        for (qsizetype size = 1; size <= 4; ++size) {
            QList<wm_Range> ranges, want;
            for (qsizetype p = 0; p + size <= length + 2; ++p) {
                ranges.append(wm_Range(p, size));
                if (shown_by_characters(ranges.back()))
                    want.append(ranges.back());
            }
            EXPECT_EQ(wm_shown_ranges(*editor, ranges), want) << "ranges of " << size;
            for (const wm_Range r : ranges)
                EXPECT_EQ(editor->is_range_shown(r), want.contains(r)) << r.location << " " << r.length;
            hidden += ranges.size() - want.size();
        }
    }
    EXPECT_GT(hidden, 0) << "the table hides nothing";
}

} // namespace
