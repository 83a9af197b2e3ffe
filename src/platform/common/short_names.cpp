#include "platform/common/short_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/common/byte_scan.h"
#include "platform/common/code_page.h"
#include "platform/common/flat_table.h"

namespace vaultless {
namespace {

constexpr std::uint32_t last_tail = 999999;  // "~999999" leaves one code of the primary name

// Characters an 8.3 name cannot hold; codes 1 to 31 stay, so that they can be announced.
const std::array<bool, 256> invalid_in_short_name = [] {
  std::array<bool, 256> table{};
  table[0] = true;
  for (const char c : std::string_view("\"*+,/:;<=>?[\\]|"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// What each code of a name becomes in its alias: its capital, or "_" where an 8.3 name cannot
// hold it (no capital is such a character). A table, because every character of every name is
// looked up.
const std::array<char, 256> short_codes = [] {
  std::array<char, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code)
    table[code] = invalid_in_short_name[code]
                      ? '_'
                      : static_cast<char>(upper_case_code(static_cast<std::uint8_t>(code)));
  return table;
}();

// Eight bytes at a time: every name read is tested.
bool is_ascii(std::string_view text) {
  constexpr std::uint64_t high_bits = in_every_byte(0x80);
  return !any_byte(
      text, [](std::uint64_t word) { return word & high_bits; },
      [](std::uint8_t c) { return c >= 0x80; });
}

// A name's basis, as the aliases with tails are made from it: what prepare_name made, read as
// words.
struct PreparedName {
  std::uint64_t primary = 0;           // BasisName::primary, zero past its length
  std::uint32_t suffix = 0;            // a full stop and BasisName::extension, zero past them; 0:
                                       // no extension
  std::uint32_t primary_length = 0;    // the primary name's length, 0 to 8
  std::uint32_t extension_length = 0;  // the extension's length, 0 to 3
};

// The basis of an alias as prepare_name makes it: the primary name up to its full stop, if any
// (neither part of a basis holds one), and the full stop and extension after it.
PreparedName basis_of(const ShortAlias& prepared) {
  // Read as words: the codes past the alias's length are zero, and its full stop, if any, is
  // one of the first nine codes.
  PreparedName basis;
  const std::size_t length = prepared.length;
  std::uint64_t first = 0;
  std::memcpy(&first, prepared.codes.data(), 8);
  const std::uint64_t dots = zero_bytes(first ^ in_every_byte('.'));
  const std::size_t dot = dots != 0                                ? std::countr_zero(dots) / 8
                          : length > 8 && prepared.codes[8] == '.' ? 8
                                                                   : length;
  basis.primary = dot >= 8 ? first : first & ((std::uint64_t{1} << (8 * dot)) - 1);
  basis.primary_length = static_cast<std::uint32_t>(dot);
  // Four codes from the full stop: its place is at most 8, and what follows the extension is
  // zero, as is the code at the alias's end where it has none.
  std::memcpy(&basis.suffix, prepared.codes.data() + dot, 4);
  basis.extension_length = dot < length ? static_cast<std::uint32_t>(length - dot - 1) : 0;
  return basis;
}

// An alias's codes, zero past its length: no alias holds a NUL, so they give its length too. A
// key of the tables of aliases, 12 bytes, hashed and compared with no loop; every name that takes a
// tail looks up several. No alias is empty, so the key of none is all zero.
struct AliasKey {
  std::array<std::uint32_t, 3> words{};  // codes 0 to 3, 4 to 7 and 8 to 11
  // Word by word: the array's own == calls memcmp, dear for 12 bytes compared at every probe.
  friend bool operator==(const AliasKey& a, const AliasKey& b) {
    return ((a.words[0] ^ b.words[0]) | (a.words[1] ^ b.words[1]) | (a.words[2] ^ b.words[2])) == 0;
  }
};

AliasKey key_of(const std::array<char, 12>& codes) {
  AliasKey key;
  std::memcpy(key.words.data(), codes.data(), 12);
  return key;
}

// 1, 10, 100 ... 1000000: the first tail of each width, by its width.
constexpr std::array<std::uint32_t, 8> first_tails = {0, 1, 10, 100, 1000, 10000, 100000, 1000000};

// The width of a tail, 1 to 6 digits.
std::size_t width_of(std::uint32_t tail) {
  std::size_t width = 1;
  while (width + 1 < first_tails.size() && first_tails[width + 1] <= tail) ++width;
  return width;
}

// An alias of a basis and a tail, as tailed_name makes it, with its length: made as two words
// (the primary name cut to leave room for the tail, the '~', the digits, then the full stop and
// the extension from where the digits end), with no loop but over a tail's digits past the first.
struct TailedAlias {
  AliasKey key;            // the alias
  std::size_t length = 0;  // its length
};

TailedAlias alias_with_tail(const PreparedName& basis, std::uint32_t tail) {
  const std::size_t width = tail < 10 ? 1 : width_of(tail);
  // At least one code of the primary name stays (a basis has one), and at most six.
  const std::size_t cut = std::min<std::size_t>(basis.primary_length, 7 - width);
  std::uint64_t digits = '0' + tail;  // the tail's digits, the first in the lowest byte
  if (tail >= 10) {
    digits = 0;
    std::uint32_t rest = tail;
    for (std::size_t k = width; k > 0; --k, rest /= 10)
      digits |= static_cast<std::uint64_t>('0' + rest % 10) << (8 * (k - 1));
  }
  const std::uint64_t head = basis.primary & (~std::uint64_t{0} >> (64 - 8 * cut));
  const std::size_t end = cut + 1 + width;  // where the full stop goes: 2 to 8
  std::uint64_t low = head | std::uint64_t{'~'} << (8 * cut) | digits << (8 * (cut + 1));
  std::uint64_t high = std::uint64_t{basis.suffix} >> (64 - 8 * end);  // the suffix's codes past 8
  if (end < 8) low |= std::uint64_t{basis.suffix} << (8 * end);
  TailedAlias alias;
  alias.key.words = {static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32),
                     static_cast<std::uint32_t>(high)};
  alias.length = end + (basis.extension_length != 0 ? 1 + basis.extension_length : 0);
  return alias;
}

// The key's hash, in the tables of tails (FlatTable) and of aliases taken: every byte of the key
// reaches both the low bits that pick a slot and the high ones that check it, in fewer steps
// than two rounds of `mixed`: every name of every directory is hashed at least once.
std::uint64_t hash_of(const AliasKey& key) {
  const std::uint64_t head = key.words[0] | static_cast<std::uint64_t>(key.words[1]) << 32;
  std::uint64_t h =
      head * 0x9E3779B97F4A7C15ULL ^ std::uint64_t{key.words[2]} * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// The run of tails of one width that a basis shares with others: the alias that a tail makes
// depends on its basis only through the primary name, cut to leave room for the tail, and the
// extension, so bases that agree on those (and on the width) share one run. Its key is the cut
// primary name with the width in its eighth code (no cut leaves more than six) and the full stop
// and extension: what the alias of the width's first tail tells, made with no digits.
AliasKey run_key(const PreparedName& basis, std::size_t width) {
  const std::size_t cut = std::min<std::size_t>(basis.primary_length, 7 - width);
  const std::uint64_t primary = (basis.primary & (~std::uint64_t{0} >> (64 - 8 * cut))) |
                                static_cast<std::uint64_t>(width) << 56;
  AliasKey key;
  key.words = {static_cast<std::uint32_t>(primary), static_cast<std::uint32_t>(primary >> 32),
               basis.suffix};
  return key;
}

// Tails known to be taken, in runs (run_key). The tails a run has given are the first ones of its
// width, without a gap: a name looks from the first tail on, every tail it passes is one the run
// gave or one found taken, and each is marked. So a run is its count, and a name whose count
// starts inside it jumps to its end at once: a directory of many names that share their first
// letters stays linear, and a directory of 200,000 names of one basis holds no table of their
// tails. A basis that has passed a width has found its run at an end that never falls, so that
// each of its names passes it with one look-up; and names in byte order that take tails mostly
// share their runs with the name before, so the run the last skip ended in is kept, with what
// tells its names (their run of one digit), and a name of those starts there with no look-up.
class TakenTails {
 public:
  // Over the table given, emptied for about `expected` runs: each run's end by run_key.
  TakenTails(FlatTable<AliasKey>& runs, std::size_t expected) : runs_(runs) {
    runs_.reset(expected);
  }
  std::uint32_t skip(const PreparedName& basis, std::uint32_t tail);  // first from `tail` not taken
  // The tail that the last skip returned is taken: it ends the run that skip ended in.
  void mark_skipped(std::uint32_t tail) { *last_run_ = tail + 1; }

 private:
  FlatTable<AliasKey>& runs_;          // the tail after each run's last, by run_key
  AliasKey last_names_;                // the run of one digit of the last skip's basis; all zero
                                       // (no run's key): none yet
  std::size_t last_width_ = 0;         // the width of the run that skip ended in
  std::uint32_t* last_run_ = nullptr;  // that run's end, valid until a run is added
};

std::uint32_t TakenTails::skip(const PreparedName& basis, std::uint32_t tail) {
  // Bases with the same run of one digit have the same runs of every width: the runs narrower
  // than the one the last skip ended in were full then, and stay so.
  const AliasKey names = run_key(basis, 1);
  std::size_t width = width_of(tail);
  if (names == last_names_ && width <= last_width_)
    width = last_width_;
  else
    last_run_ = &runs_.find_or_add(width == 1 ? names : run_key(basis, width), first_tails[width]);
  for (;;) {
    const std::uint32_t free = std::max(tail, *last_run_);
    if (free < first_tails[width + 1] || width + 2 == first_tails.size()) {
      last_names_ = names;
      last_width_ = width;
      return free;
    }
    tail = free;  // one digit more: names of another run
    ++width;
    last_run_ = &runs_.find_or_add(run_key(basis, width), first_tails[width]);
  }
}

// The aliases taken in one directory, in an open table of the places where they are kept. A
// slot is 4 bytes: the alias's place plus one in its low bits (0: a free slot) and the top of its
// hash in the bits that the places leave, so that a probe seldom reads another alias. The aliases
// themselves in each slot made the table 32 MB for a million names; the place and half the hash,
// 16 MB.
class TakenAliases {
 public:
  // Over `slots`, emptied and sized for `count` aliases.
  TakenAliases(std::size_t count, const std::vector<ShortAlias>& aliases,
               std::vector<std::uint32_t>& slots)
      : aliases_(aliases), slots_(slots) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const auto place_bits = static_cast<unsigned>(std::bit_width(count));
    place_mask_ = place_bits >= 32 ? UINT32_MAX : (std::uint32_t{1} << place_bits) - 1;
  }
  // False when taken already; else it is taken, and aliases[index] is to hold it from now on.
  bool insert(const AliasKey& alias, std::uint32_t index);

 private:
  const std::vector<ShortAlias>& aliases_;  // the directory's aliases, by name
  std::vector<std::uint32_t>& slots_;       // a power of two of them, at most half in use
  std::uint32_t place_mask_ = 0;            // the bits of a slot that hold a place
};

bool TakenAliases::insert(const AliasKey& alias, std::uint32_t index) {
  const std::uint64_t hash = hash_of(alias);
  const std::uint32_t top = static_cast<std::uint32_t>(hash >> 32) & ~place_mask_;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    std::uint32_t& slot = slots_[at];
    if (slot == 0) {
      slot = top | (index + 1);
      return true;
    }
    if ((slot & ~place_mask_) == top) {
      const ShortAlias& other = aliases_[(slot & place_mask_) - 1];
      if (key_of(other.codes) == alias) return false;
    }
  }
}

// What a thread reuses from one directory's aliases to the next: most directories are small,
// and allocating these for each was a good part of giving their aliases.
struct AliasScratch {
  std::vector<std::uint32_t> tails;                // each name's tail; not_given: none yet
  std::vector<std::uint32_t> slots;                // TakenAliases' slots
  FlatTable<AliasKey> runs;                        // TakenTails' runs
  static constexpr std::size_t kept_names = 4096;  // at most this many names' room kept
  // Lets go of what a large directory needed but for the tails, which are read to the end.
  void trim_tables() {
    if (slots.capacity() > 4 * kept_names) std::vector<std::uint32_t>().swap(slots);
    runs.trim();
  }
};

constexpr std::uint32_t not_given = UINT32_MAX;  // a name not given its alias yet

// Whether an alias holds a '~': its twelve codes read as two words.
bool holds_tilde(const ShortAlias& alias) {
  std::uint64_t first = 0;
  std::uint32_t last = 0;
  std::memcpy(&first, alias.codes.data(), 8);
  std::memcpy(&last, alias.codes.data() + 8, 4);
  constexpr std::uint64_t tildes = in_every_byte('~');
  return (zero_bytes(first ^ tildes) | zero_bytes(last ^ tildes)) != 0;
}

// 0 for the characters the rule drops from either part of an alias (blanks and full stops), 1
// for the others.
const std::array<std::uint8_t, 256> kept_in_alias = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(1);
  table[' '] = 0;
  table['.'] = 0;
  return table;
}();

// Sixteen codes of a name tested at once, each lane a code: a vector of GCC and Clang, which is
// one SSE2 register on x86-64 and words elsewhere. Every name of every directory is tested for
// a dozen kinds of characters, and eight codes a word took some 200 instructions a name.
using Codes = std::uint8_t __attribute__((vector_size(16)));
using CodeWords = std::uint64_t __attribute__((vector_size(16)));  // the same as two words
// A test's result: all ones in each lane it holds for.
using Lanes = signed char __attribute__((vector_size(16)));

// Bit k of the result is the high bit of lane k.
template <typename Vector>
std::uint32_t lane_bits(Vector lanes) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(lanes)));
#else
  // Each word's eight high bits gathered into its top byte by one multiplication.
  const CodeWords words = std::bit_cast<CodeWords>(lanes);
  constexpr std::uint64_t highs = in_every_byte(0x80);
  constexpr std::uint64_t gather = 0x0002040810204081ULL;
  return static_cast<std::uint32_t>(((words[0] & highs) * gather) >> 56 |
                                    (((words[1] & highs) * gather) >> 56) << 8);
