#pragma once

#include "format/wm_layout_manager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// How many line tops of two layouts of one paragraph differ by more than
// rounding (a paragraph's lines found from those it had are moved below an
// edit, not summed again line by line), or the larger count where the two
// hold different numbers of lines.
inline size_t differing_tops(const wm_LayoutManager::ParagraphLines &a,
                             const wm_LayoutManager::ParagraphLines &b)
{
    if (a.tops.size() != b.tops.size())
        return std::max(a.tops.size(), b.tops.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.tops.size(); ++i)
        differ += std::abs(a.tops[i] - b.tops[i]) > 1e-6 ? 1 : 0;
    return differ;
}
