#pragma once
// The read-ahead's lock. The walk and every worker take it for each directory, and hold it for
// a short look at the front of the plan; a thread that finds it held spins a little before it
// sleeps (glibc's adaptive mutex), since a sleep and the wake-up that ends it cost more than the
// wait. Linux only, as the host drives are.

#include <pthread.h>

namespace vaultless {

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

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;  // the lock itself
};

}  // namespace vaultless
