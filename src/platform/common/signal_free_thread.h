#pragma once
// Threads of the platform's backends that take no signals: SIGINT, SIGWINCH, SIGTSTP and the
// rest go to the main thread, whose waits they are meant to cut short.

#include <functional>
#include <thread>

namespace vaultless {

// Starts `body` on a new thread with every signal blocked; the caller's mask is left as it was.
// Throws std::system_error, as std::thread does, when the machine refuses the thread.
std::thread start_signal_free_thread(std::function<void()> body);

}  // namespace vaultless
