// A container library run in its guarded child: what it reads passes through, and whatever it
// does wrong (fail, abort, crash, spin, eat memory) ends in a refusal or a failed read, never in
// the program's own end or a hang.

#include "platform/containers/libraries/guarded_source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace vaultless {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t disk_bytes = std::uint64_t{5} << 20;

// A disk whose byte N is N mod 251; reads from bad_offset on misbehave as told.
class PatternDisk : public ImageSource {
 public:
  enum class Fault { none, abort, crash, spin, fail };
  PatternDisk(Fault fault, std::uint64_t bad_offset) : fault_(fault), bad_offset_(bad_offset) {}
  std::uint64_t size() const override { return disk_bytes; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset + out.size() > bad_offset_) {
      switch (fault_) {
        case Fault::abort:
          std::abort();
        case Fault::crash:
          *static_cast<volatile int*>(nullptr) = 1;
          break;
        case Fault::spin:
          for (;;) {
          }
        case Fault::fail:
          return false;
        case Fault::none:
          break;
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>((offset + i) % 251);
    return true;
  }

 private:
  Fault fault_ = Fault::none;     // what a bad read does
  std::uint64_t bad_offset_ = 0;  // where bad reads start
};

bool matches_pattern(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != (offset + i) % 251) return false;
  return true;
}

// The opener of a PatternDisk, asking for chunks of chunk_bytes.
SourceOpener pattern_opener(PatternDisk::Fault fault, std::uint64_t bad_offset,
                            std::size_t chunk_bytes = 0) {
  return [=](std::string&, std::size_t& chunk) {
    chunk = chunk_bytes;
    return std::make_unique<PatternDisk>(fault, bad_offset);
  };
}

