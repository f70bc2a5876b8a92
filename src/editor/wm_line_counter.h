#pragma once

#include <QtGlobal>

#include <vector>

// Which paragraphs (blocks) of a text get a line number, with the number of
// those before any block at O(log n): the editor's gutter numbers the
// visible lines without counting from the top of a long sheet. The owner
// keeps the flags in step with each edit (set, and splice when blocks come
// or go); only a change of the block count rebuilds the sums, which is a
// flat pass over a byte per block, made when a count is next asked for: an
// edit step of many edits (a sheet tidied) rebuilds once.
class wm_LineCounter
{
public:
    void assign(std::vector<quint8> flags)
    {
        m_flags = std::move(flags);
        rebuild();
    }
    size_t size() const { return m_flags.size(); }
    bool counted(size_t block) const { return block < m_flags.size() && m_flags[block]; }
    void set(size_t block, bool counted)
    {
        if (block >= m_flags.size() || bool(m_flags[block]) == counted)
            return;
        m_flags[block] = counted;
        if (m_stale)
            return;
        const int delta = counted ? 1 : -1;
        for (size_t i = block + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    // Replaces the flags of blocks [first, first + old_count) by new_flags.
    void splice(size_t first, size_t old_count, const std::vector<quint8> &new_flags)
    {
        first = std::min(first, m_flags.size());
        old_count = std::min(old_count, m_flags.size() - first);
        if (old_count == new_flags.size()) {
            for (size_t i = 0; i < new_flags.size(); ++i)
                set(first + i, new_flags[i]);
            return;
        }
        m_flags.erase(m_flags.begin() + qsizetype(first), m_flags.begin() + qsizetype(first + old_count));
        m_flags.insert(m_flags.begin() + qsizetype(first), new_flags.begin(), new_flags.end());
        m_stale = true;
    }
    // Counted blocks among the first n.
    int prefix(size_t n) const
    {
        if (m_stale)
            rebuild();
        int sum = 0;
        for (size_t i = std::min(n, m_flags.size()); i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }

private:
    void rebuild() const
    {
        m_stale = false;
        const size_t n = m_flags.size();
        m_tree.assign(n + 1, 0);
        for (size_t i = 1; i <= n; ++i) {
            m_tree[i] += m_flags[i - 1];
            const size_t parent = i + (i & (~i + 1));
            if (parent <= n)
                m_tree[parent] += m_tree[i];
        }
    }

    std::vector<quint8> m_flags;
    mutable std::vector<int> m_tree; // 1-based Fenwick tree over m_flags
    mutable bool m_stale = false;   // the tree is behind the flags
};
