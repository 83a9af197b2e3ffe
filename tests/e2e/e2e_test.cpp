// The built program as a user runs it: piped into a file, and in a real terminal under tmux.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/directory_chain.h"
#include "support/expected_screens.h"
#include "support/fat_images.h"
#include "support/pty_child.h"
#include "support/required_programs.h"
#include "support/shell.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

// What one run of the program left behind.
struct Outcome {
  int status = -1;  // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with the arguments and the drive map (nothing: the setting is unset),
// standard input from /dev/null, outputs into files.
Outcome run(const std::vector<std::string>& args, std::optional<std::string> drives = "") {
  const fs::path dir = fs::temp_directory_path() / ("vaultless-e2e-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out", err = dir / "err";
  const pid_t child = fork();
  if (child == 0) {
    if (drives)
      setenv("VAULTLESS_DRIVES", drives->c_str(), 1);
    else
      unsetenv("VAULTLESS_DRIVES");
    std::freopen("/dev/null", "r", stdin);
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    std::vector<char*> argv{const_cast<char*>(VAULTLESS_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VAULTLESS_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  Outcome o;
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  o.out = read_file(out);
  o.err = read_file(err);
  fs::remove_all(dir);
  return o;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> rows;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) rows.push_back(line);
  return rows;
}

using vaultless::col13;
using ImageDrive = vaultless::FatImages;  // FAT images made in a directory of the test's own
using vaultless::header_row;
using vaultless::title_row;
using vaultless::usage_screen;

TEST(Piped, HelpGivesTheUsageScreen) {
  const std::vector<std::vector<std::string>> tails = {
      {"?"}, {"-h"}, {"HELP"}, {"ASH"}, {"a", "s", "h"}};
  for (const auto& tail : tails) {
    SCOPED_TRACE(tail[0]);
    const Outcome o = run(tail);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, usage_screen);
    EXPECT_EQ(o.err, "");
  }
}

TEST(Piped, NoDrivesShowTitleHeaderAndTheLimit) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "5"},      {{"20"}, "20"}, {{"1", "0"}, "10"}, {{"2.5"}, "25"},  {{"-3"}, "3"},
      {{"007"}, "7"}, {{"0"}, "5"},   {{"51"}, "51"},     {{"S20E"}, "20"},
  };
  for (const auto& [tail, limit] : cases) {
    SCOPED_TRACE(limit);
    const Outcome o = run(tail);
    EXPECT_EQ(o.status, 0);
    const auto rows = lines(o.out);
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[0], title_row);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "Checking long term integrity of hard disk file storage");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "Allowable size of non-backed-up files is " + limit + " megabytes.");
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(rows[6], header_row);
  }
}

TEST(Piped, FiftyTwoWarnsForFiveSecondsThenUsesFive) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = run({"52"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.status, 0);
  EXPECT_GE(seconds, 4.9);  // the warning's pause is not skipped in a pipe
  const auto rows = lines(o.out);
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[4], "Allowable size of non-backed-up files is 5 megabytes.");
}

// Standard input a terminal, standard output a file: one key, without Enter, ends the wait.
TEST(Piped, AKeyFromTheTerminalEndsTheLimitWarningAtOnce) {
  const fs::path out =
      fs::temp_directory_path() / ("vaultless-e2e-keys-" + std::to_string(getpid()));
  vaultless::PtyChild child(25, 80, "xterm", [&](vaultless::ChildLink&) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
    setenv("VAULTLESS_DRIVES", "", 1);
    execl(VAULTLESS_BINARY, VAULTLESS_BINARY, "52", static_cast<char*>(nullptr));
    _exit(127);
  });
  // The terminal leaves line mode when the wait begins, after the beep.
  ASSERT_TRUE(vaultless::eventually([&] { return !vaultless::canonical(child.slave()); }));
  const auto taken = std::chrono::steady_clock::now();
  // A key now and then: those typed before the wait begins (after the beep) do not count.
  std::atomic<bool> ended{false};
  std::thread typist([&] {
    while (!ended) {
      child.type("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int status = child.wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
  ended = true;
  typist.join();
  EXPECT_TRUE(vaultless::exited_normally(status));
  EXPECT_LT(seconds, 3.5);  // the wait alone would last 5 seconds
  EXPECT_EQ(vaultless::mode_of(child.slave()), child.initial_mode());
  const auto rows = lines(read_file(out));
  fs::remove(out);
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[4], "Allowable size of non-backed-up files is 5 megabytes.");
  EXPECT_EQ(rows[6], header_row);
}

// Runs a child that asked to be traced up to its first sleep (the pause after the warning's
// beep, before the wait), and holds it there. False when it ended first.
bool hold_at_first_sleep(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // at its exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
    signal = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          (info.entry.nr == SYS_clock_nanosleep || info.entry.nr == SYS_nanosleep))
        return true;
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);  // the child's own signals go on to it
    }
  }
}

