// qcow and qcow2 through libqcow. A backing file is opened beside the image and set as its
// parent, as QEMU finds it: a relative name is taken from the image's own folder.

#include <fcntl.h>
#include <libqcow.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/common/big_endian.h"
#include "platform/containers/libraries/library_error.h"
#include "platform/containers/libraries/shared_library.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

// The calls this reader makes into libqcow, looked up on its first open.
struct QcowCalls {
  decltype(&libqcow_error_backtrace_sprint) error_backtrace_sprint = nullptr;
  decltype(&libqcow_error_free) error_free = nullptr;
  decltype(&libqcow_file_close) file_close = nullptr;
  decltype(&libqcow_file_free) file_free = nullptr;
  decltype(&libqcow_file_get_encryption_method) file_get_encryption_method = nullptr;
  decltype(&libqcow_file_get_media_size) file_get_media_size = nullptr;
  decltype(&libqcow_file_initialize) file_initialize = nullptr;
  decltype(&libqcow_file_open) file_open = nullptr;
  decltype(&libqcow_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;
  decltype(&libqcow_file_set_parent_file) file_set_parent_file = nullptr;
  decltype(&libqcow_get_access_flags_read) get_access_flags_read = nullptr;
  std::string error;  // empty when the library and every call above were found
};

const QcowCalls& qcow() {
  static const QcowCalls calls = [] {
    QcowCalls found;
    SharedLibrary library(libqcow_name);
    library.find(found.error_backtrace_sprint, "libqcow_error_backtrace_sprint");
    library.find(found.error_free, "libqcow_error_free");
    library.find(found.file_close, "libqcow_file_close");
    library.find(found.file_free, "libqcow_file_free");
    library.find(found.file_get_encryption_method, "libqcow_file_get_encryption_method");
    library.find(found.file_get_media_size, "libqcow_file_get_media_size");
    library.find(found.file_initialize, "libqcow_file_initialize");
    library.find(found.file_open, "libqcow_file_open");
    library.find(found.file_read_buffer_at_offset, "libqcow_file_read_buffer_at_offset");
    library.find(found.file_set_parent_file, "libqcow_file_set_parent_file");
    library.find(found.get_access_flags_read, "libqcow_get_access_flags_read");
    found.error = library.error();
    return found;
  }();
  return calls;
}

constexpr int deepest_backing = 16;              // a longer chain of backing files is refused
constexpr std::uint32_t longest_backing = 1023;  // QEMU's own limit on the name

std::string message_of(libqcow_error_t*& failure) {
  std::string text(2048, '\0');
  if (failure == nullptr || qcow().error_backtrace_sprint(failure, text.data(), text.size()) < 0)
    text.clear();
  if (failure != nullptr) qcow().error_free(&failure);
  return first_cause(text);
}

// The backing file's name from the header (offset 8: where it lies, 16: its length); empty
// when there is none. False when the header cannot be read.
bool backing_name(const std::string& path, std::string& name) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::array<std::uint8_t, 20> header{};
  bool ok =
      ::pread(descriptor, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  const std::uint64_t offset = read_be(header.data() + 8, 8);
  const auto length = static_cast<std::uint32_t>(read_be(header.data() + 16, 4));
  if (ok && offset != 0 && length != 0) {
    name.assign(std::min(length, longest_backing + 1), '\0');
    ok = length <= longest_backing &&
         ::pread(descriptor, name.data(), name.size(), static_cast<off_t>(offset)) ==
             static_cast<ssize_t>(name.size());
  }
  ::close(descriptor);
  return ok;
}

// The qcow2 version 3 features that libqcow refuses, by their bit in the header's incompatible
// features (offset 72), as QEMU names them.
struct QcowFeature {
  std::uint64_t bit;  // the flag in the header
  const char* name;   // what the user chose when making the image
};
constexpr std::array<QcowFeature, 4> unread_features = {{
    {0x2, "marked corrupt by QEMU"},
    {0x4, "an external data file"},
    {0x8, "zstd compression"},
    {0x10, "extended L2 entries"},
}};

// What of the features above the header of a qcow2 version 3 image sets, as a list; empty when
// none or when the header cannot be read.
std::string unread_features_of(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::array<std::uint8_t, 80> header{};
  const bool ok =
      ::pread(descriptor, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  ::close(descriptor);
  if (!ok || read_be(header.data() + 4, 4) < 3) return {};
  const std::uint64_t flags = read_be(header.data() + 72, 8);
  std::string names;
  for (const QcowFeature& feature : unread_features) {
    if ((flags & feature.bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += feature.name;
  }
  return names;
}

class QcowFile {
 public:
  QcowFile() = default;
  ~QcowFile() {
    if (file_ != nullptr) {
      qcow().file_close(file_, nullptr);
      qcow().file_free(&file_, nullptr);
    }
  }
  QcowFile(const QcowFile&) = delete;
  QcowFile& operator=(const QcowFile&) = delete;

  bool open(const std::string& path, int depth, std::string& error) {
    libqcow_error_t* failure = nullptr;
    if (qcow().file_initialize(&file_, &failure) != 1 ||
        qcow().file_open(file_, path.c_str(), qcow().get_access_flags_read(), &failure) != 1) {
      error = "qcow image cannot be opened: " + message_of(failure);
      if (file_ != nullptr) qcow().file_free(&file_, nullptr);
      // libqcow gives only the flags' number: say what they are and how to get a copy it reads.
      const std::string features = unread_features_of(path);
      if (!features.empty() && error.find("incompatible features") != std::string::npos)
        error = "qcow2 image uses what libqcow does not read (" + features +
                "); \"qemu-img convert -O qcow2\" makes a copy that it reads";
      return false;
    }
    std::uint32_t encryption = 0;
    if (qcow().file_get_encryption_method(file_, &encryption, &failure) != 1) {
      error = "qcow image cannot be opened: " + message_of(failure);
      return false;
    }
    if (encryption != 0) {
      error = "qcow image is encrypted; encrypted images are not read";
      return false;
    }
    std::string backing;
    if (!backing_name(path, backing)) {
      error = "qcow header names a backing file that cannot be read";
      return false;
    }
    if (backing.empty()) return true;
    if (depth >= deepest_backing) {
      error = "qcow image: its chain of backing files is longer than " +
              std::to_string(deepest_backing);
      return false;
    }
    const auto slash = path.rfind('/');
    const std::string where = backing[0] == '/' || slash == std::string::npos
                                  ? backing
                                  : path.substr(0, slash + 1) + backing;
    parent_ = std::make_unique<QcowFile>();
    std::string reason;
    if (!parent_->open(where, depth + 1, reason)) {
      // A failure further down the chain is told as it was found there.
      const bool deeper =
          reason.starts_with("qcow image needs") || reason.starts_with("qcow image: its chain");
      error = deeper ? reason
                     : "qcow image needs its backing file " + where +
                           " (only a qcow backing file is read): " + reason;
      return false;
    }
    if (qcow().file_set_parent_file(file_, parent_->get(), &failure) != 1) {
      error = "qcow image: backing file " + where + " does not fit: " + message_of(failure);
      return false;
    }
    return true;
  }

  libqcow_file_t* get() const { return file_; }

 private:
  libqcow_file_t* file_ = nullptr;    // the library's handle
  std::unique_ptr<QcowFile> parent_;  // the backing file
};

class QcowImage : public ImageSource {
 public:
  QcowImage(std::unique_ptr<QcowFile> file, std::uint64_t size)
      : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    libqcow_error_t* failure = nullptr;
    const ssize_t got = qcow().file_read_buffer_at_offset(file_->get(), out.data(), out.size(),
                                                          static_cast<off64_t>(offset), &failure);
    if (failure != nullptr) qcow().error_free(&failure);
    return got == static_cast<ssize_t>(out.size());
  }

 private:
  std::unique_ptr<QcowFile> file_;  // the image and its backing files
  std::uint64_t size_ = 0;          // the disk's length
};

}  // namespace

std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& error) {
  if (!qcow().error.empty()) {
    error = "qcow support " + qcow().error;
    return nullptr;
  }
  auto file = std::make_unique<QcowFile>();
  if (!file->open(path, 0, error)) return nullptr;
  libqcow_error_t* failure = nullptr;
  size64_t size = 0;
  if (qcow().file_get_media_size(file->get(), &size, &failure) != 1) {
    error = "qcow image cannot be opened: " + message_of(failure);
    return nullptr;
  }
  return std::make_unique<QcowImage>(std::move(file), size);
}

}  // namespace vaultless
