// DOS wildcard patterns as directory searches match them: "*", "?", a mask ending in ":" or "\\".

#include "platform/dos/name_pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/common/code_page.h"
#include "platform/dos_services.h"
#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

// A name's compare form: eight characters of name and three of extension, blank-padded in
// capitals, split at the first full stop; a name that starts with a full stop has no extension.
TEST(DosNames, CompareFormOfAName) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"README.TXT", "README  TXT"},
      {"A.B", "A       B  "},
      {"mixed.Txt", "MIXED   TXT"},
      {"LONGNAMEXYZ.EXTRA", "LONGNAMEEXT"},
      {"NOT.EIGHT.THREE.X", "NOT     EIG"},
      {"README.", "README     "},
      {"A..B", "A       .B "},
      {".HIDDEN", ".HIDDEN    "},
      {".abc.txt", ".ABC.TXT   "},
      {"..", "..         "},
      {"", "           "},
      {"ABCDEFGHIJ", "ABCDEFGH   "},
      {"F?LE.*", "F?LE    *  "},
      {"abcdefgh.ijk", "ABCDEFGHIJK"},
      {"z@[`{.a~", "Z@[`{   A~ "},
      {"\x81\x82x\x94.\xa4y", "\x9a\x90X\x99    \xa5Y "},
      {"ab\xe9"
       "cdefg.h\x87",
       "AB\xe9"
       "CDEFGH\x80 "},
      {"abc", "ABC        "},
  };
  for (const auto& k : cases) {
    const NameKey key = name_key(k.name);
    EXPECT_EQ(std::string(key.data(), key.size()), k.key) << k.name;
  }
}

// The same rule, character by character, as its words give it, against names of every length
// from 0 to 18 made of letters of both cases, full stops, digits, neighbours of "a" and "z" in
// the code table, a code above 127 and a control code, in every place.
TEST(DosNames, CompareFormFollowsTheRuleForNamesOfEveryLength) {
  const auto by_rule = [](std::string_view name) {
    std::string key(11, ' ');
    const auto capital = [](char c) {
      return static_cast<char>(upper_case_code(static_cast<std::uint8_t>(c)));
    };
    const auto dot = name.find('.');
    const std::size_t base = dot == 0 || dot == std::string_view::npos ? name.size() : dot;
    for (std::size_t i = 0; i < 8 && i < base; ++i) key[i] = capital(name[i]);
    if (dot != 0 && dot != std::string_view::npos)
      for (std::size_t i = 0; i < 3 && dot + 1 + i < name.size(); ++i)
        key[8 + i] = capital(name[dot + 1 + i]);
    return key;
  };
  const std::string letters = std::string("aZz.0`{@~ ") + '\x84' + '\x01' + '\x7f';
  std::mt19937 random(12);
  for (int round = 0; round < 40000; ++round) {
    const std::size_t size = random() % 19;
    std::string name;
    for (std::size_t i = 0; i < size; ++i) {
      // Mostly plain letters, as names are, so that the full stops fall in every place.
      const auto pick = random() % 4 == 0 ? random() % letters.size() : random() % 3;
      name += letters[pick];
    }
    const NameKey key = name_key(name);
    ASSERT_EQ(std::string(key.data(), key.size()), by_rule(name)) << name;
  }
}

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
