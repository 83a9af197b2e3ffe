#pragma once
// Real temporary directories, files and DOS attributes for the tests of host drives and the
// drive map, and child processes for tests that change what the process may see.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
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

#include "platform/host/host_volume.h"
#include "support/pipe_child.h"

namespace vaultless {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vaultless-host-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
  fs::path path;  // the directory
};

inline void write_file(const fs::path& path, std::string_view text = "") {
  std::ofstream(path, std::ios::binary) << text;
}

inline void set_dosattrib(const fs::path& path, std::string_view blob) {
  ASSERT_EQ(lsetxattr(path.c_str(), "user.DOSATTRIB", blob.data(), blob.size(), 0), 0)
      << path << ": " << std::strerror(errno);
}

inline std::unique_ptr<Volume> open_volume(const fs::path& path, bool remote = false) {
  std::string error;
  auto volume = open_host_directory(path.string(), remote, error);
  EXPECT_TRUE(volume) << error;
  return volume;
}

inline Names names_of(const std::vector<DirectoryEntry>& entries) {
  Names names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

inline const DirectoryEntry* find(const std::vector<DirectoryEntry>& entries,
                                  std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

inline void put16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void pad_to(std::string& b, std::size_t unit) {
  while (b.size() % unit != 0) b.push_back('\0');
}

// The binary DOSATTRIB: the text and its NUL, the version twice (the struct's and the union's),
// then the version's fields at 4-byte alignment (none for versions that do not exist).
inline std::string ndr_blob(std::string_view text, std::uint16_t version, std::uint32_t valid,
                            std::uint32_t attrib, std::uint16_t union_version = 0) {
  std::string b(text);
  b.push_back('\0');
  pad_to(b, 2);
  put16(b, version);
  put16(b, union_version != 0 ? union_version : version);
  pad_to(b, 4);
  if (version == 1) {
    put32(b, attrib);
    put32(b, 0);                              // ea_size
    for (int i = 0; i < 8; ++i) put32(b, 7);  // size, alloc_size, create_time, change_time
  } else if (version == 2) {
    put32(b, 0);  // flags
    put32(b, attrib);
    put32(b, 0);                               // ea_size
    for (int i = 0; i < 10; ++i) put32(b, 7);  // size, alloc_size, create, change, write time
    put32(b, 0);                               // the name, empty
  } else if (version == 3) {
    put32(b, valid);
    put32(b, attrib);
    put32(b, 0);                              // ea_size
    for (int i = 0; i < 8; ++i) put32(b, 7);  // size, alloc_size, create_time, change_time
  } else if (version == 4) {
    put32(b, valid);
    put32(b, attrib);
    for (int i = 0; i < 4; ++i) put32(b, 7);  // itime, create_time
  } else if (version == 5) {
    put32(b, valid);
    put32(b, attrib);
    for (int i = 0; i < 2; ++i) put32(b, 7);  // create_time
  }
  return b;
}

inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Runs `body` in a child process and takes what it returns: "" when all went well, "skip: why"
// when the machine does not allow the test, or what failed.
inline void in_child(const std::function<std::string()>& body) {
  PipeChild child([&](ChildLink&) {
    const std::string report = body();
    [[maybe_unused]] auto written = write(STDOUT_FILENO, report.data(), report.size());
  });
  const std::string report = child.all_output();
  EXPECT_TRUE(exited_normally(child.wait())) << report;
  if (report.starts_with("skip")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// The same in a mount namespace of the child's own.
inline void in_mount_namespace(const std::function<std::string()>& body) {
  in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: no mount namespace here";
    return body();
  });
}

}  // namespace vaultless