// `vaultless 52 | less`: a pager saves the terminal's mode when it starts and puts it back when
// it ends. Outside a timed wait the terminal must be in the mode the shell left, so that the
// pager never saves the program's; during the wait a key still counts without Enter.
TEST(Piped, TheTerminalLeavesLineModeForTheWaitAlone) {
  const fs::path out =
      fs::temp_directory_path() / ("vaultless-e2e-pager-" + std::to_string(getpid()));
  vaultless::PtyChild child(25, 80, "xterm", [&](vaultless::ChildLink&) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
    setenv("VAULTLESS_DRIVES", "", 1);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execl(VAULTLESS_BINARY, VAULTLESS_BINARY, "52", static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(hold_at_first_sleep(child.pid()))
      << "the program ended before its first sleep, or could not be traced (ptrace refused by "
         "kernel.yama.ptrace_scope or a seccomp profile)";
  // The warning is on the screen, its beep sounds: a pager starting now finds the shell's mode.
  EXPECT_EQ(vaultless::mode_of(child.slave()), child.initial_mode());
  ptrace(PTRACE_DETACH, child.pid(), nullptr, nullptr);
  ASSERT_TRUE(vaultless::eventually([&] { return !vaultless::canonical(child.slave()); }));
  std::atomic<bool> ended{false};
  std::thread typist([&] {  // a key typed before the wait's first look does not count
    while (!ended) {
      child.type("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int status = child.wait();
  ended = true;
  typist.join();
  EXPECT_TRUE(vaultless::exited_normally(status));
  EXPECT_EQ(vaultless::mode_of(child.slave()), child.initial_mode());
  const auto rows = lines(read_file(out));
  fs::remove(out);
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[4], "Allowable size of non-backed-up files is 5 megabytes.");
}

TEST(Piped, FortyDigitsEndWithErrorSix) {
  const Outcome o = run({std::string(40, '7')});
  EXPECT_EQ(o.status, 6);
  const auto rows = lines(o.out);
  ASSERT_EQ(rows.size(), 2u) << o.out;
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1].rfind("Error 6 at pgm-ctr: ", 0), 0u) << rows[1];
}

}  // namespace

namespace {

// Output of a shell command.
std::string shell(const std::string& command) {
  return vaultless::shell_output(command);
}

class TmuxSession : public vaultless::TmuxPane {
 public:
  // An 80 x 25 pane running the command, then waiting to be looked at.
  explicit TmuxSession(const std::string& command) : TmuxPane("vaultless-test") {
    shell("TERM=xterm tmux -L " + name() + " new-session -d -x 80 -y 25 -s " + name() + " \"" +
          command + "; tmux -L " + name() + " wait-for -S ended; sleep 60\" 2>&1");
  }
  // Waits until the command has ended, at most 20 seconds.
  void wait_for_end() { shell("timeout 20 tmux -L " + name() + " wait-for ended"); }
};

std::string program_command(const std::string& tail) {
  return std::string("VAULTLESS_DRIVES= ") + VAULTLESS_BINARY + " " + tail;
}

TEST(Terminal, UsageScreenSitsInTheSameCells) {
  TmuxSession tmux(program_command("\\\\?"));
  ASSERT_TRUE(tmux.wait_for("message and sets the size back to the default.", 10));
  const auto rows = tmux.rows();
  const auto expected = lines(std::string(usage_screen));
  ASSERT_GE(rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string shown = rows[i];
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, expected[i]) << "row " << i + 1;
  }
}

TEST(Terminal, AKeyEndsTheLimitWarningAtOnce) {
  TmuxSession tmux(program_command("52"));
  ASSERT_TRUE(tmux.wait_for("Using default of 5 megabytes.", 10));
  const auto warned = std::chrono::steady_clock::now();
  // The wait starts after the beep's pause (0.44 s) and forgets keys pressed before it: a key
  // now and then until the title screen comes.
  ASSERT_TRUE(tmux.type_until("x", "Checking long term integrity", 20));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - warned).count();
  EXPECT_LT(seconds, 4.0);  // without a key the pause and the wait last 5.4 seconds
}

}  // namespace

namespace {

// A temporary directory tree for host drives, removed at the end.
class Tree {
 public:
  Tree()
      : root_(fs::temp_directory_path() /
              ("vaultless-tree-" + std::to_string(getpid()) + "-" + std::to_string(counter_++))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Tree() {
    shell("chmod -R u+rwx '" + root_.string() + "' 2>/dev/null");
    fs::remove_all(root_);
  }
  const fs::path& root() const { return root_; }

  // A file of `size` bytes (sparse), with the text form of user.DOSATTRIB when given.
  fs::path file(const std::string& path, std::uintmax_t size,
                const char* dos_attributes = nullptr) {
    const fs::path full = root_ / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full).close();
    fs::resize_file(full, size);
    if (dos_attributes) set_attributes(full, dos_attributes);
    return full;
  }
  fs::path directory(const std::string& path, const char* dos_attributes = nullptr) {
    const fs::path full = root_ / path;
    fs::create_directories(full);
    if (dos_attributes) set_attributes(full, dos_attributes);
    return full;
  }

