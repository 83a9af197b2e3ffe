#pragma once
// One directory search in progress and the transfer area it fills: the matches of a listing,
// stepped through one at a time. The walk restarts and steps its searches millions of times in
// a wide directory, so a step is a few loads and a short string in its own buffer; the area's
// bytes are written only when they are read.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/little_endian.h"
#include "platform/dos/attribute_match.h"
#include "platform/dos/directory_listing.h"
#include "platform/dos_services.h"

namespace vaultless {

// What a search records in bytes 0 to 20 of its area: the drive, the pattern and the mask.
struct SearchHeader {
  DriveNumber drive = 0;         // byte 0
  NameKey pattern{};             // bytes 1 to 11
  std::uint8_t search_mask = 0;  // byte 12; bytes 13 and 14 hold the match's place in the listing
};

// Where a search of every name ("*.*") stands: how many steps past its first match, the entry
// there and the attribute mask it searches with. The walk restarts a directory's search after
// each subdirectory and steps it back to where it stood; a mark kept for the directory takes it
// there at once.
struct SearchMark {
  bool set = false;              // a mark is kept
  std::uint8_t search_mask = 0;  // the search's attribute bits (AND 1Eh)
  std::size_t step = 0;          // the steps of search_next taken since its first match
  std::uint32_t place = 0;       // the place of the current match in the listing
};

// A search area: the search that fills it and the record it holds. A search for every name steps
// over the listing's entries itself, testing their attributes: a list of its matches cost each
// directory two allocations and their release.
class DirectorySearch {
 public:
  // Starts on the first match of the header's pattern and mask in a listing; its name, or ""
  // when there is none or no listing. Names are views into the listing, valid while the search
  // holds it: until the search is next started, stepped or ended.
  std::string_view start(std::shared_ptr<DirectoryListing> listing, const SearchHeader& header);
  // As start() for the header's name when the listing's sole entry of that name stands at
  // `position` (DirectoryListing::sole_entry_named): the same match or none, no key looked up.
  // Whether it matched. Its record is written at once and the search holds nothing: a search
  // that can match one entry alone is over, as after start() and next(), once it has begun.
  bool start_sole(const DirectoryListing& listing, const SearchHeader& header,
                  std::uint32_t position);
  // As start_sole() for the drive, the name of the entry at `position` (the listing's sole entry
  // of its compare form, DirectoryListing::sole_entry_named) and the attribute mask, with the
  // record written only when the area is read: the walk reads the area of a file it counts, not
  // of one it passes over, and of that only the size. Until then the search points into the
  // listing, which its owner keeps until settle() is called: the DOS services' cache holds it
  // while it is the directory used last.
  bool start_sole_at(const DirectoryListing& listing, DriveNumber drive, std::uint8_t search_mask,
                     std::uint32_t position);
  // As start_sole() for the same drive, name and entry as `sole`, which start_sole() or
  // start_sole_at() filled last, and the attribute mask `search_mask`: its record is `sole`'s
  // but for the mask (the walk searches for each file it probed at once).
  bool start_as(const DirectorySearch& sole, std::uint8_t search_mask);
  // A record start_sole_at() left waiting is written now, so that the search no longer points
  // into its listing.
  void settle() const;
  // Whether a record start_sole_at() left waiting points into a listing the search holds no
  // share of.
  bool waits_unheld() const { return sole_listing_ != nullptr && listing_.get() != sole_listing_; }
  // That record keeps waiting, the search holding `share` of its listing (settled at once when
  // `share` is another's): the area of the walk's last probe in a directory is read by nobody,
  // and writing it as the walk left cost every directory a record and a compare form.
  void hold_waiting(std::shared_ptr<DirectoryListing> share);
  // The matches of the wildcard search under way; null for a search for one name or none, and
  // for a search of every name.
  const std::shared_ptr<const MatchList>& wildcard_steps() const { return shared_; }
  // A search of every name is under way (not yet run out): it has a mark, and its listing.
  bool every_name() const { return every_; }
  SearchMark mark() const { return SearchMark{true, search_mask_, step_, place_}; }
  const DirectoryListing* listing() const { return listing_.get(); }
  // The search of every name just begun stands at `mark`, a mark of its listing and mask taken
  // earlier: as `mark.step` calls of next().
  void resume(const SearchMark& mark);
  std::string_view next();           // the next match's name; "" at the end and ever after
  void skip(std::size_t steps);      // as `steps` calls of next(), names not made
  void end();                        // no search in progress; the area keeps what it holds
  const TransferArea& area() const;  // the record of the current match
  std::uint8_t attribute() const;    // its byte 21, the rest of the record not written
  // The same as it was listed: a directory's read-only bit that its volume left unread is 0.
  std::uint8_t listed_attribute() const;
  // The bits `bits` of byte 21, read from the volume only where they hold one it left unread (a
  // directory's read-only bit): the walk asks whether each match is a directory.
  std::uint8_t attribute(std::uint8_t bits) const;
  std::uint32_t size() const;  // its bytes 26 to 29, the rest of the record not written

