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

// A search area: the search that fills it and the record it holds.
class DirectorySearch {
 public:
  // Starts on the first match of the header's pattern and mask in a listing; its name, or ""
  // when there is none or no listing.
  std::string start(std::shared_ptr<DirectoryListing> listing, const SearchHeader& header);
  // As start() for the header's name when the listing's sole entry of that name stands at
  // `position` (DirectoryListing::sole_entry_named): the same match or none, no key looked up.
  // Whether it matched. Its record is written at once and the search holds nothing: a search
  // that can match one entry alone is over, as after start() and next(), once it has begun.
  bool start_sole(const DirectoryListing& listing, const SearchHeader& header,
                  std::uint32_t position);
  // As start_sole() for the same drive, name and entry as `sole`, which start_sole() filled
  // last, and the attribute mask `search_mask`: its record is `sole`'s but for the mask, and
  // copied rather than made again (the walk searches for each file it probed at once).
  bool start_as(const DirectorySearch& sole, std::uint8_t search_mask);
  // The matches of the wildcard search under way; null for a search for one name or none.
  const std::shared_ptr<const MatchList>& wildcard_steps() const { return shared_; }
  std::string next();                // the next match's name; "" at the end and ever after
  void skip(std::size_t steps);      // as `steps` calls of next(), names not made
  void end();                        // no search in progress; the area keeps what it holds
  const TransferArea& area() const;  // the record of the current match

 private:
  std::string name_of(const Match& match) const;  // the name of a match's entry
  void write_header(const SearchHeader& header);  // a new search's bytes 0 to 20, the rest zero
  std::string begin_steps(std::shared_ptr<DirectoryListing> listing);  // the first of the steps
  std::string run_out();    // the step past the last match
  void write_area() const;  // the current match into area_
  // The record of the entry at `place` of `listing` into bytes 13 to 42 of area_.
  void write_record(const DirectoryListing& listing, std::uint32_t place) const;
  void release();  // lets go of the listing

  std::shared_ptr<DirectoryListing> listing_;  // the directory searched, kept while searching
  std::shared_ptr<const MatchList> shared_;    // a wildcard search's matches, kept while in use
  MatchList named_;                            // the matches of a search for one name
  const Match* steps_ = nullptr;               // what the search yields, in order
  std::size_t count_ = 0;                      // matches in all; 0 when no search is on
  std::size_t position_ = 0;                   // the current match, below count_
  mutable TransferArea area_;                  // the record as last written
  mutable bool area_stale_ = false;            // the current match is not yet in area_
};

inline std::string DirectorySearch::name_of(const Match& match) const {
  return std::string(listing_->name_at(match.place));
}

inline std::string DirectorySearch::next() {
  if (position_ + 1 >= count_) return run_out();
  ++position_;
  area_stale_ = true;
  return name_of(steps_[position_]);
}

}  // namespace vaultless
