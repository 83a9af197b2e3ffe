#pragma once
// FAT images made before the tests run, on the Linux side, by a folder's make_images.sh (the
// fixture that ctest runs first), with what mdir and fsck.fat said of each. A test copies the
// images it needs into a fresh folder of its own, changes them there byte by byte, and reads
// them. No outside program runs while the tests run, so they run under Wine as on Linux.
//
// Reads VAULTLESS_PREPARED_IMAGES (the folder of the images, set by ctest).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "platform/fat/disk_image.h"
#include "support/fat_listing.h"

namespace vaultless {

namespace fs = std::filesystem;

// A new empty folder below the system's temporary folder, named `prefix`-NUMBER.
inline fs::path fresh_directory(const std::string& prefix) {
  std::random_device device;
  std::mt19937_64 random(
      device() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  while (true) {
    const fs::path path = fs::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    if (fs::create_directory(path)) return path;
  }
}

class PreparedFatImages : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prepared = std::getenv("VAULTLESS_PREPARED_IMAGES");
    ASSERT_NE(prepared, nullptr)
        << "VAULTLESS_PREPARED_IMAGES is unset: run these tests through ctest, whose fixture "
           "make_images.sh makes their images";
    images = prepared;
    ASSERT_TRUE(fs::is_directory(images)) << images.string() << " is not a folder";
    dir = fresh_directory("vaultless-fat");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }

  // Copies the prepared file `name` into the test's folder, as `as` (its own name when empty).
  void copy(const std::string& name, const std::string& as = "") const {
    fs::copy_file(images / name, dir / (as.empty() ? name : as));
  }
  // What a tool said of an image, kept beside it (IMG.mdir, IMG.fsck).
  std::string account(const std::string& name) const {
    std::ifstream in(images / name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << (images / name).string();
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A prepared image's bytes.
  Bytes prepared(const std::string& name) const { return read_bytes(images / name); }

  // A file of the test's folder.
  Bytes bytes_of(const std::string& name) const { return read_bytes(dir / name); }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<Volume> open(const std::string& name, std::string* error_out = nullptr) const {
    std::string error;
    auto volume = open_disk_image((dir / name).string(), error);
    if (error_out != nullptr) *error_out = error;
    EXPECT_TRUE(volume || error_out != nullptr) << error;
    return volume;
  }

  fs::path images;  // the prepared images, not to be changed
  fs::path dir;     // this test's own folder

 private:
  // In one read: images are megabytes, and a sanitized build's stream iterators are slow.
  static Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in) << "cannot read " << path.string();
    if (!in) return {};
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(in) << "cannot read " << path.string();
    return bytes;
  }
};

}  // namespace vaultless
