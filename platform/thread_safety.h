// Clang's thread-safety analysis (-Wthread-safety): a mutex it knows, a lock that holds it for
// a scope, and the attributes that tie values and functions to a mutex, so that "only under
// the lock" is checked by the compiler rather than said in a comment. Other compilers see the
// plain code: the attributes expand to nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define XL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define XL_THREAD_ATTRIBUTE(x)
#endif

#define XL_CAPABILITY(name) XL_THREAD_ATTRIBUTE(capability(name))
#define XL_SCOPED_CAPABILITY XL_THREAD_ATTRIBUTE(scoped_lockable)
// A member read and written only while the mutex is held.
#define XL_GUARDED_BY(mu) XL_THREAD_ATTRIBUTE(guarded_by(mu))
// A function its callers call with the mutex held.
#define XL_REQUIRES(...) XL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes the mutex itself: never called with it held.
#define XL_EXCLUDES(...) XL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define XL_ACQUIRE(...) XL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define XL_RELEASE(...) XL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

namespace xl {

class XL_CAPABILITY("mutex") Mutex {
  public:
    void lock() XL_ACQUIRE() { mu_.lock(); }
    void unlock() XL_RELEASE() { mu_.unlock(); }

  private:
    std::mutex mu_;
};

// Holds a Mutex from its construction to the end of its scope.
class XL_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mu) XL_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
    ~MutexLock() XL_RELEASE() { mu_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mu_;
};

}  // namespace xl
