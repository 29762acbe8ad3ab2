/*
 * Defines the C library's allocation, locking and waiting functions again in this program, so that
 * calls bound to these names arrive here first. Each one adds to a shared counter if the calling
 * thread is inside a CountingScope, then forwards to the real function. Allocation goes to glibc's
 * internal entry points, and the rest is looked up with dlsym and cached. Whatever runs on the way
 * to the real call must not itself depend on a replaced function in a way that loops back.
 */
#include "tests/app/RealtimeInterposer.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

extern "C" {
// glibc's own names for the allocator, which are not replaced here. Reaching them needs no lookup,
// so an allocation made by dlsym cannot recurse into another lookup.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace plugin::test {
namespace {

// The mark belongs to one thread while the counters are shared, so calls from unmarked threads
// leave the totals alone.
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0}, gFrees{0}, gLocks{0}, gWaits{0};

inline void Count(std::atomic<long>& counter) {
  // Relaxed order is enough, because the counters are only totals and publish no other data.
  if (tCounting) counter.fetch_add(1, std::memory_order_relaxed);
}

// The next definition of a symbol, looked up on first use. No function-local static: its
// guard could lock and land back here. dlsym itself only allocates, which goes straight to
// the C library below.
template <typename F>
F Next(std::atomic<void*>& slot, const char* name) {
  void* p = slot.load(std::memory_order_acquire);
  if (!p) {
    p = dlsym(RTLD_NEXT, name);
    // Threads that race here look up the same symbol and store the same pointer, so no lock is
    // needed.
    slot.store(p, std::memory_order_release);
  }
  return reinterpret_cast<F>(p);
}

// Each use expands to its own lambda and so has its own slot. The slot is initialised at compile
// time from a constant, which is why this static needs no guard.
#define STOMPFORGE_REAL(type, name)          \
  ([]() -> type {                            \
    static std::atomic<void*> slot{nullptr}; \
    return Next<type>(slot, #name);          \
  }())

}  // namespace

CountingScope::CountingScope() noexcept {
  tCounting = true;
}
CountingScope::~CountingScope() {
  // Clears the mark instead of restoring an earlier one, so scopes do not nest: the end of an
  // inner scope also stops counting for the outer one.
  tCounting = false;
}

RealtimeCounts CurrentCounts() {
  // These are four separate loads, not one snapshot. For figures that belong together, read them
  // when no marked thread is running.
  return {gAllocations.load(), gFrees.load(), gLocks.load(), gWaits.load()};
}

void ResetCounts() {
  gAllocations = 0;
  gFrees = 0;
  gLocks = 0;
  gWaits = 0;
}

}  // namespace plugin::test

using plugin::test::Count;
using plugin::test::gAllocations;
using plugin::test::gFrees;
using plugin::test::gLocks;
using plugin::test::gWaits;
using plugin::test::Next;

extern "C" {

void* malloc(size_t size) {
  Count(gAllocations);
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  Count(gAllocations);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  // Counts as one allocation whether the block grows, moves or is released, and never as a free.
  Count(gAllocations);
  return __libc_realloc(p, size);
}
void free(void* p) {
  // Freeing null does nothing, so it is not counted.
  if (p) Count(gFrees);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  Count(gAllocations);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count(gAllocations);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  Count(gAllocations);
  void* p = __libc_memalign(alignment, size);
  // The error is the return value here, and *out is left untouched.
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  Count(gLocks);
  return STOMPFORGE_REAL(int (*)(pthread_mutex_t*), pthread_mutex_lock)(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  // Counted even though a try does not block, and whether or not it gets the mutex.
  Count(gLocks);
  return STOMPFORGE_REAL(int (*)(pthread_mutex_t*), pthread_mutex_trylock)(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  Count(gLocks);
  return STOMPFORGE_REAL(int (*)(pthread_rwlock_t*), pthread_rwlock_rdlock)(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  Count(gLocks);
  return STOMPFORGE_REAL(int (*)(pthread_rwlock_t*), pthread_rwlock_wrlock)(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  // The count comes before the call, so it shows while the thread is still blocked.
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(pthread_cond_t*, pthread_mutex_t*), pthread_cond_wait)(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*),
                         pthread_cond_timedwait)(c, m, t);
}
int nanosleep(const timespec* t, timespec* rem) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(const timespec*, timespec*), nanosleep)(t, rem);
}
int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rem) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(clockid_t, int, const timespec*, timespec*), clock_nanosleep)(
      clock, flags, t, rem);
}
int usleep(useconds_t us) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(useconds_t), usleep)(us);
}
int sem_wait(sem_t* s) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(sem_t*), sem_wait)(s);
}
int sem_timedwait(sem_t* s, const timespec* t) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(sem_t*, const timespec*), sem_timedwait)(s, t);
}
int sched_yield() {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(), sched_yield)();
}
int poll(pollfd* fds, nfds_t n, int timeout) {
  // A timeout of zero counts as well, although such a call returns at once.
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(pollfd*, nfds_t, int), poll)(fds, n, timeout);
}
int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* t) {
  Count(gWaits);
  return STOMPFORGE_REAL(int (*)(int, fd_set*, fd_set*, fd_set*, timeval*), select)(n, r, w, e, t);
}
ssize_t read(int fd, void* buf, size_t n) {
  // Counted as a wait for any descriptor, whether or not this call blocks.
  Count(gWaits);
  return STOMPFORGE_REAL(ssize_t(*)(int, void*, size_t), read)(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
  Count(gWaits);
  return STOMPFORGE_REAL(ssize_t(*)(int, const void*, size_t), write)(fd, buf, n);
}

}  // extern "C"
