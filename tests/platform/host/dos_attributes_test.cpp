// The DOS attribute byte of a host file: user.DOSATTRIB in each of its forms, else the mode.

#include "platform/host/dos_attributes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/cluster_counts.h"
#include "platform/dos_services.h"
#include "platform/drive_map/drive_map.h"
#include "platform/drive_map/drive_setting.h"
#include "platform/host/dos_time.h"
#include "platform/host/host_space.h"
#include "platform/host/host_volume.h"
#include "platform/host/mount_table.h"
#include "platform/common/short_names.h"
#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

TEST(DosAttrib, DecodesEachForm) {
  using namespace std::string_literals;
  struct Case {
    std::string blob;
    std::optional<std::uint8_t> attribute;
    const char* what;
  };
  const Case cases[] = {
      {"0x21", 0x21, "text"},
      {"0x20\0"s, 0x20, "text with its NUL"},
      {"0X2", 0x02, "capital X"},
      {"0x26", 0x26, "hidden, system, archive"},
      {"0x30", 0x20, "the directory bit comes from the entry"},
      {"0x88", 0x00, "volume label and NORMAL are no DOS bits here"},
      {ndr_blob("", 3, 0x1, 0x21), 0x21, "version 3, empty text"},
      {ndr_blob("0x20", 3, 0x11, 0x23), 0x23, "version 3: the binary part decides"},
      {ndr_blob("", 4, 0x11, 0x22), 0x22, "version 4, empty text"},
      {ndr_blob("0x0", 4, 0x1, 0x01), 0x01, "version 4 after a 4-byte text"},
      // As a file server stores it: version 4, attribute and create time valid, archive.
      {"\0\0\4\0\4\0\0\0\x11\0\0\0\x20\0\0\0"s + std::string(16, '\x01'), 0x20, "stored blob"},
      {ndr_blob("", 4, 0x10, 0x21), std::nullopt, "attribute not valid"},
      {ndr_blob("0x21", 4, 0x10, 0x20), 0x21, "attribute not valid: the text stands"},
      {ndr_blob("", 4, 0x1, 0x21, 3), std::nullopt, "versions disagree"},
      {ndr_blob("", 3, 0x1, 0x21).substr(0, 30), std::nullopt, "cut short"},
      {ndr_blob("", 9, 0x1, 0x21), std::nullopt, "unknown version"},
      {"", std::nullopt, "empty"},
      {"hello", std::nullopt, "garbage"},
      {"0x", std::nullopt, "no digits"},
      {"0x2g", std::nullopt, "not hexadecimal"},
      {"21", std::nullopt, "no 0x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_dosattrib(c.blob), c.attribute) << c.what;
}

TEST(DosAttrib, WithoutOneTheModeDecides) {
  EXPECT_EQ(attribute_of_mode(false, true), 0x20);
  EXPECT_EQ(attribute_of_mode(false, false), 0x21);
  EXPECT_EQ(attribute_of_mode(true, true), 0x10);
  EXPECT_EQ(attribute_of_mode(true, false), 0x11);
  EXPECT_EQ(with_entry_type(0x20, true), 0x30);
  EXPECT_EQ(with_entry_type(0x12, false), 0x02);
}

}  // namespace
}  // namespace vaultless
