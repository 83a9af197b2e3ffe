#pragma once
// A drive's size, its free bytes, and whether it is a network or CD-ROM drive.

#include <cstdint>

#include "run/program.h"

namespace vaultless {

enum class DriveAnswer { present, no_such_drive };  // what query_drive_size found

// Sets total_clusters and drive_size, or answers that the drive does not exist.
DriveAnswer query_drive_size(Program& p, DriveNumber drive);
// The drive's free bytes; a drive that does not answer ends the run with its message.
ByteCount query_free_bytes(Program& p, float drive);
// Sets remote_flag to 1 for a network or CD-ROM drive, else leaves it.
void test_remote_drive(Program& p, const DriveNumber& drive, std::int16_t& remote_flag);

}  // namespace vaultless
