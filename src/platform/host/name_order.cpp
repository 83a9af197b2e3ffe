#include "platform/host/name_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

// The head of the name at `name`, which ends at a '\0' with at least eight bytes readable from
// its start (the store of names ends in eight more): one load, the bytes from its '\0' on
// cleared, not a loop over the bytes.
std::uint64_t head_at(const char* name) {
  std::uint64_t word = 0;
  std::memcpy(&word, name, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  // The lowest byte marked is the first '\0' (a mark above it may be false, none below it is).
  const std::uint64_t zeros = (word - ones) & ~word & highs;
  if (zeros != 0) word &= (zeros & -zeros) / 0x80 - 1;
  return __builtin_bswap64(word);
}

constexpr std::size_t radix_least = 1024;  // fewer keys than this are sorted by comparing them
constexpr std::size_t few_names = 16;      // at most this many are sorted by inserting each

// Whether the name of `a` goes before that of `b`, both heads being the names' eight bytes from
// `depth`: names that share their heads compare from the byte after; a name that ended there has
// ended at its '\0', which is its head's last byte, and then both are that name.
bool goes_before(const SortKey& a, const SortKey& b, const char* store, std::size_t depth) {
  if (a.head != b.head) return a.head < b.head;
  if ((a.head & 0xFF) == 0) return false;
  const std::size_t after = depth + sizeof(std::uint64_t);
  return std::strcmp(store + a.index + after, store + b.index + after) < 0;
}

// The order of a few names (most directories hold a few), sorted by inserting each into those
// before it, in keys on the stack: no room to make, and none of std::sort's steps for a range
// that it would sort by inserting too.
void sort_few(const char* store, std::vector<std::uint32_t>& order) {
  // Raw room, not SortKey's: its members' initialisers would clear all of it for every call.
  alignas(SortKey) unsigned char room[few_names * sizeof(SortKey)];
  auto* const keys = reinterpret_cast<SortKey*>(room);
  const std::size_t count = order.size();
  for (std::size_t i = 0; i < count; ++i) {
    const SortKey key{head_at(store + order[i]), order[i]};
    std::size_t at = i;
    for (; at > 0 && goes_before(key, keys[at - 1], store, 0); --at) keys[at] = keys[at - 1];
    keys[at] = key;
  }
  for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].index;
}

// Sorts `count` keys by their heads alone, a byte at a time from the lowest (a radix sort, whose
// time grows as the keys, where comparing them grows faster), through `spare` of as many; a byte
// that every head has the same is passed over.
void sort_by_heads(SortKey* keys, SortKey* spare, std::size_t count) {
  std::array<std::array<std::uint32_t, 256>, sizeof(std::uint64_t)> counts{};  // of each byte
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t byte = 0; byte < counts.size(); ++byte)
      ++counts[byte][keys[i].head >> (8 * byte) & 0xFF];
  SortKey* from = keys;
  SortKey* to = spare;
  for (std::size_t byte = 0; byte < counts.size(); ++byte) {
    std::array<std::uint32_t, 256>& places = counts[byte];
    const unsigned shift = static_cast<unsigned>(8 * byte);
    if (places[from[0].head >> shift & 0xFF] == count) continue;
    std::uint32_t place = 0;
    for (std::uint32_t& n : places) place += std::exchange(n, place);
    for (std::size_t i = 0; i < count; ++i) to[places[from[i].head >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, count * sizeof(SortKey));
}

// Sorts `count` keys of names that share their first `depth` bytes by the bytes from there on,
// each key's head being its name's eight bytes from `depth` (as it is again once sorted), through
// `spare`, room for as many where they are many. A large group is sorted by its heads, and each
// run of names that share them, once more by the eight bytes after: a directory of a million
// names sorts in time that grows as their number.
void sort_names(SortKey* keys, std::size_t count, std::size_t depth, const char* store,
                SortKey* spare) {
  if (count < radix_least) {
    std::sort(keys, keys + count, [store, depth](const SortKey& a, const SortKey& b) {
      return goes_before(a, b, store, depth);
    });
    return;
  }
  sort_by_heads(keys, spare, count);
  for (std::size_t first = 0; first < count;) {
    const std::uint64_t head = keys[first].head;
    std::size_t end = first + 1;
    while (end < count && keys[end].head == head) ++end;
    if (end - first > 1 && (head & 0xFF) != 0) {
      const std::size_t next = depth + sizeof(std::uint64_t);
      for (std::size_t k = first; k < end; ++k)
        keys[k].head = head_at(store + keys[k].index + next);
      sort_names(keys + first, end - first, next, store, spare);
      for (std::size_t k = first; k < end; ++k) keys[k].head = head;
    }
    first = end;
  }
}

}  // namespace

void sort_by_bytes(const char* names, std::vector<std::uint32_t>& order, std::vector<SortKey>& keys,
                   WorkPool& pool) {
  if (order.size() < 2) return;  // in order already (an empty directory, or one name)
  if (order.size() <= few_names) {
    sort_few(names, order);
    return;
  }
  // The keys sort apart from the names; a large directory's in runs on the pool's threads, then
  // merged two runs at a time, so that the walk's own thread, which waits for the directory,
  // neither compares nor moves strings for seconds.
  keys.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    keys[i] = SortKey{head_at(names + order[i]), order[i]};
  const char* const store = names;
  constexpr std::size_t run = 8192;  // keys that one thread sorts at a time
  if (keys.size() <= run || pool.threads() == 0) {
    // Room for a sort a byte at a time, made only for a large directory.
    std::vector<SortKey> spare(keys.size() < radix_least ? 0 : keys.size());
    sort_names(keys.data(), keys.size(), 0, store, spare.data());
  } else {
    // The runs' sorts a byte at a time go through the room the merges then take: no more room
    // for a large directory than the merges alone took.
    std::vector<SortKey> merged(keys.size());
    pool.parallel_for(
        keys.size(), run, [&keys, &merged, store](std::size_t begin, std::size_t end) {
          sort_names(keys.data() + begin, end - begin, 0, store, merged.data() + begin);
        });
    const auto less = [store](const SortKey& a, const SortKey& b) {
      return goes_before(a, b, store, 0);
    };
    for (std::size_t width = run; width < keys.size(); width *= 2) {
      const std::size_t pairs = (keys.size() + 2 * width - 1) / (2 * width);
      pool.parallel_for(pairs, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t pair = begin; pair < end; ++pair) {
          const auto at = [&](std::size_t k) {
            return static_cast<std::ptrdiff_t>(std::min(k, keys.size()));
          };
          const std::size_t first = pair * 2 * width;
          std::merge(keys.begin() + at(first), keys.begin() + at(first + width),
                     keys.begin() + at(first + width), keys.begin() + at(first + 2 * width),
                     merged.begin() + at(first), less);
        }
      });
      keys.swap(merged);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
}

}  // namespace vaultless
