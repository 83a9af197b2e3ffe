#pragma once
// One directory search in progress and the transfer area it fills: the matches of a listing,
// stepped through one at a time. Stepping costs no allocation; the area's bytes are written
// when they are read.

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
  void write_area() const;  // the current match into area_
  void release();           // lets go of the listing

  std::shared_ptr<DirectoryListing> listing_;  // the directory searched, kept while searching
  std::shared_ptr<const MatchList> matches_;   // what the search yields, in order
  std::size_t position_ = 0;                   // the current match within matches_
  mutable TransferArea area_;                  // the record as last written
  mutable bool area_stale_ = false;            // the current match is not yet in area_
};

}  // namespace vaultless
