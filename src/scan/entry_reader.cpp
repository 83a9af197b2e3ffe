#include "scan/entry_reader.h"

#include <cstdint>
#include <limits>
#include <string>

#include "console/run_end.h"
#include "console/stack_guard.h"
#include "platform/dos_services.h"
#include "platform/volume.h"
#include "run/program.h"
#include "scan/search_masks.h"

namespace vaultless {
namespace {

// How a file ends up: probed by its full path, with every attribute bit searched (37h);
// gone since its directory was listed, 0 bytes; a wildcard in its name, error 64; found with an
// attribute byte other than exactly archive (20h), 0 bytes, whatever else is set; found with
// archive alone, searched for again as a plain file and its size added, unless that search
// finds nothing (gone in between), 0 bytes; a size of 2 GiB or more, error 6.
//
// Neither the probe nor the search changes anything on the drive, and a file's own data are
// never read: the size is what its directory entry holds, which for a host drive is the size
// the file system reports.

// Of a file it counts, the reader takes the size alone (`DosServices::transfer_size`, bytes 26
// to 29 of its TransferArea), and of a file it probes the attribute alone. It once copied the
// whole record, offsets 21 to 42, field by field: that had the DOS services write the compare
// form of the name searched for into the area for every file counted, and the walk used only
// the size of it. The time and date of the last write, and the 8.3 name, are read by nobody.
//
// A run that ends on an error shows the source line of the call that failed on its last row
// ("Error 6 at pgm-ctr: 42"), and such a screen reads the same from one version of the program
// to the next: the reader's three located calls stay on the lines they have held since the
// record was copied, error 6 on line 42, error 64 on line 59 and the stack's check on line 70.
// Whoever edits this file above them keeps them there (the comments give the room).

// The size as a byte count. It is read unsigned, so a file of 2 GiB or more is an overflow
// (error 6) rather than a negative figure that would subtract from the drive's total.
ByteCount byte_count_of(std::uint32_t size) {
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) fail(6);
  return static_cast<std::int32_t>(size);
}

}  // namespace

void read_entry(Program& p, const std::string& path, ByteCount& result) {
  const ProbeResult probe = p.dos.probe_attributes(path);
  switch (probe.status) {
    case ProbeStatus::found:
      break;
    case ProbeStatus::file_not_found:
    case ProbeStatus::path_not_found:
      // Deleted since its directory was listed (or its directory with it): a live system
      // changes under the walk, and a file that is gone has nothing left to back up.
      result = 0;
      return;
    case ProbeStatus::bad_file_name:
      fail(64);
  }
  if (probe.attribute != attribute_bits::archive) {
    result = 0;
    return;
  }
  if (p.dos.search_first(path, file_search_mask).empty()) {
    result = 0;
    return;
  }
  p.stack.check();
  result = byte_count_of(p.dos.transfer_size());
}

}  // namespace vaultless
