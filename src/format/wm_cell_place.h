#pragma once

#include "format/wm_text_properties.h"

#include <QTextBlock>
#include <QTextBlockUserData>

// The place of a table cell's paragraph in its table (row and column), as
// the layout and the editor's table commands read it. The storage keeps it
// on the paragraph's block, beside the block format: the cells of a table
// then share a handful of block formats (a header cell, one of the first
// row, the last cell …) rather than one each, which made every cell of the
// largest table cost some 400 bytes in the document's list of formats.
// A document made without the storage (a test's, by block formats alone)
// may give the place as the format's table_row and table_col instead.
struct wm_CellPlace
{
    int row = 0;
    int col = 0;

    // The place of block's cell (0, 0 for a block outside tables).
    static wm_CellPlace of(const QTextBlock &block);
    // Whether block keeps a place of its own.
    static bool is_kept(const QTextBlock &block);
    // Keeps place on block; answers whether that changed what it kept.
    static bool keep(QTextBlock block, wm_CellPlace place);
    // Lets go of block's place (a paragraph outside tables); answers
    // whether it kept one.
    static bool drop(QTextBlock block);

    friend bool operator==(const wm_CellPlace &, const wm_CellPlace &) = default;

private:
    class Kept;
};

// A block's place, as the block's user data (the storage sets no other).
class wm_CellPlace::Kept : public QTextBlockUserData
{
public:
    explicit Kept(wm_CellPlace p) : place(p) {}
    wm_CellPlace place;
};

inline wm_CellPlace wm_CellPlace::of(const QTextBlock &block)
{
    if (const auto *kept = dynamic_cast<const Kept *>(block.userData()))
        return kept->place;
    const QTextBlockFormat bf = block.blockFormat();
    return {bf.intProperty(wm_block_property::table_row), bf.intProperty(wm_block_property::table_col)};
}

inline bool wm_CellPlace::is_kept(const QTextBlock &block)
{
    return dynamic_cast<const Kept *>(block.userData()) != nullptr;
}

inline bool wm_CellPlace::keep(QTextBlock block, wm_CellPlace place)
{
    if (auto *kept = dynamic_cast<Kept *>(block.userData())) {
        if (kept->place == place)
            return false;
        kept->place = place;
        return true;
    }
    block.setUserData(new Kept(place));
    return true;
}

inline bool wm_CellPlace::drop(QTextBlock block)
{
    if (!is_kept(block))
        return false;
    block.setUserData(nullptr);
    return true;
}
