// Aliases of long and lower-case names, as a FAT file system makes them.

#include "platform/common/short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vaultless {
namespace {

using Names = std::vector<std::string>;

std::string alias_alone(std::string_view name) {
  ShortNameTable table;
  return table.assign({name}).front();
}

// The aliases of single names, as mcopy (mtools 4.0.32, code page 437) stores them unless a
// comment says otherwise.
struct RuleCase {
  std::string_view linux_name;
  std::string_view alias;
  bool as_mtools = true;  // what mcopy stores; false: a choice of the program's, explained
};
const RuleCase long_name_rule_cases[] = {
    {"README.TXT", "README.TXT"},
    {"readme.txt", "README.TXT"},
    {"Makefile", "MAKEFILE"},
    {"Long File Name.txt", "LONGFI~1.TXT"},
    {"My Doc.txt", "MYDOC~1.TXT"},
    {"verylongname", "VERYLO~1"},
    // The last full stop starts the extension; full stops and blanks before it go.
    {"a.b.c.d", "ABC~1.D"},
    {"file.tar.gz", "FILETA~1.GZ"},
    {"archive.tar.gz", "ARCHIV~1.GZ"},
    {"a.b.c", "AB~1.C"},
    {"ab..cd.ef", "ABCD~1.EF"},
    {"x.y z.q", "XYZ~1.Q"},
    {"ak.c.", "AKC~1"},
    // The primary name is made of the first 8 characters, blanks and full stops among them,
    // and the extension of the first 3.
    {"v1.2.3.tar.bz2", "V123T~1.BZ2"},
    {"a b c d e f g h i.txt", "ABCD~1.TXT"},
    {"a..........bcdefghij.k", "A~1.K"},
    {"a.b c d", "A~1.BC"},
    {"ac.  cd", "AC~1.C"},
    // Full stops and blanks at the start do not count.
    {".bashrc", "BASHRC~1"},
    {"...abcdefghij.k", "ABCDEF~1.K"},
    {". .af.g", "AF~1.G"},
    // A full stop with nothing after it and blanks at the end are an 8.3 entry's padding.
    {"name.", "NAME"},
    {"ag  ", "AG"},
    {"ab. ", "AB"},
    {"abc..", "ABC~1"},
    // Names of 4 to 12 characters, of the form NAME or NAME.EXT or just past it.
    {"abcd", "ABCD"},
    {"a.bc", "A.BC"},
    {"abcdefgh", "ABCDEFGH"},
    {"abcdefghi", "ABCDEF~1"},
    {"abcdefg.h", "ABCDEFG.H"},
    {"abcdefgh.txt", "ABCDEFGH.TXT"},
    {"abcdefghi.tx", "ABCDEF~1.TX"},
    {"ab.cdef", "AB~1.CDE"},
    {"ab.c.d", "ABC~1.D"},
    {"MiXeD.Txt", "MIXED.TXT"},
    {".abc", "ABC~1"},
    {"abc d", "ABCD~1"},
    {"abc.", "ABC"},
    {"a,b;c.t=x", "A_B_C~1.T_X"},
    {"caf\xc3\xa9", "CAF\x90"},
    {"page.html", "PAGE~1.HTM"},
    {"a+b.c", "A_B~1.C"},
    {"x[1];y=2", "X_1__Y~1"},
    // Long names whose first eight characters hold no blank or full stop.
    {"public_suffix_list.dat", "PUBLIC~1.DAT"},
    {"Makefile.am.in", "MAKEFI~1.IN"},
    {"abcdefg.hijk", "ABCDEF~1.HIJ"},
    {"a+b,c;d=e.txt", "A_B_C_~1.TXT"},
    {"x[1]y;z=w.doc", "X_1_Y_~1.DOC"},
    {"Report 8314 final version.docx", "REPORT~1.DOC"},
    // Long names read a word at a time, and those just outside that way: a full stop within the
    // first eight, none at all, a blank or a character an 8.3 name cannot hold in either part,
    // a code past ASCII after the primary name, a blank at the end.
    {"ab.cdefghijklm", "AB~1.CDE"},
    {"abcdefghijklmnop", "ABCDEF~1"},
    {"abcdefgh.ijkl", "ABCDEF~1.IJK"},
    {"abcdefghijk.c", "ABCDEF~1.C"},
    {"0123456789abc.Def", "012345~1.DEF"},
    {"~abcdefghijkl.tar", "~ABCDE~1.TAR"},
    {"abcdefghijk.t x", "ABCDEF~1.TX"},
    {"ab+cdefghijkl.txt", "AB_CDE~1.TXT"},
    {"abcdefghijk.t+x", "ABCDEF~1.T_X"},
    {"abcdefghij\xc3\xa9.txt", "ABCDEF~1.TXT"},
    {"abcdefghijklm ", "ABCDEF~1"},
    // Names of 4 to 12 bytes that are not 8.3 names: a blank, a character an 8.3 name cannot
    // hold, an extension of 4 or more, a primary name of 9 or more, two full stops, a blank first.
    {"ab cd", "ABCD~1"},
    {"abc.defg", "ABC~1.DEF"},
    {"abcde.fghij", "ABCDE~1.FGH"},
    {"abcdefghij", "ABCDEF~1"},
    {"abcdefghijkl", "ABCDEF~1"},
    {"abcdefghi.jk", "ABCDEF~1.JK"},
    {"a+bc", "A_BC~1"},
    {"ab=c.d", "AB_C~1.D"},
    {"ab;cd.e", "AB_CD~1.E"},
    {"x y.z", "XY~1.Z"},
    {"abc d.ef", "ABCD~1.EF"},
    {" abc", "ABC~1"},
    {"ab..c", "AB~1.C"},
    {"abcd.e f", "ABCD~1.EF"},
    {"ABCDEFGHI", "ABCDEF~1"},
    {"Abc.Defg", "ABC~1.DEF"},
    {"abcdefgh.i.j", "ABCDEF~1.J"},
    {"a.bcdefghijk", "A~1.BCD"},
    {"a,b", "A_B~1"},
    {"abc.d e", "ABC~1.DE"},
    // Long names with a full stop, a blank or a character an 8.3 name cannot hold in their first
    // eight.
    {"ab.cd.efghijklmn.txt", "ABCDEF~1.TXT"},
    {"abc.defghijklmno", "ABC~1.DEF"},
    {"a.b.cdefghijk.txt", "ABCDEF~1.TXT"},
    {"abc+defghijk.txt", "ABC_DE~1.TXT"},
    {"ab cdefghijkl.txt", "ABCDEF~1.TXT"},
    {"abcd,efghijk.doc", "ABCD_E~1.DOC"},
    {"abcdefg=hijk.txt", "ABCDEF~1.TXT"},
    {"a=b=c=d=e=f=g.h", "A_B_C_~1.H"},
    {"abcdefg;hij.klm", "ABCDEF~1.KLM"},
    // Names read as their first and last eight bytes, and just outside that way: of one to three
    // bytes, of '-' and '_', a last full stop between the two words or in the first alone, none
    // in a long name, a full stop before the last in the first eight.
    {"x", "X"},
    {"ab", "AB"},
    {"a.b", "A.B"},
    {"a-b_c", "A-B_C"},
    {"Read_Me-1.Txt", "READ_M~1.TXT"},
    {"abcdefghijklmnopq.r", "ABCDEF~1.R"},
    {"abcdefgh.ijklmnopqrstu", "ABCDEF~1.IJK"},
    {"a.bcdefghijklmno", "A~1.BCD"},
    {"abcdefghijklmnopqrstuvwxyz", "ABCDEF~1"},
    {"ab.c.d-e_f", "ABC~1.D-E"},
    // Letters of code page 437 with capitals of their own, short and long.
    {"\xc3\xa9t\xc3\xa9.txt", "\x90T\x90.TXT"},
    {"\xc3\xbc"
     "ber long name.txt",
     "\x9a"
     "BERLO~1.TXT"},
    {"\xc3\xb1o\xc3\xb1o.c", "\xa5O\xa5O.C"},
    {"\xc3\x85ngstr\xc3\xb6m.dat", "\x8fNGSTR\x99M.DAT"},
    {"\xc3\x9f.txt", "\xe1.TXT"},
    // Names of letters, digits, '-', '_', blanks and full stops, of 1 to 17 characters: short
    // ones, 8.3 names of digits and signs, and long ones cut.
    {"a", "A"},
    {"ab", "AB"},
    {"a.b", "A.B"},
    {"a-b", "A-B"},
    {"_", "_"},
    {"x-", "X-"},
    {"1.2", "1.2"},
    {"-.-", "-.-"},
    {"x_y.z-w", "X_Y.Z-W"},
    {"a.b-c", "A.B-C"},
    {"12345678.123", "12345678.123"},
    {"abcdefgh.i-j", "ABCDEFGH.I-J"},
    {"my-file_name.txt", "MY-FIL~1.TXT"},
    {"my file-1.tar_gz", "MYFILE~1.TAR"},
    {"ABC-DEF_GH.I_J", "ABC-DE~1.I_J"},
    {"a1b2c3d4e5.f6", "A1B2C3~1.F6"},
    {"Ab.Cd.Ef", "ABCD~1.EF"},
    {"a..b", "A~1.B"},
    {"a  b", "AB~1"},
    {"ab-cdefgh.ij", "AB-CDE~1.IJ"},
    {"Read_Me-First.Md", "READ_M~1.MD"},
    {"a.b.c.d.e.f.g.h.i", "ABCD~1.I"},
    {"...", "_~1", false},               // mtools refuses the name
    {"caf\xc3\xa9.txt", "CAF\x90.TXT"},  // é is 82h, its capital 90h
    {"stra\xc3\x9f"
     "e.doc",
     "STRA\xe1"
     "E.DOC"},  // ß (E1h) has no capital
    // ï (8Bh) has no capital in DOS, and the name fits as it is. mtools puts I, dropping the
    // accent, and makes NAIVE the file's 8.3 name: the program keeps the letter.
    {"na\xc3\xafve", "NA\x8bVE", false},
    // Not in code page 437: mtools puts "_" but gives no tail ("__.TXT"), although the
    // alias no longer gives the name back; the program gives one, so that no two such names
    // meet.
    {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1.TXT", false},
    {"\xff\xfe.dat", "__~1.DAT", false},  // not UTF-8 at all: mtools makes it _T.DAT
    // Control codes stay, to be announced; mtools refuses such names.
    {"bad\x1bname", "BAD\x1bNAME", false},
    {"tab\x09.c", "TAB\x09.C", false},
};

TEST(ShortNames, FollowTheLongNameRule) {
  for (const auto& c : long_name_rule_cases)
    EXPECT_EQ(alias_alone(c.linux_name), c.alias) << c.linux_name;
}

TEST(ShortNames, UniqueWithinTheDirectory) {
  ShortNameTable table;
  // Byte order: capitals before small letters, blank before letters.
  EXPECT_EQ(table.assign({"Long File Name 1.txt", "Long File Name 2.txt"}),
            (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
  ShortNameTable cases;
  EXPECT_EQ(cases.assign({"README.TXT", "ReadMe.txt", "readme.txt"}),
            (Names{"README.TXT", "README~1.TXT", "README~2.TXT"}));
  // A name that is an 8.3 name already keeps it, even against an earlier alias.
  ShortNameTable exact;
  EXPECT_EQ(exact.assign({"LONG FILE.TXT", "LONGFI~1.TXT"}),
            (Names{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // A name that would stand as it is but for its case, holding a '~', passes over the alias of a
  // long name before it in byte order that took it first, and over those of a second basis
  // that share the cut name; its own tail is the next of theirs.
  EXPECT_EQ(
      ShortNameTable{}.assign({"abcdefghij.gz", "abcdefgkl.gz", "abcdef~1.gz", "abcdef~2.gz"}),
      (Names{"ABCDEF~1.GZ", "ABCDEF~2.GZ", "ABCDEF~3.GZ", "ABCDEF~4.GZ"}));
  // From ~10 on, the tail eats into the name.
  std::vector<std::string> many;
  for (int i = 0; i < 11; ++i) many.push_back("Document " + std::to_string(100 + i) + ".doc");
  const auto aliases = ShortNameTable{}.assign({many.begin(), many.end()});
  EXPECT_EQ(aliases[0], "DOCUME~1.DOC");
  EXPECT_EQ(aliases[8], "DOCUME~9.DOC");
  EXPECT_EQ(aliases[9], "DOCUM~10.DOC");
  EXPECT_EQ(aliases[10], "DOCUM~11.DOC");
  // Names of two bases that share the cut name take turns at its tails: the second one's
  // names pass over the tails of the first, an 8.3 name that holds one, and the change to ~10.
  const std::vector<std::string_view> shared = {"PHOTO0~8.JPG",  "photo0ax1.jpg", "photo0ax2.jpg",
                                                "photo0ax3.jpg", "photo0ax4.jpg", "photo0ax5.jpg",
                                                "photo0ax6.jpg", "photo0ax7.jpg", "photo0bx1.jpg",
                                                "photo0bx2.jpg", "photo0bx3.jpg", "photo0bx4.jpg"};
  EXPECT_EQ(ShortNameTable{}.assign(shared),
            (Names{"PHOTO0~8.JPG", "PHOTO0~1.JPG", "PHOTO0~2.JPG", "PHOTO0~3.JPG", "PHOTO0~4.JPG",
                   "PHOTO0~5.JPG", "PHOTO0~6.JPG", "PHOTO0~7.JPG", "PHOTO0~9.JPG", "PHOTO~10.JPG",
                   "PHOTO~11.JPG", "PHOTO~12.JPG"}));
}

// A directory of 5,000 names of 4,000 bases, each basis's cut name its own ("000123 long a.txt"
// starts from 000123L), every fourth basis with a second name ("000124 long b.txt"): each name
// takes ~1 of its own run, and a second name ~2, as the rule gives them, however many runs the
// directory needs at once (more than one for every two names).
TEST(ShortNames, ManyBasesEachTakeTheirOwnFirstTails) {
  std::vector<std::string> names;
  std::vector<std::string> want;
  for (int k = 0; k < 4000; ++k) {
    char number[8];
    std::snprintf(number, sizeof number, "%06d", k);
    names.push_back(std::string(number) + " long a.txt");
    want.push_back(std::string(number) + "~1.TXT");
    if (k % 4 != 0) continue;
    names.push_back(std::string(number) + " long b.txt");
    want.push_back(std::string(number) + "~2.TXT");
  }
  const Names aliases =
      ShortNameTable{}.assign(std::vector<std::string_view>(names.begin(), names.end()));
  ASSERT_EQ(aliases.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(aliases[k], want[k]) << names[k];
}

// Random directories of names made to meet each other's aliases: long names of bases that share
// their cut name, 8.3 names and names in small letters shaped as aliases with tails
// ("LONGFI~3.TXT", "longf~12.txt"), in byte order as a listing gives them. Every directory's
// aliases are distinct 8.3 names, an 8.3 name in capitals keeps its own; listed again with names
// added and some gone, each name kept keeps the alias it had, and all stay distinct.
TEST(ShortNames, AliasesStayDistinctWhereNamesMeetEachOthersTails) {
  const std::vector<std::string> starts = {"Long File Name ", "Long Fiction ", "longfi",
                                           "LONGFI",          "longf",         "LONGF",
                                           "Abc D",           "ABC",           "abc"};
  const std::vector<std::string> middles = {"~", " ", "", "~~", "."};
  const std::vector<std::string> endings = {".txt", ".TXT", "", ".gz", ".tar.gz"};
  std::mt19937 random(424242);  // its sequence is fixed by the standard
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  const auto draw = [&] {
    const std::uint32_t number = random() % 4 == 0 ? random() % 120 : random() % 12;
    return pick(starts) + pick(middles) + std::to_string(number) + pick(endings);
  };
  for (int round = 0; round < 300; ++round) {
    std::set<std::string> names;
    const std::size_t count = 1 + random() % 60;
    while (names.size() < count) names.insert(draw());
    const std::vector<std::string_view> first(names.begin(), names.end());
    ShortNameTable table;
    const Names given = table.assign(first);
    std::map<std::string, std::string> alias_of;
    for (std::size_t k = 0; k < first.size(); ++k) {
      const std::string name(first[k]);
      EXPECT_FALSE(given[k].empty()) << name;
      if (basis_name(name).exact) {
        EXPECT_EQ(given[k], name) << round;
      }
      alias_of[name] = given[k];
    }
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(), given.size()) << round;
    // Listed again: a third gone, new names added.
    std::set<std::string> again;
    for (const std::string& name : names)
      if (random() % 3 != 0) again.insert(name);
    const std::size_t more = random() % 20;
    for (std::size_t k = 0; k < more; ++k) again.insert(draw());
    const std::vector<std::string_view> second(again.begin(), again.end());
    const Names given_again = table.assign(second);
    for (std::size_t k = 0; k < second.size(); ++k) {
      const auto before = alias_of.find(std::string(second[k]));
      if (before != alias_of.end()) {
        EXPECT_EQ(given_again[k], before->second) << second[k];
      }
    }
    EXPECT_EQ(std::set<std::string>(given_again.begin(), given_again.end()).size(),
              given_again.size())
        << round;
  }
}

// Past ~9 and past ~99 the tail eats one more character of the primary name each time, and
// every name of a basis takes the next tail; names of a second basis whose cut name is the
// first's from ~10 on pass over the tails the first took, ~10 to ~99 and then ~100 to ~150.
TEST(ShortNames, TailsPastNinetyNineCutThePrimaryName) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) names.push_back("Document " + std::to_string(1000 + i) + ".doc");
  for (int i = 0; i < 20; ++i) names.push_back("Documix " + std::to_string(1000 + i) + ".doc");
  std::sort(names.begin(), names.end());
  const auto aliases = ShortNameTable{}.assign({names.begin(), names.end()});
  const auto expected = [](std::string_view primary, int tail) {
    const std::string suffix = "~" + std::to_string(tail);
    return std::string(primary.substr(0, 8 - suffix.size())) + suffix + ".DOC";
  };
  for (int i = 0; i < 150; ++i) EXPECT_EQ(aliases[i], expected("DOCUMENT", i + 1)) << names[i];
  for (int i = 0; i < 9; ++i) EXPECT_EQ(aliases[150 + i], expected("DOCUMIX", i + 1)) << i;
  for (int i = 9; i < 20; ++i) EXPECT_EQ(aliases[150 + i], expected("DOCUMIX", 142 + i)) << i;
}

// Names of 300 bases that share no cut name, more than the table of tails' runs holds at first,
// every tenth with a second name: each takes ~1, the second ~2, as the table grows.
TEST(ShortNames, NamesOfManyBasesTakeTheirOwnFirstTails) {
  Names names;
  Names expected;
  for (int k = 0; k < 300; ++k) {
    const std::string start = {static_cast<char>('a' + k / 26), static_cast<char>('a' + k % 26)};
    names.push_back(start + "qqqq long.txt");
    std::string capitals = start;
    for (char& c : capitals) c = static_cast<char>(c - 'a' + 'A');
    expected.push_back(capitals + "QQQQ~1.TXT");
    if (k % 10 == 0) {
      names.push_back(start + "qqqq long2.txt");
      expected.push_back(capitals + "QQQQ~2.TXT");
    }
  }
  ASSERT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(ShortNameTable{}.assign({names.begin(), names.end()}), expected);
}

// A name's tail is kept by its hash from one listing to the next: names that differ in one byte
// at any place, or only in their length, have hashes of their own.
TEST(ShortNames, NamesThatDifferInOneByteOrInLengthHashApart) {
  std::set<NameHash> seen;
  std::size_t names = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'a');
    seen.insert(name_hash(plain));
    ++names;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char other : {'b', '\x80', 'A'}) {
        std::string changed = plain;
        changed[at] = other;
        seen.insert(name_hash(changed));
        ++names;
      }
    }
  }
  EXPECT_EQ(seen.size(), names);
}

TEST(ShortNames, KeptFromOneListingToTheNext) {
  ShortNameTable table;
  EXPECT_EQ(table.assign({"Long File Name 2.txt", "readme.txt"}),
            (Names{"LONGFI~1.TXT", "README.TXT"}));
  // New names that sort first, one of them an 8.3 name, take nothing from the old ones.
  EXPECT_EQ(
      table.assign({"Long File Name 1.txt", "Long File Name 2.txt", "README.TXT", "readme.txt"}),
      (Names{"LONGFI~2.TXT", "LONGFI~1.TXT", "README~1.TXT", "README.TXT"}));
  // A name gone frees nothing for the others.
  EXPECT_EQ(table.assign({"Long File Name 2.txt"}), (Names{"LONGFI~1.TXT"}));
}

// The same where most names kept their basis and few took a tail, as in most directories.
TEST(ShortNames, KeptFromOneListingToTheNextWhereFewTookATail) {
  ShortNameTable table;
  EXPECT_EQ(table.assign({"Long File Name 2.txt", "a.txt", "b.txt", "c.txt"}),
            (Names{"LONGFI~1.TXT", "A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(table.assign({"A.TXT", "Long File Name 1.txt", "Long File Name 2.txt", "a.txt", "b.txt",
                          "c.txt"}),
            (Names{"A~1.TXT", "LONGFI~2.TXT", "LONGFI~1.TXT", "A.TXT", "B.TXT", "C.TXT"}));
}

// A table moved from is left as a new one, and the table moved to keeps what it gave: a table
// of many names, whose words are a block of their own, and one of a few, whose words it holds.
TEST(ShortNames, AMovedTableKeepsItsAliasesAndLeavesANewOne) {
  for (const int count : {40, 4}) {
    Names names;
    for (int k = 1; k <= count; ++k)
      names.push_back("Long File Name " + std::to_string(k) + ".txt");
    std::sort(names.begin(), names.end());
    const std::vector<std::string_view> all(names.begin(), names.end());
    const std::vector<std::string_view> later(all.begin() + count / 2, all.end());
    ShortNameTable first;
    const Names given = first.assign(all);
    ShortNameTable moved(std::move(first));
    ShortNameTable assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.assign(later), Names(given.begin() + count / 2, given.end())) << count;
    const Names anew = ShortNameTable{}.assign(later);
    EXPECT_EQ(anew.front(), "LONGFI~1.TXT");
    EXPECT_EQ(first.assign(later), anew) << count;
    EXPECT_EQ(moved.assign(later), anew) << count;
  }
}

