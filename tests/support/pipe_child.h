#pragma once
// A child process whose standard output is a pipe, as when the program's output is piped into
// another command; its standard input is /dev/null. The test talks with it through a ChildLink,
// collects everything it wrote, and its wait status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/child_link.h"

namespace vaultless {

class PipeChild {
 public:
  // Runs `body` in the child (run_child).
  explicit PipeChild(const std::function<void(ChildLink&)>& body) {
    int out[2];
    int up[2];
    int down[2];
    if (pipe(out) != 0 || pipe(up) != 0 || pipe(down) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(out[0]);
      close(up[0]);
      close(down[1]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, STDIN_FILENO);
      close(nothing);
      run_child(body, up[1], down[0]);
    }
    close(out[1]);
    close(up[1]);
    close(down[0]);
    output_ = out[0];
    from_child_ = up[0];
    to_child_ = down[1];
  }

  ~PipeChild() {
    if (!waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
    close(output_);
    close(from_child_);
    close(to_child_);
  }
  PipeChild(const PipeChild&) = delete;
  PipeChild& operator=(const PipeChild&) = delete;

  std::string message() const { return line_from_child(from_child_); }  // the child's next line
  void go() const { [[maybe_unused]] ssize_t ignored = write(to_child_, "g", 1); }

  // Whether the child has written anything into the pipe by now.
  bool output_waiting() const {
    pollfd ready{output_, POLLIN, 0};
    return poll(&ready, 1, 0) != 0;
  }
  // Everything the child wrote, read until its end of the pipe closes (it ends, or closes it).
  std::string all_output() {
    char buffer[4096];
    for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      output_text_.append(buffer, static_cast<std::size_t>(got));
    }
    return output_text_;
  }
  // Waits for the child's end; the wait status.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;           // the child
  bool waited_ = false;      // its end has been collected
  int output_ = -1;          // the read end of the child's standard output
  int from_child_ = -1;      // the child's lines
  int to_child_ = -1;        // the "go" bytes
  std::string output_text_;  // what has been read of the output so far
};

}  // namespace vaultless
