/*
 * Measures the space of a mounted file system and decides whether it counts as remote, both from
 * an open directory descriptor. The remote test goes by the statfs magic first. FUSE has one magic
 * for local and distant file systems alike, so for it the mount table entry with the directory's
 * device supplies the type and source to judge by.
 */
#include "platform/host/host_space.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <set>

#include "platform/common/cluster_counts.h"
#include "platform/host/mount_table.h"

namespace vaultless {
namespace {

constexpr std::uint64_t fuse_magic = 0x65735546;

}  // namespace

std::optional<ClusterCounts> host_free_space(int directory_fd) {
  struct statvfs space {};
  if (fstatvfs(directory_fd, &space) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; f_bsize stands in where that is zero.
  const std::uint64_t unit = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, so the free figure can be below
  // f_bfree's.
  return dos_cluster_counts(std::uint64_t{space.f_blocks} * unit,
                            std::uint64_t{space.f_bavail} * unit);
}

bool is_remote_type(std::uint64_t statfs_type) {
  static const std::set<std::uint64_t> remote = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9p
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x564C,      // NCP
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
      0x20030528,  // OrangeFS
      0x786F4256,  // VirtualBox shared folders
      0x9660,      // ISO 9660
      0x15013346,  // UDF
  };
  return remote.contains(statfs_type);
}

bool is_network_fuse(std::string_view type, std::string_view source) {
  static const std::set<std::string_view> network = {
      "sshfs",     "rclone",   "s3fs",       "gcsfuse",   "goofys",  "curlftpfs", "glusterfs",
      "ceph-fuse", "smbnetfs", "gvfsd-fuse", "afpfs",     "httpfs2", "juicefs",   "mfs",
      "lizardfs",  "s3ql",     "blobfuse",   "blobfuse2", "davfs",   "davfs2",    "cephfs",
      "seaweedfs", "rclonefs", "wdfs",       "fuse-nfs",  "webdavfs"};
  const auto dot = type.find('.');
  // "fuse.sshfs" gives "sshfs"; a plain "fuse" has no subtype, which leaves the source to decide.
  const std::string_view subtype = dot == std::string_view::npos ? "" : type.substr(dot + 1);
  if (network.contains(subtype)) return true;
  // "user@host:/path", "remote:", "//server/share", "https://host/": a source far away.
  if (source.starts_with("//") || source.find("://") != std::string_view::npos) return true;
  const auto colon = source.find(':');
  // "host:/x" passes with its colon at 4; "/mnt/a:b" fails as a local path, and ":x" for having
  // nothing before the colon.
  return colon != std::string_view::npos && !source.starts_with("/") && colon > 0;
}

bool is_remote_file_system(int directory_fd) {
  struct statfs info {};
  if (fstatfs(directory_fd, &info) != 0) return false;
  // Where f_type is a signed 32-bit field, widening it directly would turn 0xFF534D42 into
  // 0xFFFFFFFFFF534D42, which matches no entry.
  const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type));
  if (type != fuse_magic) return is_remote_type(type);
  struct stat status {};
  if (fstat(directory_fd, &status) != 0) return false;
  // The first entry with this device decides, even if others share it.
  for (const auto& mount : read_mount_table())
    if (mount.major == major(status.st_dev) && mount.minor == minor(status.st_dev))
      return is_network_fuse(mount.type, mount.source);
  return false;
}

}  // namespace vaultless