namespace fs = std::filesystem;

// The folder of the images that make_images.sh made, with the names that AliasNamesForMtools
// wrote for it (set by ctest).
fs::path prepared_folder() {
  const char* folder = std::getenv("VAULTLESS_PREPARED_IMAGES");
  return folder != nullptr ? fs::path(folder) : fs::path();
}
constexpr const char* unset_message =
    "VAULTLESS_PREPARED_IMAGES is unset: run these tests through ctest, whose fixtures write the "
    "names and make the images from them";

// A FAT directory holds no two names that differ only in case: ASCII letters and the accented
// capitals of Latin-1 (C3h 80h to 9Eh in UTF-8) folded to small letters.
std::string folded(std::string_view name) {
  std::string out(name);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto c = static_cast<unsigned char>(out[k]);
    if (c >= 'A' && c <= 'Z') out[k] = static_cast<char>(c + 32);
    const auto next = k + 1 < out.size() ? static_cast<unsigned char>(out[k + 1]) : 0;
    if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97)
      out[k + 1] = static_cast<char>(next + 32);
  }
  return out;
}

// An 8.3 name in capitals, which a FAT file system stores as it is.
bool is_dos_name(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view primary = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  const auto fits = [](std::string_view part, std::size_t most) {
    return part.size() <= most && std::all_of(part.begin(), part.end(), [](char c) {
             const auto u = static_cast<unsigned char>(c);
             return u > ' ' && u < 0x7F && !(u >= 'a' && u <= 'z') &&
                    std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
           });
  };
  return !primary.empty() && fits(primary, 8) && fits(extension, 3) &&
         (dot == std::string_view::npos || !extension.empty());
}

