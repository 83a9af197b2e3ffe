#pragma once
// The listings of the directory used last and of every directory above it, so that the walk's
// repeated searches of the directories it stands in read nothing from the volume again. Any
// other listing is let go as soon as the walk leaves it: memory follows the depth of the tree
// and its largest directory, not the size of the drive.

#include <memory>
#include <vector>

#include "platform/dos/directory_listing.h"
#include "platform/dos_services.h"

namespace vaultless {

// How finding a directory ended.
enum class ResolveStatus {
  found,           // listing holds the directory
  path_not_found,  // a directory of the path does not exist
  read_failed,     // the volume could not list a directory on the way
};

// The answer of DirectoryCache::resolve.
struct Resolved {
  ResolveStatus status = ResolveStatus::path_not_found;  // how it ended
  std::shared_ptr<DirectoryListing> listing;             // the directory when found
};

// The chain of cached listings, from a drive's root down to the directory used last.
class DirectoryCache {
 public:
  // The listing of the directory reached from the root of `drive` through `directories`; the
  // directory becomes the one used last. The first `same_as_before` directories are known to
  // be those of the call before, so their names need no comparing.
  Resolved resolve(DriveNumber drive, Volume& volume, const std::vector<NameKey>& directories,
                   std::size_t same_as_before = 0);

 private:
  // One directory of the cached chain.
  struct Link {
    NameKey name{};                             // its name in its parent; blanks for the root
    std::shared_ptr<DirectoryListing> listing;  // what it holds
  };

  DriveNumber drive_ = 0;    // the drive the chain lies on; 0: none
  std::vector<Link> chain_;  // the root, then each directory down to the one used last
};

}  // namespace vaultless
