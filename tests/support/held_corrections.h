#pragma once

#include "editor/wm_spell_checker.h"

#include <condition_variable>
#include <mutex>

// Holds a speller's automatic corrections back on its worker, for as long
// as it lives or until open(): the answers then come in exactly where the
// test lets them, as late as a loaded machine makes them, without waiting
// on the clock. Only corrections asked while it lives are held.
class HeldCorrections
{
public:
    explicit HeldCorrections(wm_SpellChecker *checker) : m_checker(checker)
    {
        checker->set_correction_gate([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_open; });
        });
    }
    ~HeldCorrections()
    {
        open();
        // The answers let through are made before this goes.
        m_checker->wait_idle();
        m_checker->set_correction_gate({});
    }
    HeldCorrections(const HeldCorrections &) = delete;
    HeldCorrections &operator=(const HeldCorrections &) = delete;

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    wm_SpellChecker *m_checker;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};