// The names of a busy directory, the same on every run: mostly long, of mixed case, with
// several full stops, accented letters, characters that an 8.3 name cannot hold, and many that
// share their first letters, so that tails run past ~9 and aliases meet 8.3 names. Left out:
// "*", "?", "[" and "]", which mtools takes as patterns; "'", which mtools replaces by "_"
// although an 8.3 name may hold it; device names, which mtools refuses or gives a tail; blanks
// and full stops at the end, which mtools drops from the long name; and letters that code page
// 437 holds without their capital (the table above shows why); and "~" in long names, because
// where the first 8 characters end in "~" and digits, mtools takes them for a tail of its own
// ("café~2024 . DRAFT data.d.e.f" is CAFÉ~202.F, where the rule adds one: CAFÉ~2~1.F).
std::vector<std::string> busy_directory_names() {
  const std::vector<std::string> words = {"Document",
                                          "report",
                                          "Photo",
                                          "IMG",
                                          "backup",
                                          "Read Me",
                                          "tax",
                                          "v1",
                                          "2024",
                                          "final",
                                          "DRAFT",
                                          "caf\xc3\xa9",
                                          "\xc3\x9c"
                                          "ber",
                                          "ma\xc3\xb1"
                                          "ana",
                                          "sm\xc3\xb6rg\xc3\xa5s",
                                          "fa\xc3\xa7"
                                          "ade",
                                          "\xc3\x84rger",
                                          "longfilename",
                                          "x",
                                          "ab",
                                          "a+b",
                                          "notes",
                                          "Invoice",
                                          "My Music",
                                          "release",
                                          "data",
                                          "tmp",
                                          "\xc3\x89t\xc3\xa9"};
  const std::vector<std::string> joins = {" ", ".", "-", "_", "",  ".", " ", "..", ". ",
                                          "+", ",", ";", "=", "~", "&", "(", "!",  " . "};
  const std::vector<std::string> extensions = {
      "txt",   "TXT",     "tar.gz", "jpeg", "html",
      "doc",   "c",       "bak",    "md",   "Json",
      "d.e.f", "tar.bz2", "x y",    "ZIP",  "\xc3\xa9t\xc3\xa9"};
  std::vector<std::string> names;
  std::set<std::string> seen;
  const auto add = [&](const std::string& name) {
    if (seen.insert(folded(name)).second) names.push_back(name);
  };
  for (int i = 1; i <= 14; ++i) add("Document " + std::to_string(i) + ".doc");
  for (const char* name : {"DOCUME~3.DOC", "PHOTO0~2.JPG", "README.TXT", "notes.txt", "Makefile",
                           "TAX.TXT", "a.b.c.d", "file.tar.gz", ".bashrc", ".config.old"})
    add(name);
  std::mt19937 random(20261223);  // its sequence is fixed by the standard
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  while (names.size() < 320) {
    std::string name = random() % 8 == 0 ? "." : "";
    const auto count = 1 + random() % 4;
    for (std::uint32_t k = 0; k < count; ++k) name += (k > 0 ? pick(joins) : "") + pick(words);
    if (random() % 4 != 0) name += "." + pick(extensions);
    add(name);
  }
  return names;
}

