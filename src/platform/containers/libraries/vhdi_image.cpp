// VHD and VHDX through libvhdi; the sectors of a dynamic or differencing VHD by their map
// (vhd_sector_map.h).

// libvhdi declares its calls that take a libbfio handle only when asked to.
#define LIBVHDI_HAVE_BFIO 1
#include <libvhdi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/containers/libraries/library_error.h"
#include "platform/containers/libraries/read_ahead_file.h"
#include "platform/containers/libraries/shared_library.h"
#include "platform/containers/libraries/vhd_sector_map.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

// The calls this reader makes into libvhdi, looked up on its first open.
struct VhdiCalls {
  decltype(&libvhdi_error_backtrace_sprint) error_backtrace_sprint = nullptr;
  decltype(&libvhdi_error_free) error_free = nullptr;
  decltype(&libvhdi_file_close) file_close = nullptr;
  decltype(&libvhdi_file_free) file_free = nullptr;
  decltype(&libvhdi_file_get_disk_type) file_get_disk_type = nullptr;
  decltype(&libvhdi_file_get_file_type) file_get_file_type = nullptr;
  decltype(&libvhdi_file_get_media_size) file_get_media_size = nullptr;
  decltype(&libvhdi_file_get_utf8_parent_filename) file_get_utf8_parent_filename = nullptr;
  decltype(&libvhdi_file_get_utf8_parent_filename_size) file_get_utf8_parent_filename_size =
      nullptr;
  decltype(&libvhdi_file_initialize) file_initialize = nullptr;
  decltype(&libvhdi_file_open_file_io_handle) file_open_file_io_handle = nullptr;
  decltype(&libvhdi_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;
  decltype(&libvhdi_file_set_parent_file) file_set_parent_file = nullptr;
  decltype(&libvhdi_get_access_flags_read) get_access_flags_read = nullptr;
  std::string error;  // empty when the library and every call above were found
};

const VhdiCalls& vhdi() {
  static const VhdiCalls calls = [] {
    VhdiCalls found;
    SharedLibrary library(libvhdi_name);
    library.find(found.error_backtrace_sprint, "libvhdi_error_backtrace_sprint");
    library.find(found.error_free, "libvhdi_error_free");
    library.find(found.file_close, "libvhdi_file_close");
    library.find(found.file_free, "libvhdi_file_free");
    library.find(found.file_get_disk_type, "libvhdi_file_get_disk_type");
    library.find(found.file_get_file_type, "libvhdi_file_get_file_type");
    library.find(found.file_get_media_size, "libvhdi_file_get_media_size");
    library.find(found.file_get_utf8_parent_filename, "libvhdi_file_get_utf8_parent_filename");
    library.find(found.file_get_utf8_parent_filename_size,
                 "libvhdi_file_get_utf8_parent_filename_size");
    library.find(found.file_initialize, "libvhdi_file_initialize");
    library.find(found.file_open_file_io_handle, "libvhdi_file_open_file_io_handle");
    library.find(found.file_read_buffer_at_offset, "libvhdi_file_read_buffer_at_offset");
    library.find(found.file_set_parent_file, "libvhdi_file_set_parent_file");
    library.find(found.get_access_flags_read, "libvhdi_get_access_flags_read");
    found.error = library.error();
    return found;
  }();
  return calls;
}

constexpr int deepest_parents = 16;  // a chain of differencing images longer is refused

// The text of a libvhdi error, which is freed.
std::string message_of(libvhdi_error_t*& failure) {
  std::string text(2048, '\0');
  if (failure == nullptr || vhdi().error_backtrace_sprint(failure, text.data(), text.size()) < 0)
    text.clear();
  if (failure != nullptr) vhdi().error_free(&failure);
  return first_cause(text);
}

// One open file of the chain; the parent it reads through stays open as long as it.
class VhdiFile {
 public:
  VhdiFile() = default;
  ~VhdiFile() {
    if (file_ != nullptr) {
      vhdi().file_close(file_, nullptr);
      vhdi().file_free(&file_, nullptr);
    }
    if (io_ != nullptr) bfio().handle_free(&io_, nullptr);
  }
  VhdiFile(const VhdiFile&) = delete;
  VhdiFile& operator=(const VhdiFile&) = delete;

  bool open(const std::string& path, int depth, std::string& error) {
    io_ = open_read_ahead_file(path);
    if (io_ == nullptr) {
      error = std::string("VHD cannot be opened: ") + std::strerror(errno);
      return false;
    }
    libvhdi_error_t* failure = nullptr;
    if (vhdi().file_initialize(&file_, &failure) != 1 ||
        vhdi().file_open_file_io_handle(file_, io_, vhdi().get_access_flags_read(), &failure) !=
            1) {
      error = "VHD cannot be opened: " + message_of(failure);
      if (file_ != nullptr) vhdi().file_free(&file_, nullptr);
      return false;
    }
    std::uint32_t type = 0;
    if (vhdi().file_get_disk_type(file_, &type, &failure) != 1) {
      error = "VHD cannot be opened: " + message_of(failure);
      return false;
    }
    int file_type = LIBVHDI_FILE_TYPE_UNKNOWN;
    if (vhdi().file_get_file_type(file_, &file_type, &failure) != 1) {
      error = "VHD cannot be opened: " + message_of(failure);
      return false;
    }
    vhdx_ = file_type == LIBVHDI_FILE_TYPE_VHDX;
    if (type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) return open_parent(path, depth, error);
    if (type == LIBVHDI_DISK_TYPE_DYNAMIC && !vhdx_) return open_map(path, error);
    return true;
  }

