#pragma once
// The words of a libyal library's error (libvhdi, libqcow, libvmdk, libewf): its backtrace runs
// from the first cause to the last caller, each line "function: what went wrong.". A message
// gives the first cause, without the function's name.

#include <string>

namespace vaultless {

// The first cause in a backtrace, as the library wrote it into text.
inline std::string first_cause(std::string text) {
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  if (const auto newline = text.find('\n'); newline != std::string::npos) text.resize(newline);
  if (const auto colon = text.find(": "); colon != std::string::npos && text.find(' ') == colon + 1)
    text.erase(0, colon + 2);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text.empty() ? "unknown error" : text;
}

}  // namespace vaultless