// The bytes of an image file.
std::string image_bytes(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 8.3 names of the files of one directory of the root of a FAT16 image, by file size, read
// from the directory entries as the image holds them: "NAME    EXT" as "NAME.EXT".
std::map<std::uint32_t, std::string> stored_names_by_size(const std::string& bytes,
                                                          std::string_view directory) {
  const auto at = [&](std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int k = width - 1; k >= 0; --k)
      value =
          value << 8 | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(k)));
    return value;
  };
  const std::size_t sector = at(11, 2);
  const std::size_t cluster_bytes = sector * at(13, 1);
  const std::size_t fat = at(14, 2) * sector;
  const std::size_t root = fat + at(16, 1) * at(22, 2) * sector;
  const std::size_t data = root + at(17, 2) * 32;
  const auto entries = [&](std::size_t from, std::size_t count, auto&& each) {
    for (std::size_t e = from; e < from + count * 32; e += 32) {
      if (bytes.at(e) == 0) return false;
      if (static_cast<unsigned char>(bytes[e]) != 0xE5 && at(e + 11, 1) != 0x0F) each(e);
    }
    return true;
  };
  const auto name_at = [&](std::size_t e) {
    std::string primary = bytes.substr(e, 8), extension = bytes.substr(e + 8, 3);
    while (primary.ends_with(' ')) primary.pop_back();
    while (extension.ends_with(' ')) extension.pop_back();
    return extension.empty() ? primary : primary + "." + extension;
  };
  std::uint32_t cluster = 0;
  entries(root, at(17, 2), [&](std::size_t e) {
    if (name_at(e) == directory) cluster = at(e + 26, 2);
  });
  std::map<std::uint32_t, std::string> names;
  while (cluster >= 2 && cluster < 0xFFF8) {
    const bool more =
        entries(data + (cluster - 2) * cluster_bytes, cluster_bytes / 32, [&](std::size_t e) {
          if ((at(e + 11, 1) & 0x10) == 0) names[at(e + 28, 4)] = name_at(e);
        });
    if (!more) break;
    cluster = at(fat + cluster * 2, 2);
  }
  return names;
}

