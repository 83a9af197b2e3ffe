// The Windows build as a user runs it, watched from Linux: in a real terminal (tmux) that Wine
// makes its console, with keys and Ctrl+C (SIGINT) from the terminal, and piped into a file,
// where its text must be the Linux program's byte for byte. Built when VAULTLESS_WINDOWS_BUILD
// names a Windows build whose prefix scripts/windows-tests.sh laid out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/expected_screens.h"
#include "support/required_programs.h"
#include "support/shell.h"
#include "support/tmux_pane.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

const fs::path windows_build = VAULTLESS_WINDOWS_BUILD;
const fs::path prefix = windows_build / "wine";
constexpr const char* wine = "/usr/lib/wine/wine64";  // Debian 12 keeps it off the PATH

std::string shell(const std::string& command) {
  return vaultless::shell_output(command);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fails the test with one line when Wine or the prepared prefix is missing.
void require_wine() {
  if (::access(wine, X_OK) != 0) FAIL() << "wine64 is missing: install the Debian package wine64";
  if (!fs::exists(prefix / "dosdevices" / "f:"))
    FAIL() << prefix << " is not laid out: run scripts/windows-tests.sh";
}

// A Windows program with its arguments, as a shell runs it under Wine: from C:, since the Linux
// folders are no drive of the prefix.
std::string under_wine(const std::string& program, const std::string& arguments,
                       const std::string& drives) {
  return "cd '" + (prefix / "drive_c").string() + "' && env WINEPREFIX='" + prefix.string() +
         "' WINEDEBUG=-all VAULTLESS_DRIVES='" + drives + "' " + wine + " '" +
         (windows_build / program).string() + "' " + arguments;
}

// A detached tmux session of columns x rows running one command under sh; its exit status is
// kept.
class TmuxSession : public vaultless::TmuxPane {
 public:
  TmuxSession(const std::string& command, int rows, int columns = 80)
      : TmuxPane("vaultless-wine"), status_(fs::temp_directory_path() / (name() + ".status")) {
    fs::remove(status_);
    // Ctrl+C reaches the shell too: a trap (not an ignored signal, which the command would
    // inherit) keeps it alive to note the command's status.
    std::ofstream(script()) << "trap : INT\n"
                            << command << "\necho $? > '" << status_.string()
                            << "'\nexec sleep 60\n";
    shell("TERM=xterm tmux -f /dev/null -L " + name() + " new-session -d -x " +
          std::to_string(columns) + " -y " + std::to_string(rows) + " -s " + name() + " \"sh '" +
          script().string() + "'\" 2>&1");
  }
  ~TmuxSession() {
    fs::remove(status_);
    fs::remove(script());
  }
  // The command's exit status once it has ended; -1 when it runs on after `seconds`.
  int wait_for_status(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (read_file(status_).empty()) {
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::stoi(read_file(status_));
  }

 private:
  fs::path script() const { return fs::temp_directory_path() / (name() + ".sh"); }

  fs::path status_;  // where the command's exit status goes
};

TEST(WineConsole, CellsAndColoursReadBackAndSeenInTmux) {
  require_wine();
  // The Windows tests that need a console of their own: a window of 100 x 30.
  const fs::path report = prefix / "drive_c" / "windows_console.xml";
  fs::remove(report);
  TmuxSession tmux(
      under_wine("windows_console_test.exe", "--gtest_output=xml:C:\\\\windows_console.xml", "") +
          " >/dev/null",
      30, 100);
  const int status = tmux.wait_for_status(60);
  EXPECT_EQ(status, 0) << read_file(report);
  // Wine's console may still be drawing on the pane when the program has ended.
  tmux.soon([&] {
    const auto shown = tmux.rows();
    return shown.size() >= 2 && shown[1] == "         Not backed up" &&
           tmux.cursor() == std::pair{5, 1};
  });
  const auto rows = tmux.rows();
  ASSERT_GE(rows.size(), 2u);
  // A, a double box's top, a smiling face, a note, sharp s, light shade, cent sign.
  EXPECT_EQ(rows[0],
            "A\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x98\xba\xe2\x99\xaa\xc3\x9f"
            "\xe2\x96\x91\xc2\xa2");
  EXPECT_EQ(rows[1], "         Not backed up");
  // Yellow: the bright form of colour 3 as tmux writes it back.
  const auto coloured = tmux.coloured_rows();
  ASSERT_GE(coloured.size(), 2u);
  EXPECT_NE(coloured[1].find("\x1b[93mNot backed up"), std::string::npos) << coloured[1];
  EXPECT_EQ(tmux.cursor(), (std::pair{5, 1}));
}

TEST(WineConsole, TheProgramsScreenOnTheConsoleWithTheCursorBelowIt) {
  require_wine();
  TmuxSession tmux(under_wine("vaultless.exe", "", "C=F:\\;D=network:F:\\"), 25);
  EXPECT_EQ(tmux.wait_for_status(60), 0);
  // Wine's console may still be drawing the run's end on the pane when the program has ended.
  tmux.soon([&] {
    const int end = tmux.last_text_row();
    return end > 0 &&
           tmux.rows()[static_cast<std::size_t>(end - 1)].rfind("Complete in ", 0) == 0 &&
           tmux.cursor() == std::pair{end + 1, 1};
  });
  const auto rows = tmux.rows();
  ASSERT_GE(rows.size(), 15u);
  EXPECT_EQ(rows[0], title_row);
  EXPECT_EQ(rows[2], "Checking long term integrity of hard disk file storage");
  EXPECT_EQ(rows[6], header_row);
  // F: as scripts/windows-tests.sh laid it out: PLAIN.TXT, CLEARED.TXT (archive bit set by Wine),
  // the file its link shows, the long name, readme.txt and DIR\INNER.DAT: 5 + 3 + 5 + 4 + 5 + 5.
  EXPECT_EQ(rows[7].substr(0, 4), "  C:");
  EXPECT_EQ(rows[7].substr(rows[7].size() - 13), col13("27"));
  EXPECT_EQ(rows[8].substr(0, 4), "  D:");
  EXPECT_EQ(rows[8].substr(rows[8].size() - 17), "       Network/CD");
  int last = static_cast<int>(rows.size());
  while (last > 0 &&
         rows[static_cast<std::size_t>(last - 1)].find_first_not_of(' ') == std::string::npos)
    --last;
  EXPECT_EQ(rows[static_cast<std::size_t>(last - 1)].rfind("Complete in ", 0), 0u);
  // The run ends with a line end: the cursor at the start of the row below.
  EXPECT_EQ(tmux.cursor(), (std::pair{last + 1, 1}));
  const auto coloured = tmux.coloured_rows();
  EXPECT_NE(coloured[6].find("\x1b[93mNot backed up"), std::string::npos) << coloured[6];
}

TEST(WineConsole, AKeyTypedInTheTerminalEndsTheLimitWarning) {
  require_wine();
  TmuxSession tmux(under_wine("vaultless.exe", "52", ""), 25);
  ASSERT_TRUE(tmux.wait_for("Using default of 5 megabytes.", 60));
  const auto warned = std::chrono::steady_clock::now();
  // The wait starts after the beep's pause (0.44 s) and forgets keys pressed before it: a key
  // now and then until the title screen comes.
  ASSERT_TRUE(tmux.type_until("x", "Checking long term integrity", 20));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - warned).count();
  EXPECT_LT(seconds, 4.0);  // without a key the pause and the wait last 5.4 seconds
  EXPECT_EQ(tmux.wait_for_status(60), 0);
}

TEST(WineConsole, CtrlCFromTheTerminalEndsTheRunAtTheNextText) {
  require_wine();
  TmuxSession tmux(under_wine("vaultless.exe", "52", ""), 25);
  ASSERT_TRUE(tmux.wait_for("Using default of 5 megabytes.", 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // into the pause or the wait
  tmux.send_key("C-c");  // the terminal makes it SIGINT, Wine a CTRL_C_EVENT
  // The run ends at the title screen's first text, at the latest when the wait is over.
  EXPECT_EQ(tmux.wait_for_status(60), 0);
  for (const std::string& row : tmux.rows())
    EXPECT_EQ(row.find("Checking long term integrity"), std::string::npos) << row;
}

// A piped run of a program: its text, and how long it took, seen from outside.
struct PipedRun {
  std::string text;    // its standard output
  double seconds = 0;  // from its start to its end
};

PipedRun piped(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  PipedRun run{shell(command + " </dev/null")};
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// FAT images made by mkfs.fat and mtools on drive G:, one folder a test.
class WinePiped : public ::testing::Test {
 protected:
  void SetUp() override {
    require_wine();
    require_program("mkfs.fat", "dosfstools");
    require_program("mcopy", "mtools");
    folder = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = windows_build / "wine-drives" / "g" / folder;
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command in the folder; its output.
  std::string sh(const std::string& command) const {
    return shell("cd '" + dir.string() + "' && MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + command);
  }
  // The Linux program's piped run, and the Windows program's, for the same image.
  std::pair<PipedRun, PipedRun> both(const std::string& image, const std::string& tail) {
    return {piped("VAULTLESS_DRIVES='C=" + (dir / image).string() + "' " + VAULTLESS_BINARY + " " +
                  tail),
            piped(under_wine("vaultless.exe", tail, "C=G:\\" + folder + "\\" + image))};
  }

  std::string folder;  // this test's folder on G:
  fs::path dir;        // the same on Linux
};

// A piped screen with its closing "Complete in  M:SS" line's time taken out, and that time in
// seconds (0 when the screen has no such line).
std::pair<std::string, int> without_run_time(const std::string& text) {
  constexpr std::string_view label = "Complete in ";
  const std::size_t at = text.rfind(label);
  if (at == std::string::npos) return {text, 0};
  const std::size_t end = text.find('\n', at);
  const std::string time = text.substr(at + label.size(), end - at - label.size());
  const std::size_t colon = time.find(':');
  if (colon == std::string::npos) return {text, 0};
  const int seconds = std::stoi(time.substr(0, colon)) * 60 + std::stoi(time.substr(colon + 1));
  return {text.substr(0, at + label.size()) + text.substr(end), seconds};
}

// The Windows program's piped screen is the Linux program's byte for byte but for the run's own
// time ("Complete in  0:05"), which is each program's own: a busy machine may stretch one run and
// not the other. Each time is at least `at_least` and at most its run's length, less than a
// second more (the start is taken to the nearest second).
void expect_same_screen(const PipedRun& linux_run, const PipedRun& windows_run, int at_least = 0) {
  const auto [linux_rest, linux_seconds] = without_run_time(linux_run.text);
  const auto [windows_rest, windows_seconds] = without_run_time(windows_run.text);
  EXPECT_EQ(windows_rest, linux_rest);
  EXPECT_GE(linux_seconds, at_least);
  EXPECT_LE(linux_seconds, linux_run.seconds + 1) << linux_run.text;
  EXPECT_GE(windows_seconds, at_least);
  EXPECT_LE(windows_seconds, windows_run.seconds + 1) << windows_run.text;
}

TEST_F(WinePiped, TheSameTextAsTheLinuxProgramByteForByte) {
  std::ofstream(dir / "a.txt") << std::string(70000, 'a');
  std::ofstream(dir / "b.txt") << "bee";
  struct Kind {
    std::string make;                // mkfs.fat's arguments before the image
    std::string kilobytes;           // the image's size
    std::vector<std::string> tails;  // the command tails the two programs are run with
  };
  const Kind kinds[] = {
      {"-F 12 -n FLOPPY", "1440", {"", "S"}},
      {"-F 16 -n WINE", "20480", {"", "S", "E A 2", "?", "52"}},
      {"-F 32 -n BIG", "40000", {"", "S"}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.make);
    fs::remove(dir / "disk.img");
    sh("mkfs.fat -C " + kind.make + " disk.img " + kind.kilobytes + " >/dev/null");
    sh("mmd -i disk.img ::DOS ::DOS/DEEP ::HIDDEN");
    sh("mcopy -i disk.img a.txt ::COMMAND.COM");
    sh("mcopy -i disk.img b.txt '::Long File Name.txt'");
    sh("LC_ALL=C.UTF-8 mcopy -i disk.img b.txt '::Caf\xc3\xa9.txt'");  // a code page 437 glyph
    sh("mcopy -i disk.img b.txt ::DOS/EDIT.EXE");
    sh("mcopy -i disk.img a.txt ::DOS/DEEP/DATA.BIN");
    sh("mcopy -i disk.img b.txt ::HIDDEN/SECRET.TXT");
    sh("mcopy -i disk.img b.txt ::BACKED.TXT");
    sh("mattrib -i disk.img -a ::BACKED.TXT");
    sh("mattrib -i disk.img +h ::HIDDEN");
    for (const std::string& tail : kind.tails) {
      SCOPED_TRACE(tail);
      const auto [linux_run, windows_run] = both("disk.img", tail);
      ASSERT_FALSE(linux_run.text.empty());
      if (tail == "S") {
        EXPECT_NE(linux_run.text.find("C:\\CAF\xc3\x89.TXT"), std::string::npos) << linux_run.text;
      }
      // The limit warning's pause and wait, 5.4 seconds, are part of the run's time.
      expect_same_screen(linux_run, windows_run, tail == "52" ? 4 : 0);
      EXPECT_EQ(windows_run.text.find('\r'), std::string::npos);
    }
  }
}

TEST_F(WinePiped, AnImagePathTakesAnyCharacter) {
  const std::string cafe = "Caf\xc3\xa9 \xe6\x97\xa5";  // é and a character of no code page
  fs::create_directories(dir / cafe);
  sh("mkfs.fat -C -n WINE '" + cafe + "/disk.img' 1440 >/dev/null");
  std::ofstream(dir / "a.txt") << "archived";
  sh("mcopy -i '" + cafe + "/disk.img' a.txt ::A.TXT");
  const PipedRun linux_run =
      piped("VAULTLESS_DRIVES='C=" + (dir / cafe / "disk.img").string() + "' " + VAULTLESS_BINARY);
  const PipedRun windows_run = piped(
      under_wine("vaultless.exe", "", "C=G:\\" + folder + "\\" + cafe + "\\disk.img") + " 2>&1");
  ASSERT_NE(linux_run.text.find("         8"), std::string::npos) << linux_run.text;
  expect_same_screen(linux_run, windows_run);
}

TEST_F(WinePiped, ContainersWithoutTheirLibrariesAreNamedInOneLine) {
  require_program("qemu-img", "qemu-utils");
  sh("mkfs.fat -C -n WINE disk.img 1440 >/dev/null");
  std::ofstream(dir / "a.txt") << "archived";
  sh("mcopy -i disk.img a.txt ::A.TXT");
  sh("qemu-img convert -f raw -O vdi disk.img disk.vdi");
  sh("qemu-img convert -f raw -O vpc disk.img disk.vhd");
  // VDI is read by the program's own code, on Windows too.
  const auto [linux_run, windows_run] = both("disk.vdi", "");
  ASSERT_NE(linux_run.text.find("         8"), std::string::npos) << linux_run.text;
  expect_same_screen(linux_run, windows_run);
  // The Windows build is made without the libraries of the other formats.
  const fs::path errors = dir / "errors.txt";
  const std::string status =
      shell(under_wine("vaultless.exe", "", "C=G:\\" + folder + "\\disk.vhd") + " >/dev/null 2>'" +
            errors.string() + "'; echo $?");
  const std::string said = read_file(errors);
  EXPECT_EQ(status, "2\n");
  EXPECT_EQ(said, "vaultless: VAULTLESS_DRIVES entry \"C=G:\\" + folder + "\\disk.vhd\": G:\\" +
                      folder +
                      "\\disk.vhd: VHD and VHDX support not built in (vaultless was built "
                      "without VAULTLESS_CONTAINERS)\n");
}

TEST(WineOutput, AFullDiskIsReportedInOneLineAndFailsTheRun) {
  require_wine();
  const fs::path errors =
      fs::temp_directory_path() / ("vaultless-wine-errors-" + std::to_string(getpid()));
  const std::string status = shell(under_wine("vaultless.exe", "", "") + " >/dev/full 2>'" +
                                   errors.string() + "'; echo $?");
  const std::string said = read_file(errors);
  fs::remove(errors);
  EXPECT_EQ(status, "3\n");
  EXPECT_EQ(said.rfind("vaultless: cannot write to standard output: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace vaultless
