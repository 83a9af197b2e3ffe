#pragma once
// A VirtualBox VDI image: a header, a map of blocks, and the blocks. No packaged library reads
// it, and it is small enough to read here, every field checked against the file as the FAT
// reader checks its own.
//
// Normal (dynamic) and fixed images are read; a block the map leaves out reads as zeros.
// Differencing and undo images need their parent, which is not read: they are refused.

#include <memory>
#include <string>

#include "platform/image_source.h"

namespace vaultless {

// The disk inside a VDI file; nothing, and a message, when the header or the map is wrong.
std::unique_ptr<ImageSource> open_vdi_image(std::shared_ptr<const ImageSource> file,
                                            std::string& error);

}  // namespace vaultless