// The busy directory's names in the order a FAT file system is given them: 8.3 names first, each
// keeping its own name, then the others in byte order, as the program gives them their aliases.
std::vector<std::string> making_order() {
  std::vector<std::string> order = busy_directory_names();
  std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    return is_dos_name(a) != is_dos_name(b) ? is_dos_name(a) : a < b;
  });
  return order;
}

// Names that share their start, in byte order: 130 of one basis, whose tails run from ~1 past ~9
// and ~99, and 25 of another whose cut name is the same from the first tail on (ABCDEFGH and
// ABCDEFGX both make ABCDEF~1), so that they pass over the tails the first took. (mcopy passes over
// a free tail now and then for names such as "Long File Name 74.txt"; not for these.)
std::vector<std::string> shared_start_names() {
  std::vector<std::string> names;
  for (int k = 1; k <= 130; ++k) names.push_back("abcdefghij" + std::to_string(k));
  for (int k = 1; k <= 25; ++k) names.push_back("abcdefgxyz" + std::to_string(k));
  std::sort(names.begin(), names.end());
  return names;
}

// The names that make_images.sh gives mcopy (no test of its own: ctest runs it first, as the
// fixture common.alias_names, and leaves it out of the tests it runs): busy.names, one name a
// line in making_order; rule.names, "D<case>" TAB name for each case of the rule table that is
// what mcopy stores; tails.names, shared_start_names one a line.
TEST(AliasNamesForMtools, Written) {
  const fs::path folder = prepared_folder();
  ASSERT_FALSE(folder.empty()) << unset_message;
  fs::create_directories(folder);
  std::ofstream busy(folder / "busy.names", std::ios::binary);
  for (const std::string& name : making_order()) busy << name << '\n';
  std::ofstream rule(folder / "rule.names", std::ios::binary);
  for (std::size_t k = 0; k < std::size(long_name_rule_cases); ++k)
    if (long_name_rule_cases[k].as_mtools)
      rule << 'D' << k << '\t' << long_name_rule_cases[k].linux_name << '\n';
  std::ofstream tails(folder / "tails.names", std::ios::binary);
  for (const std::string& name : shared_start_names()) tails << name << '\n';
  busy.close();
  rule.close();
  tails.close();
  EXPECT_TRUE(busy && rule && tails) << "cannot write the names into " << folder.string();
}

