#pragma once

#include <cstddef>
#include <cstdint>

// The tops of a block's line fragments and the bottom of its last line, as
// the layout keeps them for every block it laid out: a list of doubles that
// holds up to two of them (a one-line paragraph, the most common by far) in
// place, and more on the heap. A std::vector here took 24 bytes in every
// block's entry and a heap block of its own for each laid-out paragraph,
// however short; estimated blocks (most of a long sheet) hold none.
//
// Takes 20 bytes: what follows it in a class may sit in its last 4 (its
// owner puts flags there, see wm_LayoutManager::Entry).
class wm_LineTops
{
public:
    wm_LineTops() = default;
    wm_LineTops(const wm_LineTops &other);
    wm_LineTops(wm_LineTops &&other) noexcept;
    wm_LineTops &operator=(const wm_LineTops &other);
    wm_LineTops &operator=(wm_LineTops &&other) noexcept;
    ~wm_LineTops() { release(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const double *data() const { return on_heap() ? m_heap : m_inline; }
    double *data() { return on_heap() ? m_heap : m_inline; }
    const double *begin() const { return data(); }
    const double *end() const { return data() + m_size; }
    double operator[](size_t i) const { return data()[i]; }
    double front() const { return data()[0]; }
    double back() const { return data()[m_size - 1]; }

    void clear();
    void push_back(double value);
    // Holds n copies of value alone.
    void assign(size_t n, double value);

    bool operator==(const wm_LineTops &other) const;
    // What the tops take beyond the object itself.
    size_t heap_bytes() const { return on_heap() ? room_for(m_size) * sizeof(double) : 0; }
    // How many tops fit without a heap block.
    static constexpr size_t kInline = 2;

private:
    bool on_heap() const { return m_size > kInline; }
    // The heap block's room for size tops (beyond kInline): the room is
    // never stored, only implied by the count.
    static size_t room_for(size_t size);
    void release();

    union {
        double m_inline[kInline] = {0, 0};
        double *m_heap;
    };
    uint32_t m_size = 0;
};
