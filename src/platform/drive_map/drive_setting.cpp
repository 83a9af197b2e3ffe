/*
 * Splits the text of VAULTLESS_DRIVES into checked entries and words the messages about bad ones.
 * The parser eats the text from the front, one ";"-separated entry at a time, and gives up at the
 * first malformed one, so a failure never yields part of a list. Messages quote the entry through
 * echoed, which bounds their length but leaves control characters in; replacing those is the
 * separate job of printable.
 */
#include "platform/drive_map/drive_setting.h"

#include <algorithm>
#include <set>

namespace vaultless {
namespace {

constexpr std::string_view prefixes[] = {"network:", "cdrom:"};  // mark a drive remote

}  // namespace

std::string echoed(std::string_view text, bool quoted) {
  std::size_t kept = std::min(text.size(), echo_limit);
  // text[kept] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut lies inside a character: one that fills bytes 99 and 100 moves kept from 100 to 99. The
  // middle condition skips uncut text and keeps the index in range.
  while (kept > 0 && kept < text.size() && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
    --kept;
  const std::string quote = quoted ? "\"" : "";
  std::string out = quote + std::string(text.substr(0, kept)) + quote;
  if (kept < text.size())
    out += " (cut: the first " + std::to_string(kept) + " of " + std::to_string(text.size()) +
           " bytes)";
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const bool c1 = byte == 0xC2 && k + 1 < text.size() &&
                    static_cast<unsigned char>(text[k + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[k + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out += '?';
      // The pair C2h 80h to C2h 9Fh is one character, so its second byte is skipped and it gives a
      // single "?".
      if (c1) ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

std::string entry_message(std::string_view entry) {
  return "VAULTLESS_DRIVES entry " + echoed(entry, true) + ": ";
}

std::optional<std::vector<DriveSetting>> parse_drive_setting(std::string_view setting,
                                                             std::string& error) {
  std::vector<DriveSetting> drives;
  std::set<DriveNumber> seen;
  while (!setting.empty()) {
    const auto end = std::min(setting.find(';'), setting.size());
    const std::string_view entry = setting.substr(0, end);
    // The last entry has no ";" after it, so the step is held to what is left: for "C=/a;D=/b" the
    // first pass removes 5 bytes, the second only 4.
    setting.remove_prefix(std::min(end + 1, setting.size()));
    if (entry.empty()) continue;

    // The first "=" splits the entry; later ones belong to the path.
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      error = entry_message(entry) + "no \"=\" between drive letter and path";
      return std::nullopt;
    }
    const std::string_view letter = entry.substr(0, equals);
    // Only a name of exactly one byte can be a drive letter; for an empty or longer one '\0'
    // stands in.
    const char upper = letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z'
                           ? static_cast<char>(letter[0] - 'a' + 'A')
                       : letter.size() == 1 ? letter[0]
                                            : '\0';
    const auto number = drive_of_letter(upper);
    if (!number) {
      error = entry_message(entry) + echoed(letter, true) + " is not a drive letter from A to Z";
      return std::nullopt;
    }
    DriveSetting drive;
    drive.drive = *number;
    drive.entry = std::string(entry);
    std::string_view path = entry.substr(equals + 1);
    // At most one prefix comes off, in lower case only: "cdrom:network:/x" leaves the path
    // "network:/x". A prefix with nothing after it leaves an empty path, refused below.
    for (const std::string_view prefix : prefixes) {
      if (path.starts_with(prefix)) {
        path.remove_prefix(prefix.size());
        drive.remote = true;
        break;
      }
    }
    if (path.empty()) {
      error = entry_message(entry) + "the path is empty";
      return std::nullopt;
    }
    // Letters were folded to upper case before, so "c=/a;C=/b" counts as one drive given twice.
    if (!seen.insert(drive.drive).second) {
      error = entry_message(entry) + "drive " + std::string(1, upper) + ": is given twice";
      return std::nullopt;
    }
    drive.path = std::string(path);
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace vaultless
