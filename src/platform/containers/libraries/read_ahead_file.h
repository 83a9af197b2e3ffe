#pragma once
// A file as a libyal library (libvhdi) reads it, through libbfio, with a window of bytes read
// ahead. libvhdi reads a dynamic VHD one 512-byte sector at a time, each sector a seek and a
// read of its own; through this handle those reads come from one read of the whole window.
//
// open_read_ahead_file opens the file read-only and gives the handle, open; the library reads
// through it, and the caller frees it (libbfio_handle_free) after the library has closed.
// Nothing is ever written through it: the handle refuses to be opened for writing.

#include <libbfio.h>

#include <string>

namespace vaultless {

// The calls this reader makes into libbfio, looked up on its first open. They are libvhdi's
// own: it carries a copy of libbfio inside it, which it reads the handle through, and which
// need not be the system's libbfio (a handle is not the same struct in every release).
struct BfioCalls {
  decltype(&libbfio_handle_free) handle_free = nullptr;
  decltype(&libbfio_handle_initialize) handle_initialize = nullptr;
  decltype(&libbfio_handle_open) handle_open = nullptr;
  std::string error;  // empty when the library and every call above were found
};

// The table, filled on the first call.
const BfioCalls& bfio();

// The bytes each read of the file takes at least, from an offset aligned to it.
inline constexpr std::size_t read_ahead_bytes = std::size_t{64} << 10;

// The file at path, open for reading through a window; nothing when it cannot be opened (errno
// tells why).
libbfio_handle_t* open_read_ahead_file(const std::string& path);

}  // namespace vaultless
