// Aliases of long and lower-case names, as a FAT file system makes them.

#include "platform/common/short_names.h"

#include <gtest/gtest.h>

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

// Expected aliases as mcopy (mtools 4.0.32, code page 437) stored them, unless a comment says
// otherwise.
TEST(ShortNames, FollowTheLongNameRule) {
  struct Case {
    std::string_view linux_name;
    std::string_view alias;
  };
  const Case cases[] = {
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
      {"page.html", "PAGE~1.HTM"},
      {"a+b.c", "A_B~1.C"},
      {"x[1];y=2", "X_1__Y~1"},
      {"...", "_~1"},
      {"caf\xc3\xa9.txt", "CAF\x90.TXT"},  // é is 82h, its capital 90h
      {"stra\xc3\x9f"
       "e.doc",
       "STRA\xe1"
       "E.DOC"},  // ß (E1h) has no capital
      // ï (8Bh) has no capital in DOS, and the name fits as it is. mtools puts I, dropping the
      // accent, and makes NAIVE the file's 8.3 name: the program keeps the letter.
      {"na\xc3\xafve", "NA\x8bVE"},
      // Not in code page 437: mtools puts "_" but gives no tail ("__.TXT"), although the
      // alias no longer gives the name back; the program gives one, so that no two such names
      // meet.
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1.TXT"},
      {"\xff\xfe.dat", "__~1.DAT"},    // not UTF-8 at all
      {"bad\x1bname", "BAD\x1bNAME"},  // control codes stay, to be announced
      {"tab\x09.c", "TAB\x09.C"},
  };
  for (const auto& c : cases) EXPECT_EQ(alias_alone(c.linux_name), c.alias) << c.linux_name;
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

}  // namespace
}  // namespace vaultless
