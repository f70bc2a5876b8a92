// A text kept packed gives back the very text it was read from, whatever
// the pieces it was read in cut: runs, surrogate pairs, paragraphs.
#include "format/wm_packed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

wm_Attributes style(const char *type, const QString &id = {})
{
    wm_Attributes a{{WM_ATTR_TYPE, QString::fromLatin1(type)}};
    if (!id.isEmpty())
        a.set(WM_ATTR_PARA_ID, id);
    return a;
}

QString guid_id(int n, const char *kind)
{
    return QStringLiteral("%1-1111-2222-3333-444455556666_").arg(n, 8, 10, QLatin1Char('0')) + QLatin1String(kind);
}

// Paragraphs of several runs and styles; ids as the renderer makes them,
// ids of another form, none, and one id on two paragraphs in a row (the
// cells of a table share theirs); a character outside the BMP.
wm_AttributedString sample()
{
    wm_AttributedString s;
    s.append(QStringLiteral("Head "), style("heading", guid_id(1, "heading")));
    s.append(QStringLiteral("line\n"), style("bold", guid_id(1, "heading")));
    s.append(QStringLiteral("\n"), style("normal", guid_id(2, "normal")));
    s.append(QStringLiteral("\n"), style("normal", guid_id(3, "normal")));
    s.append(QStringLiteral("a \U0001F600 b\n"), style("normal", QStringLiteral("not-a-guid")));
    s.append(QStringLiteral("no id\n"), style("normal"));
    s.append(QStringLiteral("cell\ncell\n"), style("code", guid_id(4, "table")));
    s.append(QStringLiteral("*_`*_`"), style("normal", guid_id(5, "normal")));
    s.append(QStringLiteral("x"), style("italic", guid_id(5, "normal")));
    return s;
}

} // namespace

TEST(PackedText, GivesBackTheTextItWasReadFromWhereverThePiecesCut)
{
    const wm_AttributedString text = sample();
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(7), qsizetype(1000)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const wm_PackedText packed = wm_PackedText::packed(text, piece);
        EXPECT_TRUE(packed.is_packed());
        EXPECT_TRUE(packed.string() == text.string());
        EXPECT_TRUE(packed.unpacked() == text);
        EXPECT_TRUE(packed.first_attributes() == text.runs().front().attrs);
        const wm_Range parts[] = {{0, 0}, {0, 3}, {4, 9}, {11, 3}, {16, 5}, {text.length() - 8, 8}, {0, text.length()}};
        for (const wm_Range r : parts) {
            SCOPED_TRACE("part at " + std::to_string(r.location) + " of " + std::to_string(r.length));
            EXPECT_TRUE(packed.mid(r).unpacked() == text.substring(r));
            EXPECT_TRUE(packed.mid(r).string() == text.substring(r).string());
        }
    }
}

// A short text is kept as it is, and reads the same.
TEST(PackedText, AShortTextIsKeptAsItIs)
{
    const wm_AttributedString text = sample();
    const wm_PackedText kept(text);
    EXPECT_FALSE(kept.is_packed());
    EXPECT_TRUE(kept.unpacked() == text);
    EXPECT_TRUE(kept.mid({4, 9}).unpacked() == text.substring({4, 9}));
    EXPECT_TRUE(wm_PackedText().unpacked() == wm_AttributedString());
    EXPECT_TRUE(wm_PackedText::packed(wm_AttributedString(), 4).first_attributes() == wm_Attributes());
}

// A long text given back whole was unpacked at once, an attribute set and
// an id string for every paragraph. It is unpacked a part at a time: the
// parts end with paragraphs, hold no more than asked but where two
// paragraphs must stay together (a table's cells), and joined are the text.
TEST(PackedText, IsUnpackedAPartAtATimeEndingWithParagraphs)
{
    const wm_AttributedString text = sample();
    const wm_PackedText packed = wm_PackedText::packed(text, 3);
    // The two cell paragraphs ("code") stay together.
    const wm_PackedText::MayPart may_part = [](const wm_Attributes &before, const wm_Attributes &after) {
        return before.string(WM_ATTR_TYPE) != QLatin1String("code") ||
               after.string(WM_ATTR_TYPE) != QLatin1String("code");
    };
    const QString cell_break = QStringLiteral("cell\ncell\n");
    const qsizetype between_cells = text.string().indexOf(cell_break) + 5;
    const struct
    {
        qsizetype chars, paragraphs;
        qsizetype parts; // how many parts the text makes
    } cases[] = {
        {1, 1000, 7},    // a part a paragraph, the cells together
        {1000, 1, 7},
        {1000, 2, 4},
        {12, 1000, 3},   // whole paragraphs of twelve characters or more
        {1000, 1000, 1}, // the whole text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("parts of " + std::to_string(c.chars) + " characters, " + std::to_string(c.paragraphs) +
                     " paragraphs");
        wm_AttributedString joined;
        std::vector<qsizetype> ends;
        packed.unpack_in_parts(c.chars, c.paragraphs, may_part, [&](wm_AttributedString part) {
            joined.append(part);
            ends.push_back(joined.length());
        });
        EXPECT_TRUE(joined == text);
        EXPECT_EQ(c.parts, qsizetype(ends.size()));
        for (size_t i = 0; i + 1 < ends.size(); ++i) {
            EXPECT_EQ(u'\n', text.string().at(ends[i] - 1)) << ends[i];
            EXPECT_NE(between_cells, ends[i]);
        }
    }
}
