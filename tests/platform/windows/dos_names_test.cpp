// The 8.3 names of a Windows directory's entries.

#include "platform/windows/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaultless {
namespace {

using Names = std::vector<std::string>;

TEST(DosNames, WindowsAliasesThe83NameItselfOrTheLongNameRule) {
  struct Case {
    ListedName listed;
    std::string dos_name;
  };
  const Case cases[] = {
      // The alias Windows keeps, whatever the long name.
      {{"Long File Name.txt", "LONGFI~1.TXT"}, "LONGFI~1.TXT"},
      {{"Long File Name.txt", "LONG~5R1.TXT"}, "LONG~5R1.TXT"},  // as Wine makes them
      // Windows keeps no alias for a name that is an 8.3 name already: it shows in capitals.
      {{"readme.txt", ""}, "README.TXT"},
      {{"Makefile", ""}, "MAKEFILE"},
      {{"caf\xc3\xa9.txt", ""}, "CAF\x90.TXT"},  // é (82h) becomes É (90h)
      // A volume that keeps no short names: the long-name rule of the FAT file system.
      {{"Long File Name.txt", ""}, "LONGFI~1.TXT"},
      {{"archive.tar.gz", ""}, "ARCHIV~1.GZ"},
  };
  for (const Case& c : cases) {
    ShortNameTable table;
    EXPECT_EQ(dos_names({c.listed}, table), Names{c.dos_name}) << c.listed.name;
  }
}

TEST(DosNames, OwnAliasesKeepClearOfTheAliasesWindowsKeeps) {
  // A name made before short names were switched off keeps its alias; a later one on the same
  // volume has none, and must not get the same.
  ShortNameTable table;
  EXPECT_EQ(dos_names({{"Long File Nice.txt", ""}, {"Long File Name.txt", "LONGFI~1.TXT"}}, table),
            (Names{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // The aliases stay from one listing to the next, in Windows's order of the entries.
  EXPECT_EQ(dos_names({{"Long File Name.txt", "LONGFI~1.TXT"}, {"Long File Nice.txt", ""}}, table),
            (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
}

}  // namespace
}  // namespace vaultless
