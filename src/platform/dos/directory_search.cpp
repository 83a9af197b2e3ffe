#include "platform/dos/directory_search.h"

#include <algorithm>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

constexpr std::size_t name_field_length = 12;  // "NAMENAME.EXT" before the closing zero
constexpr std::size_t place_offset = 13;       // 2 bytes: the match's place in the listing

}  // namespace

void DirectorySearch::write_header(const SearchHeader& header) {
  area_stale_ = false;
  release();
  area_.bytes.fill(0);
  area_.bytes[0] = static_cast<std::uint8_t>(header.drive);
  std::copy(header.pattern.begin(), header.pattern.end(), area_.bytes.begin() + 1);
  area_.bytes[12] = header.search_mask;
}

std::string DirectorySearch::begin_steps(std::shared_ptr<DirectoryListing> listing) {
  if (count_ == 0) {
    release();
    return {};
  }
  listing_ = std::move(listing);
  area_stale_ = true;
  return name_of(steps_[0]);
}

std::string DirectorySearch::start(std::shared_ptr<DirectoryListing> listing,
                                   const SearchHeader& header) {
  write_header(header);
  if (!listing) return {};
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

std::string DirectorySearch::start_sole(std::shared_ptr<DirectoryListing> listing,
                                        const SearchHeader& header, std::uint32_t position) {
  write_header(header);
  listing->sole_matches(position, header.search_mask, named_);
  steps_ = named_.data();
  count_ = named_.size();
  return begin_steps(std::move(listing));
}

void DirectorySearch::skip(std::size_t steps) {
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

std::string DirectorySearch::run_out() {
  if (count_ != 0) end();
  return {};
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
}

const TransferArea& DirectorySearch::area() const {
  if (area_stale_) write_area();
  return area_;
}

void DirectorySearch::write_area() const {
  area_stale_ = false;
  const auto place = steps_[position_].place;
  const auto& entry = listing_->entry(place);
  write_le16(area_.bytes.data() + place_offset, static_cast<std::uint16_t>(place));
  area_.bytes[TransferArea::attribute_offset] = entry.attribute;
  write_le16(area_.bytes.data() + TransferArea::time_offset, entry.time);
  write_le16(area_.bytes.data() + TransferArea::date_offset, entry.date);
  write_le32(area_.bytes.data() + TransferArea::size_offset, entry.size);
  const auto name_begin = area_.bytes.begin() + TransferArea::name_offset;
  std::fill(name_begin, area_.bytes.end(), 0);
  const auto length = std::min(entry.name.size(), name_field_length);
  std::copy_n(entry.name.begin(), length, name_begin);
}

}  // namespace vaultless
