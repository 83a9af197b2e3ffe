#include "platform/dos/directory_listing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/common/text_prefix.h"
#include "platform/dos/attribute_match.h"

namespace vaultless {

DirectoryListing::DirectoryListing(PackedListing entries) : entries_(std::move(entries)) {
  // Most volumes give none (the host's reader leaves them out): the records are moved only when
  // there is one. A listing that vouches for its names holds none (a name of the alias rule ends
  // in no full stop) and is not looked through.
  for (std::size_t i = 0; !entries_.unique_compare_forms() && i < entries_.size(); ++i) {
    if (is_dot_entry(entries_.name(i))) {
      entries_.keep_if([&](std::size_t k) { return !is_dot_entry(entries_.name(k)); });
      break;
    }
  }
  guess_steps_left_ = 2 * entries_.size();
}

DirectoryListing::~DirectoryListing() {
  // The chain above let go of one link at a time, each while no other holds it: let go of at
  // once, a chain of deep directories took the stack a link.
  std::shared_ptr<const DirectoryListing> above = std::move(parent_);
  while (above != nullptr && above.use_count() == 1) {
    std::shared_ptr<const DirectoryListing> next = std::move(above->parent_);
    above = std::move(next);
  }
}

void DirectoryListing::set_origin(Volume& volume, std::shared_ptr<const DirectoryListing> parent,
                                  std::string_view own, std::string_view parent_own) {
  origin_ = &volume;
  const bool below =
      parent != nullptr && own.starts_with(parent_own) &&
      (parent_own.empty() || (own.size() > parent_own.size() && own[parent_own.size()] == '/'));
  if (below) {
    parent_ = std::move(parent);
    own.remove_prefix(parent_own.empty() ? 0 : parent_own.size() + 1);
  }
  locator_part_.assign(own);
}

std::string DirectoryListing::locator() const {
  // Up the chain without recursion, which a chain of deep directories would take far.
  std::vector<const DirectoryListing*> chain;
  std::size_t length = 0;
  for (const DirectoryListing* at = this; at != nullptr; at = at->parent_.get()) {
    chain.push_back(at);
    length += at->locator_part_.size() + 1;
  }
  std::string joined;
  joined.reserve(length);
  // Each part after the one above and a '/', but where the one above is the root's "".
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    if (!joined.empty()) joined += '/';
    joined += (*at)->locator_part_;
  }
  return joined;
}

void DirectoryListing::read_unread(std::uint32_t position) const {
  if (entries_.unread_directory(position)) {
    // Without a volume to ask, the directory shows as one gone: its byte as listed, its time and
    // date 0. Its own locator follows this directory's where the locators were cut.
    if (origin_ == nullptr) {
      entries_.set_read_directory(position, entries_.attribute(position), 0, 0);
      return;
    }
    const std::string_view rest = entries_.locator(position);
    origin_->give_unread_directory(
        entries_.locators_cut() ? locator().append(rest) : std::string(rest), entries_, position);
    return;
  }
  // Without a volume to ask, the file shows as one gone: empty, its time and date 0.
  if (origin_ != nullptr)
    origin_->give_unread(locator(), entries_, position);
  else
    entries_.set_read(position, 0, 0, 0);
}

std::size_t DirectoryListing::KeyHash::operator()(const NameKey& key) const {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, key.data(), 8);
  std::memcpy(&tail, key.data() + 7, 4);
  // Every bit of the key reaches the low bits that pick a slot: names that differ only in
  // their last digits must not share one.
  std::uint64_t h = head * 0x9E3779B97F4A7C15ULL ^ (std::uint64_t{tail} * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

namespace {

// Two compare forms alike, in two loads each rather than a call of memcmp.
bool same_key(const NameKey& a, const NameKey& b) {
  std::uint64_t a_head = 0;
  std::uint64_t b_head = 0;
  std::uint32_t a_tail = 0;
  std::uint32_t b_tail = 0;
  std::memcpy(&a_head, a.data(), 8);
  std::memcpy(&b_head, b.data(), 8);
  std::memcpy(&a_tail, a.data() + 7, 4);
  std::memcpy(&b_tail, b.data() + 7, 4);
  return a_head == b_head && a_tail == b_tail;
}

// The top bits of a hash, above the `place_bits` bits of a slot that hold a place.
std::uint32_t hash_top(std::size_t hash, unsigned place_bits) {
  if (place_bits >= 32) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) &
         ~((std::uint32_t{1} << place_bits) - 1);
}

}  // namespace

Match DirectoryListing::match_at(std::uint32_t place) const {
  return Match{place};
}