 private:
  static void set_attributes(const fs::path& path, const char* text) {
    vaultless::require_program("setfattr", "attr");
    ASSERT_EQ(shell("setfattr -n user.DOSATTRIB -v '\"" + std::string(text) + "\"' '" +
                    path.string() + "' 2>&1"),
              "");
  }
  static inline int counter_ = 0;  // trees made by this process
  fs::path root_;                  // the tree's top directory
};

// The number printed in columns `first` to `first + 12` of a row, without its commas.
long long number_at(const std::string& row, std::size_t first) {
  std::string digits;
  for (const char c : row.substr(first - 1, 13))
    if (c >= '0' && c <= '9') digits += c;
  return std::stoll(digits);
}

TEST(HostDrives, TableStopsAtTheGapAndMarksNetworkDrives) {
  Tree one, two, three;
  one.file("A.TXT", 1000);
  const Outcome o = run({}, "C=" + one.root().string() + ";D=network:" + two.root().string() +
                                ";F=" + three.root().string());
  EXPECT_EQ(o.status, 0) << o.err;
  const auto rows = lines(o.out);
  ASSERT_GE(rows.size(), 11u) << o.out;
  EXPECT_EQ(rows[6], header_row);
  EXPECT_EQ(rows[7].substr(0, 7), "  C:   ");
  EXPECT_EQ(number_at(rows[7], 8) - number_at(rows[7], 39), number_at(rows[7], 24));
  EXPECT_EQ(rows[7].substr(51), "    " + col13("1,000"));
  EXPECT_EQ(rows[8].substr(0, 7), "  D:   ");
  EXPECT_EQ(rows[8].substr(51), "       Network/CD");
  EXPECT_EQ(rows[9], "");
  // D: is remote, so the total stands two rows below its row.
  EXPECT_EQ(rows[10], col13("1,000") + " total bytes not backed up on local drives");
  EXPECT_EQ(o.out.find("  F:"), std::string::npos);
}

TEST(HostDrives, AMalformedMapIsRefusedBeforeTheScreen) {
  Tree tree;
  const std::string dir = tree.root().string();
  const fs::path junk = tree.file("junk.img", 4096);
  const fs::path fifo = tree.root() / "pipe.img";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> maps = {
      "C",                       // no "="
      "1=" + dir,                // not a letter
      "C=",                      // no path
      "C=" + dir + "/missing",   // a path that does not exist
      "C=" + dir + ";c=" + dir,  // a letter given twice
      "C=" + junk.string(),      // a file without a FAT file system
      "C=/dev/null@1",           // a device that is no disk image
      "C=" + fifo.string(),      // a FIFO, which must not wait for a writer
  };
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    const Outcome o = run({}, map);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.err.rfind("vaultless: ", 0), 0u) << o.err;
  }
}

// Files of every kind of attribute; the plain archive-only ones are A.TXT and E.TXT.
void fill_attribute_tree(Tree& tree) {
  tree.file("A.TXT", 100, "0x20");
  tree.file("B.TXT", 200, "0x21");
  tree.file("C.TXT", 400, "0x0");
  tree.file("D.TXT", 800, "0x22");
  tree.file("E.TXT", 1600);
  fs::permissions(tree.file("RO.TXT", 3200),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  tree.directory("HID", "0x12");
  tree.file("HID/F.TXT", 6400);
  tree.file("X.SWP", 12800);
}

TEST(HostDrives, TheFigureIsTheSumOfPlainArchiveFiles) {
  Tree tree;
  fill_attribute_tree(tree);
  const std::string map = "C=" + tree.root().string();
  const Outcome plain = run({}, map);
  EXPECT_EQ(plain.status, 0) << plain.err;
  ASSERT_GE(lines(plain.out).size(), 8u) << plain.out;
  EXPECT_EQ(lines(plain.out)[7].substr(51), "    " + col13("1,700"));
  const Outcome all = run({"A"}, map);
  ASSERT_GE(lines(all.out).size(), 8u) << all.out;
  EXPECT_EQ(lines(all.out)[7].substr(51), "    " + col13("14,500"));
}

// Thirty levels of directories that share subdirectories: each file counts once, at once.
TEST_F(ImageDrive, SharedSubdirectoriesCountOnce) {
  const std::uint64_t archive_bytes = make_shared_subdirectories("shared.img", 30);
  ASSERT_EQ(archive_bytes, 4650u);
  const Outcome o = run({}, "C=" + (dir / "shared.img").string());
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_GE(lines(o.out).size(), 8u) << o.out;
  EXPECT_EQ(lines(o.out)[7].substr(51), "    " + col13("4,650"));
}

TEST(HostDrives, OptionSListsEveryPlainFileInZonesAndEOnlyPrograms) {
  Tree tree;
  tree.file("A.TXT", 1);
  tree.file("GO.EXE", 1);
  tree.directory("SUB");
  tree.file("SUB/RUN.COM", 1);
  tree.directory("SUB/DEEP");
  tree.file("SUB/DEEP/Z.TXT", 1);
  tree.file("SUB/Y.TXT", 1);
  tree.file("SUB/HIDDEN.TXT", 1, "0x22");
  const std::string map = "C=" + tree.root().string();
  // Search order is name order: root files, then SUB's files, then SUB\DEEP's.
  const Outcome s = run({"S"}, map);
  ASSERT_GE(lines(s.out).size(), 10u) << s.out;
  // From a zone's first column (43) the next zone is 57; from 69 it is the next row.
  EXPECT_EQ(lines(s.out)[8], "C:\\A.TXT      C:\\GO.EXE     C:\\SUB\\RUN.COM" +
                                 std::string(14, ' ') + "C:\\SUB\\Y.TXT");
  EXPECT_EQ(lines(s.out)[9], "C:\\SUB\\DEEP\\Z.TXT");
  const Outcome e = run({"E"}, map);
  ASSERT_GE(lines(e.out).size(), 10u) << e.out;
  EXPECT_EQ(lines(e.out)[8], "C:\\GO.EXE     C:\\SUB\\RUN.COM");
}

TEST(HostDrives, TheVerdictAtTheLimitAndOneByteAbove) {
  Tree at, above;
  at.file("BIG.DAT", 5'242'880);
  above.file("BIG.DAT", 5'242'881);
  const Outcome floppy = run({}, "C=" + at.root().string());
  const auto rows = lines(floppy.out);
  // The figure's line end leaves the cursor on row 9, which the verdict ends first.
  ASSERT_EQ(rows.size(), 15u) << floppy.out;
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], "");
  EXPECT_EQ(rows[10], "You can do an incremental backup to floppy disks.");
  EXPECT_EQ(rows[11], "Floppy disk type:  360K   720K   1.2M   1.4M");
  EXPECT_EQ(rows[12], "Disks required:      16      9      6      5");
  EXPECT_EQ(rows[13], "");
  EXPECT_EQ(rows[14].rfind("Complete in  0:0", 0), 0u) << rows[14];

  const auto start = std::chrono::steady_clock::now();
  const Outcome tape = run({}, "C=" + above.root().string());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto tape_rows = lines(tape.out);
  ASSERT_EQ(tape_rows.size(), 12u) << tape.out;
  EXPECT_EQ(tape_rows[8], "");
  EXPECT_EQ(tape_rows[9], "You need to do a tape backup of your PC as soon as possible.");
  EXPECT_EQ(tape_rows[10], "");
  EXPECT_EQ(tape_rows[11].rfind("Complete in  0:0", 0), 0u) << tape_rows[11];
  EXPECT_GE(seconds, 5.0);  // two beeps' pauses and the five seconds
}

