#include "platform/common/signal_free_thread.h"

#include <pthread.h>

#include <csignal>
#include <utility>

namespace vaultless {
namespace {

// Every signal blocked on this thread while it lives; the mask before it restored at the end.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t before_{};  // the thread's mask before
};

}  // namespace

std::thread start_signal_free_thread(std::function<void()> body) {
  // A new thread starts with its creator's mask, so it is blocked only for the creation.
  const AllSignalsBlocked blocked;
  return std::thread(std::move(body));
}

}  // namespace vaultless
