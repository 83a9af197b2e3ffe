#pragma once
// The bytes one file adds: its size when its attribute byte is exactly archive (20h), else 0.

#include <string>

#include "run/program.h"

namespace vaultless {

// Globals of read_entry:
//   reads  file_list   by reference: the element of the file's full path
//   writes entry_size  by reference: the bytes the file adds
void read_entry(Program& p, const std::string& path, ByteCount& result);

}  // namespace vaultless