#endif
}

// The lanes that hold a code from `low` to `high`, both included.
Lanes codes_from_to(Codes codes, std::uint8_t low, std::uint8_t high) {
  return static_cast<Codes>(codes - low) <= static_cast<std::uint8_t>(high - low);
}

// The first `count` bytes of a word, 0 to 8, all ones.
constexpr std::uint64_t first_bytes(std::size_t count) {
  return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// Eight bytes of a name from `at`, as a number whose lowest byte is the first.
std::uint64_t word_at(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

// The alias of an ASCII name whose first and last characters are neither a blank nor a full
// stop, whose primary name (its first eight characters, or fewer before its last full stop) is
// made of letters, digits, '-', '_', blanks and full stops, and whose extension (the first three
// characters after its last full stop, within its last eight) of letters, digits, '-' and '_':
// the primary name in capitals without its blanks and full stops, and the extension, as the
// rule's steps below would make them. Nearly every name of most directories is such, and each
// is read as its first and last eight bytes (one word below eight) in one vector, with no loop
// over its characters; false where the name is not such.
bool prepare_in_lanes(std::string_view name, ShortAlias& made) {
  const std::size_t size = name.size();
  if (size == 0) return false;
  const char* const data = name.data();
  std::uint64_t first = 0;  // bytes 0 to 7, zero past the name's end: lanes 0 to 7
  std::uint64_t last = 0;   // the last eight bytes, lanes 8 to 15; below eight, the same as first
  if (size >= 8) {
    first = word_at(data);
    last = word_at(data + size - 8);
  } else if (size >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + size - 4, 4);
    first = low | static_cast<std::uint64_t>(high) << (8 * (size - 4));  // the same bytes overlap
    last = first;
  } else {
    for (std::size_t at = 0; at < size; ++at)
      first |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at])) << (8 * at);
    last = first;
  }
  // The bytes between the two words, of a name of more than 16: only their high bits and full
  // stops count.
  constexpr std::uint64_t highs = in_every_byte(0x80);
  std::uint64_t between = 0;       // their bytes ORed
  std::uint64_t between_dots = 0;  // nonzero where one is a full stop (exact for ASCII)
  for (std::size_t at = 8; at + 8 < size; at += 8) {
    const std::uint64_t word = word_at(data + at);
    between |= word;
    between_dots |= ~((word ^ in_every_byte('.')) + in_every_byte(0x7F)) & highs;
  }
  const Codes codes = std::bit_cast<Codes>(CodeWords{first, last});
  if ((lane_bits(codes) | (between & highs)) != 0) return false;  // past ASCII

  const std::uint32_t dots = lane_bits(codes == '.');
  const std::uint32_t dropped = dots | lane_bits(codes == ' ');  // what the rule drops
  const Lanes small = codes_from_to(codes, 'a', 'z');
  const std::uint32_t plain =  // letters, digits, '-' and '_'
      lane_bits(codes_from_to(codes | 0x20, 'a', 'z') | codes_from_to(codes, '0', '9') |
                (codes == '-') | (codes == '_'));
  const Codes capitals = codes - (std::bit_cast<Codes>(small) & 0x20);
  const std::uint32_t changed = lane_bits(small);                              // by capitals
  const unsigned end_lane = size >= 8 ? 15 : static_cast<unsigned>(size - 1);  // the last code's
  if (((dropped & 1) | ((dropped >> end_lane) & 1)) != 0) return false;

  // The last full stop, found in the last word; one before it starts an extension of eight or
  // more, which this way does not make.
  const unsigned tail_lane = size >= 8 ? 8 : 0;  // the last word's first
  const std::uint32_t tail_dots = (dots >> tail_lane) & 0xFF;
  if (tail_dots == 0 && ((dots & 0xFF) | between_dots) != 0) return false;
  const bool has_extension = tail_dots != 0;
  const unsigned dot_lane = has_extension ? tail_lane + 31 - std::countl_zero(tail_dots) : 0;
  const std::size_t last_dot = size - 1 - (end_lane - dot_lane);  // where has_extension
  const std::size_t extension_length =
      has_extension ? std::min<std::size_t>(size - last_dot - 1, 3) : 0;
  const std::uint32_t extension_lanes = ((1u << extension_length) - 1) << (dot_lane + 1);
  if ((~plain & extension_lanes) != 0) return false;
  const CodeWords capital_words = std::bit_cast<CodeWords>(capitals);
  const std::uint64_t extension =
      has_extension ? (capital_words[tail_lane / 8] >> (8 * (dot_lane - tail_lane + 1))) & 0xFFFFFF
                    : 0;

  // The primary name: its blanks and full stops are dropped, each moving the codes after it down.
  const std::size_t primary_end = std::min<std::size_t>(has_extension ? last_dot : size, 8);
  const std::uint32_t primary_lanes = (1u << primary_end) - 1;
  if ((~(plain | dropped) & primary_lanes) != 0) return false;
  std::uint64_t primary = capital_words[0] & first_bytes(primary_end);
  std::uint32_t gone = dropped & primary_lanes;  // what is left to drop, by lane
  const bool lossless =
      gone == 0 && (has_extension ? last_dot <= 8 && size - last_dot - 1 <= 3 : size <= 8);
  std::size_t kept = primary_end;
  for (; gone != 0; --kept) {
    const auto lane = static_cast<unsigned>(std::countr_zero(gone));
    const std::uint64_t below = (std::uint64_t{1} << (8 * lane)) - 1;
    primary = (primary & below) | ((primary >> 8) & ~below);
    gone = (gone >> 1) & ~((1u << lane) - 1);
  }

  // The full stop and the extension follow what is kept of the primary name, one or more codes.
  const std::uint64_t suffix = has_extension ? '.' | extension << 8 : 0;
  const std::uint64_t low = primary | (kept < 8 ? suffix << (8 * kept) : 0);
  const auto high = static_cast<std::uint32_t>(suffix >> (64 - 8 * kept));
  std::memcpy(made.codes.data(), &low, 8);
  std::memcpy(made.codes.data() + 8, &high, 4);
  made.length = static_cast<std::uint8_t>(kept + (has_extension ? 1 + extension_length : 0));
  made.lossless = lossless;
  made.exact = lossless && (changed & (primary_lanes | extension_lanes)) == 0;
  return true;
}

}  // namespace

