// Output that cannot be written: one line on standard error and a failing status, except for a
// reader that went away; standard descriptors closed by the caller never go to a drive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/required_programs.h"

namespace {

namespace fs = std::filesystem;

// Where the program's standard output goes.
enum class Out {
  full_device,  // /dev/full, as a report file on a full disk
  closed,       // closed by the caller: `vaultless >&-`
  reader_gone,  // a pipe whose reader has all it wanted and left: `| head -1`
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UnwritableOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vaultless-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the program with the tail and the drive map; standard input is /dev/null (or closed
  // along with the others when `close_all`), standard error goes into a file.
  pid_t start(Out out, const std::vector<std::string>& args, const std::string& drives,
              bool close_all = false) {
    int pipe_ends[2] = {-1, -1};
    if (out == Out::reader_gone && pipe(pipe_ends) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
      setenv("VAULTLESS_DRIVES", drives.c_str(), 1);
      signal(SIGPIPE, SIG_DFL);  // as a shell starts a command
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, STDIN_FILENO);
      close(nothing);
      const int errors = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, STDERR_FILENO);
      close(errors);
      if (out == Out::full_device) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        close(full);
      } else if (out == Out::closed) {
        close(STDOUT_FILENO);
      } else {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[1]);
      }
      if (close_all) {
        close(STDIN_FILENO);
        close(STDERR_FILENO);
      }
      std::vector<char*> argv{const_cast<char*>(VAULTLESS_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VAULTLESS_BINARY, argv.data());
      _exit(127);
    }
    if (out == Out::reader_gone) {
      close(pipe_ends[0]);  // the reader is gone before the program writes
      close(pipe_ends[1]);
    }
    return child;
  }
  // The exit status, or 128 + the signal that ended it.
  static int wait_for(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string errors() const { return slurp(dir_ / "err"); }

  // A 1.44 MB floppy image made by mkfs.fat.
  fs::path floppy() const {
    const fs::path image = dir_ / "floppy.img";
    vaultless::require_program("mkfs.fat", "dosfstools");
    if (std::system(("mkfs.fat -C '" + image.string() + "' 1440 >/dev/null 2>&1").c_str()) != 0)
      ADD_FAILURE() << "mkfs.fat failed: install the Debian package dosfstools";
    return image;
  }

  fs::path dir_;  // the test's files
};

TEST_F(UnwritableOutput, EndsWithOneLineAndAFailingStatusUnlessTheReaderLeft) {
  struct Case {
    Out out;
    std::vector<std::string> tail;
    int status;
    std::string errors;
  };
  const std::string no_space =
      "vaultless: cannot write to standard output: No space left on device\n";
  const std::vector<Case> cases = {
      {Out::full_device, {}, 3, no_space},
      {Out::full_device, {"?"}, 3, no_space},  // the usage screen
      // A run that failed keeps its own status; the line says that its message was lost too.
      {Out::full_device, {std::string(40, '7')}, 6, no_space},
      {Out::closed, {}, 3, "vaultless: cannot write to standard output: Bad file descriptor\n"},
      {Out::reader_gone, {}, 0, ""},
      {Out::reader_gone, {std::string(40, '7')}, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.out));
    SCOPED_TRACE(c.tail.empty() ? "" : c.tail[0]);
    EXPECT_EQ(wait_for(start(c.out, c.tail, "")), c.status);
    EXPECT_EQ(errors(), c.errors);
  }
}

// With 0, 1 and 2 all closed, the image opened with the drive map must not become one of them:
// while the limit warning waits, each is /dev/null, and the image is left as it was.
TEST_F(UnwritableOutput, ClosedStandardDescriptorsNeverGoToAnImage) {
  const fs::path image = floppy();
  const std::string before = slurp(image);
  const pid_t child = start(Out::closed, {"52"}, "C=" + image.string(), true);
  const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
  // The map is loaded once some descriptor holds the image.
  const auto holds_image = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error))
      if (fs::read_symlink(entry.path(), error) == image) return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!holds_image() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(holds_image());
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(fds / std::to_string(fd), error), "/dev/null") << fd;
  }
  EXPECT_EQ(wait_for(child), 3);  // the screen could not be written
  EXPECT_EQ(slurp(image), before);
}

}  // namespace
