// The final screen into a pipe: the same UTF-8 text as on Linux, byte for byte.

#include "platform/windows/standard_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

namespace vaultless {
namespace {

std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

TEST(PipeOutputDisplay, WritesTheFinalScreenAsUtf8WithoutCarriageReturns) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  std::string got;
  std::thread reader([&] { got = read_all(read_end); });

  TextScreen screen(25);
  const std::string row1 = "A\xc9\xcd\xbb";  // A and the top of a double box
  for (int i = 0; i < 4; ++i) screen.at(1, 1 + i).code = static_cast<std::uint8_t>(row1[i]);
  screen.at(1, 6).code = 0x01;  // a smiling face, not a control
  screen.at(3, 80).code = 0xE1;
  screen.at(3, 80).attribute = 14;
  {
    PipeOutputDisplay display(write_end);
    EXPECT_EQ(display.rows(), 25);
    display.take();
    display.changed(screen);
    display.finish(screen);
    display.finish(screen);  // once only
    EXPECT_FALSE(display.failure().failed);
  }
  CloseHandle(write_end);
  reader.join();
  CloseHandle(read_end);
  // Code page 437: C9h is U+2554, CDh U+2550, BBh U+2557, 01h U+263A, E1h U+00DF. Rows up to the
  // last non-blank one, trailing blanks dropped, each ended by LF alone.
  const std::string expected = "A\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x98\xba\n\n" +
                               std::string(79, ' ') + "\xc3\x9f\n";
  EXPECT_EQ(got, expected);
}

TEST(PipeOutputDisplay, ABrokenPipeIsReportedByTheWrite) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  CloseHandle(read_end);
  const OutputFailure failure = write_all(write_end, "text");
  EXPECT_TRUE(failure.failed);
  EXPECT_TRUE(failure.reader_gone);
  EXPECT_FALSE(failure.reason.empty());
  EXPECT_FALSE(write_all(write_end, "").failed);
  CloseHandle(write_end);
}

}  // namespace
}  // namespace vaultless
