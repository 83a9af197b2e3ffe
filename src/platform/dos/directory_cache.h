#pragma once
// The listings of the directory used last and of every directory above it, so that the walk's
// repeated searches of the directories it stands in read nothing from the volume again. Any
// other listing is let go as soon as the walk leaves it: memory follows the depth of the tree
// and its largest directory, not the size of the drive. The chain's locators share one text:
// a subdirectory's locator that begins with its directory's is kept as the rest of it.

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/directory_listing.h"
#include "platform/dos/directory_search.h"
#include "platform/dos_services.h"

namespace vaultless {

// How finding a directory ended.
enum class ResolveStatus {
  found,           // listing holds the directory
  path_not_found,  // a directory of the path does not exist
  read_failed,     // the volume could not list a directory on the way
};

// The answer of DirectoryCache::resolve.
// The listing is the cache's, held by it until it next resolves: a probe or a search for one
// name is done with it before then, and a search that steps on takes a share (last_listing).
// Copying the shared pointer for every file's look-up cost two atomic operations a file.
struct Resolved {
  ResolveStatus status = ResolveStatus::path_not_found;  // how it ended
  DirectoryListing* listing = nullptr;                   // the directory when found
};

// The chain of cached listings, from a drive's root down to the directory used last.
class DirectoryCache {
 public:
  // The listing of the directory reached from the root of `drive` through `directories`; the
  // directory becomes the one used last. The first `same_as_before` directories are known to
  // be those of the call before, so their names need no comparing.
  // Inline for the answer with the directory used last, as for every file the walk probes.
  Resolved resolve(DriveNumber drive, Volume& volume, const std::vector<NameKey>& directories,
                   std::size_t same_as_before = 0) {
    if (answers_with_last(drive, directories.size(), same_as_before))
      return {ResolveStatus::found, chain_.back().listing.get()};
    return resolve_other(drive, volume, directories, same_as_before);
  }
  // Whether resolve() for `directories` directories on `drive`, the first `same_as_before` of
  // them those of the call before, answers with the directory used last and lets no listing go.
  bool answers_with_last(DriveNumber drive, std::size_t directories,
                         std::size_t same_as_before) const {
    return drive == drive_ && !chain_.empty() && same_as_before >= directories &&
           chain_.size() == directories + 1;
  }
  // A share of the listing of the directory used last, which resolve() found last.
  std::shared_ptr<DirectoryListing> last_listing() const { return chain_.back().listing; }
  // The same, or none when no directory has been found.
  std::shared_ptr<DirectoryListing> share_of_last() const {
    return chain_.empty() ? nullptr : chain_.back().listing;
  }
  // Keeps where a search of every name stands in `listing`, the directory `depth` links below
  // the root, while the chain holds that listing there; a mark goes with its link.
  void keep_mark(std::size_t depth, const DirectoryListing* listing, const SearchMark& mark);
  // The mark kept for `listing` at `depth`; none when the chain holds another listing there.
  SearchMark mark_of(std::size_t depth, const DirectoryListing* listing) const;

 private:
  // One directory of the cached chain.
  struct Link {
    NameKey name{};                             // its name in its parent; blanks for the root
    std::shared_ptr<DirectoryListing> listing;  // what it holds
    std::size_t locator_begin = 0;              // its locator is locators_[begin, end)
    std::size_t locator_end = 0;                // (the root's is empty)
    bool tails = false;  // its entries' locators are kept as what follows its own
    SearchMark mark{};   // where the last search of every name in it stood when it was left
  };

  // resolve() for any other directory.
  Resolved resolve_other(DriveNumber drive, Volume& volume, const std::vector<NameKey>& directories,
                         std::size_t same_as_before);
  // The listing of the directory at `link`'s locator, below the directory at `parent` (null for
  // the root); sets link.tails.
  std::shared_ptr<DirectoryListing> read_listing(Volume& volume, Link& link,
                                                 const Link* parent) const;

  DriveNumber drive_ = 0;    // the drive the chain lies on; 0: none
  std::vector<Link> chain_;  // the root, then each directory down to the one used last
  // The locators of the chain: each link's either follows the one above it in place (tails) or
  // stands after it; cut back to the last link's end whenever the chain is cut.
  std::string locators_;
};

}  // namespace vaultless
