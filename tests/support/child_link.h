#pragma once
// What a test and the child process it forks say to each other: lines from the child, a "go"
// byte from the test, both through pipes; and how long a test waits for anything.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace vaultless {

// Bound on anything a test waits for; never reached when it works.
inline constexpr std::chrono::seconds patience{20};

// The child's end of the conversation.
class ChildLink {
 public:
  ChildLink(int to_parent, int from_parent) : to_parent_(to_parent), from_parent_(from_parent) {
    ready_for_signals();
  }
  // ThreadSanitizer sets up a thread's signal state when it first needs it, and loses a signal
  // that comes while it does so (Ctrl+Z sent by the test the moment the child said a line).
  // kill, which it watches, makes it set that state up at once. Called once in each process.
  static void ready_for_signals() { kill(getpid(), 0); }
  void say(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t ignored = write(to_parent_, text.data(), text.size());
  }
  // Waits in poll, not in read: ThreadSanitizer holds back a signal that comes during a read
  // (Ctrl+Z sent by the test) until the read returns, but delivers it during a poll.
  void wait_go() const {
    pollfd ready{from_parent_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      ready.revents = 0;
      if (poll(&ready, 1, 100) > 0) break;
    }
    if (ready.revents == 0) return;  // no word within the patience
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(from_parent_, &byte, 1);
  }

 private:
  int to_parent_ = -1;    // lines to the parent
  int from_parent_ = -1;  // one byte each time the parent says go
};

// The child's whole life once it is forked and its standard descriptors are set: `body`, then
// exit status 0, or 3 and the line "exception" when it throws. Never returns into the test.
[[noreturn]] inline void run_child(const std::function<void(ChildLink&)>& body, int to_parent,
                                   int from_parent) {
  ChildLink link(to_parent, from_parent);
  try {
    body(link);
  } catch (...) {
    link.say("exception");
    _exit(3);
  }
  _exit(0);
}

// The next line the child said on `fd`; "" when it said nothing within the patience.
inline std::string line_from_child(int fd) {
  std::string line;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) <= 0)
      return line;
    char c = 0;
    if (read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

inline bool exited_normally(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vaultless
