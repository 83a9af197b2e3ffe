#include "platform/common/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vaultless {

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, std::string& error) {
  // Without O_NONBLOCK a pipe given by mistake would wait for a writer forever.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
    error = path + ": not a disk image";
    ::close(descriptor);
    return nullptr;
  }
  // A block device reports no size in st_size; its end is where seeking ends.
  const off_t end = ::lseek(descriptor, 0, SEEK_END);
  const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  return std::unique_ptr<ImageFile>(new ImageFile(descriptor, size));
}

ImageFile::~ImageFile() {
  ::close(descriptor_);
}

bool ImageFile::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(descriptor_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank since it was opened ends the read like any other failure.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace vaultless
