#include "platform/dos_services.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/common/text_prefix.h"
#include "platform/dos/attribute_match.h"
#include "platform/dos/directory_cache.h"
#include "platform/dos/directory_search.h"
#include "platform/dos/dos_path.h"

namespace vaultless {
namespace {

constexpr std::uint16_t remote_drive_bit = 0x1000;  // DX bit 12 of function 4409h
constexpr std::uint8_t probe_mask = 0x37;           // every attribute but the volume label
constexpr std::string_view every_pattern = "*.*";   // the pattern of every name
// Its compare form, as pattern_key makes it: each part filled with "?".
constexpr NameKey every_key = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
constexpr std::uint32_t no_place = UINT32_MAX;  // a guess that found no entry

}  // namespace

// Which transfer area function 2Fh reports.
enum class CurrentArea { search, probe };

struct DosServices::State {
  DriveMap drives;                            // the volumes by drive number
  DirectoryCache cache;                       // listings of the directories in use
  DirectorySearch search;                     // the area of search_first and search_next
  DirectorySearch probe;                      // the private area of probe_attributes
  CurrentArea current = CurrentArea::search;  // the area filled last
  DosPath path;                               // the path of the call under way, storage reused
  bool last_parse_resolved = false;           // the parse before the one under way was looked up
  std::size_t trusted = 0;  // leading directories of `path` as the cache last saw them

  std::string pattern_text;   // the pattern whose compare form was made last
  NameKey pattern{};          // that compare form
  bool pattern_made = false;  // pattern_text and pattern hold one

  // Where the names looked up next probably stand: the walk lists a directory's files with one
  // wildcard search, then probes each of them by name in that order, and searches again for the
  // one it just probed. A guess is only a hint: the listing confirms it by the entry's name.
  std::shared_ptr<const MatchList> guide;  // the steps of the last wildcard search begun
  std::size_t guide_next = 0;              // the step of `guide` the next new name probably is
  // When that search was of every name, it had no steps: the next new name probably stands at
  // the next entry from `guide_place` on that its attribute mask lets through. Only a hint: the
  // listing may be gone and its memory another's, as the guess is confirmed by the entry.
  const DirectoryListing* guide_listing = nullptr;  // its listing, else null
  std::uint8_t guide_mask = 0;                      // its attribute bits
  std::uint32_t guide_place = 0;                    // where the next new name probably stands

  std::size_t search_depth = 0;    // the directories above the listing `search` steps through
  std::uint32_t last_guessed = 0;  // where the name last found by a guess stands

  // The walk searches for each file it probed at once, by the same text. When the last call was
  // a probe that found its name by a guess, a search of that text has the probe's parse, its
  // directory and its guess: the listing is still the cache's last, as no call came between.
  const DirectoryListing* probed = nullptr;  // that probe's listing, else null

  // The drive looked up last and its volume: the map is searched once a directory, not for
  // every file's probe and search.
  DriveNumber last_drive = 0;     // 0: none yet
  Volume* last_volume = nullptr;  // the volume of last_drive, or null when it has none

  // Whether `mask` is the text of the probe in `probed`: its directories' text and its name,
  // which is the name of the entry the probe found (the guess was confirmed by it, letter for
  // letter), so that the probe keeps no copy of its name.
  bool is_probed_text(std::string_view mask) const {
    if (probed == nullptr) return false;
    const std::string_view directory = path.text;
    const std::string_view name = probed->name_at(last_guessed);
    return mask.size() == directory.size() + name.size() &&
           same_text(mask.substr(directory.size()), name) &&
           same_text(mask.substr(0, directory.size()), directory);
  }

  // What parsing `mask`, the probe's text, again leaves: the same drive and directories, the
  // last part read from `mask`, all the directories taken over when the parse may take them
  // over, and the cache's view of them confirmed by the probe's look-up.
  void reparse_probed(std::string_view mask) {
    path.last = mask.substr(path.text.size());
    path.kept = path.reusable ? path.directories.size() : 0;
    trusted = path.kept;
    last_parse_resolved = true;
  }

  // The compare form of a search's pattern: the probe and the search of a counted file look for
  // the same name one after the other.
  const NameKey& key_of(std::string_view text) {
    if (!pattern_made || text != pattern_text) {
      pattern = pattern_key(text);
      pattern_text.assign(text);
      pattern_made = true;
    }
    return pattern;
  }