std::string tailed_name(const BasisName& basis, std::uint32_t tail) {
  std::string name = basis.primary;
  if (tail != 0) {
    const std::string suffix = "~" + std::to_string(tail);
    name.resize(std::min(name.size(), 8 - suffix.size()));
    name += suffix;
  }
  if (!basis.extension.empty()) name += "." + basis.extension;
  return name;
}

namespace {

// The rule's steps, a character at a time, for the names that prepare_in_lanes does not make:
// apart from it, so that its way needs none of their registers and room.
[[gnu::noinline]] ShortAlias prepare_by_steps(std::string_view linux_name) {
  // Code page 437; a NUL marks a character the code page lacks (names hold no NUL). Capitals are
  // taken character by character below, so that an ASCII name, the most usual, is not copied.
  std::string converted;  // the name in code page 437, when it is not ASCII
  std::string_view source = linux_name;
  if (!is_ascii(linux_name)) {
    converted = utf8_to_cp437(linux_name, '\0');
    source = converted;
  }
  const auto capital = [&](std::size_t at) {
    return static_cast<char>(upper_case_code(static_cast<std::uint8_t>(source[at])));
  };

  // Blanks and full stops at the start go (no capital is either). The last full stop left
  // starts the extension; the primary name is made of the first 8 characters before it and the
  // extension of the first 3 after it, without their blanks and full stops.
  std::size_t start = 0;
  while (start < source.size() && (source[start] == ' ' || source[start] == '.')) ++start;
  const std::size_t last_dot = source.rfind('.');
  const bool has_extension = last_dot != std::string_view::npos && last_dot >= start;
  // The alias is written in place: each character's code goes to the next place and stays
  // there only if the character is kept, so that the loops do not branch on it. The lengths are
  // counted apart from their bit-fields, which each step would read and write.
  ShortAlias made;
  std::size_t length = 0;
  const std::size_t primary_end = std::min(has_extension ? last_dot : source.size(), start + 8);
  for (std::size_t at = start; at < primary_end; ++at) {
    const auto c = static_cast<unsigned char>(source[at]);
    made.codes[length] = short_codes[c];
    length += kept_in_alias[c];
  }
  if (length == 0) made.codes[length++] = '_';
  if (has_extension) {
    made.codes[length] = '.';
    std::size_t end = length + 1;  // after the extension's codes so far
    for (std::size_t at = last_dot + 1; at < std::min(source.size(), last_dot + 4); ++at) {
      const auto c = static_cast<unsigned char>(source[at]);
      made.codes[end] = short_codes[c];
      end += kept_in_alias[c];
    }
    if (end > length + 1) length = end;  // no full stop without an extension
  }
  std::fill(made.codes.begin() + static_cast<std::ptrdiff_t>(length), made.codes.end(), '\0');
  made.length = static_cast<std::uint8_t>(length);

  // Blanks at the end, and then a full stop with nothing after it, are the padding of an 8.3
  // entry: FAT file systems store "name." and "name " as NAME.
  std::size_t padded = source.size();
  while (padded > 0 && source[padded - 1] == ' ') --padded;
  if (padded > 0 && source[padded - 1] == '.' && source.find('.') == padded - 1) --padded;
  bool lossless = length == padded;
  for (std::size_t at = 0; lossless && at < padded; ++at) lossless = made.codes[at] == capital(at);
  made.lossless = lossless;
  made.exact = made.view() == linux_name;
  return made;
}

}  // namespace

