#pragma once
// Disk images in the containers that emulators, archives and forensic tools keep them in, made
// from raw FAT images by the tools of those projects (qemu-img, ewfacquire, dsktrans), and the
// built program run on them.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {

namespace fs = std::filesystem;

// A file's bytes, read in one call (a byte at a time is slow under the sanitizers).
inline std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// What one run of the program left behind.
struct ProgramRun {
  int status = -1;    // exit status; 128 + N for signal N
  bool hung = false;  // killed after the time a run may take
  std::string out;    // standard output
  std::string err;    // standard error
};

// A fresh directory with a floppy and a partitioned hard disk in it, removed afterwards.
class ContainerImages : public ::testing::Test {
 public:
  void SetUp() override {
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLSRC", "/dev/null", 1);
    ::setenv("TZ", "UTC", 1);
    std::string pattern = (fs::temp_directory_path() / "vaultless-containers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // True when a tool is there; when not, the test fails with one line naming its package and
  // ends (required_programs.h).
  static bool require(std::string_view tool, std::string_view package) {
    require_program(tool, package);
    return true;
  }

  // Runs a shell command in the test's directory; a failure ends the test.
  std::string sh(const std::string& command) const {
    return shell_checked("cd '" + dir.string() + "' && " + command + " 2>&1");
  }

  // Files with and without the archive bit, a hidden one, a directory tree, a program.
  void fill(const std::string& image) const {
    std::ofstream(dir / "a.txt") << std::string(1000, 'a');
    std::ofstream(dir / "b.txt") << std::string(3, 'b');
    const std::string copy = "mcopy -i " + image + " ";
    sh(copy + "a.txt ::README.TXT");
    sh(copy + "b.txt ::NOARC.TXT");
    sh(copy + "b.txt ::HID.TXT");
    sh("mmd -i " + image + " ::DIR ::DIR/SUB");
    sh(copy + "a.txt ::DIR/TOOL.EXE");
    for (int n = 0; n < 30; ++n) sh(copy + "b.txt ::DIR/SUB/F" + std::to_string(n) + ".TXT");
    sh("mattrib -i " + image + " -a ::NOARC.TXT");
    sh("mattrib -i " + image + " +h ::HID.TXT");
  }

  // floppy.img: a filled 1.44 MB floppy.
  bool make_floppy() const {
    if (!require("mkfs.fat", "dosfstools") || !require("mcopy", "mtools")) return false;
    sh("mkfs.fat -C floppy.img 1440 >/dev/null");
    fill("floppy.img");
    return true;
  }

  // disk.img: an 8 MiB hard disk, its MBR with one FAT16 partition from sector 2048.
  bool make_hard_disk() const {
    if (!require("mkfs.fat", "dosfstools") || !require("mcopy", "mtools")) return false;
    std::vector<std::uint8_t> mbr(512, 0);
    std::uint8_t* slot = mbr.data() + 446;
    slot[4] = 0x06;
    const std::uint32_t start = 2048, sectors = 14336;
    for (int i = 0; i < 4; ++i) {
      slot[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
      slot[12 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    {
      std::ofstream out(dir / "disk.img", std::ios::binary);
      out.write(reinterpret_cast<const char*>(mbr.data()), 512);
    }
    fs::resize_file(dir / "disk.img", 8u << 20);
    sh("mkfs.fat -F 16 -s 2 --offset 2048 disk.img 7168 >/dev/null");
    fill("disk.img@@1M");
    return true;
  }

  // Every file of the directory and its bytes, to show that a run changed none of them.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = bytes_of(entry.path());
    return files;
  }

  // The program run with the drive map and arguments, in the test's directory; a run that
  // takes longer than a minute is killed and marked hung.
  ProgramRun run(const std::string& drives, const std::string& tail = "S") const {
    const fs::path out = dir / ".out", err = dir / ".err";
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("VAULTLESS_DRIVES", drives.c_str(), 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      std::freopen("/dev/null", "r", stdin);
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      ::execl(VAULTLESS_BINARY, VAULTLESS_BINARY, tail.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ProgramRun result;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        result.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = bytes_of(out);
    result.err = bytes_of(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  fs::path dir;  // where this test's images live
};

// The rows of a run's screen without the run's time, which differs from run to run.
inline std::string screen_without_time(const std::string& out) {
  std::stringstream in(out), kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Complete in", 0) != 0) kept << line << '\n';
  return kept.str();
}

}  // namespace vaultless
