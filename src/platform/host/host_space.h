#pragma once
// What function 36h and 4409h tell of a Linux file system: its space in DOS's clusters, and
// whether it is a network or optical one.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/volume.h"

namespace vaultless {

std::optional<ClusterCounts> host_free_space(int directory_fd);  // nothing: statvfs failed
bool is_remote_file_system(int directory_fd);                    // network, FUSE network, optical
bool is_remote_type(std::uint64_t statfs_type);                  // by the file system's magic
bool is_network_fuse(std::string_view type, std::string_view source);  // "fuse.sshfs", "host:/x"

}  // namespace vaultless
