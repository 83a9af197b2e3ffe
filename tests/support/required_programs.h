#pragma once
// The outside programs a test runs (mkfs.fat, mcopy, setfattr, tmux, ...). Call
// require_program() before the first use, from the test's own thread (not in a child process):
// when the program is missing, the test fails with one line naming it and its Debian package,
// and ends there, so that nothing after it fails for the same reason.
//
//   require_program("mcopy", "mtools");
//
// Reads and may extend PATH: a program found only in /usr/sbin or /sbin (mkfs.fat, for a user
// whose PATH lacks them) puts that folder at the end of PATH, for the commands the test runs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <source_location>
#include <string>
#include <string_view>

namespace vaultless {

// Whether `folders` (a PATH-style list) holds an executable `program`.
inline bool found_in(std::string_view folders, std::string_view program) {
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    if (::access((folder + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

// Fails and ends the current test when `program` is missing. The failure is recorded first,
// then gtest's AssertionException ends the test without a second report.
inline void require_program(std::string_view program, std::string_view package,
                            std::source_location where = std::source_location::current()) {
  const char* path = ::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  if (found_in(folders, program)) return;
  for (const char* sbin : {"/usr/sbin", "/sbin"}) {
    if (found_in(sbin, program)) {
      ::setenv("PATH", (folders + ":" + sbin).c_str(), 1);
      return;
    }
  }
  const std::string message = std::string(program) + " is missing: apt-get install " +
                              std::string(package) + " (or run scripts/install-packages.sh)";
  const ::testing::TestPartResult result(::testing::TestPartResult::kFatalFailure,
                                         where.file_name(), static_cast<int>(where.line()),
                                         message.c_str());
  ::testing::internal::AssertHelper(result.type(), result.file_name(), result.line_number(),
                                    result.message()) = ::testing::Message();
  throw ::testing::AssertionException(result);
}

}  // namespace vaultless
