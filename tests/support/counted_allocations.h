#pragma once
// Counts the blocks the calling thread allocates inside allocations_of():
// the work a piece of code costs, in a measure a busy machine does not
// change. It replaces the program's operator new, so include it in one
// source file of a test program only.
#include <cstdlib>
#include <functional>
#include <new>

namespace lumra_test {
inline thread_local bool counting_allocations = false;
inline thread_local long counted_allocations = 0;

// The blocks fn allocated on this thread.
inline long allocations_of(const std::function<void()> &fn)
{
    counted_allocations = 0;
    counting_allocations = true;
    fn();
    counting_allocations = false;
    return counted_allocations;
}
} // namespace lumra_test

void *operator new(std::size_t n)
{
    if (lumra_test::counting_allocations)
        ++lumra_test::counted_allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
