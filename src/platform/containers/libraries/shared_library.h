#pragma once
// A packaged library loaded when a container needs it, not when the program starts: a run
// that reads no container loads none of them (their relocations cost more than the rest of an
// empty run). Each reader keeps a table of the calls it makes into its library, filled on its
// first open (in the guarded child that reads the container): it makes a SharedLibrary, looks
// each call up in it once, and then calls through the pointers it found. A library that cannot
// be loaded, or that lacks a call, is refused in one line naming the Debian package to install.

#include <string>
#include <string_view>

#include "platform/containers/libraries/library_names.h"

namespace vaultless {

class SharedLibrary {
 public:
  // Loads the library; it stays loaded until the process ends, whatever becomes of this.
  explicit SharedLibrary(const LibraryName& name);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Points call at the library's function of that name; a library that lacks it is refused.
  template <class Call>
  void find(Call& call, const char* function) {
    call = reinterpret_cast<Call>(address_of(function));
  }

  // Empty when the library and every call looked up were found; else what the containers that
  // need it are refused with, after "<format> support ".
  const std::string& error() const { return error_; }

 private:
  // The function's address; nullptr, and the message set, when it is missing.
  void* address_of(const char* function);
  // What a library that could not be loaded is refused with, from the loader's reason.
  std::string refusal(const char* reason) const;

  LibraryName name_;        // the library asked for
  void* handle_ = nullptr;  // the loader's handle; nullptr when it could not be loaded
  std::string error_;       // the first failure; empty when there was none
};

}  // namespace vaultless
