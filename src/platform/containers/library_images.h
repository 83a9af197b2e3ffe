#pragma once
// The containers that packaged libraries read: libvhdi, libqcow, libvmdk, libewf and libdsk.
// open_library_image runs the format's opener inside a guarded child process
// (libraries/guarded_source.h); each opener opens the container read-only by its path and
// yields the disk inside it.
//
// The files of libraries/ are built only with VAULTLESS_CONTAINERS; without it, those of
// without_libraries/ take their place, and every format says that its support is not built in.

#include <memory>
#include <string>

#include "platform/containers/container_format.h"
#include "platform/image_source.h"

namespace vaultless {

// The disk inside a container of one of these formats, read through the guard; nothing, and a
// message, when it cannot be opened or its support is not built in.
std::unique_ptr<ImageSource> open_library_image(ContainerFormat format, const std::string& path,
                                                std::string& error);

// The openers of each format, in the process that calls them; built only with the libraries.

// VHD (fixed, dynamic, differencing with its parent beside it) and VHDX.
std::unique_ptr<ImageSource> open_vhdi_image(const std::string& path, std::string& error);
// qcow and qcow2, compressed clusters included, a qcow backing file under it.
std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& error);
// VMDK: a sparse extent, or a descriptor with its extent files beside it; a snapshot with its
// parent.
std::unique_ptr<ImageSource> open_vmdk_image(const std::string& path, std::string& error);
// An EnCase E01 or Ex01 set, every segment file of it.
std::unique_ptr<ImageSource> open_ewf_image(const std::string& path, std::string& error);
// A floppy archive (ImageDisk, TeleDisk, CopyQM), read as logical sectors in DOS order.
std::unique_ptr<ImageSource> open_dsk_image(const std::string& path, ContainerFormat format,
                                            std::string& error);

}  // namespace vaultless
