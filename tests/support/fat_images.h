#pragma once
// FAT images made by mkfs.fat and mtools in a fresh directory of each test, on Linux (the
// end-to-end tests). The FAT reader's own tests use prepared images instead
// (prepared_fat_images.h), so that they run under Wine too.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fat/disk_image.h"
#include "support/fat_listing.h"
#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {

namespace fs = std::filesystem;

// A fresh directory for one test's images, removed afterwards.
class FatImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // mtools reads no configuration of the machine, and stores times as UTC.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLSRC", "/dev/null", 1);
    ::setenv("TZ", "UTC", 1);
    require_program("mkfs.fat", "dosfstools");
    require_program("mcopy", "mtools");
    std::string pattern = (fs::temp_directory_path() / "vaultless-fat-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command in the test's directory; a failure ends the test.
  static std::string sh(const std::string& command) { return shell_checked(command); }
  std::string cd() const { return "cd '" + dir.string() + "' && "; }

  // A host file of the given size, filled with a letter.
  void host_file(const std::string& name, std::size_t size) const {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
  }

  // An image of damaged directories that share subdirectories, made with mkfs.fat and mtools
  // and then changed: D1\D2\...\Dn, a file Fk.TXT of 10k bytes in each Dk, and a directory
  // Ek beside D(k+1) made to start where D(k+1) starts, so that every level doubles the paths
  // below it. Returns the bytes of its files, all of which have the archive bit.
  std::uint64_t make_shared_subdirectories(const std::string& name, int depth) const {
    sh(cd() + "mkfs.fat -C made.img 1440 >/dev/null");
    std::string chain;
    std::string made;
    for (int k = 1; k <= depth; ++k) made += " ::" + (chain += "/D" + std::to_string(k));
    sh(cd() + "mmd -i made.img" + made);
    chain.clear();
    std::uint64_t archive_bytes = 0;  // what mcopy stored: every file has the archive bit
    for (int k = 1; k <= depth; ++k) {
      chain += "/D" + std::to_string(k);
      host_file("f", 10 * static_cast<std::size_t>(k));
      archive_bytes += 10 * static_cast<std::uint64_t>(k);
      sh(cd() + "mcopy -i made.img f ::" + chain + "/F" + std::to_string(k) + ".TXT");
      if (k < depth) sh(cd() + "mmd -i made.img ::" + chain + "/E" + std::to_string(k));
    }
    Bytes image = bytes_of("made.img");
    share_subdirectories(image, depth);
    write(name, image);
    return archive_bytes;
  }

  Bytes bytes_of(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir;  // where this test's images live
};

}  // namespace vaultless
