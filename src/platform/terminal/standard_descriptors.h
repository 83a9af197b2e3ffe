#pragma once
// Descriptors 0, 1 and 2 held for standard input, output and error, called first in main.

namespace vaultless {

// A standard descriptor that the caller closed (`vaultless >&-`) is given /dev/null, opened the
// other way round (reading for 1 and 2, writing for 0), so that using it still fails as on a
// closed descriptor while no drive or disk image opened later can get it and have the screen
// written into it. False when /dev/null could not be opened; errno says why.
bool hold_standard_descriptors();

}  // namespace vaultless