TEST(HostDrives, LinksAreInvisibleAndControlCodesStayInNames) {
  Tree tree, outside;
  outside.file("SECRET.TXT", 5000);
  tree.file("A.TXT", 10);
  tree.file(std::string("B\x1b[2JX.TXT"), 20);  // an escape sequence in a name
  tree.file(std::string("C\x07.TXT"), 40);      // a bell: announced with a beep
  tree.directory("LOOP");
  fs::create_directory_symlink("..", tree.root() / "LOOP" / "UP");
  fs::create_directory_symlink(outside.root(), tree.root() / "OUT");
  fs::create_symlink(outside.root() / "SECRET.TXT", tree.root() / "S.TXT");
  const Outcome o = run({"S"}, "C=" + tree.root().string());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("SECRET"), std::string::npos);
  EXPECT_EQ(o.out.find("UP"), std::string::npos);
  EXPECT_EQ(o.out.find("C:\\S.TXT"), std::string::npos);
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);  // no control code reaches the output
  EXPECT_NE(o.out.find("\xe2\x86\x90"), std::string::npos) << o.out;  // ESC shows as its glyph
  EXPECT_NE(o.out.find("\xe2\x80\xa2"), std::string::npos) << o.out;  // BEL shows as its glyph
  const auto rows = lines(o.out);
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[7].substr(51), "    " + col13("70"));
}

// A chain of directories far deeper than a Linux path can name (20,000 bytes of path, 6,000
// under the sanitizers and in a build without optimisation) is walked to its one file with one open
// for each directory: none is reached again name by name from the drive's root. strace counts the
// opens.
TEST(HostDrives, ADeepChainOpensEachDirectoryOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
  // The walk's frames are larger under the sanitizers and unoptimised: error 201 sooner.
  constexpr int depth = 3000;
#else
  constexpr int depth = 10000;
#endif
  vaultless::require_program("strace", "strace");
  Tree tree;
  int failed_at = -1;
  const int fd = vaultless::make_directory_chain(tree.root(), depth, failed_at);
  ASSERT_GE(fd, 0) << "level " << failed_at;
  const int file = openat(fd, "f.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(file, 123), 0);
  close(file);
  close(fd);
  const fs::path out = tree.root().string() + ".out", counts = tree.root().string() + ".opens";
  // LeakSanitizer cannot run under a tracer; the other sanitizers can.
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 VAULTLESS_DRIVES='C=" + tree.root().string() +
      "' strace -f --seccomp-bpf -c -U calls,name -e trace=open,openat,"
      "openat2 -o '" +
      counts.string() + "' " + VAULTLESS_BINARY + " 51 </dev/null >'" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const auto rows = lines(read_file(out));
  ASSERT_GE(rows.size(), 8u) << read_file(out);
  EXPECT_EQ(rows[7].substr(51), "    " + col13("123"));
  long opens = -1;
  for (const std::string& row : lines(read_file(counts)))
    if (row.find("total") != std::string::npos) opens = std::stol(row);
  EXPECT_GE(opens, depth);
  EXPECT_LE(opens, depth + depth / 10) << read_file(counts);
  fs::remove(out);
  fs::remove(counts);
  // std::filesystem cannot remove what lies beyond a Linux path; rm goes down by descriptors.
  EXPECT_EQ(std::system(("rm -rf '" + tree.root().string() + "/d'").c_str()), 0);
}

// The figure in a drive's row, and whether a path appears in the S listing below the table.
struct Walked {
  long long figure = -1;  // bytes not backed up on C:
  std::string listing;    // row 9, where option S starts listing
};

Walked walk_with_s(const std::string& map) {
  const Outcome o = run({"S"}, map);
  EXPECT_EQ(o.status, 0) << o.err;
  const auto rows = lines(o.out);
  Walked walked;
  if (rows.size() < 9) {
    ADD_FAILURE() << o.out;
    return walked;
  }
  walked.figure = number_at(rows[7], 56);
  walked.listing = rows[8];
  return walked;
}

TEST(HostDrives, DotNamesAreHiddenAndNothingBelowThemIsWalked) {
  Tree tree;
  tree.file("A.TXT", 100, "0x20");
  tree.file(".netrc", 200, "0x20");
  tree.directory(".cache", "0x10");
  tree.file(".cache/X.TXT", 400, "0x20");
  tree.directory(".git");
  tree.file(".git/CONFIG", 800);
  tree.file("B.TXT", 1600);
  const Walked walked = walk_with_s("C=" + tree.root().string());
  EXPECT_EQ(walked.listing, "C:\\A.TXT      C:\\B.TXT");
  EXPECT_EQ(walked.figure, 1700);
}

// user.DOSATTRIB in its binary form: the text, the version twice, then the fields of versions
// 3 to 5, which start with the valid flags and the attribute.
std::string samba_blob(std::string_view text, std::uint16_t version, std::uint32_t valid,
                       std::uint32_t attrib, std::size_t cut = std::string::npos) {
  std::string b(text);
  b.push_back('\0');
  if (b.size() % 2 != 0) b.push_back('\0');
  for (const std::uint32_t half : {std::uint32_t{version}, std::uint32_t{version}})
    b += {static_cast<char>(half & 0xFF), static_cast<char>(half >> 8)};
  while (b.size() % 4 != 0) b.push_back('\0');
  for (const std::uint32_t field : {valid, attrib})
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>(field >> (8 * k)));
  b.append(version == 3 ? 36 : version == 4 ? 16 : 8, '\x07');
  return b.substr(0, cut);
}

