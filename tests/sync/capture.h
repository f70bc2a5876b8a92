#pragma once

#include "lumra_test.h"

#include <functional>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

namespace sync_test {

// Catches the arguments of one completion block (called on any thread) and
// waits for it on the test's thread, processing events meanwhile.
template <class... A> class Capture
{
public:
    using Values = std::tuple<std::decay_t<A>...>;

    std::function<void(A...)> block()
    {
        return [this](A... a) {
            std::lock_guard<std::mutex> g(m_lock);
            m_values = Values(a...);
            ++m_calls;
        };
    }
    // Waits for the call; false when it did not come.
    bool wait(int timeout_ms = 10000)
    {
        return lumra_test::wait_until(
            [this] {
                std::lock_guard<std::mutex> g(m_lock);
                return m_values.has_value();
            },
            timeout_ms);
    }
    Values values()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return *m_values;
    }
    template <size_t I> auto get() { return std::get<I>(values()); }
    int calls()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::optional<Values> m_values;
    int m_calls = 0;
};

} // namespace sync_test
