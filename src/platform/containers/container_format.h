#pragma once
// The container a disk image file is kept in, told by its content alone: the magic numbers,
// headers and footers that each format writes, never the file's name. A file that matches none
// of them is a raw image.

#include <string_view>

#include "platform/image_source.h"

namespace vaultless {

enum class ContainerFormat {
  raw,       // the disk's bytes as they are
  vhd,       // Virtual PC VHD, fixed, dynamic or differencing
  vhdx,      // Hyper-V VHDX
  qcow,      // QEMU qcow and qcow2
  vmdk,      // VMware sparse extent, or a text descriptor naming the extents
  vdi,       // VirtualBox VDI
  ewf,       // EnCase E01 or Ex01, the first file of a segment set
  imd,       // ImageDisk floppy archive
  teledisk,  // TeleDisk floppy archive
  copyqm,    // CopyQM floppy archive
};

// The format whose signature the file's bytes carry; raw when none does.
ContainerFormat detect_container(const ImageSource& file);

// The format's name in messages ("VHD", "qcow", ...).
std::string_view container_name(ContainerFormat format);

}  // namespace vaultless