void DirectoryListing::build_index() {
  if (indexed_) return;
  indexed_ = true;
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  first_by_key_.assign(capacity, 0);
  place_bits_ = static_cast<unsigned>(std::bit_width(entries_.size()));
  const std::uint32_t place_mask = place_bits_ >= 32 ? UINT32_MAX : (1u << place_bits_) - 1;
  const std::size_t mask = capacity - 1;
  keys_unique_ = true;
  // Walking backwards and pushing each entry in front keeps every chain in listing order.
  for (auto i = static_cast<std::uint32_t>(entries_.size()); i-- > 0;) {
    const NameKey key = name_key(entries_.name(i));
    const std::size_t hash = KeyHash{}(key);
    const std::uint32_t top = hash_top(hash, place_bits_);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = first_by_key_[at];
      if (slot == 0) {
        slot = top | (i + 1);
        break;
      }
      const std::uint32_t other = (slot & place_mask) - 1;
      if ((slot & ~place_mask) == top && same_key(name_key(entries_.name(other)), key)) {
        keys_unique_ = false;
        if (next_same_key_.empty()) next_same_key_.assign(entries_.size(), no_entry);
        next_same_key_[i] = other;
        slot = top | (i + 1);
        break;
      }
    }
  }
}

std::uint32_t DirectoryListing::first_named(const NameKey& name) {
  build_index();
  const std::size_t mask = first_by_key_.size() - 1;
  const std::uint32_t place_mask = place_bits_ >= 32 ? UINT32_MAX : (1u << place_bits_) - 1;
  const std::size_t hash = KeyHash{}(name);
  const std::uint32_t top = hash_top(hash, place_bits_);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = first_by_key_[at];
    if (slot == 0) return no_entry;
    const std::uint32_t place = (slot & place_mask) - 1;
    if ((slot & ~place_mask) == top && same_key(name_key(entries_.name(place)), name)) return place;
  }
}

std::shared_ptr<const MatchList> DirectoryListing::wildcard_matches(const NameKey& pattern,
                                                                    std::uint8_t search_mask) {
  for (const auto& memo : memos_)
    if (memo.search_mask == search_mask && memo.pattern == pattern) return memo.result;
  // Room for every entry at once, so that a directory of a million entries holds its matches
  // without the slack and the copies of a list that grows.
  // "*.*", the walk's every listing, matches every name: only the attributes are looked at.
  const bool every_name =
      std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '?'; });
  const auto matches = [&](std::uint32_t i) {
    return (every_name || name_matches(pattern, name_key(entries_.name(i)))) &&
           attribute_matches(entries_.attribute(i), search_mask);
  };
  auto result = std::make_shared<MatchList>();
  result->reserve(entries_.size());
  for (std::uint32_t i = 0; i < entries_.size(); ++i)
    if (matches(i)) result->push_back(match_at(i));
  // The walk's searches match nearly every entry; one that matched few gives back the rest.
  if (result->size() < result->capacity() / 2) result->shrink_to_fit();
  if (memos_.size() == memo_capacity) memos_.erase(memos_.begin());
  memos_.push_back(Memo{pattern, search_mask, result});
  return result;
}

void DirectoryListing::named_matches(const NameKey& name, std::uint8_t search_mask,
                                     MatchList& into) {
  into.clear();
  for (auto i = first_named(name); i != no_entry; i = next_named(i))
    if (attribute_matches(entries_.attribute(i), search_mask)) into.push_back(match_at(i));
}

namespace {

bool is_subdirectory(std::uint8_t attribute) {
  return (attribute & attribute_bits::directory) != 0 &&
         (attribute & attribute_bits::volume_label) == 0;
}

}  // namespace

std::optional<std::uint32_t> DirectoryListing::guessed_directory(const NameKey& name) {
  const auto size = static_cast<std::uint32_t>(entries_.size());
  for (std::uint32_t i = directory_guess_; i < size && guess_steps_left_ > 0; ++i) {
    --guess_steps_left_;
    if (!is_subdirectory(entries_.attribute(i))) continue;
    // The next subdirectory: the one looked for, or a miss (a hidden one the walk passes over,
    // a look-up out of order) that the index answers.
    if (!same_key(name_key(entries_.name(i)), name)) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> DirectoryListing::find_directory(const NameKey& name) {
  std::optional<std::uint32_t> found;
  if (entries_.unique_compare_forms() && !indexed_) found = guessed_directory(name);
  for (auto i = found ? no_entry : first_named(name); i != no_entry; i = next_named(i)) {
    if (is_subdirectory(entries_.attribute(i))) {
      found = i;
      break;
    }
  }
  if (found) directory_guess_ = *found + 1;
  return found;
}

bool DirectoryListing::keys_unique() {
  build_index();
  return keys_unique_;
}

}  // namespace vaultless
