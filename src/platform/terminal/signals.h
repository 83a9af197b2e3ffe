#pragma once
// The signals of a run: Ctrl+C is Ctrl+Break, and every end or stop by a signal gives the
// terminal back first.

#include <signal.h>

#include <array>

namespace vaultless {

// Installed for the life of the object; signals that were ignored stay ignored (nohup, jobs
// started in the background by a script). SIGPIPE is ignored meanwhile: a reader that went away
// (`| head -1`) shows as a write that fails with EPIPE, which the output takes as the end.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();  // the handlers found before
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // A crash (SIGSEGV and the like, or SIGABRT from std::terminate) gives the terminal back too;
  // SIGCONT takes it again in the foreground.
  static constexpr std::array<int, 11> handled = {
      SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

 private:
  std::array<struct sigaction, handled.size()> previous_{};  // what each signal had before
  std::array<bool, handled.size()> installed_{};             // whether ours replaced it
  struct sigaction previous_pipe_ {};                        // what SIGPIPE had before
  bool pipe_ignored_ = false;                                // whether we set it to SIG_IGN
};

bool break_signalled();  // SIGINT came since the last clear
void clear_break_signal();

}  // namespace vaultless