ShortAlias prepare_name(std::string_view linux_name) {
  if (ShortAlias made; prepare_in_lanes(linux_name, made)) return made;
  return prepare_by_steps(linux_name);
}

NameHash name_hash(std::string_view linux_name) {
  // Eight bytes a step, each word folded in as xxHash64 folds its words, the last eight bytes as
  // one more word (which may read some twice: no copy of a part word) and the length after
  // them; then MurmurHash3's finaliser. A name of one to three bytes is one word of its bytes.
  constexpr std::uint64_t prime_1 = 0x9E3779B185EBCA87ULL;
  constexpr std::uint64_t prime_2 = 0xC2B2AE3D27D4EB4FULL;
  const std::size_t size = linux_name.size();
  const char* const data = linux_name.data();
  std::uint64_t state = prime_1;
  const auto fold = [&](std::uint64_t word) {
    state = std::rotl(state ^ (word * prime_2), 31) * prime_1;
  };
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + at, 8);
      fold(word);
    }
    std::uint64_t last = 0;
    std::memcpy(&last, data + size - 8, 8);
    fold(last);
  } else if (size >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + size - 4, 4);
    fold(low | static_cast<std::uint64_t>(high) << 32);
  } else {
    std::uint64_t word = 0;
    for (std::size_t at = 0; at < size; ++at)
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at])) << (8 * at);
    fold(word);
  }
  fold(size);
  return NameHash::of(mixed(state));
}

