#include "scan/entry_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/common/little_endian.h"
#include "platform/volume.h"
#include "scan/search_masks.h"

namespace vaultless {
namespace {

// What DOS reports of a match: offsets 21 to 42 of its TransferArea, field by field.
struct EntryRecord {
  static constexpr std::size_t offset = TransferArea::attribute_offset;  // where it is copied from
  static constexpr std::size_t length = 22;                              // bytes copied

  std::uint8_t attribute = 0;   // DOS attribute byte
  std::uint16_t time = 0;       // DOS packed time of the last write
  std::uint16_t date = 0;       // DOS packed date of the last write
  std::uint32_t size = 0;       // file size in bytes
  std::array<char, 13> name{};  // zero-terminated 8.3 name
};

EntryRecord copy_entry_record(const TransferArea& area) {
  const std::uint8_t* from = area.bytes.data() + EntryRecord::offset;
  EntryRecord record;
  record.attribute = from[0];
  record.time = read_le16(from + 1);
  record.date = read_le16(from + 3);
  record.size = read_le32(from + 5);
  std::copy_n(from + 9, record.name.size(), record.name.begin());
  return record;
}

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
  const EntryRecord record = copy_entry_record(p.dos.get_transfer_area());
  result = byte_count_of(record.size);
}

}  // namespace vaultless
