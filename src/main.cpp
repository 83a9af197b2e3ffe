// vaultless: how much data on each drive is not backed up yet.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/stack_guard.h"
#include "platform/common/output_failure.h"
#include "platform/dos_services.h"
#include "platform/drive_map/drive_map.h"
#include "run/program.h"

// The one place where the machine's backends are chosen: Windows consoles or Linux terminals.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_devices.h"
#else
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/terminal/standard_descriptors.h"
#include "platform/terminal/terminal_devices.h"
#endif

namespace {

#ifdef _WIN32
using HostDevices = vaultless::WindowsDevices;

// The stack the walk may use: half the main thread's, at most 4 MiB.
std::size_t stack_budget() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return std::min<std::size_t>(std::size_t{4} << 20, (high - low) / 2);
}

// VAULTLESS_DRIVES as UTF-8, whatever the ANSI code page.
std::optional<std::string> drive_variable() {
  const wchar_t* value = _wgetenv(L"VAULTLESS_DRIVES");
  if (value == nullptr) return std::nullopt;
  return vaultless::utf8_text(value);
}

// A file opened later never takes the handle of a closed standard stream. The messages on
// standard error go out as on Linux, no CR added before each LF (a console needs none).
bool hold_standard_streams() {
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}

#else
using HostDevices = vaultless::TerminalDevices;

// The stack the walk may use: half the process's limit, at most 4 MiB.
std::size_t stack_budget() {
  std::size_t budget = std::size_t{4} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur / 2 < budget)
    budget = limit.rlim_cur / 2;
  return budget;
}

std::optional<std::string> drive_variable() {
  const char* value = std::getenv("VAULTLESS_DRIVES");
  if (value == nullptr) return std::nullopt;
  return value;
}

// Before anything opens a file, so that no drive or image can become standard output.
bool hold_standard_streams() {
  if (vaultless::hold_standard_descriptors()) return true;
  std::fprintf(stderr, "vaultless: cannot open /dev/null: %s\n", std::strerror(errno));
  return false;
}

#endif

vaultless::OutputFailure close_output(HostDevices& host) {
  return host.close_output();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vaultless;
  if (!hold_standard_streams()) return output_failure_status;
  // The command tail as DOS would pass it: the arguments joined by single blanks.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  std::string error;
  const auto setting = drive_variable();
  auto drives = load_drive_map(setting ? setting->c_str() : nullptr, error);
  if (!drives) {
    std::fprintf(stderr, "vaultless: %s\n", error.c_str());
    return 2;
  }

  int status = 0;
  OutputFailure failure;
  {
    HostDevices host;
    Console console(host.devices());
    DosServices dos(std::move(*drives));
    StackGuard stack(stack_budget());
    status = run_program(console, dos, stack, tail);
    failure = close_output(host);
  }
  return status_after_output(status, failure, stderr);
}
