#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// A last-in-first-out stack of values; the top is the last element. Not
// locked: one owner uses it on one thread at a time.
template <typename T> class wm_Stack
{
public:
    void push(const T &value) { m_arr.push_back(value); }
    void push(T &&value) { m_arr.push_back(std::move(value)); }
    // The top value, removed; nullopt when the stack is empty.
    std::optional<T> pop()
    {
        if (m_arr.empty())
            return std::nullopt;
        T v = std::move(m_arr.back());
        m_arr.pop_back();
        return v;
    }
    // The top value left in place; nullptr when the stack is empty.
    T *top() { return m_arr.empty() ? nullptr : &m_arr.back(); }
    const T *top() const { return m_arr.empty() ? nullptr : &m_arr.back(); }
    qint64 count() const { return qint64(m_arr.size()); }
    void clear() { m_arr.clear(); }
    // Read access from the bottom (0) up, for scanners that look below the top.
    const T &at(qsizetype i) const { return m_arr[size_t(i)]; }
    T &at(qsizetype i) { return m_arr[size_t(i)]; }

private:
    std::vector<T> m_arr;
};
