#pragma once
// Text between the program's UTF-8 and the UTF-16 of the Windows API, and Windows's own words
// for an error.

#include <string>
#include <string_view>

namespace vaultless {

std::wstring wide_text(std::string_view utf8);   // broken sequences become U+FFFD
std::string utf8_text(std::wstring_view utf16);  // lone surrogates become U+FFFD
// The system's message for a GetLastError code, without its final full stop and line end.
std::string windows_error_text(unsigned long code);

}  // namespace vaultless