  libvhdi_file_t* get() const { return file_; }

  // Fills out from offset on the disk; false when any of it cannot be read. A dynamic or
  // differencing VHD is read by its own sector map, from itself and its parent or zeros.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!map_) {
      libvhdi_error_t* failure = nullptr;
      const ssize_t got = vhdi().file_read_buffer_at_offset(file_, out.data(), out.size(),
                                                            static_cast<off64_t>(offset), &failure);
      if (failure != nullptr) vhdi().error_free(&failure);
      return got == static_cast<ssize_t>(out.size());
    }
    for (std::size_t done = 0; done < out.size();) {
      std::uint64_t run = 0, at = 0;
      const auto place = map_->find(offset + done, out.size() - done, run, at);
      const auto piece = out.subspan(done, static_cast<std::size_t>(run));
      if (place == VhdSectorMap::Place::unreadable ||
          (place == VhdSectorMap::Place::file && !map_->read_file(at, piece)) ||
          (place == VhdSectorMap::Place::not_here && !read_elsewhere(offset + done, piece)))
        return false;
      done += piece.size();
    }
    return true;
  }

 private:
  // The parent a differencing image names, looked for beside it.
  bool open_parent(const std::string& path, int depth, std::string& error) {
    libvhdi_error_t* failure = nullptr;
    std::size_t size = 0;
    if (vhdi().file_get_utf8_parent_filename_size(file_, &size, &failure) != 1 || size == 0 ||
        size > 4096) {
      if (failure != nullptr) vhdi().error_free(&failure);
      error = "differencing " + kind() + " names no parent image";
      return false;
    }
    std::vector<std::uint8_t> name(size);
    if (vhdi().file_get_utf8_parent_filename(file_, name.data(), size, &failure) != 1) {
      error = "differencing " + kind() + ": " + message_of(failure);
      return false;
    }
    std::string parent(name.begin(), name.end());
    parent.resize(parent.find('\0') == std::string::npos ? parent.size() : parent.find('\0'));
    const auto cut = parent.find_last_of("\\/");
    const std::string base = cut == std::string::npos ? parent : parent.substr(cut + 1);
    const auto slash = path.rfind('/');
    const std::string beside = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + base;
    if (depth >= deepest_parents) {
      error = "differencing " + kind() + ": its chain of parents is longer than " +
              std::to_string(deepest_parents);
      return false;
    }
    parent_ = std::make_unique<VhdiFile>();
    std::string reason;
    if (!parent_->open(beside, depth + 1, reason)) {
      // A failure further down the chain is told as it was found there.
      const bool deeper = reason.starts_with("differencing ");
      error = deeper ? reason
                     : "differencing " + kind() + " needs its parent \"" + parent +
                           "\", looked for as " + beside + ": " + reason;
      return false;
    }
    if (vhdi().file_set_parent_file(file_, parent_->get(), &failure) != 1) {
      error =
          "differencing " + kind() + ": parent " + beside + " does not fit: " + message_of(failure);
      return false;
    }
    if (vhdx_) return true;  // libvhdi reads a VHDX's sector bitmaps as they are
    return open_map(path, error);
  }

  // The sector map of a dynamic or differencing VHD.
  bool open_map(const std::string& path, std::string& error) {
    libvhdi_error_t* failure = nullptr;
    size64_t disk = 0;
    if (vhdi().file_get_media_size(file_, &disk, &failure) != 1) {
      error = "VHD cannot be opened: " + message_of(failure);
      return false;
    }
    map_ = std::make_unique<VhdSectorMap>();
    return map_->open(path, disk, error);
  }

  // The bytes of sectors the file does not hold: its parent's, or zeros.
  bool read_elsewhere(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (parent_) return parent_->read(offset, out);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return true;
  }

  std::string kind() const { return vhdx_ ? "VHDX" : "VHD"; }

  libbfio_handle_t* io_ = nullptr;     // the file, as the library reads it
  libvhdi_file_t* file_ = nullptr;     // the library's handle
  bool vhdx_ = false;                  // a VHDX file, not a VHD
  std::unique_ptr<VhdiFile> parent_;   // the parent of a differencing image
  std::unique_ptr<VhdSectorMap> map_;  // where a differencing VHD's sectors lie
};

class VhdiImage : public ImageSource {
 public:
  VhdiImage(std::unique_ptr<VhdiFile> file, std::uint64_t size)
      : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    return file_->read(offset, out);
  }

 private:
  std::unique_ptr<VhdiFile> file_;  // the image and its parents
  std::uint64_t size_ = 0;          // the disk's length
};

}  // namespace

std::unique_ptr<ImageSource> open_vhdi_image(const std::string& path, std::string& error) {
  if (const std::string& missing = vhdi().error.empty() ? bfio().error : vhdi().error;
      !missing.empty()) {
    error = "VHD and VHDX support " + missing;
    return nullptr;
  }
  auto file = std::make_unique<VhdiFile>();
  if (!file->open(path, 0, error)) return nullptr;
  libvhdi_error_t* failure = nullptr;
  size64_t size = 0;
  if (vhdi().file_get_media_size(file->get(), &size, &failure) != 1) {
    error = "VHD cannot be opened: " + message_of(failure);
    return nullptr;
  }
  return std::make_unique<VhdiImage>(std::move(file), size);
}

}  // namespace vaultless
