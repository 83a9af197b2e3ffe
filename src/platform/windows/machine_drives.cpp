/*
 * Builds the drive map from the logical drives Windows reports, giving each usable one a
 * WindowsVolume under its own letter.
 */
#include "platform/windows/machine_drives.h"

#include <windows.h>

#include <string>

#include "platform/windows/windows_volume.h"

namespace vaultless {

DriveMap windows_machine_drives() {
  DriveMap drives;
  const DWORD present = GetLogicalDrives();
  for (DriveNumber drive = 3; drive <= 26; ++drive) {
    // Bit 0 stands for A:, so drive 3 (C:) is tested with 1 << 2.
    if ((present & (DWORD{1} << (drive - 1))) == 0) continue;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(drive_letter(drive))) + L":\\";
    const UINT type = GetDriveTypeW(root.c_str());
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) continue;
    drives[drive] = std::make_unique<WindowsVolume>(LR"(\\?\)" + root,
                                                    type == DRIVE_REMOTE || type == DRIVE_CDROM);
  }
  return drives;
}

}  // namespace vaultless