// Cases as Samba 4.17 showed them through smbclient allinfo (see the entry reader's tests).
TEST(HostDrives, AttributesStoredBySambaGiveWhatItsClientsSee) {
  struct Case {
    std::string blob;      // the value of user.DOSATTRIB; "-": none
    bool owner_may_write;  // the owner-write bit
    bool listed;           // S shows C:\F.TXT
    long long figure;      // what it adds
  };
  const Case cases[] = {
      {samba_blob("", 4, 0x10, 0x20), true, true, 1000},          // no "attribute valid" flag: A
      {samba_blob("", 5, 0x00, 0x21), true, true, 0},             // RA
      {samba_blob("", 3, 0x00, 0x22), true, false, 0},            // HA
      {samba_blob("0x21", 4, 0x10, 0x20), true, true, 1000},      // the binary part, not the text
      {samba_blob("0x21", 5, 0x11, 0x20, 20), true, true, 1000},  // cut short: none stored
      {"21", true, true, 0},                                      // RA without "0x"
      {"0x", true, true, 0},                                      // read as 0
      {"hello", true, true, 1000},                                // no number: none stored
      {"-", true, true, 1000},                                    // none stored
      {"-", false, true, 0},                                      // none stored, read-only: 21h
      {"", false, true, 0},                                       // empty: none stored, read-only
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const Case& c = cases[k];
    Tree tree;
    const fs::path file = tree.file("F.TXT", 1000);
    if (c.blob != "-") {
      ASSERT_EQ(lsetxattr(file.c_str(), "user.DOSATTRIB", c.blob.data(), c.blob.size(), 0), 0);
    }
    if (!c.owner_may_write) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    const Walked walked = walk_with_s("C=" + tree.root().string());
    EXPECT_EQ(walked.listing, c.listed ? "C:\\F.TXT" : "");
    EXPECT_EQ(walked.figure, c.figure);
  }
}

TEST(HostDrives, AliasesOfNamesWithSeveralFullStops) {
  Tree tree;
  tree.file("file.tar.gz", 10);
  tree.file("a.b.c.d", 20);
  tree.file(".bashrc", 40);
  tree.file("v1.2.3.tar.bz2", 80);
  const Walked walked = walk_with_s("C=" + tree.root().string());
  // Byte order: ".bashrc" (hidden), "a.b.c.d", "file.tar.gz", "v1.2.3.tar.bz2".
  // A path that ends where a zone starts (column 29) moves on to the zone after it (43).
  EXPECT_EQ(walked.listing,
            "C:\\ABC~1.D    C:\\FILETA~1.GZ" + std::string(14, ' ') + "C:\\V123T~1.BZ2");
  EXPECT_EQ(walked.figure, 110);
}

TEST(Images, ANameOfBlanksHidesNothingAfterIt) {
  vaultless::require_program("mkfs.fat", "dosfstools");
  vaultless::require_program("mcopy", "mtools");
  Tree tree;
  tree.file("one", 100);
  tree.file("two", 200);
  tree.file("three", 400);
  const std::string image = (tree.root() / "disk.img").string();
  ASSERT_EQ(shell("cd '" + tree.root().string() + "' && mkfs.fat -C disk.img 1440 >/dev/null && " +
                  "MTOOLSRC=/dev/null mcopy -i disk.img one ::ONE.TXT && " +
                  "MTOOLSRC=/dev/null mcopy -i disk.img two ::TWO.TXT && " +
                  "MTOOLSRC=/dev/null mcopy -i disk.img three ::THREE.TXT && echo made"),
            "made\n");
  std::fstream bytes(image, std::ios::in | std::ios::out | std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(bytes)), std::istreambuf_iterator<char>());
  const auto entry = content.find("TWO     TXT");
  ASSERT_NE(entry, std::string::npos);
  bytes.seekp(static_cast<std::streamoff>(entry));
  bytes.write("           ", 11);
  bytes.close();
  const Walked walked = walk_with_s("C=" + image);
  EXPECT_EQ(walked.listing, "C:\\ONE.TXT    C:\\THREE.TXT");
  EXPECT_EQ(walked.figure, 500);
}

