#pragma once
// Calls relative to an open directory that older kernels or C libraries lack, each with its
// fallback: opening a directory below the drive's root without leaving it, and reading an
// extended attribute of an entry by its name.

#include <sys/types.h>

#include <string_view>

namespace vaultless {

// Opens the directory `relative` ("a/b") below root_fd, following no symbolic link and crossing
// no mount; -1 with errno (EXDEV at a mount) when it cannot.
int open_directory_beneath(int root_fd, dev_t root_device, std::string_view relative);

// getxattr(2) of the entry `name` of an open directory, not following a symbolic link.
ssize_t read_xattr_at(int directory_fd, const char* name, const char* attribute, void* buffer,
                      std::size_t size);

}  // namespace vaultless
