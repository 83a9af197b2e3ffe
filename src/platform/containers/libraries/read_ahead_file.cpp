#include "platform/containers/libraries/read_ahead_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/containers/libraries/shared_library.h"

namespace vaultless {
namespace {

// The state of one handle, which libbfio keeps as an opaque pointer and frees through us.
struct ReadAheadFile {
  std::string path;                 // the file, for opening it and for clones
  int descriptor = -1;              // the open file; -1 while closed
  std::uint64_t position = 0;       // where the next read begins
  std::vector<std::uint8_t> bytes;  // the window: the file's bytes from start on
  std::uint64_t start = 0;          // the window's first byte in the file
};

ReadAheadFile* state(intptr_t* handle) {
  return reinterpret_cast<ReadAheadFile*>(handle);
}

// Reads length bytes at offset into out, as many as the file has; -1 when a read fails.
ssize_t read_at(int descriptor, std::uint8_t* out, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(descriptor, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

int free_state(intptr_t** handle, libbfio_error_t**) {
  if (handle == nullptr) return -1;
  if (ReadAheadFile* file = state(*handle); file != nullptr) {
    if (file->descriptor >= 0) ::close(file->descriptor);
    delete file;
  }
  *handle = nullptr;
  return 1;
}

int clone_state(intptr_t** destination, intptr_t* source, libbfio_error_t**) {
  if (destination == nullptr || source == nullptr) return -1;
  auto* copy = new (std::nothrow) ReadAheadFile;
  if (copy == nullptr) return -1;
  copy->path = state(source)->path;
  *destination = reinterpret_cast<intptr_t*>(copy);
  return 1;
}

int open_state(intptr_t* handle, int access, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr || (access & LIBBFIO_ACCESS_FLAG_WRITE) != 0) return -1;
  if (file->descriptor >= 0) return 1;
  file->descriptor = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
  file->position = 0;
  file->bytes.clear();
  return file->descriptor >= 0 ? 1 : -1;
}

int close_state(intptr_t* handle, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr) return -1;
  if (file->descriptor >= 0) ::close(file->descriptor);
  file->descriptor = -1;
  file->bytes.clear();
  return 0;
}

ssize_t read_state(intptr_t* handle, std::uint8_t* out, std::size_t length, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr || file->descriptor < 0 || out == nullptr) return -1;
  if (length > static_cast<std::size_t>(SSIZE_MAX)) return -1;
  // A read as long as the window gains nothing from it.
  if (length >= read_ahead_bytes) {
    const ssize_t got = read_at(file->descriptor, out, length, file->position);
    if (got > 0) file->position += static_cast<std::uint64_t>(got);
    return got;
  }
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t at = file->position;
    if (at < file->start || at >= file->start + file->bytes.size()) {
      file->start = at - at % read_ahead_bytes;
      file->bytes.resize(read_ahead_bytes);
      const ssize_t got =
          read_at(file->descriptor, file->bytes.data(), read_ahead_bytes, file->start);
      file->bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (got < 0) return -1;
      if (at >= file->start + file->bytes.size()) break;  // the end of the file
    }
    const auto within = static_cast<std::size_t>(at - file->start);
    const std::size_t piece = std::min(length - done, file->bytes.size() - within);
    std::memcpy(out + done, file->bytes.data() + within, piece);
    done += piece;
    file->position += piece;
  }
  return static_cast<ssize_t>(done);
}

ssize_t write_state(intptr_t*, const std::uint8_t*, std::size_t, libbfio_error_t**) {
  return -1;
}

off64_t seek_state(intptr_t* handle, off64_t offset, int whence, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr || file->descriptor < 0) return -1;
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<off64_t>(file->position);
  } else if (whence == SEEK_END) {
    // lseek, not fstat, so that a block device tells its length too.
    base = ::lseek(file->descriptor, 0, SEEK_END);
    if (base < 0) return -1;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
  file->position = static_cast<std::uint64_t>(base + offset);
  return static_cast<off64_t>(file->position);
}

int exists_state(intptr_t* handle, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr) return -1;
  return ::access(file->path.c_str(), F_OK) == 0 ? 1 : 0;
}

int is_open_state(intptr_t* handle, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr) return -1;
  return file->descriptor >= 0 ? 1 : 0;
}

int size_state(intptr_t* handle, size64_t* size, libbfio_error_t**) {
  ReadAheadFile* file = state(handle);
  if (file == nullptr || size == nullptr || file->descriptor < 0) return -1;
  const off_t end = ::lseek(file->descriptor, 0, SEEK_END);
  if (end < 0) return -1;
  *size = static_cast<size64_t>(end);
  return 1;
}

}  // namespace

const BfioCalls& bfio() {
  static const BfioCalls calls = [] {
    BfioCalls found;
    SharedLibrary library(libvhdi_name);
    library.find(found.handle_free, "libbfio_handle_free");
    library.find(found.handle_initialize, "libbfio_handle_initialize");
    library.find(found.handle_open, "libbfio_handle_open");
    found.error = library.error();
    return found;
  }();
  return calls;
}

libbfio_handle_t* open_read_ahead_file(const std::string& path) {
  auto* file = new ReadAheadFile;
  file->path = path;
  libbfio_handle_t* handle = nullptr;
  if (bfio().handle_initialize(
          &handle, reinterpret_cast<intptr_t*>(file), free_state, clone_state, open_state,
          close_state, read_state, write_state, seek_state, exists_state, is_open_state, size_state,
          LIBBFIO_FLAG_IO_HANDLE_MANAGED | LIBBFIO_FLAG_IO_HANDLE_CLONE_BY_FUNCTION,
          nullptr) != 1) {
    delete file;
    errno = ENOMEM;
    return nullptr;
  }
  if (bfio().handle_open(handle, LIBBFIO_OPEN_READ, nullptr) != 1) {
    const int failure = errno;
    bfio().handle_free(&handle, nullptr);
    errno = failure;
    return nullptr;
  }
  return handle;
}

}  // namespace vaultless
