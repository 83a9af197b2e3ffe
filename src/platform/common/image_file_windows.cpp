// The image file on Windows: opened by its UTF-8 name through the wide-character call, read at
// offsets with ReadFile, so that no position is shared between reads.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/image_file.h"

namespace vaultless {
namespace {

std::wstring wide_path(const std::string& path) {
  const int size = static_cast<int>(path.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), size, out.data(), length);
  return out;
}

HANDLE handle_of(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

}  // namespace

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, std::string& error) {
  const std::wstring wide = wide_path(path);
  const int descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // Windows opens no folder as a file ("Permission denied"): a folder is no disk image, as on
  // Linux.
  const DWORD attributes = descriptor < 0 ? GetFileAttributesW(wide.c_str()) : 0;
  if (descriptor < 0 && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = path + ": not a disk image";
    return nullptr;
  }
  if (descriptor < 0) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return nullptr;
  }
  LARGE_INTEGER size{};
  if (GetFileType(handle_of(descriptor)) != FILE_TYPE_DISK ||
      !GetFileSizeEx(handle_of(descriptor), &size)) {
    error = path + ": not a disk image";
    _close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<ImageFile>(
      new ImageFile(descriptor, static_cast<std::uint64_t>(size.QuadPart)));
}

ImageFile::~ImageFile() {
  _close(descriptor_);
}

bool ImageFile::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1 << 30));
    DWORD got = 0;
    // A file that shrank since it was opened ends the read like any other failure.
    if (!ReadFile(handle_of(descriptor_), out.data() + done, wanted, &got, &position) || got == 0)
      return false;
    done += got;
  }
  return true;
}

}  // namespace vaultless
