// EnCase E01 and Ex01 sets through libewf: the segment files of the set are found from the
// first one's name, as the acquiring tool named them.

#include <libewf.h>

#include <cstring>
#include <string>

#include "platform/containers/libraries/library_error.h"
#include "platform/containers/libraries/shared_library.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

// The calls this reader makes into libewf, looked up on its first open.
struct EwfCalls {
  // decltype only takes the type from libewf.h, so naming a function here makes no link-time
  // reference to it; the pointer stays null until ewf() looks the name up.
  decltype(&libewf_check_file_signature) check_file_signature = nullptr;
  decltype(&libewf_error_backtrace_sprint) error_backtrace_sprint = nullptr;
  decltype(&libewf_error_free) error_free = nullptr;
  decltype(&libewf_get_version) get_version = nullptr;
  decltype(&libewf_glob) glob = nullptr;
  decltype(&libewf_glob_free) glob_free = nullptr;
  decltype(&libewf_handle_close) handle_close = nullptr;
  decltype(&libewf_handle_free) handle_free = nullptr;
  decltype(&libewf_handle_get_media_size) handle_get_media_size = nullptr;
  decltype(&libewf_handle_initialize) handle_initialize = nullptr;
  decltype(&libewf_handle_open) handle_open = nullptr;
  decltype(&libewf_handle_read_random) handle_read_random = nullptr;
  decltype(&libewf_handle_segment_files_corrupted) handle_segment_files_corrupted = nullptr;
  std::string error;  // empty when the library and every call above were found
};

// The static is filled once, on the first call, so a failed lookup stays failed for the life of
// the process. open_ewf_image checks error before it makes an EwfImage, which is why the code
// below calls the pointers without testing them.
const EwfCalls& ewf() {
  static const EwfCalls calls = [] {
    EwfCalls found;
    SharedLibrary library(libewf_name);
    library.find(found.check_file_signature, "libewf_check_file_signature");
    library.find(found.error_backtrace_sprint, "libewf_error_backtrace_sprint");
    library.find(found.error_free, "libewf_error_free");
    library.find(found.get_version, "libewf_get_version");
    library.find(found.glob, "libewf_glob");
    library.find(found.glob_free, "libewf_glob_free");
    library.find(found.handle_close, "libewf_handle_close");
    library.find(found.handle_free, "libewf_handle_free");
    library.find(found.handle_get_media_size, "libewf_handle_get_media_size");
    library.find(found.handle_initialize, "libewf_handle_initialize");
    library.find(found.handle_open, "libewf_handle_open");
    library.find(found.handle_read_random, "libewf_handle_read_random");
    library.find(found.handle_segment_files_corrupted, "libewf_handle_segment_files_corrupted");
    found.error = library.error();
    return found;
  }();
  return calls;
}

// Uses up the failure: it is freed here and the caller's pointer becomes null. With no failure, or
// one that cannot be printed, first_cause gets an empty string.
std::string message_of(libewf_error_t*& failure) {
  std::string text(2048, '\0');
  if (failure == nullptr || ewf().error_backtrace_sprint(failure, text.data(), text.size()) < 0)
    text.clear();
  if (failure != nullptr) ewf().error_free(&failure);
  return first_cause(text);
}

// Owns one libewf handle. Until open succeeds size_ stays 0, so a read of one byte or more is
// refused before it reaches the library.
class EwfImage : public ImageSource {
 public:
  EwfImage() = default;
  ~EwfImage() override {
    // Still set when open failed after the library had opened the set, as with a corrupted one;
    // that handle is closed here.
    if (handle_ != nullptr) {
      ewf().handle_close(handle_, nullptr);
      ewf().handle_free(&handle_, nullptr);
    }
  }
  // A copy would free the same handle a second time.
  EwfImage(const EwfImage&) = delete;
  EwfImage& operator=(const EwfImage&) = delete;

  bool open(const std::string& path, std::string& error) {
    libewf_error_t* failure = nullptr;
    // The detector takes Ex01 (EWF2) too, which libewf releases before 2016 do not read.
    if (ewf().check_file_signature(path.c_str(), &failure) == 0) {
      error = std::string("EnCase Ex01 (EWF2) images are not read by libewf ") +
              ewf().get_version() + " (a newer libewf's ewfexport turns one into E01 or raw)";
      return false;
    }
    // Cleared so that a later message holds only its own causes.
    if (failure != nullptr) ewf().error_free(&failure);
    char** names = nullptr;
    int count = 0;
    if (ewf().glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &failure) !=
        1) {
      error = "EnCase segment files cannot be found: " + message_of(failure);
      return false;
    }
    // When initializing fails, && skips the open, and failure keeps the first error.
    const bool opened = ewf().handle_initialize(&handle_, &failure) == 1 &&
                        ewf().handle_open(handle_, names, count, LIBEWF_OPEN_READ, &failure) == 1;
    // The names belong to libewf and are released whether or not the open worked. Passing nullptr
    // for the error leaves failure as it was for the message below.
    ewf().glob_free(names, count, nullptr);
    if (!opened) {
      error = "EnCase image cannot be opened: " + message_of(failure);
      if (handle_ != nullptr) ewf().handle_free(&handle_, nullptr);
      return false;
    }
    // A set that lacks a segment file, or whose last one is cut short, opens without the
    // chunks it lost; it is refused rather than read with holes.
    const int corrupted = ewf().handle_segment_files_corrupted(handle_, &failure);
    // 1 means corrupted and -1 that the check itself failed; both refuse the set. The count in the
    // message is of files found, not of files the set should have.
    if (corrupted != 0) {
      if (failure != nullptr) ewf().error_free(&failure);
      error = "EnCase set is incomplete or damaged (a segment file is missing or cut short; " +
              std::to_string(count) + " found)";
      return false;
    }
    size64_t size = 0;
    if (ewf().handle_get_media_size(handle_, &size, &failure) != 1) {
      error = "EnCase image cannot be opened: " + message_of(failure);
      return false;
    }
    size_ = size;
    return true;
  }

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Subtracting avoids the overflow that offset + out.size() could have. With size_ 1000, offset
    // 900 and 200 bytes wanted, 200 > 100 refuses the read.
    if (offset > size_ || out.size() > size_ - offset) return false;
    libewf_error_t* failure = nullptr;
    const ssize_t got = ewf().handle_read_random(handle_, out.data(), out.size(),
                                                 static_cast<off64_t>(offset), &failure);
    if (failure != nullptr) ewf().error_free(&failure);
    // A short read fails as an error does: 400 bytes got of 512 gives false, though out may
    // already be partly written.
    return got == static_cast<ssize_t>(out.size());
  }

 private:
  libewf_handle_t* handle_ = nullptr;  // the library's handle over the whole set
  std::uint64_t size_ = 0;             // the disk's length
};

}  // namespace

std::unique_ptr<ImageSource> open_ewf_image(const std::string& path, std::string& error) {
  if (!ewf().error.empty()) {
    error = std::string(container_name(ContainerFormat::ewf)) + " support " + ewf().error;
    return nullptr;
  }
  auto image = std::make_unique<EwfImage>();
  // On failure the image is destroyed here, and its destructor releases any handle that open left.
  if (!image->open(path, error)) return nullptr;
  return image;
}

}  // namespace vaultless
