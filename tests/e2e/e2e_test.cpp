// The built program as a user runs it: piped into a file, and in a real terminal under tmux.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const std::string usage_screen =
    "\n"
    "usage: vaultless [A] [E] [S] [##]\n"
    "\n"
    "A  - include sizes of all files, including Windows temp files.\n"
    "\n"
    "E  - show names of executable files as they are found.  This\n"
    "     displays onely files ending in .EXE or .COM\n"
    "\n"
    "S  - show filenames as they are found.  This takes MUCH longer\n"
    "     than computing the space, as video display is much slower\n"
    "     than disk I/O.\n"
    "\n"
    "## - report only if the total size of non-backed-up files is\n"
    "     greater than ## megs.  The default is 5 megs and the maximum\n"
    "     is 50 megs.  A size greater than 50 megs triggers a warning\n"
    "     message and sets the size back to the default.\n";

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

const std::string title_row = "vaultless   Dorvanne 950727" + std::string(47, ' ') + "1.15";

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
    EXPECT_EQ(rows[6], "Drive        Size            Used           Free        Not backed up");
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
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), n);
  pclose(pipe);
  return text;
}

// A detached tmux session of 80 x 25 running one command, then waiting to be looked at.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command)
      : name_("vaultless-test-" + std::to_string(getpid())) {
    shell("TERM=xterm tmux -L " + name_ + " new-session -d -x 80 -y 25 -s " + name_ + " \"" +
          command + "; sleep 60\" 2>&1");
  }
  ~TmuxSession() { shell("tmux -L " + name_ + " kill-server 2>/dev/null"); }

  // The 25 rows of the pane, as the terminal shows them.
  std::vector<std::string> rows() {
    return lines(shell("tmux -L " + name_ + " capture-pane -p -t " + name_));
  }
  void send_key(const std::string& key) {
    shell("tmux -L " + name_ + " send-keys -t " + name_ + " " + key);
  }
  // Waits until some row starts with the text; false after `seconds`.
  bool wait_for(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& row : rows())
        if (row.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string name_;  // the tmux server socket and session name
};

std::string program_command(const std::string& tail) {
  return std::string("VAULTLESS_DRIVES= ") + VAULTLESS_BINARY + " " + tail;
}

TEST(Terminal, UsageScreenSitsInTheSameCells) {
  TmuxSession tmux(program_command("\\\\?"));
  ASSERT_TRUE(tmux.wait_for("message and sets the size back to the default.", 10));
  const auto rows = tmux.rows();
  const auto expected = lines(usage_screen);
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
  const auto pressed = std::chrono::steady_clock::now();
  tmux.send_key("x");
  ASSERT_TRUE(tmux.wait_for("Checking long term integrity", 10));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  EXPECT_LT(seconds, 2.5);  // without the key the wait lasts 5 seconds
}

}  // namespace
