// The DOS attribute byte of a host file: user.DOSATTRIB in each of its forms, else the mode.

#include "platform/host/dos_attributes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

// Each value as Samba 4.17 reads it: the "Samba" column is what `smbclient allinfo` showed for
// a file holding the value (smbd 4.17.12 on loopback, `store dos attributes = yes`, the value
// set with setfattr; smbd's log told a value read as 0 from one it could not read). The
// program's byte differs from it in three ways only:
// - the directory bit comes from the entry, never from the value (Samba shows DA for a file
//   that holds 0x30), and bits beyond R, H, S and A are dropped;
// - where Samba cannot read the value ("bad ndr decode"), it shows N (80), as for a file with
//   no value at all: the program takes nothing as stored there and its own rule for that
//   decides (archive unless the owner may not write);
// - where the text holds no hexadecimal digit, Samba shows whatever its variable held before
//   (1234h here, 1235h on another run): the program takes nothing as stored.
TEST(DosAttrib, DecodesEachFormAsSambaReadsIt) {
  using namespace std::string_literals;
  struct Case {
    std::string blob;
    std::optional<std::uint8_t> attribute;  // nothing: nothing stored
    const char* samba;                      // what smbclient allinfo showed
  };
  const std::string v3 = ndr_blob("", 3, 0x11, 0x21);  // 52 bytes
  const std::string v4 = ndr_blob("", 4, 0x11, 0x22);  // 32 bytes
  const std::string v5 = ndr_blob("", 5, 0x11, 0x23);  // 24 bytes
  const Case cases[] = {
      // The text form, read like sscanf's "%x".
      {"0x20", 0x20, "A (20)"},
      {"0x21", 0x21, "RA (21)"},
      {"0x20\0"s, 0x20, "A (20)"},
      {"0X2", 0x02, "H (2)"},
      {"0x26", 0x26, "HSA (26)"},
      {"0x30", 0x20, "DA (30)"},
      {"0x88", 0x00, "(80)"},
      {"0x121", 0x21, "RA (21)"},
      {"0x0", 0x00, "(80)"},
      {"0x", 0x00, "(80), read as 0"},
      {"21", 0x21, "RA (21)"},
      {" 0x21", 0x21, "RA (21)"},
      {"\t0x21", 0x21, "RA (21)"},
      {"0x21 ", 0x21, "RA (21)"},
      {"+21", 0x21, "RA (21)"},
      {"0x2g", 0x02, "H (2)"},
      {"0x20x", 0x20, "A (20)"},
      {"00x21", 0x00, "(80), read as 0"},
      {"0x 21", 0x00, "(80), read as 0"},
      {"-21", 0x07, "OsRHSD (1217)"},
      {"0x1000000000000021", 0x21, "RA (21)"},
      {"0x10000000000000021", 0x27, "OsRHSDA (1237)"},
      {"hello", std::nullopt, "OsSDA (1234)"},
      {"x21", std::nullopt, "OsSDA (1234)"},
      {"\0"s, std::nullopt, "OsSDA (1234)"},
      {"", std::nullopt, "(80), bad ndr decode"},
      // The binary form: its attribute field, whatever the valid flags say and whatever the
      // text before it holds.
      {ndr_blob("", 3, 0x1, 0x21), 0x21, "RA (21)"},
      {ndr_blob("", 3, 0x0, 0x21), 0x21, "RA (21)"},
      {ndr_blob("0x20", 3, 0x11, 0x23), 0x23, "RHA (23)"},
      {v4, 0x22, "HA (22)"},
      {ndr_blob("0x0", 4, 0x1, 0x01), 0x01, "R (1)"},
      {ndr_blob("", 4, 0x10, 0x21), 0x21, "RA (21)"},
      {ndr_blob("0x21", 4, 0x10, 0x20), 0x20, "A (20)"},
      {ndr_blob("", 4, 0x0, 0x06), 0x06, "HS (6)"},
      // As Samba 4.17 stores it itself: version 5, attribute and create time valid.
      {"\0\0\5\0\5\0\0\0\x11\0\0\0\x25\0\0\0\xbb\x5a\x39\xc7\xf2\x92\xdd\x01"s, 0x25, "RSA (25)"},
      {ndr_blob("", 5, 0x10, 0x27), 0x27, "RHSA (27)"},
      {ndr_blob("", 5, 0x0, 0x23), 0x23, "RHA (23)"},
      {ndr_blob("0x21", 5, 0x0, 0x20), 0x20, "A (20)"},
      {ndr_blob("0x2", 5, 0x1, 0x23), 0x23, "RHA (23)"},
      {ndr_blob("", 5, 0x1, 0x120), 0x20, "A (20)"},
      {v5 + "junk", 0x23, "RHA (23)"},
      {ndr_blob("", 1, 0x0, 0x21), 0x21, "RA (21)"},
      {ndr_blob("", 2, 0x0, 0x21), 0x21, "RA (21)"},
      {ndr_blob("", 2, 0x0, 0x21).substr(0, 61), 0x21, "RA (21)"},
      // Values Samba cannot read: nothing from them, not even their text.
      {ndr_blob("", 4, 0x1, 0x21, 3), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("0x22", 4, 0x1, 0x21, 3), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("", 9, 0x1, 0x21), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("0x22", 9, 0x1, 0x21), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("", 6, 0x1, 0x21), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("", 0, 0x1, 0x21), std::nullopt, "(80), bad ndr decode"},
      {v3.substr(0, 51), std::nullopt, "(80), bad ndr decode"},
      {v3.substr(0, 20), std::nullopt, "(80), bad ndr decode"},
      {v4.substr(0, 31), std::nullopt, "(80), bad ndr decode"},
      {v5.substr(0, 23), std::nullopt, "(80), bad ndr decode"},
      {v5.substr(0, 2), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("", 1, 0x0, 0x21).substr(0, 47), std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("", 2, 0x0, 0x21).substr(0, 60), std::nullopt, "(80), bad ndr decode"},
      {"0x21\0\0"s, std::nullopt, "(80), bad ndr decode"},
      {"0x21\0\1"s, std::nullopt, "(80), bad ndr decode"},
      {ndr_blob("0x26", 3, 0x11, 0x21).substr(0, 6), std::nullopt, "(80), bad ndr decode"},
      {"0x21\0"s + v5.substr(2), std::nullopt, "(80), bad ndr decode"},  // version not aligned
  };
  // Through real files' extended attributes too, each named by its case's number.
  TempDir dir;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    write_file(dir / ("C" + std::to_string(k)));
    set_dosattrib(dir / ("C" + std::to_string(k)), cases[k].blob);
  }
  auto volume = open_volume(dir.path);
  const auto listed = volume->list("");
  ASSERT_TRUE(listed);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE("case " + std::to_string(k) + ", Samba showed " + cases[k].samba);
    EXPECT_EQ(decode_dosattrib(cases[k].blob), cases[k].attribute);
    const DirectoryEntry* file = find(*listed, "C" + std::to_string(k));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->attribute, cases[k].attribute.value_or(0x20));
  }
}

