#include "platform/containers/libraries/shared_library.h"

#include <dlfcn.h>

namespace vaultless {

SharedLibrary::SharedLibrary(const LibraryName& name)
    : name_(name),
      // Bound at once, so that a library is whole or refused here, not at a later call.
      handle_(::dlopen(std::string(name.soname).c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) error_ = refusal(::dlerror());
}

std::string SharedLibrary::refusal(const char* reason) const {
  // The loader names the file it could not load first: when that is not the library itself but
  // one it needs, installing the library's package would not help, so that file is named.
  const std::string_view said = reason == nullptr ? std::string_view() : reason;
  const std::string_view object = said.substr(0, said.find(": "));
  const std::string_view base = object.substr(object.rfind('/') + 1);
  if (said.empty() || base == name_.soname)
    return "needs " + std::string(name_.soname) +
           ", which cannot be loaded (install the Debian package " + std::string(name_.package) +
           ")";
  return "needs " + std::string(name_.soname) + ", which cannot be loaded: " + std::string(said) +
         " (reinstall the Debian package " + std::string(name_.package) +
         " and the packages it depends on)";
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
