// The file as libvhdi reads it through libbfio: every read, wherever it starts and however
// long it is, gives the file's own bytes, through the window or around it, short at the end.

#include "platform/containers/libraries/read_ahead_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vaultless {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t file_bytes = 3 * read_ahead_bytes + 1001;

std::uint8_t byte_at(std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset * 7 % 253);
}

class ReadAheadFile : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vaultless-read-ahead-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::string bytes(file_bytes, '\0');
    for (std::uint64_t i = 0; i < file_bytes; ++i) bytes[i] = static_cast<char>(byte_at(i));
    std::ofstream(dir / "disk.bin", std::ios::binary) << bytes;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;  // removed afterwards
};

TEST_F(ReadAheadFile, EveryReadGivesTheFilesBytes) {
  libbfio_handle_t* handle = open_read_ahead_file((dir / "disk.bin").string());
  ASSERT_NE(handle, nullptr);
  size64_t size = 0;
  ASSERT_EQ(libbfio_handle_get_size(handle, &size, nullptr), 1);
  EXPECT_EQ(size, file_bytes);
  struct Case {
    std::uint64_t offset;  // where the read starts
    std::size_t length;    // what it asks for
    std::size_t got;       // what it gives
  };
  constexpr std::uint64_t w = read_ahead_bytes;
  const std::vector<Case> cases = {
      {0, 512, 512},                   // the first sector
      {512, 512, 512},                 // the next, from the same window
      {w - 100, 512, 512},             // across the window's end
      {5, w - 1, w - 1},               // one byte shorter than the window
      {3, w, w},                       // as long as the window: read around it
      {17, 2 * w + 5, 2 * w + 5},      // longer than the window
      {w + 7, 512, 512},               // after a read around the window
      {0, 512, 512},                   // back to the start
      {file_bytes - 100, 512, 100},    // short at the end
      {file_bytes - 100, 3 * w, 100},  // short at the end, around the window
      {file_bytes, 512, 0},            // at the end
      {file_bytes + 4096, 512, 0},     // past it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    ASSERT_EQ(libbfio_handle_seek_offset(handle, static_cast<off64_t>(c.offset), SEEK_SET, nullptr),
              static_cast<off64_t>(c.offset));
    std::vector<std::uint8_t> out(c.length, 0xEE);
    ASSERT_EQ(libbfio_handle_read_buffer(handle, out.data(), out.size(), nullptr),
              static_cast<ssize_t>(c.got));
    for (std::size_t i = 0; i < c.got; ++i)
      ASSERT_EQ(out[i], byte_at(c.offset + i)) << "byte " << i;
  }
  // Reads follow on from where the last one ended; SEEK_END counts from the file's end.
  ASSERT_EQ(libbfio_handle_seek_offset(handle, 1000, SEEK_SET, nullptr), 1000);
  std::vector<std::uint8_t> one(300), two(300);
  ASSERT_EQ(libbfio_handle_read_buffer(handle, one.data(), one.size(), nullptr), 300);
  ASSERT_EQ(libbfio_handle_read_buffer(handle, two.data(), two.size(), nullptr), 300);
  EXPECT_EQ(two[0], byte_at(1300));
  ASSERT_EQ(libbfio_handle_seek_offset(handle, -10, SEEK_END, nullptr),
            static_cast<off64_t>(file_bytes - 10));
  ASSERT_EQ(libbfio_handle_read_buffer(handle, one.data(), one.size(), nullptr), 10);
  EXPECT_EQ(one[9], byte_at(file_bytes - 1));
  EXPECT_EQ(libbfio_handle_seek_offset(handle, -1, SEEK_SET, nullptr), -1);
  libbfio_handle_free(&handle, nullptr);
}

TEST_F(ReadAheadFile, IsNeverOpenedForWritingAndAMissingFileIsNone) {
  const fs::path path = dir / "disk.bin";
  const auto written = fs::last_write_time(path);
  libbfio_handle_t* handle = open_read_ahead_file(path.string());
  ASSERT_NE(handle, nullptr);
  libbfio_handle_t* copy = nullptr;
  ASSERT_EQ(libbfio_handle_clone(&copy, handle, nullptr), 1);
  EXPECT_EQ(libbfio_handle_open(copy, LIBBFIO_OPEN_READ_WRITE, nullptr), -1);
  ASSERT_EQ(libbfio_handle_open(copy, LIBBFIO_OPEN_READ, nullptr), 1);
  std::vector<std::uint8_t> out(10);
  ASSERT_EQ(libbfio_handle_read_buffer(copy, out.data(), out.size(), nullptr), 10);
  EXPECT_EQ(out[9], byte_at(9));
  EXPECT_EQ(libbfio_handle_write_buffer(copy, out.data(), out.size(), nullptr), -1);
  libbfio_handle_free(&copy, nullptr);
  libbfio_handle_free(&handle, nullptr);
  EXPECT_EQ(fs::last_write_time(path), written);
  EXPECT_EQ(fs::file_size(path), file_bytes);
  EXPECT_EQ(open_read_ahead_file((dir / "missing.bin").string()), nullptr);
}

}  // namespace
}  // namespace vaultless