// Whether every child of this process has been waited for.
bool no_children_left() {
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(GuardedSource, ReadsPassThroughTheChildInPieces) {
  {
    std::string error;
    const auto source = open_guarded(pattern_opener(PatternDisk::Fault::none, 0), error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->size(), disk_bytes);
    // Three and a half pieces of 1 MiB, from an odd offset.
    std::vector<std::uint8_t> bytes((7u << 19) + 3);
    ASSERT_TRUE(source->read(12345, bytes));
    EXPECT_TRUE(matches_pattern(bytes, 12345));
    std::vector<std::uint8_t> tail(16);
    EXPECT_TRUE(source->read(disk_bytes - 16, tail));
    EXPECT_FALSE(source->read(disk_bytes - 15, tail));
    EXPECT_TRUE(source->read(0, tail));  // a refused read leaves the child serving
  }
  EXPECT_TRUE(no_children_left());
}

TEST(GuardedSource, AnOpenerThatFailsIsRefusedWithItsMessage) {
  struct Case {
    const char* name;
    SourceOpener opener;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"fails",
       [](std::string& error, std::size_t&) -> std::unique_ptr<ImageSource> {
         error = "header is damaged";
         return nullptr;
       },
       "header is damaged"},
      {"aborts", [](std::string&, std::size_t&) -> std::unique_ptr<ImageSource> { std::abort(); },
       "stopped while opening"},
      {"spins",
       [](std::string&, std::size_t&) -> std::unique_ptr<ImageSource> {
         for (;;) {
         }
       },
       "stopped while opening"},
      {"runs out of memory",
       [](std::string&, std::size_t&) -> std::unique_ptr<ImageSource> { throw std::bad_alloc(); },
       "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(open_guarded(c.opener, error, 2s));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(no_children_left());
  }
}

TEST(GuardedSource, AReadThatGoesWrongFailsAndSoDoEveryLaterOne) {
  for (const auto fault :
       {PatternDisk::Fault::abort, PatternDisk::Fault::crash, PatternDisk::Fault::spin}) {
    SCOPED_TRACE(static_cast<int>(fault));
    {
      std::string error;
      const auto source = open_guarded(pattern_opener(fault, 1 << 20), error, 2s);
      ASSERT_TRUE(source) << error;
      std::vector<std::uint8_t> bytes(4096);
      EXPECT_TRUE(source->read(0, bytes));
      EXPECT_FALSE(source->read(2 << 20, bytes));
      EXPECT_FALSE(source->read(0, bytes));  // the child is gone
    }
    EXPECT_TRUE(no_children_left());
  }
  // A read the library only reports as failed leaves the child serving.
  std::string error;
  const auto source = open_guarded(pattern_opener(PatternDisk::Fault::fail, 1 << 20), error);
  ASSERT_TRUE(source) << error;
  std::vector<std::uint8_t> bytes(4096);
  EXPECT_FALSE(source->read(2 << 20, bytes));
  EXPECT_TRUE(source->read(0, bytes));
}

TEST(GuardedSource, ChunkedReadsGiveTheSameBytesAndFallBackToTheBytesAsked) {
  constexpr std::size_t chunk = 64 << 10;
  std::string error;
  // Reads that reach past byte 100,000 fail: the chunk from 65,536 cannot be read whole.
  const auto source =
      open_guarded(pattern_opener(PatternDisk::Fault::fail, 100000, chunk), error, 2s);
  ASSERT_TRUE(source) << error;
  std::vector<std::uint8_t> bytes(5000);
  for (const std::uint64_t offset :
       {std::uint64_t{0}, std::uint64_t{chunk - 7}, std::uint64_t{3}}) {
    SCOPED_TRACE(offset);
    ASSERT_TRUE(source->read(offset, bytes));
    EXPECT_TRUE(matches_pattern(bytes, offset));
  }
  std::vector<std::uint8_t> near(100);
  ASSERT_TRUE(source->read(90000, near));
  EXPECT_TRUE(matches_pattern(near, 90000));
  EXPECT_FALSE(source->read(99950, near));

  // Once the child is gone, the chunks kept still read, and nothing else does.
  const auto dying =
      open_guarded(pattern_opener(PatternDisk::Fault::abort, 1 << 20, chunk), error, 2s);
  ASSERT_TRUE(dying) << error;
  EXPECT_TRUE(dying->read(0, bytes));
  EXPECT_FALSE(dying->read(2 << 20, bytes));
  EXPECT_TRUE(dying->read(10, bytes));
  EXPECT_TRUE(matches_pattern(bytes, 10));
  EXPECT_FALSE(dying->read(chunk * 2, bytes));
}

TEST(GuardedSource, AChunkAskedForAheadIsTakenWhenItComesOrEndsTheChild) {
  constexpr std::size_t chunk = 64 << 10;
  std::vector<std::uint8_t> bytes(100);
  {
    // The program comes for the next chunk later than the child may take to answer: the answer
    // has been there all the while.
    std::string error;
    const auto source = open_guarded(pattern_opener(PatternDisk::Fault::none, 0, chunk), error, 2s);
    ASSERT_TRUE(source) << error;
    ASSERT_TRUE(source->read(10, bytes));  // the chunk after it is asked for
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(source->read(chunk + 10, bytes));
    EXPECT_TRUE(matches_pattern(bytes, chunk + 10));
  }
  // The chunk after the one read cannot be read, or spins the library, or kills it. The chunk
  // read still reads; the next one is as any read of it would be.
  for (const auto fault :
       {PatternDisk::Fault::fail, PatternDisk::Fault::spin, PatternDisk::Fault::abort}) {
    SCOPED_TRACE(static_cast<int>(fault));
    {
      std::string error;
      const auto source = open_guarded(pattern_opener(fault, 3 * chunk - 50, chunk), error, 2s);
      ASSERT_TRUE(source) << error;
      ASSERT_TRUE(source->read(chunk, bytes));  // asks for the chunk from 2 * chunk ahead
      ASSERT_TRUE(source->read(chunk + 200, bytes));
      EXPECT_TRUE(matches_pattern(bytes, chunk + 200));
      const bool next = source->read(2 * chunk, bytes);
      EXPECT_EQ(next, fault == PatternDisk::Fault::fail);
      EXPECT_EQ(source->read(0, bytes), fault == PatternDisk::Fault::fail);
    }
    EXPECT_TRUE(no_children_left());
  }
}

TEST(GuardedSource, ChunksDroppedAndReadAgainKeepTheirBytes) {
  // More chunks than are kept, read in an order that drops each one before it is read again;
  // and reads longer than all the chunks kept together, from odd offsets.
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{256} << 10, largest_chunk * 2}) {
    SCOPED_TRACE(chunk);
    std::string error;
    const auto source = open_guarded(pattern_opener(PatternDisk::Fault::none, 0, chunk), error);
    ASSERT_TRUE(source) << error;
    std::vector<std::uint8_t> bytes(3000);
    for (int round = 0; round < 3; ++round) {
      for (std::uint64_t n = 0; n < 40; ++n) {
        const std::uint64_t offset = (n * 7919 % 40) * (disk_bytes / 40) + n;
        ASSERT_TRUE(source->read(offset, bytes));
        ASSERT_TRUE(matches_pattern(bytes, offset)) << offset;
      }
    }
    std::vector<std::uint8_t> long_read(disk_bytes - 4097);
    ASSERT_TRUE(source->read(4097, long_read));
    EXPECT_TRUE(matches_pattern(long_read, 4097));
  }
}

}  // namespace
}  // namespace vaultless
