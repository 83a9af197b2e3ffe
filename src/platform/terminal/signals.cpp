#include "platform/terminal/signals.h"

#include <cerrno>
#include <csignal>

#include "platform/terminal/terminal_mode.h"

namespace vaultless {
namespace {

volatile std::sig_atomic_t break_flag = 0;  // set by SIGINT, cleared by the console

void on_interrupt(int) {
  break_flag = 1;
}

// Ends the run as the signal would have, with the terminal as the shell left it.
void on_end(int signal_number) {
  // Under ThreadSanitizer the signal may come later, in code that still reads errno.
  const int saved_errno = errno;
  TerminalMode::give_back_from_signal();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);  // blocked until this handler returns, then fatal
  errno = saved_errno;
}

void on_stop(int) {
  // The handler returns into code that may be about to read errno after a failed call.
  const int saved_errno = errno;
  TerminalMode::suspend_from_signal();
  errno = saved_errno;
}

// Continued after a stop of any kind (Ctrl+Z, kill -STOP, a job stopped for its terminal).
void on_continue(int) {
  const int saved_errno = errno;
  TerminalMode::continue_from_signal();
  errno = saved_errno;
}

}  // namespace

SignalHandlers::SignalHandlers() {
  for (std::size_t i = 0; i < handled.size(); ++i) {
    const int number = handled[i];
    struct sigaction action {};
    action.sa_handler = number == SIGINT    ? on_interrupt
                        : number == SIGTSTP ? on_stop
                        : number == SIGCONT ? on_continue
                                            : on_end;
    sigemptyset(&action.sa_mask);
    // Blocks the other signals of the list while one is handled, so two hand-backs never mix.
    for (int other : handled) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    if (sigaction(number, nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN)
      continue;
    installed_[i] = sigaction(number, &action, nullptr) == 0;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pipe_ignored_ = sigaction(SIGPIPE, &ignore, &previous_pipe_) == 0;
}

SignalHandlers::~SignalHandlers() {
  for (std::size_t i = 0; i < handled.size(); ++i)
    if (installed_[i]) sigaction(handled[i], &previous_[i], nullptr);
  if (pipe_ignored_) sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

bool break_signalled() {
  return break_flag != 0;
}

void clear_break_signal() {
  break_flag = 0;
}

}  // namespace vaultless
