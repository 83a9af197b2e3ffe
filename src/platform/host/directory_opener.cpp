#include "platform/host/directory_opener.h"

#include <unistd.h>

#include <algorithm>

#include "platform/host/linux_calls.h"

namespace vaultless {

DirectoryOpener::DirectoryOpener(int root_fd, dev_t root_device)
    : root_fd_(root_fd), root_device_(root_device) {}

DirectoryOpener::~DirectoryOpener() = default;

DirectoryOpener::Anchor::~Anchor() {
  if (fd >= 0) close(fd);
}

int DirectoryOpener::open(std::string_view locator) {
  if (locator.size() <= anchor_spacing)
    return open_directory_beneath(root_fd_, root_device_, locator);
  // The kept directory at the last name boundary at or before a multiple of the spacing:
  // what is left to open is shorter than the spacing and one name.
  const std::size_t target = (locator.size() - 1) / anchor_spacing * anchor_spacing;
  const std::size_t slash = locator.rfind('/', target);
  if (slash == std::string_view::npos || slash == 0)
    return open_directory_beneath(root_fd_, root_device_, locator);
  const std::shared_ptr<Anchor> above = anchor(locator.substr(0, slash));
  if (!above) return -1;
  return open_directory_beneath(above->fd, root_device_, locator.substr(slash + 1));
}

std::shared_ptr<DirectoryOpener::Anchor> DirectoryOpener::anchor(std::string_view locator) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(anchors_.rbegin(), anchors_.rend(),
                                    [&](const auto& kept) { return kept->locator == locator; });
    if (found != anchors_.rend()) {
      std::shared_ptr<Anchor> kept = *found;
      anchors_.erase(std::next(found).base());
      anchors_.push_back(kept);
      return kept;
    }
  }
  // Opened outside the lock: it may need the anchors further up.
  auto opened = std::make_shared<Anchor>();
  opened->locator = locator;
  opened->fd = open(locator);
  if (opened->fd < 0) return nullptr;
  const std::lock_guard lock(mutex_);
  if (anchors_.size() >= anchor_limit) anchors_.erase(anchors_.begin());
  anchors_.push_back(opened);
  return opened;
}

std::size_t DirectoryOpener::anchors_kept() {
  const std::lock_guard lock(mutex_);
  return anchors_.size();
}

}  // namespace vaultless
