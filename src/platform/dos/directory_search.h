#pragma once
// One directory search in progress and the transfer area it fills: the matches of a listing,
// stepped through one at a time. The walk restarts and steps its searches millions of times in
// a wide directory, so a step is a few loads and a short string in its own buffer; the area's
// bytes are written only when they are read.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/directory_listing.h"
#include "platform/dos_services.h"

namespace vaultless {

// What a search records in bytes 0 to 20 of its area: the drive, the pattern and the mask.
struct SearchHeader {
  DriveNumber drive = 0;         // byte 0
  NameKey pattern{};             // bytes 1 to 11
  std::uint8_t search_mask = 0;  // byte 12; bytes 13 and 14 hold the match's place in the listing
};

class DirectorySearch {
 public:
  // Starts on the first match; its name, or "" when there is none.
  std::string start(std::shared_ptr<DirectoryListing> listing,
                    std::shared_ptr<const MatchList> matches, const SearchHeader& header);
  std::string next();                // the next match's name; "" at the end and ever after
  void end();                        // no search in progress; the area keeps what it holds
  const TransferArea& area() const;  // the record of the current match

 private:
  std::string name_at(std::uint32_t place) const;  // the name of the entry at a listing place
  std::string run_out();                           // the step past the last match
  void write_area() const;                         // the current match into area_
  void release();                                  // lets go of the listing

  std::shared_ptr<DirectoryListing> listing_;  // the directory searched, kept while searching
  std::shared_ptr<const MatchList> matches_;   // what the search yields, in order
  const std::uint32_t* places_ = nullptr;      // matches_'s elements
  const ShortName* names_ = nullptr;           // the listing's packed names
  std::size_t count_ = 0;                      // matches in all; 0 when no search is on
  std::size_t position_ = 0;                   // the current match, below count_
  mutable TransferArea area_;                  // the record as last written
  mutable bool area_stale_ = false;            // the current match is not yet in area_
};

inline std::string DirectorySearch::name_at(std::uint32_t place) const {
  const ShortName& name = names_[place];
  if (name.length <= ShortName::capacity) return std::string(name.text.data(), name.length);
  return listing_->entry(place).name;
}

inline std::string DirectorySearch::next() {
  if (position_ + 1 >= count_) return run_out();
  ++position_;
  area_stale_ = true;
  return name_at(places_[position_]);
}

}  // namespace vaultless
