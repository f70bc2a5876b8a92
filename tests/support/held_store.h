#pragma once

#include "store/wm_db_core.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lumra_test {

// The store's queue held by a job that waits until open(). A caller that waits
// for the store would wait for ever: the store opens by itself after a bound
// that no caller returning at once comes near, and held() then answers false.
class HeldStore
{
public:
    explicit HeldStore(wm_DBCore &db) : m_state(std::make_shared<State>())
    {
        db.db_thread().async([state = m_state] {
            std::unique_lock<std::mutex> l(state->lock);
            state->holding = true;
            state->changed.notify_all();
            state->changed.wait(l, [&] { return state->open; });
        });
        {
            std::unique_lock<std::mutex> l(m_state->lock);
            m_state->changed.wait(l, [&] { return m_state->holding; });
        }
        m_bound = std::thread([state = m_state] {
            std::unique_lock<std::mutex> l(state->lock);
            if (!state->changed.wait_for(l, std::chrono::seconds(10), [&] { return state->open; })) {
                state->open = true;
                state->changed.notify_all();
            }
        });
    }
    ~HeldStore()
    {
        open();
        m_bound.join();
    }
    bool held() const
    {
        std::lock_guard<std::mutex> l(m_state->lock);
        return !m_state->open;
    }
    void open()
    {
        std::lock_guard<std::mutex> l(m_state->lock);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        bool holding = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_bound;
};

} // namespace lumra_test
