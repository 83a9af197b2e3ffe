// Floppy archives through libdsk, read whole into memory as logical sectors in DOS order
// (cylinder by cylinder, head 0 then head 1).
//
// libdsk opens its files for writing as well as reading, and reads ~/.libdskrc. So the archive
// is first copied into a memory file, and libdsk is given that copy: the archive itself is
// only ever read, by us.

#include <fcntl.h>
#include <libdsk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/containers/libraries/shared_library.h"
#include "platform/containers/library_images.h"

namespace vaultless {
namespace {

// The calls this reader makes into libdsk, looked up on its first open.
struct DskCalls {
  decltype(&dsk_close) close = nullptr;
  decltype(&dsk_getgeom) getgeom = nullptr;
  decltype(&dsk_lread) lread = nullptr;
  decltype(&dsk_open) open = nullptr;
  decltype(&dsk_reportfunc_set) reportfunc_set = nullptr;
  decltype(&dsk_strerror) strerror = nullptr;
  std::string error;  // empty when the library and every call above were found
};

const DskCalls& dsk() {
  static const DskCalls calls = [] {
    DskCalls found;
    SharedLibrary library(libdsk_name);
    library.find(found.close, "dsk_close");
    library.find(found.getgeom, "dsk_getgeom");
    library.find(found.lread, "dsk_lread");
    library.find(found.open, "dsk_open");
    library.find(found.reportfunc_set, "dsk_reportfunc_set");
    library.find(found.strerror, "dsk_strerror");
    found.error = library.error();
    return found;
  }();
  return calls;
}

constexpr off_t largest_archive = off_t{64} << 20;               // far above any floppy's
constexpr std::uint64_t largest_disk = std::uint64_t{64} << 20;  // the same for the disk

void quiet_report(const char*) {}
void quiet_report_end() {}

// The disk's sectors, and which of them could not be read.
class FloppyImage : public ImageSource {
 public:
  FloppyImage(std::vector<std::uint8_t> bytes, std::vector<bool> unreadable,
              std::size_t sector_bytes)
      : bytes_(std::move(bytes)), unreadable_(std::move(unreadable)), sector_bytes_(sector_bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    if (!out.empty()) {
      const std::size_t first = static_cast<std::size_t>(offset) / sector_bytes_;
      const std::size_t last = (static_cast<std::size_t>(offset) + out.size() - 1) / sector_bytes_;
      for (std::size_t sector = first; sector <= last; ++sector)
        if (unreadable_[sector]) return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;  // every sector in logical order
  std::vector<bool> unreadable_;     // sectors the archive does not hold
  std::size_t sector_bytes_ = 512;   // bytes per sector
};

// A copy of the file in memory; -1, and a message, when it cannot be made.
int memory_copy(const std::string& path, std::string& error) {
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (source < 0 || ::fstat(source, &status) != 0) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    if (source >= 0) ::close(source);
    return -1;
  }
  if (status.st_size > largest_archive) {
    error = "floppy archive is larger than any floppy disk's (" + std::to_string(status.st_size) +
            " bytes)";
    ::close(source);
    return -1;
  }
  const int copy = ::memfd_create("floppy-archive", 0);
  std::vector<char> buffer(1 << 16);
  bool ok = copy >= 0;
  // A block device has no size in st_size: the copy itself stops at the bound.
  off_t copied = 0;
  for (ssize_t got = 0; ok && (got = ::read(source, buffer.data(), buffer.size())) != 0;) {
    ok = got > 0 && ::write(copy, buffer.data(), static_cast<std::size_t>(got)) == got;
    copied += got;
    ok = ok && copied <= largest_archive;
  }
  ::close(source);
  if (!ok) {
    error = copied > largest_archive ? "floppy archive is larger than any floppy disk's"
                                     : "floppy archive cannot be read into memory";
    if (copy >= 0) ::close(copy);
    return -1;
  }
  return copy;
}

const char* driver_of(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::imd:
      return "imd";
    case ContainerFormat::teledisk:
      return "tele";
    case ContainerFormat::copyqm:
      return "copyqm";
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<ImageSource> open_dsk_image(const std::string& path, ContainerFormat format,
                                            std::string& error) {
  const std::string name(container_name(format));
  if (!dsk().error.empty()) {
    error = name + " support " + dsk().error;
    return nullptr;
  }
  const int copy = memory_copy(path, error);
  if (copy < 0) return nullptr;
  dsk().reportfunc_set(quiet_report, quiet_report_end);
  // libdsk is told the format: its own guessing also tries drives and serial links.
  const std::string copy_path = "/proc/self/fd/" + std::to_string(copy);
  DSK_PDRIVER driver = nullptr;
  dsk_err_t status = dsk().open(&driver, copy_path.c_str(), driver_of(format), nullptr);
  if (status != DSK_ERR_OK) {
    error = name + " archive cannot be opened (libdsk: " + dsk().strerror(status) + ")";
    ::close(copy);
    return nullptr;
  }
  DSK_GEOMETRY geometry{};
  status = dsk().getgeom(driver, &geometry);
  // DOS numbers sectors across both heads of a cylinder before the next cylinder.
  geometry.dg_sidedness = SIDES_ALT;
  const std::uint64_t sectors =
      std::uint64_t{geometry.dg_cylinders} * geometry.dg_heads * geometry.dg_sectors;
  if (status != DSK_ERR_OK || geometry.dg_secsize < 128 || geometry.dg_secsize > 8192 ||
      sectors == 0 || sectors * geometry.dg_secsize > largest_disk) {
    error = name + " archive has no disk geometry that can be read" +
            (status != DSK_ERR_OK ? std::string(" (") + dsk().strerror(status) + ")" : "");
    dsk().close(&driver);
    ::close(copy);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(sectors * geometry.dg_secsize);
  std::vector<bool> unreadable(sectors);
  for (dsk_lsect_t sector = 0; sector < sectors; ++sector)
    unreadable[sector] = dsk().lread(driver, &geometry, bytes.data() + sector * geometry.dg_secsize,
                                     sector) != DSK_ERR_OK;
  dsk().close(&driver);
  ::close(copy);
  return std::make_unique<FloppyImage>(std::move(bytes), std::move(unreadable),
                                       geometry.dg_secsize);
}

}  // namespace vaultless
