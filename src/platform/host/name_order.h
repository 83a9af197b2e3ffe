#pragma once
// The byte order of a directory's names, as a host drive lists them: the order in which strcmp
// compares the names' bytes, in time that grows with their number (a radix sort of each name's
// first bytes, then of the bytes after where names share them), so that a directory of a million
// files is not seconds of comparing strings on the walk's own thread. A large directory's names
// are sorted in runs on the pool's threads and merged there. Reads and writes no globals; safe to
// run on several threads at once, each with its own names and keys.

#include <cstdint>
#include <vector>

namespace vaultless {

class WorkPool;

// Where a name goes in byte order: its first eight bytes as one number, high byte first and
// zeros after a shorter name, so that most comparisons are one of numbers.
struct SortKey {
  std::uint64_t head = 0;   // the first eight bytes
  std::uint32_t index = 0;  // the name's place as read
};

// Puts `order`, the places of '\0'-terminated names from `names`, into the byte order of the
// names, sorting through `keys` (given back holding them, for the caller's next directory; a few
// names are sorted without them).
// Eight bytes must be readable from each name's start: the store of names ends in eight '\0'.
void sort_by_bytes(const char* names, std::vector<std::uint32_t>& order, std::vector<SortKey>& keys,
                   WorkPool& pool);

}  // namespace vaultless
