#pragma once
// The packaged libraries that the container readers load (shared_library.h), each by the name
// the dynamic loader knows it by (its soname) and the Debian package that installs it.
// CMakeLists.txt of the containers reads these lines too: the build checks that the libraries
// it compiles against have these sonames, and the Debian package depends on these packages.

#include <string_view>

namespace vaultless {

// A library as the loader finds it and as a user installs it.
struct LibraryName {
  std::string_view soname;   // what dlopen is given
  std::string_view package;  // the Debian package that holds it
};

// clang-format off
inline constexpr LibraryName libvhdi_name{"libvhdi.so.1", "libvhdi1"};
inline constexpr LibraryName libqcow_name{"libqcow.so.1", "libqcow1"};
inline constexpr LibraryName libvmdk_name{"libvmdk.so.1", "libvmdk1"};
inline constexpr LibraryName libewf_name{"libewf.so.2", "libewf2"};
inline constexpr LibraryName libdsk_name{"libdsk.so.4", "libdsk4"};
// clang-format on

}  // namespace vaultless
