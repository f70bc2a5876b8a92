// wm_LayoutManager: the paragraphs laid out far from the view let go of
// their lines (see kReleaseAfterChars).
#include "format/wm_layout_manager.h"

#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

void wm_LayoutManager::note_laid_out(int number, int length) const
{
    // A long paragraph is laid out again in steps, at a cost a scroll back
    // should not pay; its shaping is let go already (finish_lines()).
    if (length > kCachedBlockLength)
        return;
    m_laid_blocks.push_back(number);
    m_laid_chars += length;
}

void wm_LayoutManager::release_far_blocks(double top, double bottom) const
{
    // Counted from what the last release kept: a view of many short
    // paragraphs would otherwise look through them at every paint.
    if (m_laid_chars < kReleaseAfterChars && qsizetype(m_laid_blocks.size()) - m_laid_kept < kReleaseAfterBlocks)
        return;
    QTextDocument *doc = document();
    // Not while the entries stand for other blocks (an edit step not reported yet).
    if (doc->blockCount() != int(m_entries.size()))
        return;
    const double reach = kKeptScreens * std::max(1.0, bottom - top);
    const double keep_top = top - reach, keep_bottom = bottom + reach;
    int caret_block = -1;
    if (m_caret_source) {
        const int caret = m_caret_source();
        if (caret >= 0)
            caret_block = doc->findBlock(caret).blockNumber();
    }
    std::sort(m_laid_blocks.begin(), m_laid_blocks.end());
    m_laid_blocks.erase(std::unique(m_laid_blocks.begin(), m_laid_blocks.end()), m_laid_blocks.end());
    std::vector<int> kept;
    for (const int number : m_laid_blocks) {
        if (number < 0 || size_t(number) >= m_entries.size())
            continue;
        Entry &e = m_entries[size_t(number)];
        // Estimated again, or let go, since.
        if (!e.exact || !e.has_lines)
            continue;
        const QTextBlock block = doc->findBlockByNumber(number);
        if (!block.isValid())
            continue;
        const double y = m_inset.height() + block_top(number);
        const bool near = y <= keep_bottom && y + height_of(number) >= keep_top;
        // A table cell's lines are its table's (made from a measure, or
        // laid out row by row); an input method's text lives in the layout.
        if (near || number == caret_block || table_offset(number) >= 0 || steps_of(number) ||
            block.length() > kCachedBlockLength || !block.layout()->preeditAreaText().isEmpty()) {
            kept.push_back(number);
            continue;
        }
        // clearLayout() drops the lines and keeps the shaping, most of what
        // a layout holds; a layout ended uncached lets go of it.
        QTextLayout *tl = block.layout();
        tl->clearLayout();
        tl->setCacheEnabled(false);
        tl->beginLayout();
        tl->endLayout();
        tl->setCacheEnabled(true);
        e.has_lines = false;
        // Laid out again when shown or asked for, as a block never laid out
        // is; its height stays, so nothing moves meanwhile.
        e.exact = false;
        ++m_blocks_released;
    }
    m_caret_lines.clear();
    m_laid_blocks = std::move(kept);
    m_laid_kept = qsizetype(m_laid_blocks.size());
    m_laid_chars = 0;
}