// The aliases of a directory of a few hundred names, against the 8.3 names that mcopy stores
// for the same names in a FAT image. A FAT file system gives each name its alias when the name
// is made, against the names made before it; a host directory's names are all there at once,
// and the program gives 8.3 names their own name first and the others theirs in byte order.
// The image is filled in that order: make_images.sh made it with mkfs.fat, then one mcopy of the
// files in making_order, each file one byte longer than the one before, so that its size names
// it in the image.
TEST(ShortNames, MatchWhatMtoolsStores) {
  const fs::path folder = prepared_folder();
  ASSERT_FALSE(folder.empty()) << unset_message;
  const std::vector<std::string> names = busy_directory_names();
  const std::vector<std::string> order = making_order();
  const std::string image = (folder / "aliases.img").string();
  ASSERT_TRUE(fs::is_regular_file(image)) << image;
  const auto stored = stored_names_by_size(image_bytes(image), "D");
  ASSERT_EQ(stored.size(), names.size()) << "mcopy stored another number of files";

  // The program's aliases of the same names, given to it in byte order as a listing gives them.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> aliases =
      ShortNameTable{}.assign(std::vector<std::string_view>(sorted.begin(), sorted.end()));
  std::map<std::string, std::string> alias_of;  // the program's, by Linux name
  for (std::size_t k = 0; k < sorted.size(); ++k) alias_of[sorted[k]] = aliases[k];

  // mtools now and then passes over a free tail when certain other names are in the directory:
  // "x.x y" alone gets X~1.XY, but X~2.XY beside "ab tmp&façade.txt", "data Photo.report.bak"
  // and "v1.a+b.md", with no X~1.XY anywhere. The program gives the first free tail, as the
  // long-name rule says. So once mtools has passed over a tail of a basis, the names of that
  // basis made after it are held to the basis and the tail's place alone.
  std::set<std::string> made;         // 8.3 names in the image so far, in the order made
  std::set<std::string> passed_over;  // bases, by their first tailed alias, where that happened
  std::size_t excused = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string& name = order[k];
    const std::string& stored_alias = stored.at(static_cast<std::uint32_t>(k + 1));
    const BasisName basis = basis_name(name);
    const auto tilde = stored_alias.rfind('~');
    const std::uint32_t tail =
        basis.exact || tilde == std::string::npos
            ? 0
            : static_cast<std::uint32_t>(std::atoi(stored_alias.c_str() + tilde + 1));
    const std::string key = tailed_name(basis, 1);
    for (std::uint32_t lower = tail < 10 ? 1 : tail < 100 ? 10 : 100; lower < tail; ++lower)
      if (!made.contains(tailed_name(basis, lower))) passed_over.insert(key);
    if (passed_over.contains(key)) {
      EXPECT_EQ(stored_alias, tailed_name(basis, tail)) << name;
      ++excused;
    } else {
      EXPECT_EQ(alias_of[name], stored_alias) << name;
    }
    made.insert(stored_alias);
  }
  EXPECT_LT(excused, names.size() / 10) << "mtools passed over tails more often than it used to";
}

