// DOS wildcard patterns as directory searches match them: "*", "?", a mask ending in ":" or "\\".

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

TEST(DosPatterns, MatchAsDosWildcardsDo) {
  Drive c(volume_with({"README", "README.TXT", "READ.ME", "A.B", "AB", "ABC.DE", "LONGNAME.EXT",
                       "X", "Mixed.Txt"}));
  struct Case {
    const char* pattern;
    Names expected;
  };
  const Case cases[] = {
      {"*.*",
       {"README", "README.TXT", "READ.ME", "A.B", "AB", "ABC.DE", "LONGNAME.EXT", "X",
        "Mixed.Txt"}},
      {"*", {"README", "AB", "X"}},
      {"*.", {"README", "AB", "X"}},
      {"READ*.*", {"README", "README.TXT", "READ.ME"}},
      {"READ????.*", {"README", "README.TXT", "READ.ME"}},
      {"?.*", {"A.B", "X"}},
      {"??", {"AB", "X"}},
      {"*.?", {"README", "A.B", "AB", "X"}},
      {"readme.txt", {"README.TXT"}},
      {"*.t*", {"README.TXT", "Mixed.Txt"}},
      {"MIXED.TXT", {"Mixed.Txt"}},
      {"A*B.*", {"A.B", "AB", "ABC.DE"}},
      {"LONGNAMEXYZ.EXTRA", {"LONGNAME.EXT"}},
      {"README.TX", {}},
      {"*.ZZZ", {}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(all_names(*c.dos, std::string("C:\\") + k.pattern, mask_files), k.expected)
        << k.pattern;
}

TEST(DosPatterns, MaskEndingInColonOrBackslashSearchesEverything) {
  auto v = volume_with({"ONE", "TWO.TXT"});
  v->directory("SUB").file("SUB\\IN.DAT", 1);
  Drive c(std::move(v));
  EXPECT_EQ(all_names(*c.dos, "C:", mask_files), (Names{"ONE", "TWO.TXT"}));
  EXPECT_EQ(all_names(*c.dos, "c:\\", mask_files), (Names{"ONE", "TWO.TXT"}));
  EXPECT_EQ(all_names(*c.dos, "C:\\SUB\\", mask_files), (Names{"IN.DAT"}));
}

}  // namespace
}  // namespace vaultless
