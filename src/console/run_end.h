#pragma once
// The ways a run ends before its last step; each unwinds to main as an exception.

#include <source_location>

namespace vaultless {

// A fatal run-time error: main prints "Error N at pgm-ctr: L" and exits with N.
struct RunTimeError {
  int number = 0;    // 5 argument, 6 overflow, 7 memory, 9 index, 53/64/76 probe, 201 stack
  int location = 0;  // source line of the failing call; 0 when unknown
};

// An end the program chose (usage screen, Ctrl+Break, a drive that stopped answering).
struct ProgramEnd {
  int exit_status = 0;  // what the process exits with
};

// Throws RunTimeError for the caller's line.
[[noreturn]] inline void fail(int number,
                              std::source_location where = std::source_location::current()) {
  throw RunTimeError{number, static_cast<int>(where.line())};
}

}  // namespace vaultless