// Names sharing their start take the tails that mcopy stores for them when it is given them in
// byte order, as the program gives them (make_images.sh made the image: mkfs.fat, then one mcopy
// of the files in that order, each one byte longer than the one before).
TEST(ShortNames, NamesSharingTheirStartTakeTheTailsMtoolsStores) {
  const fs::path folder = prepared_folder();
  ASSERT_FALSE(folder.empty()) << unset_message;
  const std::string image = (folder / "tails.img").string();
  ASSERT_TRUE(fs::is_regular_file(image)) << image;
  const std::vector<std::string> names = shared_start_names();
  const auto stored = stored_names_by_size(image_bytes(image), "T");
  ASSERT_EQ(stored.size(), names.size()) << "mcopy stored another number of files";
  const std::vector<std::string> aliases =
      ShortNameTable{}.assign(std::vector<std::string_view>(names.begin(), names.end()));
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(aliases[k], stored.at(static_cast<std::uint32_t>(k + 1))) << names[k];
}

// Each name of the rule's table alone in a directory of its own, as mcopy stores it
// (make_images.sh made the image: mkfs.fat, then each name copied into its folder D<case>).
TEST(ShortNames, TheRuleTableIsWhatMtoolsStores) {
  const fs::path folder = prepared_folder();
  ASSERT_FALSE(folder.empty()) << unset_message;
  const std::string image = (folder / "rule.img").string();
  ASSERT_TRUE(fs::is_regular_file(image)) << image;
  const std::string bytes = image_bytes(image);
  for (std::size_t k = 0; k < std::size(long_name_rule_cases); ++k) {
    const RuleCase& c = long_name_rule_cases[k];
    if (!c.as_mtools) continue;
    const auto stored = stored_names_by_size(bytes, "D" + std::to_string(k));
    ASSERT_EQ(stored.size(), 1u) << c.linux_name;
    EXPECT_EQ(stored.begin()->second, c.alias) << c.linux_name;
  }
}

}  // namespace
}  // namespace vaultless
