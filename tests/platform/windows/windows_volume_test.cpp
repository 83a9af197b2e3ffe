// Windows directories as DOS drives: attributes as Windows holds them, names as its 8.3
// aliases, reparse points left out. Drive F: is laid out by scripts/windows-tests.sh on the
// Linux side, as Wine keeps DOS attributes: hidden and system in user.DOSATTRIB, read-only as
// the file mode.

#include "platform/windows/windows_volume.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/drive_map/drive_map.h"
#include "platform/windows/wide_text.h"

namespace vaultless {
namespace {

std::map<std::string, DirectoryEntry> by_name(const std::vector<DirectoryEntry>& entries) {
  std::map<std::string, DirectoryEntry> out;
  for (const auto& entry : entries) out[entry.name] = entry;
  return out;
}

std::unique_ptr<Volume> open_directory(const std::string& path) {
  std::string error;
  auto volume = open_windows_directory(path, false, error);
  EXPECT_TRUE(volume) << error;
  return volume;
}

// The last part of the 8.3 path that Windows gives for a file.
std::string short_name_of(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  const std::wstring shown = buffer;
  return utf8_text(shown.substr(shown.rfind(L'\\') + 1));
}

TEST(WindowsVolume, AttributesAsWineKeepsThemOnLinux) {
  ASSERT_NE(GetFileAttributesW(L"F:\\PLAIN.TXT"), INVALID_FILE_ATTRIBUTES)
      << "drive F: is not laid out: run the tests through scripts/windows-tests.sh";
  auto volume = open_directory("F:\\");
  ASSERT_TRUE(volume);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  const auto entries = by_name(*root);
  struct Case {
    std::string name;
    std::uint8_t attribute;
    std::uint32_t size;
  };
  // Wine sets the archive bit of every regular file, also one whose user.DOSATTRIB holds 0
  // (CLEARED.TXT); Windows keeps what the file's attributes say.
  const Case cases[] = {
      {"PLAIN.TXT", 0x20, 5},
      {"HIDDEN.TXT", 0x22, 1},
      {"SYSTEM.TXT", 0x24, 2},
      {"CLEARED.TXT", 0x20, 3},
      {"READONLY.TXT", 0x21, 2},
      {"README.TXT", 0x20, 5},
      {"DIR", 0x10, 0},
      {"HIDDIR", 0x12, 0},
      {"SYSDIR", 0x14, 0},
      {"RODIR", 0x11, 0},
      {short_name_of(L"F:\\Long File Name.txt"), 0x20, 4},
      // Wine shows a symbolic link to a file as the file, not as a reparse point.
      {"FILELINK.TXT", 0x20, 5},
  };
  for (const Case& c : cases) {
    const auto found = entries.find(c.name);
    ASSERT_NE(found, entries.end()) << c.name;
    EXPECT_EQ(found->second.attribute, c.attribute) << c.name;
    EXPECT_EQ(found->second.size, c.size) << c.name;
  }
  // The symbolic link to a directory is a reparse point: neither listed nor followed.
  EXPECT_EQ(entries.count("DIRLINK"), 0u);
  EXPECT_EQ(entries.size(), std::size(cases));
  // Wine's alias of a long name is its own hash-style one, not LONGFI~1.TXT.
  EXPECT_EQ(short_name_of(L"F:\\Long File Name.txt").find('~'), 4u);

  // touch -d '2001-02-03 04:05:06', local time.
  EXPECT_EQ(entries.at("PLAIN.TXT").date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(entries.at("PLAIN.TXT").time, (4 << 11) | (5 << 5) | 3);

  const auto inner = volume->list(entries.at("DIR").locator);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ((*inner)[0].name, "INNER.DAT");
  EXPECT_EQ((*inner)[0].size, 5u);
}

// A fresh directory under C:\ for one test, removed afterwards.
class FreshDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    dir = std::filesystem::path(temp) /
          ("vaultless-" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    remove_tree(LR"(\\?\)" + dir.wstring());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { remove_tree(LR"(\\?\)" + dir.wstring()); }
  // Through Windows's own calls and the long-path form, which a deep tree needs.
  static void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring inner = path + L"\\" + name;
        SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          remove_tree(inner);
        } else {
          DeleteFileW(inner.c_str());
        }
      } while (FindNextFileW(search, &data));
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }
  void make(const std::wstring& name, DWORD attributes, bool directory = false) const {
    const std::wstring path = (dir / name).wstring();
    if (directory) {
      ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    } else {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(file, "1234567", 7, &written, nullptr);
      CloseHandle(file);
    }
    if (attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
    }
  }
  std::string utf8_dir() const { return utf8_text(dir.wstring()); }