// The S listing as the walk writes it: each path in a zone of 14 columns, five zones a row, rows
// without their trailing blanks.
std::vector<std::string> zoned(const std::vector<std::string>& paths) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (k % 5 == 0 && k != 0) rows.push_back(row), row.clear();
    if (k % 5 != 0) row.resize(14 * (k % 5), ' ');
    row += paths[k];
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

std::string without_trailing_blanks(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Files of every stored form and mode in the root, in a subdirectory and in a hidden one, run
// with S, in three drives so that each listing ends before the verdict's rows: the listing holds
// every plain file (hidden and system ones not, nothing below the hidden directory), in the byte
// order of their names, and the figure is the sum of the sizes of those whose attribute byte is
// exactly 20h. A 5 GiB file that does not count cannot overflow it.
TEST(HostDrives, EveryStoredFormCountsAsItsByteAndIsListedAsItsKind) {
  vaultless::require_program("setfattr", "attr");
  struct Case {
    int drive;             // which of the three drives holds it
    const char* path;      // under the drive's root; a name shorter than a zone
    const char* stored;    // the text form of user.DOSATTRIB; nullptr: none stored
    bool owner_may_write;  // the owner's write bit
    std::uintmax_t size;   // bytes (sparse)
    bool plain;            // neither hidden nor system: a search of files finds it
    bool counts;           // its byte is exactly 20h
  };
  const Case cases[] = {
      {0, "a00.txt", "0x0", true, 1, true, false},
      {0, "a01.txt", "0x1", true, 2, true, false},
      {0, "a02.txt", "0x2", true, 4, false, false},
      {0, "a04.txt", "0x4", true, 8, false, false},
      {0, "a10.txt", "0x10", true, 16, true, false},  // a directory's bit: not a file's
      {0, "a20.txt", "0x20", true, 32, true, true},
      {0, "a21.txt", "0x21", true, 64, true, false},
      {0, "a22.txt", "0x22", true, 128, false, false},
      {0, "a28.txt", "0x28", true, 256, true, true},  // a volume label's bit: not a file's
      {0, "a30.txt", "0x30", true, 512, true, true},
      {0, ".d20", "0x20", true, 32768, false, false},
      {1, "big.dat", "0x0", true, 5ull << 30, true, false},
      {1, "e.dat", "", true, 1024, true, true},       // empty: none stored
      {1, "n.dat", nullptr, true, 2048, true, true},  // none stored
      {1, "nro.dat", nullptr, false, 4096, true, false},
      {1, "ro20.dat", "0x20", false, 8192, true, true},  // a stored byte wins over the mode
      {1, "x.dat", "hello", true, 16384, true, true},    // no number: none stored
      {1, "z.dat", "0x0", true, 0, true, false},
      {1, "zero.dat", nullptr, true, 0, true, true},  // counts, and adds nothing
      {1, ".dn", nullptr, true, 65536, false, false},
      {2, "r.dat", "0x0", true, 3, true, false},
      {2, "s/b00.txt", "0x0", true, 131072, true, false},
      {2, "s/b20.txt", "0x20", true, 262144, true, true},
      {2, "s/b30.txt", "0x30", true, 524288, true, true},
      {2, "s/.b20", "0x20", true, 1048576, false, false},
      {2, "s/n.dat", nullptr, true, 2097152, true, true},
      {2, "s/nro.dat", nullptr, false, 4194304, true, false},
      {2, ".h/c20.txt", "0x20", true, 8388608, true, false},  // below a hidden directory
      {2, ".h/cn.dat", nullptr, true, 16777216, true, false},
  };
  for (const int drive : {0, 1, 2}) {
    SCOPED_TRACE("drive " + std::to_string(drive));
    Tree tree;
    tree.directory("s");
    tree.directory(".h");
    long long figure = 0;
    std::vector<std::string> root_files, sub_files;
    for (const Case& c : cases) {
      if (c.drive != drive) continue;
      SCOPED_TRACE(c.path);
      const bool empty = c.stored != nullptr && *c.stored == '\0';
      const fs::path file = tree.file(c.path, c.size, empty ? nullptr : c.stored);
      if (empty) {
        ASSERT_EQ(lsetxattr(file.c_str(), "user.DOSATTRIB", "", 0, 0), 0);
      }
      if (!c.owner_may_write)
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
      if (c.counts) figure += static_cast<long long>(c.size);
      const std::string path = c.path;
      if (!c.plain || path.starts_with(".h/")) continue;
      std::string dos = "C:\\" + path;
      for (char& ch : dos) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
      (path.starts_with("s/") ? sub_files : root_files).push_back(dos);
    }
    // Byte order of the names, the root's files before the subdirectory's.
    std::sort(root_files.begin(), root_files.end());
    std::sort(sub_files.begin(), sub_files.end());
    root_files.insert(root_files.end(), sub_files.begin(), sub_files.end());
    const std::vector<std::string> listing = zoned(root_files);
    ASSERT_LE(listing.size(), 2u);  // rows 9 and 10; the verdict begins on row 11

    const Outcome o = run({"S"}, "C=" + tree.root().string());
    EXPECT_EQ(o.status, 0) << o.err;
    const auto rows = lines(o.out);
    ASSERT_GE(rows.size(), 8 + listing.size()) << o.out;
    EXPECT_EQ(number_at(rows[7], 56), figure) << rows[7];
    for (std::size_t k = 0; k < listing.size(); ++k)
      EXPECT_EQ(without_trailing_blanks(rows[8 + k]), listing[k]) << k;
    const Outcome plain = run({}, "C=" + tree.root().string());
    ASSERT_GE(lines(plain.out).size(), 8u) << plain.out;
    EXPECT_EQ(number_at(lines(plain.out)[7], 56), figure);
  }
}

// Directories of every stored form and mode, each holding a file and a subdirectory with a file
// of its own: a run walks those that are neither hidden nor system by their stored byte (a
// volume label's bit means nothing on a directory; a value that holds nothing leaves the mode's
// byte, never hidden), or by a dot name, and counts the files of both levels; nothing below the
// others counts. With S, the listing holds the root's file, then each walked directory's file and
// its subdirectory's, the directories in byte order of their names.
TEST(HostDrives, EachStoredFormOfADirectoryDecidesWhetherItIsWalked) {
  vaultless::require_program("setfattr", "attr");
  struct Case {
    const char* name;      // a directory of the drive's root
    std::string stored;    // user.DOSATTRIB; "-": none stored
    bool owner_may_write;  // the owner's write bit
    bool walked;           // neither hidden nor system
  };
  const std::string cut = samba_blob("0x0", 4, 0x1, 0x12).substr(0, 12);
  const Case cases[] = {
      {"a10", "0x10", true, true},
      {"a00", "0x0", true, true},
      {"a20", "0x20", true, true},
      {"a30", "0x30", false, true},
      {"a11", "0x11", true, true},
      {"a12", "0x12", true, false},
      {"a02", "0x2", true, false},
      {"a14", "0x14", true, false},
      {"a04", "0x4", false, false},
      {"a16", "0x16", true, false},
      {"a08", "0x8", true, true},
      {"a18", "0x18", true, true},
      {"ar", "-", false, true},
      {"ae", "", true, true},
      {"ah", "hello", true, true},
      {"av4", samba_blob("0x10", 4, 0x1, 0x12), true, false},  // the binary part decides
      {"av3", samba_blob("0x12", 3, 0x1, 0x10), true, true},
      {"ac", cut, false, true},  // holds nothing: the mode's byte, read-only
      {".d", "-", true, false},
      {".e", "0x10", true, false},
  };
  Tree tree;
  tree.file("r.txt", 1u << 21);  // the sum stays below the limit: no tape warning's wait
  long long figure = 1 << 21;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::uintmax_t size = std::uintmax_t{1} << k;
    tree.file(std::string(c.name) + "/f.txt", size);
    tree.file(std::string(c.name) + "/in/g.txt", size);
    const fs::path directory = tree.root() / c.name;
    if (c.stored != "-") {
      ASSERT_EQ(lsetxattr(directory.c_str(), "user.DOSATTRIB", c.stored.data(), c.stored.size(), 0),
                0);
    }
    if (!c.owner_may_write)
      fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
    if (c.walked) figure += 2 * static_cast<long long>(size);
  }
  const Outcome o = run({}, "C=" + tree.root().string());
  EXPECT_EQ(o.status, 0) << o.err;
  const auto rows = lines(o.out);
  ASSERT_GE(rows.size(), 8u) << o.out;
  EXPECT_EQ(number_at(rows[7], 56), figure) << rows[7];

  // The order of what is walked, with S.
  Tree small;
  small.file("r.txt", 1);
  for (const auto& [name, stored, writable] :
       {std::tuple{"x1", "0x11", true}, std::tuple{"x2", "0x12", true},
        std::tuple{"x3", "-", false}, std::tuple{"x4", "0x14", true},
        std::tuple{"x5", "0x30", true}, std::tuple{".x", "-", true}}) {
    small.file(std::string(name) + "/f.txt", 2);
    small.file(std::string(name) + "/i/g.txt", 4);
    const fs::path directory = small.root() / name;
    if (std::string_view(stored) != "-") {
      ASSERT_EQ(lsetxattr(directory.c_str(), "user.DOSATTRIB", stored, std::strlen(stored), 0), 0);
    }
    if (!writable) fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
  }
  const Outcome listed = run({"S"}, "C=" + small.root().string());
  EXPECT_EQ(listed.status, 0) << listed.err;
  const auto listed_rows = lines(listed.out);
  ASSERT_GE(listed_rows.size(), 10u) << listed.out;
  EXPECT_EQ(number_at(listed_rows[7], 56), 1 + 3 * (2 + 4)) << listed_rows[7];
  const std::vector<std::string> want =
      zoned({"C:\\R.TXT", "C:\\X1\\F.TXT", "C:\\X1\\I\\G.TXT", "C:\\X3\\F.TXT", "C:\\X3\\I\\G.TXT",
             "C:\\X5\\F.TXT", "C:\\X5\\I\\G.TXT"});
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(without_trailing_blanks(listed_rows[8]), want[0]);
  EXPECT_EQ(without_trailing_blanks(listed_rows[9]), want[1]);
}

