#pragma once
// The DOS disk and directory services the program calls (interrupt 21h), with DOS's own
// semantics over the volumes of the drive map.
//
// Order of calls in a run: get_disk_free_space for each drive upward from C: until one answers
// FFFFh; is_drive_remote for each drive found; then for each local drive a depth-first walk made
// of search_first / search_next listings, each followed by get_transfer_area to read the match's
// record, and probe_attributes of single files. search_first and search_next share one transfer
// area, so a new search_first ends any listing in progress; probe_attributes fills a second,
// private area. Listings are cached per directory while the walk is inside it, so a restarted
// search yields the same entries in the same order and costs no further reads of the volume.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume.h"

namespace vaultless {

using DriveNumber = std::int16_t;  // 1 = A:, 2 = B:, 3 = C: ... 26 = Z:

// The drive's letter: the character with code 64 + the number.
constexpr char drive_letter(DriveNumber drive) {
  return static_cast<char>(64 + drive);
}

// The drive a capital from "A" to "Z" names; nothing for any other character.
constexpr std::optional<DriveNumber> drive_of_letter(char letter) {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return static_cast<DriveNumber>(letter - 64);
}

// The 43-byte record a directory search fills.
struct TransferArea {
  static constexpr std::size_t attribute_offset = 21;  // 1 byte
  static constexpr std::size_t time_offset = 22;       // 2 bytes
  static constexpr std::size_t date_offset = 24;       // 2 bytes
  static constexpr std::size_t size_offset = 26;       // 4 bytes, little-endian
  static constexpr std::size_t name_offset = 30;       // 13 bytes, zero-terminated 8.3 name
  std::array<std::uint8_t, 43> bytes{};                // the record as DOS lays it out
};

// Registers after function 36h (get disk free space).
struct DiskFreeSpaceRegisters {
  std::uint16_t ax = 0xFFFF;  // sectors per cluster, FFFFh: no such drive
  std::uint16_t bx = 0;       // free clusters
  std::uint16_t cx = 0;       // bytes per sector
  std::uint16_t dx = 0;       // total clusters
};

// How an attribute probe ended.
enum class ProbeStatus {
  found,           // attribute holds the match's attribute byte
  file_not_found,  // nothing matches the name (DOS error 2, BASIC error 53)
  path_not_found,  // a directory of the path does not exist (DOS error 3, BASIC error 76)
  bad_file_name,   // a wildcard in the name (BASIC error 64)
};

// The result of probe_attributes.
struct ProbeResult {
  ProbeStatus status = ProbeStatus::file_not_found;  // how the probe ended
  std::uint8_t attribute = 0;                        // attribute byte of the match when found
};

// The volumes of the drive map, by drive number.
using DriveMap = std::map<DriveNumber, std::unique_ptr<Volume>>;

// DOS's disk and directory services over a drive map.
class DosServices {
 public:
  explicit DosServices(DriveMap drives);
  ~DosServices();
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  DiskFreeSpaceRegisters get_disk_free_space(DriveNumber drive);  // function 36h
  std::uint16_t is_drive_remote(DriveNumber drive);  // DX of function 4409h; bit 12: remote
  // The name of the match found, "" when there is none: a view valid until the next search or
  // probe (the walk copies each name it keeps; a text of its own for every name cost each file
  // two copies).
  std::string_view search_first(std::string_view mask, std::uint16_t attribute_mask);  // 4Eh
  std::string_view search_next();                                                      // 4Fh
  // The same as search_first and then `steps` calls of search_next, what they yield dropped, in
  // one step: how the walk stands its directory's search where it was.
  void search_first_and_skip(std::string_view mask, std::uint16_t attribute_mask,
                             std::int32_t steps);
  const TransferArea& get_transfer_area() const;  // 2Fh
  // Byte 21 of that area, the current match's attribute, without writing the rest of its record:
  // the walk reads only this of every entry its directory search passes.
  std::uint8_t transfer_attribute() const;
  // The bits `bits` of that byte: a volume that left a directory's read-only bit unread is asked
  // for it only where `bits` holds it (the walk asks only whether a match is a directory).
  std::uint8_t transfer_attribute(std::uint8_t bits) const;
  // Bytes 26 to 29 of that area, the current match's size, without writing the rest of its
  // record or the compare form of the name searched for: the walk reads only this of a file it
  // counts.
  std::uint32_t transfer_size() const;
  ProbeResult probe_attributes(std::string_view name);  // 4Eh with CX = 37h, private area

 private:
  struct State;
  std::unique_ptr<State> state_;  // drives, directory cache, search positions, transfer areas
};

}  // namespace vaultless