  std::filesystem::path dir;  // this test's directory
};

TEST_F(FreshDirectory, AttributesSetThroughWindowsAreTheAttributeBytes) {
  make(L"HID.TXT", FILE_ATTRIBUTE_HIDDEN);
  make(L"SYS.TXT", FILE_ATTRIBUTE_SYSTEM);
  make(L"RO.TXT", FILE_ATTRIBUTE_READONLY);
  make(L"ALL.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  make(L"HIDSYS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true);
  auto volume = open_directory(utf8_dir());
  ASSERT_TRUE(volume);
  const auto listed = volume->list("");
  ASSERT_TRUE(listed);
  const auto entries = by_name(*listed);
  const std::map<std::string, std::uint8_t> expected = {
      {"HID.TXT", 0x22}, {"SYS.TXT", 0x24}, {"RO.TXT", 0x21}, {"ALL.TXT", 0x27}, {"HIDSYS", 0x16}};
  ASSERT_EQ(entries.size(), expected.size());
  for (const auto& [name, attribute] : expected) {
    ASSERT_EQ(entries.count(name), 1u) << name;
    EXPECT_EQ(entries.at(name).attribute, attribute) << name;
  }
  EXPECT_EQ(entries.at("RO.TXT").size, 7u);
}

TEST_F(FreshDirectory, AnEmptyDirectoryListsNothingAndAGoneOneAnswersNothing) {
  make(L"SUB", 0, true);
  auto volume = open_directory(utf8_dir());
  ASSERT_TRUE(volume);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), 1u);
  const auto sub = volume->list((*root)[0].locator);
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->empty());
  // The whole drive gone: its root no longer answers.
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(volume->list(""));
}

TEST_F(FreshDirectory, DirectoriesDeeperThanMaxPathAreListed) {
  // 12 levels of 40 characters: a path of more than 480, where MAX_PATH is 260.
  std::wstring path = LR"(\\?\)" + dir.wstring();
  const std::wstring level(40, L'd');
  for (int i = 0; i < 12; ++i) {
    path += L"\\" + level;
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << i;
  }
  HANDLE file = CreateFileW((path + L"\\DEEP.TXT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  auto volume = open_directory(utf8_dir());
  ASSERT_TRUE(volume);
  std::string locator;
  for (int i = 0; i < 12; ++i) {
    const auto listed = volume->list(locator);
    ASSERT_TRUE(listed) << i;
    ASSERT_EQ(listed->size(), 1u) << i;
    EXPECT_EQ((*listed)[0].attribute, attribute_bits::directory) << i;
    locator = (*listed)[0].locator;
  }
  const auto deepest = volume->list(locator);
  ASSERT_TRUE(deepest);
  ASSERT_EQ(deepest->size(), 1u);
  EXPECT_EQ((*deepest)[0].name, "DEEP.TXT");
  EXPECT_GT(locator.size(), 480u);
}

TEST_F(FreshDirectory, TheDriveMapNamesWhatIsWrong) {
  make(L"NOTFAT.IMG", 0);
  struct Case {
    std::string setting;
    std::string message;  // the start of the message; empty: the map loads
  };
  const std::string d = utf8_dir();
  const Case cases[] = {
      {"C=" + d, ""},
      {"C=network:" + d, ""},
      {"C=" + d + "\\MISSING",
       "VAULTLESS_DRIVES entry \"C=" + d + "\\MISSING\": " + d + "\\MISSING: "},
      {"C=" + d + "\\NOTFAT.IMG", "VAULTLESS_DRIVES entry \"C=" + d + "\\NOTFAT.IMG\": "},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto drives = load_drive_map(c.setting.c_str(), error);
    if (c.message.empty()) {
      ASSERT_TRUE(drives) << c.setting << ": " << error;
      EXPECT_EQ(drives->at(3)->is_remote(), c.setting.find("network:") != std::string::npos);
    } else {
      EXPECT_FALSE(drives) << c.setting;
      EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.setting;
      EXPECT_GT(error.size(), c.message.size()) << c.setting;
    }
  }
}

}  // namespace
}  // namespace vaultless
