#pragma once
// The packaged libraries that the container readers load (shared_library.h), each by the name
// the dynamic loader knows it by (its soname), the Debian package that installs it, and the
// least release of that package with every call the readers make (what dpkg-shlibdeps found
// from the packages' symbols files while the program was linked with them; a reader that
// begins to make a newer call raises it). CMakeLists.txt of the containers reads these lines
// too: the build checks that the libraries it compiles against have these sonames, and the
// Debian package depends on these packages at these releases.

#include <string_view>

namespace vaultless {

// A library as the loader finds it and as a user installs it.
struct LibraryName {
  std::string_view soname;   // what dlopen is given
  std::string_view package;  // the Debian package that holds it
  std::string_view release;  // the least release of the package that the readers can use
};

// clang-format off
inline constexpr LibraryName libvhdi_name{"libvhdi.so.1", "libvhdi1", "20201018"};
inline constexpr LibraryName libqcow_name{"libqcow.so.1", "libqcow1", "20201213"};
inline constexpr LibraryName libvmdk_name{"libvmdk.so.1", "libvmdk1", "20181227"};
inline constexpr LibraryName libewf_name{"libewf.so.2", "libewf2", "20121209"};
inline constexpr LibraryName libdsk_name{"libdsk.so.4", "libdsk4", "1.5.4+dfsg"};
// clang-format on

}  // namespace vaultless
