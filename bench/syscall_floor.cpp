// The least a reader of DOS attributes on a host drive must do: for every entry of every
// directory one statx, and for every file one getxattr of user.DOSATTRIB, on one thread, and
// nothing else. Its time against du's shows what the attribute alone costs.
//
//   g++ -O2 -std=c++20 bench/syscall_floor.cpp -o /tmp/syscall_floor
//   time taskset -c 0 /tmp/syscall_floor TREE          # statx and getxattr
//   time taskset -c 0 /tmp/syscall_floor TREE statx    # statx only, as du does

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr long getxattrat_call = 464;  // getxattrat(2), Linux 6.13 and later

// The argument block of getxattrat(2).
struct XattrArguments {
  std::uint64_t value = 0;  // address of the buffer
  std::uint32_t size = 0;   // its size
  std::uint32_t flags = 0;  // none
};

long files = 0;           // files seen
bool read_xattrs = true;  // also read each file's user.DOSATTRIB

void walk(int directory) {
  char buffer[32 * 1024];
  std::vector<std::string> below;
  for (;;) {
    const long length = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    if (length <= 0) break;
    for (long offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += record->d_reclen;
      const std::string_view name(record->d_name);
      if (name == "." || name == "..") continue;
      struct statx status {};
      statx(directory, record->d_name, AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &status);
      if (S_ISDIR(status.stx_mode)) {
        below.emplace_back(name);
        continue;
      }
      ++files;
      if (read_xattrs) {
        char value[256];
        XattrArguments arguments{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
        syscall(getxattrat_call, directory, record->d_name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB",
                &arguments, sizeof arguments);
      }
    }
  }
  for (const auto& name : below) {
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    walk(fd);
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [statx]\n", argv[0]);
    return 2;
  }
  read_xattrs = argc < 3;
  const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  walk(root);
  std::printf("%ld files\n", files);
}
