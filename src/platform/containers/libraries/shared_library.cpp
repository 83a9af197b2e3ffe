#include "platform/containers/libraries/shared_library.h"

#include <dlfcn.h>

namespace vaultless {

SharedLibrary::SharedLibrary(const LibraryName& name)
    : name_(name),
      // Bound at once, so that a library is whole or refused here, not at a later call.
      handle_(::dlopen(std::string(name.soname).c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr)
    error_ = "needs " + std::string(name_.soname) +
             ", which cannot be loaded (install the Debian package " + std::string(name_.package) +
             ")";
}

void* SharedLibrary::address_of(const char* function) {
  if (handle_ == nullptr) return nullptr;
  void* const address = ::dlsym(handle_, function);
  if (address == nullptr && error_.empty())
    error_ = "needs " + std::string(name_.soname) + " with " + function +
             ", which the one installed lacks (the Debian package " + std::string(name_.package) +
             " has it from release " + std::string(name_.release) + " on)";
  return address;
}

}  // namespace vaultless
