// vaultless: how much data on each drive is not backed up yet.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/stack_guard.h"
#include "platform/dos_services.h"
#include "platform/drive_map/drive_map.h"
#include "platform/terminal/terminal_devices.h"
#include "run/program.h"

namespace {

// The stack the walk may use: half the process's limit, at most 4 MiB.
std::size_t stack_budget() {
  std::size_t budget = std::size_t{4} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur / 2 < budget)
    budget = limit.rlim_cur / 2;
  return budget;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vaultless;
  // The command tail as DOS would pass it: the arguments joined by single blanks.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  std::string error;
  auto drives = load_drive_map(std::getenv("VAULTLESS_DRIVES"), error);
  if (!drives) {
    std::fprintf(stderr, "vaultless: %s\n", error.c_str());
    return 2;
  }

  TerminalDevices host;
  Console console(host.devices());
  DosServices dos(std::move(*drives));
  StackGuard stack(stack_budget());
  return run_program(console, dos, stack, tail);
}