// Run as root in a mount namespace of its own: a file bind-mounted over another under the drive,
// whatever its attribute, is left out as a mount point is, at the root and deeper down, and a
// directory bind-mounted under the drive is not walked; so also on a drive named through a link,
// and on one whose root is itself a bind mount of the tree and of what is bound in it (--rbind).
TEST(HostDrives, FilesAndDirectoriesBoundUnderTheDriveAreLeftOut) {
  if (geteuid() != 0) GTEST_SKIP() << "binding files needs root: run the tests as root";
  vaultless::require_program("setfattr", "attr");
  vaultless::require_program("unshare", "util-linux");
  vaultless::require_program("mount", "mount");
  if (shell("unshare -m --propagation private true 2>&1 && echo yes") != "yes\n")
    GTEST_SKIP() << "no mount namespace here";
  Tree tree, outside;
  tree.file("real.txt", 1, "0x20");
  tree.file("keep.dat", 2);
  tree.file("s/deep/real.txt", 4, "0x20");
  std::vector<std::pair<std::string, std::string>> binds;  // source, target
  const char* const forms[] = {"0x0", "0x21", "0x20", nullptr};
  int k = 0;
  for (const char* form : forms) {
    for (const std::string at : {"", "s/deep/"}) {
      const std::string name = "o" + std::to_string(k++) + ".txt";
      // What is bound over holds 0x0; what is bound there holds the form, and a size of its own.
      tree.file(at + name, 1000, "0x0");
      const fs::path source = outside.file(name, 100000 + static_cast<std::uintmax_t>(k), form);
      binds.emplace_back(source.string(), (tree.root() / (at + name)).string());
    }
  }
  outside.file("inside/f.txt", 200000, "0x20");
  outside.file("inside/g.txt", 400000, "0x0");
  tree.directory("bound");
  binds.emplace_back((outside.root() / "inside").string(), (tree.root() / "bound").string());
  std::string mounts;
  for (const auto& [source, target] : binds)
    mounts += "mount --bind '" + source + "' '" + target + "' && ";
  const auto run_bound = [&](const std::string& root, const std::string& more) {
    return vaultless::shell_output("unshare -m --propagation private sh -c \"" + mounts + more +
                                   "VAULTLESS_DRIVES='C=" + root + "' exec " + VAULTLESS_BINARY +
                                   " S </dev/null\" 2>&1");
  };
  const auto rows = lines(run_bound(tree.root().string(), ""));
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(number_at(rows[7], 56), 1 + 2 + 4) << rows[7];
  EXPECT_EQ(without_trailing_blanks(rows[8]),
            "C:\\KEEP.DAT   C:\\REAL.TXT   C:\\S\\DEEP\\REAL.TXT");
  // The drive named through a link: the same.
  const fs::path link = outside.root().string() + "-link";
  fs::create_directory_symlink(tree.root(), link);
  const auto linked_rows = lines(run_bound(link.string() + "/", ""));
  fs::remove(link);
  ASSERT_GE(linked_rows.size(), 10u);
  EXPECT_EQ(number_at(linked_rows[7], 56), 1 + 2 + 4) << linked_rows[7];
  EXPECT_EQ(without_trailing_blanks(linked_rows[8]),
            "C:\\KEEP.DAT   C:\\REAL.TXT   C:\\S\\DEEP\\REAL.TXT");
  // The drive's root bound elsewhere: what is bound under it is still left out.
  const std::string moved = outside.root().string() + "-drive";
  fs::create_directories(moved);
  const auto moved_rows =
      lines(run_bound(moved, "mount --rbind '" + tree.root().string() + "' '" + moved + "' && "));
  fs::remove(moved);
  ASSERT_GE(moved_rows.size(), 10u);
  EXPECT_EQ(number_at(moved_rows[7], 56), 1 + 2 + 4) << moved_rows[7];
  EXPECT_EQ(without_trailing_blanks(moved_rows[8]),
            "C:\\KEEP.DAT   C:\\REAL.TXT   C:\\S\\DEEP\\REAL.TXT");
}

