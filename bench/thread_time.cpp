// The processor time of a program's main thread alone, its own work without its workers': a
// library preloaded into the program that, as the program exits, appends the user and system
// seconds of the thread that exits (the main thread, whose exit runs the static destructors) to
// the file named by THREAD_TIME_FILE, as "user system".
//
//   g++ -O2 -shared -fPIC bench/thread_time.cpp -o /tmp/thread_time.so
//   export THREAD_TIME_FILE=/tmp/t.txt VAULTLESS_DRIVES=C=TREE
//   LD_PRELOAD=/tmp/thread_time.so build/vaultless 51 > /dev/null
//
// Divided by the files of the tree: the microseconds a file of the walk's own thread, startup,
// screen and the directories it reads itself included.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Written from its destructor, at the program's exit.
struct ExitReport {
  ExitReport() = default;
  ExitReport(const ExitReport&) = delete;
  ExitReport& operator=(const ExitReport&) = delete;
  ~ExitReport() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return;
    const char* const name = std::getenv("THREAD_TIME_FILE");
    if (name == nullptr) return;
    FILE* const out = std::fopen(name, "a");
    if (out == nullptr) return;
    std::fprintf(out, "%ld.%06ld %ld.%06ld\n", static_cast<long>(usage.ru_utime.tv_sec),
                 static_cast<long>(usage.ru_utime.tv_usec),
                 static_cast<long>(usage.ru_stime.tv_sec),
                 static_cast<long>(usage.ru_stime.tv_usec));
    std::fclose(out);
  }
};

const ExitReport report;  // reports when the program exits

}  // namespace
