#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// A list indexed like a vector whose elements may be replaced, put in or
// taken out anywhere, kept in chunks of about kChunk elements: a change
// costs what it changes, the elements of one chunk and a pass over the
// chunks' first indexes, wherever it falls and wherever the one before it
// fell. The layout keeps a block's entry here. A list kept with one gap of
// free slots (moved to each change) moved the entries between two places
// it was changed, half of a sheet of 5 M paragraphs at the first key typed
// in its middle after one at its end (80 MB, some 50 ms), and held a
// tenth or more of free room beside them.
//
// Reading an element finds its chunk among the chunks' first indexes
// (a binary search: 13 steps for 5 M elements); the elements of a chunk
// never move to make room for those of another.
template <typename T> class wm_ChunkedVector
{
public:
    // Chunks are cut to kChunk elements, split once past twice that and
    // joined to the next once below a quarter of it.
    static constexpr size_t kChunk = 1024;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The elements' room, in elements.
    size_t capacity() const
    {
        size_t room = 0;
        for (const std::vector<T> &c : m_chunks)
            room += c.capacity();
        return room;
    }
    T &operator[](size_t i)
    {
        const size_t c = chunk_of(i);
        return m_chunks[c][i - m_starts[c]];
    }
    const T &operator[](size_t i) const
    {
        const size_t c = chunk_of(i);
        return m_chunks[c][i - m_starts[c]];
    }

    // Room for n elements in the list of chunks: the elements never move
    // whole, so nothing more is needed for them.
    void reserve(size_t n)
    {
        m_chunks.reserve(n / kChunk + 1);
        m_starts.reserve(n / kChunk + 1);
    }

    void assign(size_t n, const T &value)
    {
        m_chunks.clear();
        m_starts.clear();
        m_size = 0;
        append(n, value);
    }

    // Replaces the old_n elements from first on by new_n copies of value.
    void splice(size_t first, size_t old_n, size_t new_n, const T &value)
    {
        first = std::min(first, m_size);
        old_n = std::min(old_n, m_size - first);
        const size_t same = std::min(old_n, new_n);
        for (size_t i = 0; i < same; ++i)
            (*this)[first + i] = value;
        if (old_n > same)
            erase(first + same, old_n - same);
        else if (new_n > same)
            insert(first + same, new_n - same, value);
    }

    // The elements are never moved to a larger place as a whole.
    size_t regrowths() const { return 0; }
    // How many element moves the changes made so far took, one chunk's at
    // most each (diagnostics: a change costs what it meets, not the
    // distance from the change before it).
    size_t moved() const { return m_moved; }

private:
    // The chunk holding element i (< size()).
    size_t chunk_of(size_t i) const
    {
        return size_t(std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin()) - 1;
    }

    // n copies of value after the last element, in whole new chunks past
    // the last one's room.
    void append(size_t n, const T &value)
    {
        if (n > 0 && !m_chunks.empty() && m_chunks.back().size() < kChunk) {
            std::vector<T> &last = m_chunks.back();
            const size_t take = std::min(n, kChunk - last.size());
            last.insert(last.end(), take, value);
            m_size += take;
            n -= take;
        }
        while (n > 0) {
            const size_t take = std::min(n, kChunk);
            m_starts.push_back(m_size);
            m_chunks.emplace_back();
            m_chunks.back().reserve(take);
            m_chunks.back().insert(m_chunks.back().end(), take, value);
            m_size += take;
            n -= take;
        }
    }

    void insert(size_t at, size_t n, const T &value)
    {
        if (n == 0)
            return;
        if (at == m_size) {
            append(n, value);
            return;
        }
        const size_t c = chunk_of(at);
        std::vector<T> &chunk = m_chunks[c];
        const size_t in_chunk = at - m_starts[c];
        m_moved += chunk.size() - in_chunk;
        chunk.insert(chunk.begin() + ptrdiff_t(in_chunk), n, value);
        m_size += n;
        if (chunk.size() > 2 * kChunk) {
            split(c);
        } else {
            for (size_t k = c + 1; k < m_starts.size(); ++k)
                m_starts[k] += n;
        }
    }

    void erase(size_t at, size_t n)
    {
        if (n == 0)
            return;
        const size_t c = chunk_of(at);
        size_t in_chunk = at - m_starts[c];
        const bool within_one = in_chunk + n <= m_chunks[c].size();
        size_t left = n;
        for (size_t k = c; left > 0; ++k, in_chunk = 0) {
            std::vector<T> &chunk = m_chunks[k];
            const size_t take = std::min(left, chunk.size() - in_chunk);
            m_moved += chunk.size() - in_chunk - take;
            chunk.erase(chunk.begin() + ptrdiff_t(in_chunk), chunk.begin() + ptrdiff_t(in_chunk + take));
            left -= take;
        }
        m_size -= n;
        const size_t chunks = m_chunks.size();
        m_chunks.erase(std::remove_if(m_chunks.begin() + ptrdiff_t(c), m_chunks.end(),
                                      [](const std::vector<T> &chunk) { return chunk.empty(); }),
                       m_chunks.end());
        // A chunk left short takes the next one in, so the chunks stay in
        // proportion to the elements however many were taken out.
        if (c < m_chunks.size() && c + 1 < m_chunks.size() && m_chunks[c].size() < kChunk / 4) {
            std::vector<T> &chunk = m_chunks[c];
            std::vector<T> &next = m_chunks[c + 1];
            m_moved += next.size();
            chunk.insert(chunk.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
            m_chunks.erase(m_chunks.begin() + ptrdiff_t(c + 1));
            if (chunk.size() > 2 * kChunk)
                split(c);
        }
        if (!within_one || m_chunks.size() != chunks)
            index_from(c);
        else
            for (size_t k = c + 1; k < m_starts.size(); ++k)
                m_starts[k] -= n;
    }

    // Cuts chunk c into chunks of kChunk elements.
    void split(size_t c)
    {
        std::vector<T> all = std::move(m_chunks[c]);
        m_moved += all.size();
        std::vector<std::vector<T>> pieces((all.size() + kChunk - 1) / kChunk);
        for (size_t p = 0; p < pieces.size(); ++p) {
            const auto from = all.begin() + ptrdiff_t(p * kChunk);
            const auto to = all.begin() + ptrdiff_t(std::min(all.size(), (p + 1) * kChunk));
            pieces[p].reserve(size_t(to - from));
            pieces[p].insert(pieces[p].end(), std::make_move_iterator(from), std::make_move_iterator(to));
        }
        m_chunks.erase(m_chunks.begin() + ptrdiff_t(c));
        m_chunks.insert(m_chunks.begin() + ptrdiff_t(c), std::make_move_iterator(pieces.begin()),
                        std::make_move_iterator(pieces.end()));
        index_from(c);
    }

    // The first indexes of the chunks from c on, from their sizes.
    void index_from(size_t c)
    {
        m_starts.resize(m_chunks.size());
        size_t start = c == 0 ? 0 : m_starts[c - 1] + m_chunks[c - 1].size();
        for (size_t k = c; k < m_chunks.size(); ++k) {
            m_starts[k] = start;
            start += m_chunks[k].size();
        }
    }

    std::vector<std::vector<T>> m_chunks;
    std::vector<size_t> m_starts; // the index of each chunk's first element
    size_t m_size = 0;
    size_t m_moved = 0;
};
