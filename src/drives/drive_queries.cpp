#include "drives/drive_queries.h"

#include <string>

namespace vaultless {
namespace {

// A 16-bit register as a signed value widened to 32 bits, as the program reads AX and CX.
std::int32_t signed_register(std::uint16_t value) {
  return static_cast<std::int16_t>(value);
}

// A cluster count register: the signed value with 65536 added when negative, so 0 to 65535.
std::int32_t cluster_count(std::uint16_t value) {
  std::int32_t count = signed_register(value);
  if (count < 0) count += 65536;
  return count;
}

}  // namespace

DriveAnswer query_drive_size(Program& p, DriveNumber drive) {
  const DiskFreeSpaceRegisters r = p.dos.get_disk_free_space(drive);
  if (r.ax == 0xFFFF) return DriveAnswer::no_such_drive;
  p.g.total_clusters = cluster_count(r.dx);
  p.g.drive_size =
      ByteCount(signed_register(r.cx)).times(signed_register(r.ax)).times(p.g.total_clusters);
  return DriveAnswer::present;
}

ByteCount query_free_bytes(Program& p, float drive) {
  const auto number = to_integer<DriveNumber>(drive);
  const DiskFreeSpaceRegisters r = p.dos.get_disk_free_space(number);
  if (r.ax == 0xFFFF) {
    p.console.print_text("Error accessing drive ");
    p.console.print_text(std::string(1, drive_letter(number)));
    p.console.end_line();
    p.console.beep();
    // A drive that stopped answering is a failure, so the run must not exit as a success.
    throw ProgramEnd{1};
  }
  const std::int32_t free_clusters = cluster_count(r.bx);
  return ByteCount(signed_register(r.ax)).times(signed_register(r.cx)).times(free_clusters);
}

void test_remote_drive(Program& p, const DriveNumber& drive, std::int16_t& remote_flag) {
  if (p.dos.is_drive_remote(drive) & 0x1000) remote_flag = 1;
}

}  // namespace vaultless
