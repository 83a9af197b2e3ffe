#include "platform/host/linux_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vaultless {
namespace {

// getxattrat(2) came with Linux 6.13; its number is the same on every architecture that uses
// the common system call table.
#if defined(SYS_getxattrat)
constexpr long getxattrat_call = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__) || \
    defined(__riscv) || defined(__powerpc__) || defined(__s390__) || defined(__loongarch__)
constexpr long getxattrat_call = 464;
#else
constexpr long getxattrat_call = -1;
#endif

// The argument block of getxattrat(2).
struct XattrArguments {
  std::uint64_t value = 0;  // address of the buffer
  std::uint32_t size = 0;   // its size
  std::uint32_t flags = 0;  // none defined for reading
};

std::atomic<bool> openat2_works{true};     // false once the kernel refused openat2(2)
std::atomic<bool> getxattrat_works{true};  // false once the kernel refused getxattrat(2)

bool refused(int error) {
  return error == ENOSYS || error == EPERM;
}

// Is the open directory the root of a mount, or on another device than the drive's root?
bool crosses_mount(int fd, dev_t root_device) {
  struct statx status {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &status) != 0) return true;
  if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    return true;
  return makedev(status.stx_dev_major, status.stx_dev_minor) != root_device;
}

// The same, one name at a time, for kernels before 5.6.
int open_by_components(int root_fd, dev_t root_device, std::string_view relative) {
  int fd = -1;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string component(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    const int next = openat(fd < 0 ? root_fd : fd, component.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) close(fd);
    if (next < 0) {
      errno = error;
      return -1;
    }
    fd = next;
    if (crosses_mount(fd, root_device)) {
      close(fd);
      errno = EXDEV;
      return -1;
    }
  }
  return fd;
}

}  // namespace

int open_directory_beneath(int root_fd, dev_t root_device, std::string_view relative) {
  if (relative.empty()) return openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (openat2_works.load(std::memory_order_relaxed)) {
    // The path '\0'-terminated on the stack where it fits (the directory opener keeps the paths
    // it opens shorter): a text of its own was a block made and let go of for every directory.
    char on_stack[1024];
    std::string long_path;  // a longer path, which the call will likely refuse as too long
    const char* path = on_stack;
    if (relative.size() < sizeof on_stack) {
      std::memcpy(on_stack, relative.data(), relative.size());
      on_stack[relative.size()] = '\0';
    } else {
      long_path.assign(relative);
      path = long_path.c_str();
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const long fd = syscall(SYS_openat2, root_fd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // A directory deep enough has a path longer than one call takes: go down name by name.
    if (errno == ENAMETOOLONG) return open_by_components(root_fd, root_device, relative);
    if (!refused(errno)) return -1;
    openat2_works.store(false, std::memory_order_relaxed);
  }
  return open_by_components(root_fd, root_device, relative);
}

ssize_t read_xattr_at(int directory_fd, const char* name, const char* attribute, void* buffer,
                      std::size_t size) {
  if (getxattrat_call >= 0 && getxattrat_works.load(std::memory_order_relaxed)) {
    XattrArguments arguments{reinterpret_cast<std::uintptr_t>(buffer),
                             static_cast<std::uint32_t>(size), 0};
    const long result = syscall(getxattrat_call, directory_fd, name, AT_SYMLINK_NOFOLLOW, attribute,
                                &arguments, sizeof arguments);
    if (result >= 0 || !refused(errno)) return result;
    getxattrat_works.store(false, std::memory_order_relaxed);
  }
  // The directory's own entry in /proc stands for its path, so no symbolic link on the way
  // is followed.
  char path[64 + 256];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", directory_fd, name);
  return lgetxattr(path, attribute, buffer, size);
}

}  // namespace vaultless