  // The place of the sole entry named `name` (no wildcard in it) when a guess finds it, else
  // no_place. Its compare form is not made here: the search started on it makes it when its area
  // is read. Inlined in each caller: the walk probes and searches every file by a guess. A plain
  // place, not an optional one: the optional, made in memory a byte and a word at a time and read
  // back whole, stalled each probe on the store.
  [[gnu::always_inline]] std::uint32_t guessed_place(DirectoryListing& listing,
                                                     std::string_view name) {
    std::uint32_t at = no_place;
    if (guide && guide_next < guide->size()) {
      if (const auto found = listing.sole_entry_named(name, (*guide)[guide_next].place)) {
        at = *found;
        ++guide_next;
      }
    } else if (guide_listing == &listing && guide_place < listing.size()) {
      if (const auto found = listing.sole_entry_named(name, guide_place)) {
        at = *found;
        // On to the next entry the search let through: each entry is passed once a search.
        for (++guide_place; guide_place < listing.size() &&
                            !attribute_matches(listing.attribute(guide_place), guide_mask);
             ++guide_place) {
        }
      }
    }
    if (at == no_place) {
      const auto found = listing.sole_entry_named(name, last_guessed);
      if (!found) return no_place;
      at = *found;
    }
    last_guessed = at;
    return at;
  }

  bool parse(std::string_view text) {
    probed = nullptr;
    const bool parsed = parse_dos_path(text, path);
    trusted = last_parse_resolved ? path.kept : 0;
    last_parse_resolved = false;
    return parsed;
  }

  Volume* volume(DriveNumber drive) {
    if (drive == last_drive) return last_volume;
    const auto found = drives.find(drive);
    last_drive = drive;
    last_volume = found == drives.end() ? nullptr : found->second.get();
    return last_volume;
  }

  // The listing of the directory used last when it holds the path's last part, as resolve()
  // would answer; null (and nothing changed) when another directory would be looked up.
  DirectoryListing* listing_if_last(const DosPath& path) {
    Volume* const v = volume(path.drive);
    if (v == nullptr || !cache.answers_with_last(path.drive, path.directories.size(), trusted))
      return nullptr;
    last_parse_resolved = true;
    return cache.resolve(path.drive, *v, path.directories, trusted).listing;
  }

  // The listing of the directory that holds the path's last part.
  Resolved resolve(const DosPath& path) {
    if (path.directory_has_wildcard) return {};
    Volume* const v = volume(path.drive);
    if (v == nullptr) return {};
    last_parse_resolved = true;
    // A search for one name may still point into the directory used last (start_sole_at):
    // it takes a share of that listing before the cache may let it go.
    if (!cache.answers_with_last(path.drive, path.directories.size(), trusted)) {
      if (search.waits_unheld()) search.hold_waiting(cache.share_of_last());
      if (probe.waits_unheld()) probe.hold_waiting(cache.share_of_last());
    }
    return cache.resolve(path.drive, *v, path.directories, trusted);
  }

