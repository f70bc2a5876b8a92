#pragma once

#include <QFile>

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Caps the process's address space at what it maps now plus extra bytes,
// for as long as it lives: a case that should take little memory and
// regresses then fails to allocate instead of taking all the machine has.
// Under the sanitizers, which map far more than they use, nothing is capped.
// Start every thread the case needs before the cap: each new thread reserves
// a stack and a heap arena of many megabytes, so on a machine with many cores
// a pool growing under the cap fails to start threads (and Qt then waits for
// ever). Threads that do start under it share the existing heaps.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(qint64 extra_bytes)
    {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return;
        const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
        mallopt(M_ARENA_MAX, 2);
        rlimit cap = m_old;
        cap.rlim_cur = std::min<rlim_t>(m_old.rlim_max, rlim_t(mapped + extra_bytes));
        m_set = mapped > 0 && setrlimit(RLIMIT_AS, &cap) == 0;
#else
        (void)extra_bytes;
#endif
    }
    ~AddressSpaceCap()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_old);
    }
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
};