 private:
  std::string_view name_of(const Match& match) const;  // the name of a match's entry
  // start_as() where `sole` holds its record written.
  bool start_as_written(const DirectorySearch& sole, std::uint8_t search_mask);
  void write_header(const SearchHeader& header);  // a new search's bytes 0 to 20, the rest zero
  std::string_view begin_steps(std::shared_ptr<DirectoryListing> listing);  // the first step
  std::string_view run_out();  // the step past the last match
  // The first entry from `place` on that the search of every name matches; the listing's size
  // when none.
  std::uint32_t every_from(std::uint32_t place) const;
  bool step_every();        // the next match of a search of every name; false when there is none
  void write_area() const;  // the current match into area_
  // The current match's place in the listing, whichever kind of search is under way; after a
  // search ran out, the last match's.
  std::uint32_t current_place() const { return count_ != 0 ? steps_[position_].place : place_; }
  // The record of the entry at `place` of `listing` into bytes 13 to 42 of area_.
  void write_record(const DirectoryListing& listing, std::uint32_t place) const;
  void release();  // lets go of the listing

  // The directory searched, kept while searching, and after a search ran out while its last
  // match's record is not yet written; or the listing a waiting record points into.
  std::shared_ptr<DirectoryListing> listing_;
  std::shared_ptr<const MatchList> shared_;  // a wildcard search's matches, kept while in use
  MatchList named_;                          // the matches of a search for one name
  const Match* steps_ = nullptr;             // what the search yields, in order
  std::size_t count_ = 0;                    // matches in all; 0 when no search is on
  std::size_t position_ = 0;                 // the current match, below count_
  bool every_ = false;                       // a search of every name is under way
  std::uint8_t search_mask_ = 0;             // its attribute bits
  std::uint32_t place_ = 0;                  // its current match's place in the listing
  std::size_t step_ = 0;                     // the steps it has taken past its first match
  mutable TransferArea area_;                // the record as last written
  mutable bool area_stale_ = false;          // the current match is not yet in area_
  // The listing of a search by start_sole_at() whose record is not yet in area_; null when none
  // waits. The drive, mask, place and outcome below are that search's.
  mutable const DirectoryListing* sole_listing_ = nullptr;
  DriveNumber sole_drive_ = 0;    // its drive
  std::uint8_t sole_mask_ = 0;    // its attribute bits
  std::uint32_t sole_place_ = 0;  // its entry's place in the listing
  bool sole_matches_ = false;     // the entry's attribute passed the mask
};

// Inline, as start_as(): the walk's probe and search of every file each begin one.
inline bool DirectorySearch::start_sole_at(const DirectoryListing& listing, DriveNumber drive,
                                           std::uint8_t search_mask, std::uint32_t position) {
  area_stale_ = false;
  // A search for one name follows one for another name as a rule (the probe and the search of
  // each file): nothing is held to let go.
  if (listing_ || shared_ || count_ != 0 || every_) release();
  sole_listing_ = &listing;
  sole_drive_ = drive;
  sole_mask_ = search_mask;
  sole_place_ = position;
  sole_matches_ = attribute_matches(listing.attribute(position), search_mask);
  return sole_matches_;
}

inline bool DirectorySearch::start_as(const DirectorySearch& sole, std::uint8_t search_mask) {
  if (sole.sole_listing_ != nullptr)
    return start_sole_at(*sole.sole_listing_, sole.sole_drive_, search_mask, sole.sole_place_);
  return start_as_written(sole, search_mask);
}

inline std::string_view DirectorySearch::name_of(const Match& match) const {
  return listing_->name_at(match.place);
}

inline std::uint32_t DirectorySearch::every_from(std::uint32_t place) const {
  const auto size = static_cast<std::uint32_t>(listing_->size());
  while (place < size && !attribute_matches(listing_->attribute(place), search_mask_)) ++place;
  return place;
}

inline bool DirectorySearch::step_every() {
  const std::uint32_t at = every_from(place_ + 1);
  if (at >= listing_->size()) return false;
  place_ = at;
  ++step_;
  area_stale_ = true;
  return true;
}

// Inline: the walk reads the attribute of every entry its directory search passes, and the size
// of every file it counts.
inline std::uint8_t DirectorySearch::attribute(std::uint8_t bits) const {
  if (sole_listing_ != nullptr)
    return sole_matches_ ? sole_listing_->attribute_bits_of(sole_place_, bits) : std::uint8_t{0};
  if (!area_stale_) return area_.bytes[TransferArea::attribute_offset] & bits;
  return listing_->attribute_bits_of(current_place(), bits);
}

inline std::uint8_t DirectorySearch::attribute() const {
  return attribute(0xFF);
}

inline std::uint8_t DirectorySearch::listed_attribute() const {
  if (sole_listing_ != nullptr)
    return sole_matches_ ? sole_listing_->attribute(sole_place_) : std::uint8_t{0};
  if (!area_stale_) return area_.bytes[TransferArea::attribute_offset];
  return listing_->attribute(current_place());
}

inline std::uint32_t DirectorySearch::size() const {
  if (sole_listing_ != nullptr) return sole_matches_ ? sole_listing_->entry(sole_place_).size : 0;
  if (!area_stale_) return read_le32(area_.bytes.data() + TransferArea::size_offset);
  return listing_->entry(current_place()).size;
}

inline std::string_view DirectorySearch::next() {
  if (every_) return step_every() ? listing_->name_at(place_) : run_out();
  if (position_ + 1 >= count_) return run_out();
  ++position_;
  area_stale_ = true;
  return name_of(steps_[position_]);
}

}  // namespace vaultless