BasisName basis_name(std::string_view linux_name) {
  const ShortAlias prepared = prepare_name(linux_name);
  const PreparedName parts = basis_of(prepared);
  BasisName basis;
  basis.primary.assign(prepared.codes.data(), parts.primary_length);
  basis.extension.assign(prepared.codes.data() + parts.primary_length + 1, parts.extension_length);
  basis.exact = prepared.exact;
  basis.lossless = prepared.lossless;
  return basis;
}

// The words are copied only where a name is kept: every directory walked moves a table into the
// path's list, and many directories hold no name.
ShortNameTable::ShortNameTable(ShortNameTable&& other) noexcept
    : given_(std::exchange(other.given_, 0)),
      others_(std::exchange(other.others_, 0)),
      block_(std::move(other.block_)) {
  if (!block_ && given_ != 0) inline_words_ = other.inline_words_;
}

ShortNameTable& ShortNameTable::operator=(ShortNameTable&& other) noexcept {
  given_ = std::exchange(other.given_, 0);
  others_ = std::exchange(other.others_, 0);
  block_ = std::move(other.block_);
  if (!block_ && given_ != 0) inline_words_ = other.inline_words_;
  return *this;
}

std::vector<std::string> ShortNameTable::assign(const std::vector<std::string_view>& names) {
  std::vector<ShortAlias> given(names.size());
  std::vector<NameHash> hashes(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    given[i] = prepare_name(names[i]);
    hashes[i] = name_hash(names[i]);
  }
  assign_prepared(given, hashes);
  std::vector<std::string> aliases(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) aliases[i] = given[i].view();
  return aliases;
}

