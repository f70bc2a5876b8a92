#pragma once

#include "platform/wm_memory_advice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

// Whether an object of T may be moved elsewhere by copying its bytes, the
// bytes left behind then standing for nothing (neither destroyed nor
// read). A type says so with a member `using relocates_by_bytes =
// std::true_type;` when nothing in it points into the object itself (a
// unique_ptr, a heap pointer, values); trivially copyable types do anyway.
// A gap list of such a type also asks that its default value own nothing.
template <typename T, typename = void> struct wm_RelocatesByBytes : std::is_trivially_copyable<T>
{
};
template <typename T>
struct wm_RelocatesByBytes<T, std::void_t<typename T::relocates_by_bytes>> : T::relocates_by_bytes
{
};

// A list indexed like a vector whose elements may be replaced, put in or
// taken out anywhere, kept with a gap of free slots where it last changed:
// a change costs what it changes plus how far the gap moves, so edits at
// one place (an answer put in and taken out again, typing) do not move the
// elements after them, as a vector's insert does (profiled: moving the
// block records of a long sheet was a fifth of putting an answer in).
// Reading an element costs one comparison more than a vector's.
template <typename T> class wm_GapVector
{
public:
    size_t size() const { return m_data.size() - m_gap_len; }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return m_data.capacity(); }
    T &operator[](size_t i) { return m_data[i < m_gap ? i : i + m_gap_len]; }
    const T &operator[](size_t i) const { return m_data[i < m_gap ? i : i + m_gap_len]; }

    // Room for n elements without moving those there are: a list known to
    // grow to n is not copied whole at every doubling on the way. The room
    // counts the free slots splice adds as the list grows. A list given
    // room again and again (a sheet of several large tables, each given
    // its cells' room as it comes) takes at least twice the room it had:
    // its elements are moved a few times in all, not once for every table.
    void reserve(size_t n)
    {
        const size_t want = n + headroom(n) + m_gap_len;
        if (want > m_data.capacity())
            move_to_room(std::max(want, 2 * m_data.capacity()));
    }
    // How many times the elements were moved to a larger place since
    // construction (diagnostics).
    size_t regrowths() const { return m_regrowths; }

    void assign(size_t n, const T &value)
    {
        m_data.assign(n, value);
        m_gap = n;
        m_gap_len = 0;
    }

    // Replaces the old_n elements from first on by new_n copies of value.
    void splice(size_t first, size_t old_n, size_t new_n, const T &value)
    {
        move_gap(first);
        // The elements taken out (just after the gap) become free slots:
        // what they own goes now, as a free slot may be written over unread.
        for (size_t i = 0; i < old_n; ++i)
            m_data[m_gap + m_gap_len + i] = T{};
        m_gap_len += old_n;
        if (m_gap_len < new_n) {
            // Room for more than asked, so a run of insertions grows the
            // list (moving what follows the gap) only now and then.
            const size_t add = new_n - m_gap_len + headroom(size());
            if (m_data.size() + add > m_data.capacity())
                move_to_room(std::max(m_data.size() + add, 2 * m_data.capacity()));
            m_data.insert(m_data.begin() + ptrdiff_t(m_gap), add, T{});
            m_gap_len += add;
        }
        std::fill_n(m_data.begin() + ptrdiff_t(m_gap), new_n, value);
        m_gap += new_n;
        m_gap_len -= new_n;
    }

private:
    static size_t headroom(size_t n) { return std::max<size_t>(256, n / 16); }

    // Moves the elements to a place of room elements. The place is advised
    // huge pages before they go in: moving tens of megabytes into fresh
    // small pages, a fault every few kilobytes, was most of the pause.
    void move_to_room(size_t room)
    {
        std::vector<T> larger;
        larger.reserve(room);
        wm_advise_huge_pages(larger.data(), room * sizeof(T));
        larger.insert(larger.end(), std::make_move_iterator(m_data.begin()), std::make_move_iterator(m_data.end()));
        m_data.swap(larger);
        ++m_regrowths;
    }

    void move_gap(size_t at)
    {
        // Without free slots the gap moves without moving anything: the
        // elements would be moved onto themselves, which empties a
        // std::vector (a block's line tops were lost that way, so a table's
        // cells were laid out again at every change near them).
        if (m_gap_len == 0 || at == m_gap) {
            m_gap = at;
            return;
        }
        if constexpr (kByBytes)
            move_gap_by_bytes(at);
        else if (at < m_gap)
            std::move_backward(m_data.begin() + ptrdiff_t(at), m_data.begin() + ptrdiff_t(m_gap),
                               m_data.begin() + ptrdiff_t(m_gap + m_gap_len));
        else
            std::move(m_data.begin() + ptrdiff_t(m_gap + m_gap_len), m_data.begin() + ptrdiff_t(at + m_gap_len),
                      m_data.begin() + ptrdiff_t(m_gap));
        m_gap = at;
    }

    // One copy of the bytes between the two places, however many elements:
    // moving the layout's entries one by one (a move each that tests and
    // clears what it owns) across half a sheet of 5 M paragraphs was most
    // of a line break typed in its middle (185 M instructions). The free
    // slots written over held default values, which own nothing; the
    // places the elements left, and which the moved ones did not cover,
    // are made default values again, over bytes that stand for nothing.
    void move_gap_by_bytes(size_t at)
    {
        T *const data = m_data.data();
        size_t left_from, left_n;
        if (at < m_gap) {
            const size_t n = m_gap - at;
            std::memmove(static_cast<void *>(data + at + m_gap_len), static_cast<const void *>(data + at),
                         n * sizeof(T));
            left_from = at;
            left_n = std::min(n, m_gap_len);
        } else {
            const size_t n = at - m_gap;
            std::memmove(static_cast<void *>(data + m_gap), static_cast<const void *>(data + m_gap + m_gap_len),
                         n * sizeof(T));
            left_from = std::max(at, m_gap + m_gap_len);
            left_n = at + m_gap_len - left_from;
        }
        if constexpr (!std::is_trivially_copyable_v<T>) {
            for (size_t i = 0; i < left_n; ++i)
                ::new (static_cast<void *>(data + left_from + i)) T();
        }
    }

    static constexpr bool kByBytes = wm_RelocatesByBytes<T>::value;

    std::vector<T> m_data; // the elements, with m_gap_len free slots from m_gap on
    size_t m_gap = 0;
    size_t m_gap_len = 0;
    size_t m_regrowths = 0;
};
