// VMDK through libvmdk: a monolithic sparse file, or a descriptor whose extent files (sparse
// or flat, one or split) lie beside it. A snapshot reads through the parent that its
// descriptor names (parentFileNameHint), found as VMware and QEMU find it: a relative name from
// the snapshot's own folder.

#include <fcntl.h>
#include <libvmdk.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/containers/libraries/library_error.h"
#include "platform/containers/libraries/shared_library.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

// The calls this reader makes into libvmdk, looked up on its first open.
struct VmdkCalls {
  decltype(&libvmdk_error_backtrace_sprint) error_backtrace_sprint = nullptr;
  decltype(&libvmdk_error_free) error_free = nullptr;
  decltype(&libvmdk_get_access_flags_read) get_access_flags_read = nullptr;
  decltype(&libvmdk_handle_close) handle_close = nullptr;
  decltype(&libvmdk_handle_free) handle_free = nullptr;
  decltype(&libvmdk_handle_get_media_size) handle_get_media_size = nullptr;
  decltype(&libvmdk_handle_get_parent_content_identifier) handle_get_parent_content_identifier =
      nullptr;
  decltype(&libvmdk_handle_initialize) handle_initialize = nullptr;
  decltype(&libvmdk_handle_open) handle_open = nullptr;
  decltype(&libvmdk_handle_open_extent_data_files) handle_open_extent_data_files = nullptr;
  decltype(&libvmdk_handle_read_buffer_at_offset) handle_read_buffer_at_offset = nullptr;
  decltype(&libvmdk_handle_set_extent_data_files_path) handle_set_extent_data_files_path = nullptr;
  decltype(&libvmdk_handle_set_parent_handle) handle_set_parent_handle = nullptr;
  std::string error;  // empty when the library and every call above were found
};

const VmdkCalls& vmdk() {
  static const VmdkCalls calls = [] {
    VmdkCalls found;
    SharedLibrary library(libvmdk_name);
    library.find(found.error_backtrace_sprint, "libvmdk_error_backtrace_sprint");
    library.find(found.error_free, "libvmdk_error_free");
    library.find(found.get_access_flags_read, "libvmdk_get_access_flags_read");
    library.find(found.handle_close, "libvmdk_handle_close");
    library.find(found.handle_free, "libvmdk_handle_free");
    library.find(found.handle_get_media_size, "libvmdk_handle_get_media_size");
    library.find(found.handle_get_parent_content_identifier,
                 "libvmdk_handle_get_parent_content_identifier");
    library.find(found.handle_initialize, "libvmdk_handle_initialize");
    library.find(found.handle_open, "libvmdk_handle_open");
    library.find(found.handle_open_extent_data_files, "libvmdk_handle_open_extent_data_files");
    library.find(found.handle_read_buffer_at_offset, "libvmdk_handle_read_buffer_at_offset");
    library.find(found.handle_set_extent_data_files_path,
                 "libvmdk_handle_set_extent_data_files_path");
    library.find(found.handle_set_parent_handle, "libvmdk_handle_set_parent_handle");
    found.error = library.error();
    return found;
  }();
  return calls;
}

std::string message_of(libvmdk_error_t*& failure) {
  std::string text(2048, '\0');
  if (failure == nullptr || vmdk().error_backtrace_sprint(failure, text.data(), text.size()) < 0)
    text.clear();
  if (failure != nullptr) vmdk().error_free(&failure);
  return first_cause(text);
}

constexpr int deepest_parents = 16;                  // a longer chain of snapshots is refused
constexpr std::uint64_t largest_descriptor = 65536;  // bytes of descriptor text looked at

