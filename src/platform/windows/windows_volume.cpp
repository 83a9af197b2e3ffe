/*
 * Presents a Windows directory as a DOS volume. Opening one makes the path absolute and prefixed,
 * tries a listing to prove it readable, and settles whether it counts as remote. Each later
 * listing turns a locator into a path below the root, collects the Windows entries, has their 8.3
 * names worked out together, and converts attributes, times and sizes to DOS ranges. Directory
 * entries carry a locator that is handed back to list the level below.
 */
#include "platform/windows/windows_volume.h"

#include <windows.h>

#include "platform/common/cluster_counts.h"
#include "platform/windows/dos_names.h"
#include "platform/windows/wide_text.h"

namespace vaultless {
namespace {

// The bits of a Windows attribute word that DOS has: read-only, hidden, system, directory and
// archive. 08h, the volume label, is never a file's.
constexpr DWORD dos_attribute_mask = 0x37;

// The directory's entries as FindFirstFileW gives them; nothing when it cannot be listed.
std::optional<std::vector<WIN32_FIND_DATAW>> find_entries(const std::wstring& directory) {
  const std::wstring pattern = directory + L"*";
  WIN32_FIND_DATAW data{};
  // FindExInfoStandard is needed here: the basic level leaves cAlternateFileName empty, and the
  // listing takes its aliases from there.
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no "." entry to find.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<WIN32_FIND_DATAW>{};
    return std::nullopt;
  }
  std::vector<WIN32_FIND_DATAW> found;
  do {
    found.push_back(data);
  } while (FindNextFileW(search, &data));
  // The error is kept across FindClose, which may change it, because open_windows_directory reads
  // it for its message.
  const DWORD ended = GetLastError();
  FindClose(search);
  SetLastError(ended);
  // A search that broke off midway gives nothing rather than a partial list that looks complete.
  if (ended != ERROR_NO_MORE_FILES) return std::nullopt;
  return found;
}

// No time zone is applied to the parts, so the result can be compared with a file time already
// made local.
FILETIME file_time_of(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME parts{};
  parts.wYear = year;
  parts.wMonth = month;
  parts.wDay = day;
  parts.wHour = hour;
  parts.wMinute = minute;
  parts.wSecond = second;
  FILETIME time{};
  SystemTimeToFileTime(&parts, &time);
  return time;
}

// Local time, held within 1980-01-01 00:00:00 and 2107-12-31 23:59:58 as DOS dates go.
void dos_time_of(const FILETIME& written, std::uint16_t& time, std::uint16_t& date) {
  // The limits are built once and bound what FileTimeToDosDateTime can convert: a file written in
  // 1975 shows 1980-01-01 00:00:00. The upper one ends at second 58 because DOS times count in
  // steps of two seconds.
  static const FILETIME first = file_time_of(1980, 1, 1, 0, 0, 0);
  static const FILETIME last = file_time_of(2107, 12, 31, 23, 59, 58);
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&written, &local)) local = first;
  if (CompareFileTime(&local, &first) < 0) local = first;
  if (CompareFileTime(&local, &last) > 0) local = last;
  WORD dos_date = 0;
  WORD dos_time = 0;
  FileTimeToDosDateTime(&local, &dos_date, &dos_time);
  time = dos_time;
  date = dos_date;
}

std::wstring directory_of(const std::wstring& root, std::string_view locator) {
  if (locator.empty()) return root;
  return root + wide_text(locator) + L"\\";
}

// The root that GetDiskFreeSpaceW and GetDriveTypeW take for the volume holding a path.
std::wstring volume_root(const std::wstring& path) {
  std::wstring root(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return path;
  // The buffer is larger than the path, so the string is cut at the terminating null.
  root.resize(wcslen(root.c_str()));
  return root;
}

}  // namespace

