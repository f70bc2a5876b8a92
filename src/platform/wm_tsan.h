#pragma once

// ThreadSanitizer cannot see the locking inside Qt's libraries (they are not
// built with it), so a hand-over through Qt's event queue or thread pool
// looks unsynchronised to it. Where a hand-over cannot go through a lock of
// our own, it says so explicitly: release on the sending side once the work
// is built, acquire on the receiving side before the work is touched, keyed
// by one fixed address per kind of hand-over (the work's own memory cannot be
// the key: reading it is what needs the acquire). Without the sanitizer these
// are empty.

#if defined(__SANITIZE_THREAD__)
#define WM_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WM_TSAN_ENABLED 1
#endif
#endif

#ifdef WM_TSAN_ENABLED
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace wm_tsan {

// Key of the hand-over of work to the global pool.
inline char pool_key;

inline void release(const void *key)
{
#ifdef WM_TSAN_ENABLED
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

inline void acquire(const void *key)
{
#ifdef WM_TSAN_ENABLED
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

} // namespace wm_tsan
