#pragma once
// What every part of the program is handed: its state and the machine it runs on.

#include "console/console.h"
#include "console/stack_guard.h"
#include "platform/dos_services.h"
#include "run/globals.h"

namespace vaultless {

struct Program {
  Globals g;          // the program's state
  Console& console;   // the screen, keyboard, clock and speaker
  DosServices& dos;   // drives and directories
  StackGuard& stack;  // checked before each procedure call of the walk
};

// The whole run for a command tail as the user typed it; returns the exit status.
int run_program(Console& console, DosServices& dos, StackGuard& stack, std::string_view tail);

}  // namespace vaultless
