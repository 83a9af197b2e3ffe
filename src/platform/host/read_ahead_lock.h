#pragma once
// The read-ahead's lock. The walk and every worker take it for each directory, and hold it for
// a short look at the front of the plan. With many workers a thread that finds it held spins for
// a while, as its owner asks, before it sleeps: a sleep and the wake-up that ends it cost two
// system calls, a switch each way and, on a loaded machine, a turn waited for, where the lock is
// held some microseconds. With few workers it spins only as glibc's adaptive mutex does, since
// an owner on a shared processor may not run for a while. Linux only, as the host drives are.

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace vaultless {

// A turn of a wait that spins: the processor's hint that it is one, where it has one (x86's
// pause, Arm's yield); elsewhere the loop just spins. The lock's spin and the walk's wait for a
// directory both take it.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

class ReadAheadLock {
 public:
  ReadAheadLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~ReadAheadLock() { pthread_mutex_destroy(&mutex_); }
  ReadAheadLock(const ReadAheadLock&) = delete;
  ReadAheadLock& operator=(const ReadAheadLock&) = delete;

  // How long a thread that finds the lock held spins before it sleeps; 0: as the mutex does.
  void spin_for(std::chrono::microseconds spin) {
    spin_.store(spin.count(), std::memory_order_relaxed);
  }

  void lock() {
    if (pthread_mutex_trylock(&mutex_) == 0) return;
    const long spin = spin_.load(std::memory_order_relaxed);
    if (spin > 0) {
      // The clock is read and the lock tried every few turns only: each is a cache line's trip.
      constexpr unsigned turns_between_tries = 16;
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
      for (unsigned turn = 1;; ++turn) {
        spin_pause();
        if (turn % turns_between_tries != 0) continue;
        if (pthread_mutex_trylock(&mutex_) == 0) return;
        if (std::chrono::steady_clock::now() >= until) break;
      }
    }
    pthread_mutex_lock(&mutex_);
  }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;      // the lock itself
  std::atomic<long> spin_{0};  // microseconds a thread spins before it sleeps; 0: none of ours
};

}  // namespace vaultless
