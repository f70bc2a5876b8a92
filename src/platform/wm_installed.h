#pragma once

#include <mutex>

// A value a higher layer installs into a lower one (a struct of hooks, a
// source function) and the lower one reads from any thread: each read takes a
// copy, so a caller never holds the lock while it calls a hook.
template <typename T> class wm_Installed
{
public:
    void set(T value)
    {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }
    T get() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};
