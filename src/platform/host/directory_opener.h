#pragma once
// Directories of a host drive opened by their locator, each with one call however deep it lies.
// A long locator is opened relative to a directory further up that is kept open: one at every
// `anchor_spacing` bytes of path, at most `anchor_limit` of them, the ones used last kept. So a
// deep tree costs each directory one open of a short path, never a walk from the drive's root
// name by name, with a bounded number of descriptors. Safe to call on several threads at once.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vaultless {

class DirectoryOpener {
 public:
  static constexpr std::size_t anchor_spacing = 512;  // bytes of path between kept directories
  static constexpr std::size_t anchor_limit = 128;    // kept directories at most

  DirectoryOpener(int root_fd, dev_t root_device);
  ~DirectoryOpener();
  DirectoryOpener(const DirectoryOpener&) = delete;
  DirectoryOpener& operator=(const DirectoryOpener&) = delete;

  // The directory `locator` ("" the root, "a/b" below it), following no symbolic link and
  // crossing no mount; -1 with errno when it cannot be opened. The caller closes it.
  int open(std::string_view locator);
  std::size_t anchors_kept();  // how many directories are held open now

 private:
  // A directory kept open, closed when the last user lets go of it.
  struct Anchor {
    std::string locator;  // where it is
    int fd = -1;          // its descriptor
    ~Anchor();
  };

  std::shared_ptr<Anchor> anchor(std::string_view locator);  // kept, or opened and kept now

  int root_fd_ = -1;                              // the drive's root, owned by the volume
  dev_t root_device_ = 0;                         // its file system
  std::mutex mutex_;                              // guards anchors_
  std::vector<std::shared_ptr<Anchor>> anchors_;  // used last at the back
};

}  // namespace vaultless