// However a run ends on a terminal, the shell's prompt comes at the start of the row below the
// last row of text: never glued to an error message, never inside the drive table.
TEST(Terminal, TheCursorEndsBelowTheLastRowOfText) {
  Tree big;
  big.file("BIG.DAT", 6'000'000);  // more than the limit: the tape warning and its pause
  Tree huge;
  huge.file("HUGE.DAT", 3'000'000'000);  // more than 2 GiB, which overflows the drive's figure
  struct Case {
    std::string name;
    std::string command;
    std::string shown;  // text on the screen once the moment has come
    std::string keys;   // what is typed then; nothing: the run ends by itself
  };
  const std::vector<Case> cases = {
      {"finished", program_command(""), "Complete in", ""},
      {"Error 6 in the walk",
       std::string("VAULTLESS_DRIVES=C=") + huge.root().string() + " " + VAULTLESS_BINARY,
       "Error 6 at pgm-ctr: ", ""},
      {"Error 6 before the screen is cleared", program_command(std::string(40, '7')),
       "Error 6 at pgm-ctr: ", ""},
      {"usage screen", program_command("\\\\?"), "sets the size back to the default.", ""},
      {"Ctrl+C in the tape warning's pause",
       std::string("VAULTLESS_DRIVES=C=") + big.root().string() + " " + VAULTLESS_BINARY,
       "You need to do a tape backup", "C-c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession tmux(c.command);
    ASSERT_TRUE(tmux.wait_for(c.shown, 20));
    if (!c.keys.empty()) tmux.send_key(c.keys);
    tmux.wait_for_end();
    int last = 0;
    tmux.soon([&] {
      last = tmux.last_text_row();
      return last > 0 && tmux.cursor() == std::make_pair(last + 1, 1);
    });
    ASSERT_GT(last, 0);
    EXPECT_EQ(tmux.cursor(), std::make_pair(last + 1, 1));
  }
}

}  // namespace
