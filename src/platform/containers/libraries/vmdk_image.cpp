// VMDK through libvmdk: a monolithic sparse file, or a descriptor whose extent files (sparse
// or flat, one or split) lie beside it. Snapshot images with a parent are refused.

#include <libvmdk.h>

#include <string>

#include "platform/containers/libraries/library_error.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

std::string message_of(libvmdk_error_t*& failure) {
  std::string text(2048, '\0');
  if (failure == nullptr || libvmdk_error_backtrace_sprint(failure, text.data(), text.size()) < 0)
    text.clear();
  if (failure != nullptr) libvmdk_error_free(&failure);
  return first_cause(text);
}

class VmdkImage : public ImageSource {
 public:
  VmdkImage() = default;
  ~VmdkImage() override {
    if (handle_ != nullptr) {
      libvmdk_handle_close(handle_, nullptr);
      libvmdk_handle_free(&handle_, nullptr);
    }
  }
  VmdkImage(const VmdkImage&) = delete;
  VmdkImage& operator=(const VmdkImage&) = delete;

  bool open(const std::string& path, std::string& error) {
    libvmdk_error_t* failure = nullptr;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::uint32_t parent = 0;
    if (libvmdk_handle_initialize(&handle_, &failure) != 1 ||
        libvmdk_handle_open(handle_, path.c_str(), libvmdk_get_access_flags_read(), &failure) !=
            1) {
      error = "VMDK cannot be opened: " + message_of(failure);
      if (handle_ != nullptr) libvmdk_handle_free(&handle_, nullptr);
      return false;
    }
    if (libvmdk_handle_get_parent_content_identifier(handle_, &parent, &failure) == 1 &&
        parent != 0xFFFFFFFF) {
      error =
          "VMDK is a snapshot of a parent image, which is not read (convert it with "
          "\"qemu-img convert -O vmdk\")";
      return false;
    }
    if (failure != nullptr) libvmdk_error_free(&failure);
    if (libvmdk_handle_set_extent_data_files_path(handle_, folder.c_str(), folder.size(),
                                                  &failure) != 1 ||
        libvmdk_handle_open_extent_data_files(handle_, &failure) != 1) {
      error = "VMDK extent files cannot be opened beside the descriptor: " + message_of(failure);
      return false;
    }
    size64_t size = 0;
    if (libvmdk_handle_get_media_size(handle_, &size, &failure) != 1) {
      error = "VMDK cannot be opened: " + message_of(failure);
      return false;
    }
    size_ = size;
    return true;
  }

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    libvmdk_error_t* failure = nullptr;
    const ssize_t got = libvmdk_handle_read_buffer_at_offset(
        handle_, out.data(), out.size(), static_cast<off64_t>(offset), &failure);
    if (failure != nullptr) libvmdk_error_free(&failure);
    return got == static_cast<ssize_t>(out.size());
  }

 private:
  libvmdk_handle_t* handle_ = nullptr;  // the library's handle
  std::uint64_t size_ = 0;              // the disk's length
};

}  // namespace

std::unique_ptr<ImageSource> open_vmdk_image(const std::string& path, std::string& error) {
  auto image = std::make_unique<VmdkImage>();
  if (!image->open(path, error)) return nullptr;
  return image;
}

}  // namespace vaultless
