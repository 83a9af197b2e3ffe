#pragma once
// A chain of directories, each named "d" inside the one before, made with the calls a tree that
// deep needs: its path is far longer than PATH_MAX, so each level is made from the one above it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vaultless {

// Makes `depth` levels below `root`; the open bottom directory, or -1 and the level that failed
// in `failed_at`.
inline int make_directory_chain(const std::filesystem::path& root, int depth, int& failed_at) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int below = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = below;
    if (fd < 0) failed_at = level;
  }
  return fd;
}

}  // namespace vaultless