std::uint64_t little_endian(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The descriptor's text: the file itself, or, in a sparse extent ("KDMV"), the sectors its
// header points to (offset at byte 28, length at 36). embedded tells which.
std::string descriptor_text(const std::string& path, bool& embedded) {
  embedded = false;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::array<std::uint8_t, 44> header{};
  std::uint64_t offset = 0, length = largest_descriptor;
  if (::pread(descriptor, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
      header[0] == 'K' && header[1] == 'D' && header[2] == 'M' && header[3] == 'V') {
    embedded = true;
    offset = little_endian(header.data() + 28) * 512;
    length = std::min(little_endian(header.data() + 36) * 512, largest_descriptor);
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  const ssize_t got =
      offset < (std::uint64_t{1} << 62)
          ? ::pread(descriptor, text.data(), text.size(), static_cast<off_t>(offset))
          : -1;
  ::close(descriptor);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The text between the quotes after key, from the first place key is found; empty without.
std::string quoted_after(const std::string& text, const std::string& key) {
  const auto start = text.find(key);
  if (start == std::string::npos) return {};
  const auto open = text.find('"', start + key.size());
  const auto close = open == std::string::npos ? open : text.find('"', open + 1);
  if (close == std::string::npos || text.find('\n', start) < close) return {};
  return text.substr(open + 1, close - open - 1);
}

// A folder of its own holding one link: the name an embedded descriptor gives its extent, to
// the file itself. A monolithic sparse file that was renamed still names its old self, and
// libvmdk looks for the extent by that name.
class ExtentLink {
 public:
  ExtentLink(const std::string& path, const std::string& extent) {
    char pattern[] = "/tmp/vaultless-vmdk-XXXXXX";
    char absolute[PATH_MAX] = {};
    if (extent.empty() || extent.find('/') != std::string::npos ||
        ::realpath(path.c_str(), absolute) == nullptr || ::mkdtemp(pattern) == nullptr)
      return;
    folder_ = pattern;
    link_ = folder_ + "/" + extent;
    if (::symlink(absolute, link_.c_str()) != 0) link_.clear();
  }
  ~ExtentLink() {
    if (!link_.empty()) ::unlink(link_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  ExtentLink(const ExtentLink&) = delete;
  ExtentLink& operator=(const ExtentLink&) = delete;
  // The folder to look for the extent in; empty when the link could not be made.
  std::string folder() const { return link_.empty() ? std::string() : folder_; }

 private:
  std::string folder_;  // the folder made for the link
  std::string link_;    // the link in it
};

class VmdkImage : public ImageSource {
 public:
  VmdkImage() = default;
  ~VmdkImage() override {
    if (handle_ != nullptr) {
      vmdk().handle_close(handle_, nullptr);
      vmdk().handle_free(&handle_, nullptr);
    }
  }
  VmdkImage(const VmdkImage&) = delete;
  VmdkImage& operator=(const VmdkImage&) = delete;

  bool open(const std::string& path, std::string& error, int depth = 0) {
    libvmdk_error_t* failure = nullptr;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::uint32_t parent = 0;
    if (vmdk().handle_initialize(&handle_, &failure) != 1 ||
        vmdk().handle_open(handle_, path.c_str(), vmdk().get_access_flags_read(), &failure) != 1) {
      error = "VMDK cannot be opened: " + message_of(failure);
      if (handle_ != nullptr) vmdk().handle_free(&handle_, nullptr);
      return false;
    }
    const bool snapshot =
        vmdk().handle_get_parent_content_identifier(handle_, &parent, &failure) == 1 &&
        parent != 0xFFFFFFFF;
    if (failure != nullptr) vmdk().error_free(&failure);
    bool embedded = false;
    const std::string text = descriptor_text(path, embedded);
    const std::string extent = embedded ? quoted_after(text, " SPARSE ") : std::string();
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<ExtentLink> link;
    std::string extents = folder;
    if (!extent.empty() && extent != base) {
      link = std::make_unique<ExtentLink>(path, extent);
      if (!link->folder().empty()) extents = link->folder();
    }
    if (vmdk().handle_set_extent_data_files_path(handle_, extents.c_str(), extents.size(),
                                                 &failure) != 1 ||
        vmdk().handle_open_extent_data_files(handle_, &failure) != 1) {
      error = "VMDK extent files cannot be opened beside the descriptor: " + message_of(failure);
      return false;
    }
    if (snapshot && !open_parent(quoted_after(text, "parentFileNameHint="), folder, depth, error))
      return false;
    size64_t size = 0;
    if (vmdk().handle_get_media_size(handle_, &size, &failure) != 1) {
      error = "VMDK cannot be opened: " + message_of(failure);
      return false;
    }
    size_ = size;
    return true;
  }

  std::uint64_t size() const override { return size_; }

 private:
  bool open_parent(const std::string& name, const std::string& folder, int depth,
                   std::string& error) {
    if (name.empty()) {
      error = "VMDK snapshot names no parent image (parentFileNameHint)";
      return false;
    }
    if (depth >= deepest_parents) {
      error =
          "VMDK snapshot: its chain of parents is longer than " + std::to_string(deepest_parents);
      return false;
    }
    const std::string where = name[0] == '/' || folder == "." ? name : folder + name;
    parent_ = std::make_unique<VmdkImage>();
    std::string reason;
    if (!parent_->open(where, reason, depth + 1)) {
      // A failure further down the chain is told as it was found there.
      const bool deeper = reason.starts_with("VMDK snapshot");
      error = deeper ? reason : "VMDK snapshot needs its parent " + where + ": " + reason;
      return false;
    }
    libvmdk_error_t* failure = nullptr;
    if (vmdk().handle_set_parent_handle(handle_, parent_->handle_, &failure) != 1) {
      error = "VMDK snapshot: parent " + where + " does not fit: " + message_of(failure);
      return false;
    }
    return true;
  }

 public:
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    libvmdk_error_t* failure = nullptr;
    const ssize_t got = vmdk().handle_read_buffer_at_offset(handle_, out.data(), out.size(),
                                                            static_cast<off64_t>(offset), &failure);
    if (failure != nullptr) vmdk().error_free(&failure);
    return got == static_cast<ssize_t>(out.size());
  }

 private:
  libvmdk_handle_t* handle_ = nullptr;  // the library's handle
  std::unique_ptr<VmdkImage> parent_;   // the parent of a snapshot
  std::uint64_t size_ = 0;              // the disk's length
};

}  // namespace

std::unique_ptr<ImageSource> open_vmdk_image(const std::string& path, std::string& error) {
  if (!vmdk().error.empty()) {
    error = "VMDK support " + vmdk().error;
    return nullptr;
  }
  auto image = std::make_unique<VmdkImage>();
  if (!image->open(path, error)) return nullptr;
  return image;
}

}  // namespace vaultless
