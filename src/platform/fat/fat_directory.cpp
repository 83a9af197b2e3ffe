#include "platform/fat/fat_directory.h"

#include <algorithm>
#include <charconv>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

constexpr std::uint8_t end_mark = 0x00;
constexpr std::uint8_t deleted_mark = 0xE5;
constexpr std::uint8_t kanji_e5_mark = 0x05;  // stands for a first byte of E5h
constexpr std::uint8_t long_name_attribute = 0x0F;

// "NAME    EXT" as "NAME.EXT", or "NAME" without an extension.
std::string short_name(const std::uint8_t* raw) {
  std::size_t base = 8;
  while (base > 0 && raw[base - 1] == ' ') --base;
  std::size_t extension = 3;
  while (extension > 0 && raw[8 + extension - 1] == ' ') --extension;
  std::string name(reinterpret_cast<const char*>(raw), base);
  if (!name.empty() && static_cast<std::uint8_t>(name[0]) == kanji_e5_mark)
    name[0] = static_cast<char>(deleted_mark);
  if (extension > 0) {
    name += '.';
    name.append(reinterpret_cast<const char*>(raw + 8), extension);
  }
  return name;
}

constexpr std::string_view looping_locator = "loop";  // names no directory

std::string subdirectory_locator(const DirectoryPlace& place, std::uint32_t cluster,
                                 std::size_t listed_place) {
  for (const std::uint32_t above : place.ancestry)
    if (above == cluster) return std::string(looping_locator);
  std::string locator(place.locator);
  if (!locator.empty()) locator += '/';
  locator += std::to_string(cluster);
  locator += ':';
  locator += std::to_string(listed_place);
  return locator;
}

// Reads a decimal number at the start of [at, end); nullptr when none is there.
const char* read_number(const char* at, const char* end, std::uint32_t& value) {
  const auto [stop, error] = std::from_chars(at, end, value);
  return error == std::errc() && stop != at ? stop : nullptr;
}

}  // namespace

bool read_directory_entries(std::span<const std::uint8_t> bytes, FatType type,
                            const DirectoryPlace& place, std::vector<DirectoryEntry>& out) {
  for (std::size_t at = 0; at + directory_entry_bytes <= bytes.size();
       at += directory_entry_bytes) {
    const std::uint8_t* raw = bytes.data() + at;
    if (raw[0] == end_mark) return false;
    if (raw[0] == deleted_mark) continue;
    // A name of blanks only is damage, not the end: passed over like a deleted entry, so that
    // the entries after it are still listed.
    if (std::all_of(raw, raw + 11, [](std::uint8_t c) { return c == ' '; })) continue;
    const std::uint8_t attribute = raw[11];
    if ((attribute & 0x3F) == long_name_attribute) continue;
    if ((attribute & attribute_bits::volume_label) != 0) continue;
    DirectoryEntry entry;
    entry.name = short_name(raw);
    if (entry.name == "." || entry.name == "..") continue;
    entry.attribute = attribute;
    entry.time = read_le16(raw + 22);
    entry.date = read_le16(raw + 24);
    entry.size = read_le32(raw + 28);
    if ((attribute & attribute_bits::directory) != 0) {
      // The high half of the cluster number exists on FAT32 only; elsewhere it is other data.
      const std::uint32_t high = type == FatType::fat32 ? read_le16(raw + 20) : 0;
      entry.locator = subdirectory_locator(place, (high << 16) | read_le16(raw + 26), out.size());
    }
    out.push_back(std::move(entry));
  }
  return true;
}

std::optional<std::vector<std::uint32_t>> locator_clusters(std::string_view locator) {
  std::vector<std::uint32_t> clusters;
  if (locator.empty()) return clusters;
  const char* at = locator.data();
  const char* end = at + locator.size();
  while (true) {
    std::uint32_t cluster = 0;
    at = read_number(at, end, cluster);
    if (at == nullptr) return std::nullopt;
    clusters.push_back(cluster);
    std::uint32_t listed_place = 0;
    if (at != end && *at == ':' && (at = read_number(at + 1, end, listed_place)) == nullptr)
      return std::nullopt;
    if (at == end) return clusters;
    if (*at != '/') return std::nullopt;
    ++at;
  }
}

}  // namespace vaultless
