#pragma once
// A Linux directory as a DOS drive: its regular files and directories under 8.3 aliases, with
// DOS attributes, sizes and times, on its own file system only.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/common/short_names.h"
#include "platform/host/listing_reader.h"
#include "platform/volume.h"

namespace vaultless {

class DirectoryOpener;
class ReadAhead;
class WorkPool;

// Locators are paths below the root ("a/b"); a trailing "/" marks a mount point, which lists
// as empty.
class HostVolume : public Volume {
 public:
  // `one_device`: the file system gives every directory below the root the root's device (no
  // subvolumes), so that where no mount lies below it a directory's statx may be spared.
  HostVolume(int root_fd, dev_t root_device, bool remote, AttributeSource attributes,
             bool one_device = false);
  ~HostVolume() override;
  HostVolume(const HostVolume&) = delete;
  HostVolume& operator=(const HostVolume&) = delete;

  std::optional<ClusterCounts> free_space() override;
  bool is_remote() const override { return remote_; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override;
  std::optional<PackedListing> list_packed(std::string_view locator) override;
  // Reads the directory again in full, with the aliases it was given, and keeps that listing
  // for the next question of the same directory.
  std::optional<UnreadDetails> read_unread(std::string_view locator, std::string_view name,
                                           std::uint64_t key, const void* kept) override;
  // One statx of the directory, from its parent opened as a listing opens it.
  std::optional<UnreadDirectoryDetails> read_unread_directory(std::string_view locator,
                                                              std::uint8_t listed,
                                                              std::uint16_t key) override;

 private:
  // The aliases of one directory on the path of the directory listed last.
  struct PathAliases {
    std::size_t length = 0;  // its locator's length: a prefix of aliases_path_
    ShortNameTable table;    // its aliases, while no listing with files left unread shares them
    std::shared_ptr<ShortNameTable> shared;  // its aliases, once such a listing shares them
    bool listed = false;                     // the table has been given the directory's names
    ShortNameTable& aliases() { return shared ? *shared : table; }
  };

  // A directory read again in full for the files its listing left unread.
  struct ReadAgain {
    std::string locator;                // the directory's locator
    const void* aliases = nullptr;      // the aliases it was read with (what its listing kept)
    std::optional<RawListing> listing;  // nothing: it could not be read
    std::unordered_map<std::uint64_t, std::uint32_t> files;  // its files by key (name's hash)
  };

  bool root_alive() const;            // the root directory still exists
  bool has_mount_below_root() const;  // some file system is mounted below the drive's root
  DriveRoot drive_root(bool may_leave_unread);  // what reading needs, files read in full or not
  PathAliases& aliases_of(std::string_view locator);  // the table of a directory on the path

  int root_fd_ = -1;                         // the drive's root directory, open for the run
  dev_t root_device_ = 0;                    // its file system
  bool remote_ = false;                      // network or CD-ROM drive
  std::atomic<AttributeSource> attributes_;  // where attribute bytes come from
  bool one_device_ = false;  // every directory is on the root's device where nothing is mounted
  // The aliases of the directory listed last and of each directory above it that was listed,
  // root first: one listed again while the walk is inside it keeps its aliases, and what is kept
  // follows the depth of the walk, not the number of directories walked.
  std::vector<PathAliases> path_aliases_;
  std::string aliases_path_;                 // the locator of the last of them
  std::unique_ptr<DirectoryOpener> opener_;  // opens its directories, deep ones near an open one
  std::unique_ptr<ReadAhead> read_ahead_;    // listings read before they are asked for
  std::unique_ptr<WorkPool> pool_;           // its workers; started at the first listing
  // Files not archive alone have their size and time left unread where the drive is local and
  // no file system is mounted below its root (the mount table read by the first listing that
  // holds a name).
  UnreadRule unread_rule_;
  std::optional<ReadAgain> read_again_;  // the directory read again last for such a file
};

// Opens a directory as a drive, marked remote or found to be; nothing, and a message, when it
// cannot be opened.
std::unique_ptr<Volume> open_host_directory(const std::string& path, bool marked_remote,
                                            std::string& error);

}  // namespace vaultless
