// Windows sends no signals to threads (Ctrl+C and Ctrl+Break come to a control handler on a
// thread of their own), so a signal-free thread is a plain one.

#include <utility>

#include "platform/common/signal_free_thread.h"

namespace vaultless {

std::thread start_signal_free_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace vaultless