  // The search whose area function 2Fh reports.
  const DirectorySearch& filled_last() const {
    return current == CurrentArea::search ? search : probe;
  }
};

DosServices::DosServices(DriveMap drives) : state_(std::make_unique<State>()) {
  state_->drives = std::move(drives);
}

DosServices::~DosServices() = default;

DiskFreeSpaceRegisters DosServices::get_disk_free_space(DriveNumber drive) {
  Volume* const v = state_->volume(drive);
  if (v == nullptr) return {};
  const auto counts = v->free_space();
  if (!counts) return {};
  return {counts->sectors_per_cluster, counts->free_clusters, counts->bytes_per_sector,
          counts->total_clusters};
}

std::uint16_t DosServices::is_drive_remote(DriveNumber drive) {
  Volume* const v = state_->volume(drive);
  return v != nullptr && v->is_remote() ? remote_drive_bit : 0;
}

std::string_view DosServices::search_first(std::string_view mask, std::uint16_t attribute_mask) {
  State& s = *state_;
  // A search of every name left for another keeps its place with its directory's listing.
  if (s.search.every_name()) s.cache.keep_mark(s.search_depth, s.search.listing(), s.search.mark());
  s.current = CurrentArea::search;
  const auto search_mask = static_cast<std::uint8_t>(attribute_mask & searchable_attribute_bits);
  if (s.is_probed_text(mask)) {
    const DirectoryListing& listing = *s.probed;
    s.reparse_probed(mask);
    s.probed = nullptr;
    if (!s.search.start_as(s.probe, search_mask)) return {};
    return listing.name_at(s.last_guessed);
  }
  if (!s.parse(mask)) return s.search.start(nullptr, {});
  // A mask that ends in ":" or a backslash searches for "*.*" there. "*.*" itself, the walk's
  // two searches of every directory and the restart of each after a subdirectory, has its
  // compare form known and no name to guess.
  const bool every_name = s.path.last.empty() || s.path.last == every_pattern;
  const auto pattern = every_name ? every_pattern : s.path.last;
  const Resolved resolved = s.resolve(s.path);
  if (resolved.listing && !every_name && !has_wildcard(pattern)) {
    if (const std::uint32_t place = s.guessed_place(*resolved.listing, pattern);
        place != no_place) {
      if (!s.search.start_sole_at(*resolved.listing, s.path.drive, search_mask, place)) return {};
      return resolved.listing->name_at(place);
    }
  }
  const SearchHeader header{s.path.drive, every_name ? every_key : s.key_of(pattern), search_mask};
  auto name = s.search.start(resolved.listing ? s.cache.last_listing() : nullptr, header);
  if (s.search.wildcard_steps()) {
    s.guide = s.search.wildcard_steps();
    s.guide_next = 0;
    s.guide_listing = nullptr;
  } else if (s.search.every_name()) {
    s.guide.reset();
    s.guide_listing = s.search.listing();
    s.guide_mask = search_mask;
    s.guide_place = s.search.mark().place;
    s.search_depth = s.path.directories.size();
  }
  return name;
}

std::string_view DosServices::search_next() {
  state_->probed = nullptr;
  state_->current = CurrentArea::search;
  return state_->search.next();
}

void DosServices::search_first_and_skip(std::string_view mask, std::uint16_t attribute_mask,
                                        std::int32_t steps) {
  search_first(mask, attribute_mask);
  if (steps <= 0) return;
  State& s = *state_;
  auto rest = static_cast<std::size_t>(steps);
  if (s.search.every_name()) {
    const SearchMark mark = s.cache.mark_of(s.search_depth, s.search.listing());
    if (mark.set && mark.search_mask == s.search.mark().search_mask && mark.step <= rest) {
      s.search.resume(mark);
      rest -= mark.step;
    }
  }
  s.search.skip(rest);
}

const TransferArea& DosServices::get_transfer_area() const {
  return state_->filled_last().area();
}

std::uint8_t DosServices::transfer_attribute() const {
  return state_->filled_last().attribute();
}

namespace {

// The bits of a search's byte that hold the read-only bit, which may have to be read: out of line,
// so that the walk's question of the directory bit alone stays a few loads.
[[gnu::noinline]] std::uint8_t whole_attribute_bits(const DirectorySearch& search,
                                                    std::uint8_t bits) {
  return search.attribute(bits);
}

}  // namespace

std::uint8_t DosServices::transfer_attribute(std::uint8_t bits) const {
  // Bits known as listed (all but the read-only bit) need no test of what was left unread.
  const DirectorySearch& search = state_->filled_last();
  if ((bits & attribute_bits::read_only) == 0) return search.listed_attribute() & bits;
  return whole_attribute_bits(search, bits);
}

std::uint32_t DosServices::transfer_size() const {
  return state_->filled_last().size();
}

ProbeResult DosServices::probe_attributes(std::string_view name) {
  State& s = *state_;
  s.current = CurrentArea::probe;
  constexpr std::uint8_t search_mask = probe_mask & searchable_attribute_bits;
  // The name found by the guess at `place`: its entry's attribute, as the area would hold it,
  // without making the area's compare form.
  const auto found_at = [&](DirectoryListing& listing, std::uint32_t place) -> ProbeResult {
    if (!s.probe.start_sole_at(listing, s.path.drive, search_mask, place))
      return {ProbeStatus::file_not_found, 0};
    s.probed = &listing;
    return {ProbeStatus::found, listing.whole_attribute(place)};
  };
  const bool parsed = s.parse(name);
  // The walk's every file: in the directory used last, where the guess expects it, in a listing
  // whose names hold no wildcard. Being one of those names letter for letter, it holds none, and
  // the test of it for wildcards is spared. The look-up of the directory used last changes
  // nothing, so any other name takes the steps below as before.
  if (parsed && !s.path.directory_has_wildcard) {
    DirectoryListing* const listing = s.listing_if_last(s.path);
    if (listing != nullptr && listing->vouched_names())
      if (const std::uint32_t place = s.guessed_place(*listing, s.path.last); place != no_place)
        return found_at(*listing, place);
  }
  // The parse has tested the directories for wildcards: only the last part is left to test.
  if (parsed ? s.path.directory_has_wildcard || has_wildcard(s.path.last) : has_wildcard(name))
    return {ProbeStatus::bad_file_name, 0};
  if (!parsed) return {ProbeStatus::path_not_found, 0};
  const Resolved resolved = s.resolve(s.path);
  if (resolved.status != ResolveStatus::found) return {ProbeStatus::path_not_found, 0};
  if (const std::uint32_t place = s.guessed_place(*resolved.listing, s.path.last);
      place != no_place) {
    return found_at(*resolved.listing, place);
  } else {
    const auto found = s.probe.start(
        s.cache.last_listing(), SearchHeader{s.path.drive, s.key_of(s.path.last), search_mask});
    if (found.empty()) return {ProbeStatus::file_not_found, 0};
    s.probe.end();
  }
  return {ProbeStatus::found, s.probe.area().bytes[TransferArea::attribute_offset]};
}

}  // namespace vaultless
