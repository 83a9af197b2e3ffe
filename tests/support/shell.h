#pragma once
// Outside programs that tests run through the shell (mkfs.fat, mtools, tmux, losetup, ...): what
// they print, and whether they succeeded.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vaultless {

// What `command` wrote to its standard output; its wait status in `status` when asked for.
inline std::string shell_output(const std::string& command, int* status = nullptr) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return text;
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), got);
  const int ended = ::pclose(pipe);
  if (status != nullptr) *status = ended;
  return text;
}

// The same for a command that must succeed: any other end throws, naming the command and what it
// printed, so that the test stops there.
inline std::string shell_checked(const std::string& command) {
  int status = 0;
  std::string output = shell_output(command, &status);
  if (status == -1) throw std::runtime_error("cannot run: " + command);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("failed: " + command + "\n" + output);
  return output;
}

}  // namespace vaultless