// Samba reads at most 256 bytes of the value: smbclient allinfo showed RA (21) for "0x21" and
// blanks to 256 bytes, and N (80) for one blank more, with "Numerical result out of range" in
// smbd's log.
TEST(DosAttrib, ValuesLongerThanSambaReadsHoldNothing) {
  TempDir dir;
  write_file(dir / "FITS");
  set_dosattrib(dir / "FITS", "0x21" + std::string(252, ' '));
  write_file(dir / "LONGER");
  set_dosattrib(dir / "LONGER", "0x21" + std::string(253, ' '));
  auto volume = open_volume(dir.path);
  const auto listed = volume->list("");
  ASSERT_TRUE(listed);
  ASSERT_TRUE(find(*listed, "FITS"));
  ASSERT_TRUE(find(*listed, "LONGER"));
  EXPECT_EQ(find(*listed, "FITS")->attribute, 0x21);
  EXPECT_EQ(find(*listed, "LONGER")->attribute, 0x20);
}

TEST(DosAttrib, DotNamesAreHidden) {
  struct Case {
    std::string_view name;
    std::uint8_t attribute;
    std::uint8_t shown;
  };
  const Case cases[] = {
      {".netrc", 0x20, 0x22}, {".cache", 0x10, 0x12}, {"..x", 0x20, 0x22}, {".", 0x10, 0x10},
      {"..", 0x10, 0x10},     {"a.b", 0x20, 0x20},    {".h", 0x22, 0x22},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_dot_name_hidden(c.attribute, c.name), c.shown) << c.name;
}

TEST(DosAttrib, WithoutOneTheModeDecides) {
  EXPECT_EQ(attribute_of_mode(false, true), 0x20);
  EXPECT_EQ(attribute_of_mode(false, false), 0x21);
  EXPECT_EQ(attribute_of_mode(true, true), 0x10);
  EXPECT_EQ(attribute_of_mode(true, false), 0x11);
  EXPECT_EQ(with_entry_type(0x20, true), 0x30);
  EXPECT_EQ(with_entry_type(0x12, false), 0x02);
}

}  // namespace
}  // namespace vaultless
