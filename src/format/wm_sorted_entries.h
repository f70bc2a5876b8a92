#pragma once

#include "platform/wm_attributes.h"

#include <cstddef>
#include <new>
#include <utility>

// Room for up to N attribute entries, built in place in increasing key
// order and then moved into one dictionary block by take(): what a writer
// making a dictionary of its own per inline object (a renderer's object, a
// parser's placeholder) needs. An array of entries would destroy each one
// after the move; a moved-from QVariant is null, and destroying it (a call
// into Qt per entry) did nothing but cost (profiled: 0.7% of a parse of
// linked text). Entries not taken are destroyed with the room.
template <std::size_t N> class wm_SortedEntries
{
public:
    using Entry = wm_Attributes::Entry;

    wm_SortedEntries() = default;
    wm_SortedEntries(const wm_SortedEntries &) = delete;
    wm_SortedEntries &operator=(const wm_SortedEntries &) = delete;
    ~wm_SortedEntries()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            at(i)->~Entry();
    }

    // Builds the next entry (its key above the last one's, its value valid).
    template <typename... Args> void add(Args &&...args)
    {
        Q_ASSERT(m_size < N);
        new (at(m_size++)) Entry(std::forward<Args>(args)...);
    }

    // The dictionary of the entries built, moved into it; with cut, its
    // block cut from the thread's stamp room (see wm_Attributes::from_sorted_cut).
    wm_Attributes take(bool cut = false)
    {
        wm_Attributes made = cut ? wm_Attributes::from_sorted_cut(at(0), m_size)
                                 : wm_Attributes::from_sorted(at(0), m_size);
        // Each entry is left a key and a null QVariant: nothing to destroy.
        m_size = 0;
        return made;
    }

private:
    Entry *at(std::size_t i) { return reinterpret_cast<Entry *>(m_room) + i; }

    alignas(Entry) unsigned char m_room[N * sizeof(Entry)];
    std::size_t m_size = 0;
};
