// Qt's own floor for putting a document's text into a QTextDocument, shared
// by the benchmarks whose yardsticks are bounded by it.
#pragma once

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

// The document's blocks and fragments (text, character and block formats,
// as they are) written again, in order, into a bare QTextDocument with no
// view, no undo and one edit block; the best of runs. Whatever renders or
// converts a text, putting that text into the document costs at least this.
inline double bare_write_ms(const QTextDocument *stored, int runs = 1)
{
    struct Block
    {
        QTextBlockFormat format;
        QTextCharFormat char_format;
        std::vector<std::pair<QString, QTextCharFormat>> fragments;
    };
    std::vector<Block> blocks;
    for (QTextBlock b = stored->begin(); b.isValid(); b = b.next()) {
        Block block{b.blockFormat(), b.charFormat(), {}};
        for (auto it = b.begin(); !it.atEnd(); ++it)
            block.fragments.emplace_back(it.fragment().text(), it.fragment().charFormat());
        blocks.push_back(std::move(block));
    }
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        QTextDocument bare;
        bare.setUndoRedoEnabled(false);
        QTextCursor c(&bare);
        c.beginEditBlock();
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i == 0) {
                c.setBlockFormat(blocks[i].format);
                c.setBlockCharFormat(blocks[i].char_format);
            } else {
                c.insertBlock(blocks[i].format, blocks[i].char_format);
            }
            for (const auto &[text, format] : blocks[i].fragments)
                c.insertText(text, format);
        }
        c.endEditBlock();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        if (bare.characterCount() != stored->characterCount())
            std::printf("bare write: %d characters, stored %d\n", bare.characterCount(), stored->characterCount());
    }
    return best;
}
