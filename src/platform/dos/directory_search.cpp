#include "platform/dos/directory_search.h"

#include <algorithm>
#include <cstring>

#include "platform/common/little_endian.h"
#include "platform/dos/attribute_match.h"

namespace vaultless {
namespace {

constexpr std::size_t name_field_length = 12;   // "NAMENAME.EXT" before the closing zero
constexpr std::size_t search_mask_offset = 12;  // 1 byte: the search's attribute bits
constexpr std::size_t place_offset = 13;        // 2 bytes: the match's place in the listing

// A pattern of "?" alone ("*.*"), tested in two loads rather than a scan of its eleven bytes:
// the walk begins three such searches in every directory.
bool matches_every_name(const NameKey& pattern) {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, pattern.data(), 8);
  std::memcpy(&tail, pattern.data() + 7, 4);
  return head == 0x3F3F3F3F3F3F3F3FULL && tail == 0x3F3F3F3FU;
}

}  // namespace

void DirectorySearch::write_header(const SearchHeader& header) {
  area_stale_ = false;
  sole_listing_ = nullptr;
  release();
  // memset and memcpy of fixed sizes are a few stores; fill() and a copy from char to byte were
  // loops of a byte a step, and this runs for every probe and search by name.
  std::memset(area_.bytes.data(), 0, area_.bytes.size());
  area_.bytes[0] = static_cast<std::uint8_t>(header.drive);
  std::memcpy(area_.bytes.data() + 1, header.pattern.data(), header.pattern.size());
  area_.bytes[search_mask_offset] = header.search_mask;
}

std::string_view DirectorySearch::begin_steps(std::shared_ptr<DirectoryListing> listing) {
  if (count_ == 0) {
    release();
    return {};
  }
  listing_ = std::move(listing);
  area_stale_ = true;
  return name_of(steps_[0]);
}

std::string_view DirectorySearch::start(std::shared_ptr<DirectoryListing> listing,
                                        const SearchHeader& header) {
  write_header(header);
  if (!listing) return {};
  if (matches_every_name(header.pattern)) {  // "*.*": only attributes count
    listing_ = std::move(listing);
    search_mask_ = header.search_mask;
    place_ = 0;
    place_ = every_from(0);
    if (place_ >= listing_->size()) {
      release();
      return {};
    }
    every_ = true;
    step_ = 0;
    area_stale_ = true;
    return listing_->name_at(place_);
  }
  if (has_wildcard(std::string_view(header.pattern.data(), header.pattern.size()))) {
    shared_ = listing->wildcard_matches(header.pattern, header.search_mask);
    steps_ = shared_->data();
    count_ = shared_->size();
  } else {
    listing->named_matches(header.pattern, header.search_mask, named_);
    steps_ = named_.data();
    count_ = named_.size();
  }
  return begin_steps(std::move(listing));
}

bool DirectorySearch::start_sole(const DirectoryListing& listing, const SearchHeader& header,
                                 std::uint32_t position) {
  write_header(header);
  if (!attribute_matches(listing.attribute(position), header.search_mask)) return false;
  write_record(listing, position);
  return true;
}

bool DirectorySearch::start_as_written(const DirectorySearch& sole, std::uint8_t search_mask) {
  area_stale_ = false;
  sole_listing_ = nullptr;
  release();
  const bool matches =
      attribute_matches(sole.area_.bytes[TransferArea::attribute_offset], search_mask);
  if (matches) {
    area_ = sole.area_;
  } else {  // the header alone, as start_sole() leaves it
    std::memset(area_.bytes.data(), 0, area_.bytes.size());
    std::memcpy(area_.bytes.data(), sole.area_.bytes.data(), search_mask_offset);
  }
  area_.bytes[search_mask_offset] = search_mask;
  return matches;
}

void DirectorySearch::settle() const {
  if (sole_listing_ == nullptr) return;
  const DirectoryListing& listing = *sole_listing_;
  sole_listing_ = nullptr;
  // The header as start_sole() writes it: the name searched for is the entry's, letter for
  // letter, so its compare form is the entry's.
  std::memset(area_.bytes.data(), 0, area_.bytes.size());
  area_.bytes[0] = static_cast<std::uint8_t>(sole_drive_);
  const NameKey key = listing.key(sole_place_);
  std::memcpy(area_.bytes.data() + 1, key.data(), key.size());
  area_.bytes[search_mask_offset] = sole_mask_;
  if (sole_matches_) write_record(listing, sole_place_);
}

void DirectorySearch::resume(const SearchMark& mark) {
  place_ = mark.place;
  step_ = mark.step;
  area_stale_ = true;
}

void DirectorySearch::skip(std::size_t steps) {
  if (every_) {
    for (; steps > 0; --steps)
      if (!step_every()) {
        run_out();
        return;
      }
    return;
  }
  if (steps == 0 || count_ == 0) return;
  if (steps < count_ - position_) {
    position_ += steps;
    area_stale_ = true;
    return;
  }
  if (position_ + 1 < count_) {
    position_ = count_ - 1;
    area_stale_ = true;
  }
  run_out();
}

std::string_view DirectorySearch::run_out() {
  if (count_ == 0 && !every_) return {};
  if (!area_stale_) {
    release();
    return {};
  }
  // The last match's record is written when it is read, from the listing kept until the next
  // search starts: the walk reads none after its two searches of each directory run out.
  place_ = current_place();
  shared_.reset();
  steps_ = nullptr;
  count_ = 0;
  position_ = 0;
  every_ = false;
  return {};
}

void DirectorySearch::hold_waiting(std::shared_ptr<DirectoryListing> share) {
  if (share.get() == sole_listing_)
    listing_ = std::move(share);
  else
    settle();
}

void DirectorySearch::end() {
  if (area_stale_) write_area();
  release();
}

void DirectorySearch::release() {
  listing_.reset();
  shared_.reset();
  steps_ = nullptr;
  count_ = 0;
  position_ = 0;
  every_ = false;
}

const TransferArea& DirectorySearch::area() const {
  settle();
  if (area_stale_) write_area();
  return area_;
}

void DirectorySearch::write_area() const {
  area_stale_ = false;
  write_record(*listing_, current_place());
}

void DirectorySearch::write_record(const DirectoryListing& listing, std::uint32_t place) const {
  const auto& entry = listing.entry(place);
  write_le16(area_.bytes.data() + place_offset, static_cast<std::uint16_t>(place));
  area_.bytes[TransferArea::attribute_offset] = entry.attribute;
  write_le16(area_.bytes.data() + TransferArea::time_offset, entry.time);
  write_le16(area_.bytes.data() + TransferArea::date_offset, entry.date);
  write_le32(area_.bytes.data() + TransferArea::size_offset, entry.size);
  // The name field zeroed and the name's first twelve bytes copied in without a call of memcpy:
  // this record is written for every entry the walk steps over and every file it probes.
  std::uint8_t* const field = area_.bytes.data() + TransferArea::name_offset;
  std::memset(field, 0, name_field_length + 1);
  const char* const name = entry.name.data();
  const auto length = std::min(entry.name.size(), name_field_length);
  if (length >= 8) {  // two words that may overlap
    std::memcpy(field, name, 8);
    std::memcpy(field + length - 8, name + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(field, name, 4);
    std::memcpy(field + length - 4, name + length - 4, 4);
  } else {
    for (std::size_t i = 0; i < length; ++i) field[i] = static_cast<std::uint8_t>(name[i]);
  }
}

}  // namespace vaultless