void ShortNameTable::assign_prepared(std::vector<ShortAlias>& aliases,
                                     const std::vector<NameHash>& hashes) {
  // aliases[i] holds the name's basis until the name is given its alias: each basis is read
  // before its name's alias is written, and only given aliases are compared.
  const std::size_t count = aliases.size();
  if (count == 0) {  // an empty directory, as many are: nothing to give, nothing kept
    given_ = 0;
    others_ = 0;
    block_.reset();
    return;
  }
  thread_local AliasScratch scratch;
  std::vector<std::uint32_t>& tails = scratch.tails;
  tails.assign(count, not_given);
  TakenAliases taken(count, aliases, scratch.slots);
  // Counted as they are given (each name is given its alias once), not by a pass of their own.
  std::size_t given = 0;   // names given an alias
  std::size_t others = 0;  // of them, those whose tail is not 0

  // A tail's alias, given where `check` finds it free (or where nothing is checked).
  const auto take = [&](std::size_t i, const PreparedName& basis, std::uint32_t tail, bool check) {
    const TailedAlias alias = alias_with_tail(basis, tail);
    if (check && !taken.insert(alias.key, static_cast<std::uint32_t>(i))) return false;
    std::memcpy(aliases[i].codes.data(), alias.key.words.data(), 12);  // zero past its length
    aliases[i].length = static_cast<std::uint8_t>(alias.length);
    tails[i] = tail;
    ++given;
    ++others;
    return true;
  };
  // The same for tail 0: the alias as prepared is already its basis with no tail, so nothing is
  // made or copied (most names of a directory end here).
  const auto take_prepared = [&](std::size_t i) {
    if (!taken.insert(key_of(aliases[i].codes), static_cast<std::uint32_t>(i))) return false;
    tails[i] = 0;
    ++given;
    return true;
  };

  // An alias with a tail tells its run and its tail (its extension starts at its first full
  // stop, its tail at the last '~' before), so it meets no other that the runs give. It may meet
  // only an alias given with no tail that holds a '~', or one with the tail a name kept from an
  // earlier listing: only then are those the runs give looked up in the aliases taken (most
  // names of a directory of long names take a tail).
  bool tails_checked = given_ != 0;
  // Names seen on an earlier listing keep what they had.
  if (given_ != 0) {
    const std::vector<KeptTail> kept = kept_tails();
    for (std::size_t i = 0; i < count; ++i) {
      const auto found =
          std::lower_bound(kept.begin(), kept.end(), hashes[i],
                           [](const KeptTail& e, const NameHash& h) { return e.hash < h; });
      if (found != kept.end() && found->hash == hashes[i]) {
        if (found->tail == 0)
          take_prepared(i);
        else
          take(i, basis_of(aliases[i]), found->tail, true);
      }
    }
  }
  // Names that are 8.3 names already stand as they are; any that may stand with no tail is
  // looked through for a '~'.
  for (std::size_t i = 0; i < count; ++i) {
    const ShortAlias& alias = aliases[i];
    if (alias.exact || alias.lossless) tails_checked = tails_checked || holds_tilde(alias);
    if (tails[i] == not_given && alias.exact) take_prepared(i);
  }
  // The others in byte order: the basis if nothing was lost and it is free, else the first free
  // tail.
  // The table of runs is emptied when a name first needs it (most directories have none), with
  // room for a run for each two names left, and grows past that: names that take tails mostly
  // share their runs, and clearing room for a run for each name was a good part of a directory's
  // aliases.
  std::optional<TakenTails> taken_tails;
  for (std::size_t i = 0; i < count; ++i) {
    if (tails[i] != not_given) continue;
    if (aliases[i].lossless && take_prepared(i)) continue;
    if (!taken_tails) taken_tails.emplace(scratch.runs, (count - i) / 2 + 1);
    const PreparedName basis = basis_of(aliases[i]);
    for (std::uint32_t tail = 1;; ++tail) {
      tail = taken_tails->skip(basis, tail);
      if (tail > last_tail) break;
      const bool free = take(i, basis, tail, tails_checked);
      taken_tails->mark_skipped(tail);
      if (free) break;
    }
  }

  // The scratch lets go of what a large directory took before the tails kept are made: held
  // with them, it was the largest moment of a directory of a million names.
  scratch.trim_tables();
  if (given < count)
    for (std::size_t i = 0; i < count; ++i)
      if (tails[i] == not_given) aliases[i] = ShortAlias{};  // no alias left: its basis goes
  given_ = static_cast<std::uint32_t>(given);
  others_ = static_cast<std::uint32_t>(others);
  const bool every_tail = all_tails();
  block_.reset();
  if (word_count() > inline_words)
    block_ = std::make_unique_for_overwrite<std::uint32_t[]>(word_count());
  std::uint32_t* const hash_words = block_ ? block_.get() : inline_words_.data();
  std::uint32_t* tail_words = hash_words + 2 * given;
  std::size_t place = 0;  // among the names kept
  for (std::size_t i = 0; i < count; ++i) {
    if (tails[i] == not_given) continue;
    hash_words[2 * place] = hashes[i].high;
    hash_words[2 * place + 1] = hashes[i].low;
    if (every_tail) {
      *tail_words++ = tails[i];
    } else if (tails[i] != 0) {
      *tail_words++ = static_cast<std::uint32_t>(place);
      *tail_words++ = tails[i];
    }
    ++place;
  }
  if (tails.capacity() > AliasScratch::kept_names) std::vector<std::uint32_t>().swap(tails);
}

std::vector<ShortNameTable::KeptTail> ShortNameTable::kept_tails() const {
  std::vector<KeptTail> kept(given_);
  const std::uint32_t* const hash_words = words();
  const std::uint32_t* const tail_words = hash_words + 2 * std::size_t{given_};
  std::size_t other = 0;  // the next of the tails that are not 0, where only those are kept
  for (std::size_t k = 0; k < kept.size(); ++k) {
    std::uint32_t tail = 0;
    if (all_tails()) {
      tail = tail_words[k];
    } else if (other < others_ && tail_words[2 * other] == k) {
      tail = tail_words[2 * other + 1];
      ++other;
    }
    kept[k] = KeptTail{NameHash{hash_words[2 * k], hash_words[2 * k + 1]}, tail};
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace vaultless