std::optional<ClusterCounts> WindowsVolume::free_space() {
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD total_clusters = 0;
  if (!GetDiskFreeSpaceW(volume_root(root_).c_str(), &sectors_per_cluster, &bytes_per_sector,
                         &free_clusters, &total_clusters))
    return std::nullopt;
  // Widened to 64 bits before multiplying: 32,768-byte clusters times 1,000,000 of them already
  // exceed 32 bits.
  const std::uint64_t cluster = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  return dos_cluster_counts(cluster * total_clusters, cluster * free_clusters);
}

std::optional<std::vector<DirectoryEntry>> WindowsVolume::list(std::string_view locator) {
  const auto found = find_entries(directory_of(root_, locator));
  if (!found) {
    // Failure at the root, or a root that no longer answers, fails the whole volume; any other
    // directory that cannot be read counts as empty, so the drive can still be used.
    if (locator.empty() || GetFileAttributesW(root_.c_str()) == INVALID_FILE_ATTRIBUTES)
      return std::nullopt;
    return std::vector<DirectoryEntry>{};
  }

  // `kept` and `listed` grow together, so index i means the same entry in both and in `names`.
  // `kept` points into `found`, which must stay unchanged until the listing is built.
  std::vector<const WIN32_FIND_DATAW*> kept;
  std::vector<ListedName> listed;
  kept.reserve(found->size());
  listed.reserve(found->size());
  for (const auto& data : *found) {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    kept.push_back(&data);
    listed.push_back({utf8_text(name), utf8_text(data.cAlternateFileName)});
  }
  // The table is stored under the locator, so a directory listed again meets the aliases given
  // before.
  std::vector<std::string> names = dos_names(listed, aliases_[std::string(locator)]);

  std::vector<DirectoryEntry> listing;
  listing.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // An entry left without an alias cannot be shown under a DOS name and is dropped.
    if (names[i].empty()) continue;
    const WIN32_FIND_DATAW& data = *kept[i];
    DirectoryEntry entry;
    entry.name = std::move(names[i]);
    entry.attribute = static_cast<std::uint8_t>(data.dwFileAttributes & dos_attribute_mask);
    dos_time_of(data.ftLastWriteTime, entry.time, entry.date);
    // A size of 4 GiB or more is held at the 32-bit maximum; the low half alone would show a 5 GiB
    // file as 1 GiB.
    entry.size = data.nFileSizeHigh != 0 ? 0xFFFFFFFFu : data.nFileSizeLow;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.locator.append(locator);
      if (!locator.empty()) entry.locator += '\\';
      // The locator takes the long name, not the DOS name, since an alias made by the program
      // means nothing to Windows.
      entry.locator += listed[i].name;
    }
    listing.push_back(std::move(entry));
  }
  return listing;
}

std::optional<std::wstring> long_path_form(const std::wstring& path) {
  // With no buffer the call returns the size including the terminating null; the second call
  // returns the length without it. A second result of `needed` or more means the path no longer
  // fits.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  if (full.back() != L'\\') full += L'\\';
  if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

bool is_windows_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool windows_drive_remote(const std::wstring& path) {
  // A share named by its server is a network drive, whatever GetDriveTypeW makes of it.
  if (path.starts_with(LR"(\\?\UNC\)")) return true;
  const UINT type = GetDriveTypeW(volume_root(path).c_str());
  return type == DRIVE_REMOTE || type == DRIVE_CDROM;
}

std::unique_ptr<Volume> open_windows_directory(const std::string& path, bool marked_remote,
                                               std::string& error) {
  const auto root = long_path_form(wide_text(path));
  if (!root) {
    error = path + ": " + windows_error_text(GetLastError());
    return nullptr;
  }
  // The entries are discarded; only whether the directory can be listed matters here.
  if (!find_entries(*root)) {
    error = path + ": " + windows_error_text(GetLastError());
    return nullptr;
  }
  return std::make_unique<WindowsVolume>(*root, marked_remote || windows_drive_remote(*root));
}

}  // namespace vaultless
