/*
 * Keeps doubles in place or in an owned heap block, the count alone telling which and how much
 * room the block has. Every allocation is sized by room_for(), so push_back() can tell a full
 * block from the count. Replacing the contents starts with release(), while the count still
 * describes the old storage.
 */
#include "format/wm_line_tops.h"

#include <algorithm>
#include <bit>
#include <cstring>

size_t wm_LineTops::room_for(size_t size)
{
    return std::bit_ceil(std::max<size_t>(size, 2 * kInline));
}

void wm_LineTops::release()
{
    if (on_heap())
        delete[] m_heap;
    m_size = 0;
}

wm_LineTops::wm_LineTops(const wm_LineTops &other)
{
    *this = other;
}

wm_LineTops::wm_LineTops(wm_LineTops &&other) noexcept
{
    *this = std::move(other);
}

wm_LineTops &wm_LineTops::operator=(const wm_LineTops &other)
{
    if (this == &other)
        return *this;
    release();
    if (other.on_heap()) {
        double *heap = new double[room_for(other.m_size)];
        std::memcpy(heap, other.m_heap, other.m_size * sizeof(double));
        m_heap = heap;
    } else {
        std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    }
    m_size = other.m_size;
    return *this;
}

wm_LineTops &wm_LineTops::operator=(wm_LineTops &&other) noexcept
{
    if (this == &other)
        return *this;
    release();
    if (other.on_heap())
        m_heap = other.m_heap;
    else
        std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    m_size = other.m_size;
    // A zero count gives up the block without freeing it, as this object owns it now.
    other.m_size = 0;
    return *this;
}

void wm_LineTops::clear()
{
    release();
}

void wm_LineTops::push_back(double value)
{
    if (m_size < kInline) {
        m_inline[m_size++] = value;
        return;
    }
    const size_t n = m_size;
    // The third top allocates room for 4, the fourth fits, and the fifth finds n == room_for(4)
    // and moves to 8.
    if (n == kInline || n == room_for(n)) {
        // Full: to a block of twice the room (from in place, the first).
        double *heap = new double[room_for(n + 1)];
        std::memcpy(heap, data(), n * sizeof(double));
        if (n > kInline)
            delete[] m_heap;
        // Set only after the copy: m_heap shares its bytes with the in-place tops.
        m_heap = heap;
    }
    m_heap[n] = value;
    ++m_size;
}

void wm_LineTops::assign(size_t n, double value)
{
    release();
    if (n > kInline)
        m_heap = new double[room_for(n)];
    // Set before data(), which picks the storage by the count.
    m_size = uint32_t(n);
    std::fill_n(data(), n, value);
}

bool wm_LineTops::operator==(const wm_LineTops &other) const
{
    return m_size == other.m_size && std::equal(begin(), end(), other.begin());
}
