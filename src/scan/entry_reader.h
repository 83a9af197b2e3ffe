#pragma once
// The bytes one file adds: its size when its attribute byte is exactly archive (20h), else 0.

#include <string>

#include "run/program.h"

namespace vaultless {

void read_entry(Program& p, const std::string& path, ByteCount& result);

}  // namespace vaultless
