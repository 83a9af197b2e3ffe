// Picture strings: the pieces format_picture prints for each item, and the items refused.

#include "console/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/run_end.h"

namespace vaultless {
namespace {

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

struct PictureCase {
  std::string picture;              // the picture text
  std::vector<PictureItem> items;   // what fills its fields
  std::vector<std::string> pieces;  // what format_picture prints, one text per item
};

TEST(PicturePieces, FormatsEveryPictureOfTheProgram) {
  const std::vector<PictureCase> cases = {
      {"#,###,###,###", {2147483647.0}, {"2,147,483,647"}},
      {"#,###,###,###", {0.0}, {blanks(12) + "0"}},
      {"#,###,###,###", {999.0}, {blanks(10) + "999"}},
      {"#,###,###,###", {1000.0}, {blanks(8) + "1,000"}},
      {"#,###,###,###", {-5.0}, {blanks(11) + "-5"}},
      {"#,###,###,###", {-2147483648.0}, {"%-2,147,483,648"}},
      {"#,###,###,###", {-999999999.0}, {" -999,999,999"}},
      {"&#,###,###,###", {"C:", 1234567.0}, {"C:", "    1,234,567"}},
      {"    #,###,###,###", {5.0}, {blanks(16) + "5"}},
      {"    #,###,###,###", {2147483647.0}, {"    2,147,483,647"}},
      {"#,###,###,###&", {42.0, " bytes"}, {blanks(11) + "42", " bytes"}},
      {"   ####",
       {4.0, 146.0, 12345.0, 0.0},
       {blanks(6) + "4", blanks(4) + "146", blanks(3) + "%12345", blanks(6) + "0"}},
      {"&##&&", {"Complete in ", 7.0, ":", "05"}, {"Complete in ", " 7", ":", "05"}},
      {"&##&&", {"", 100.0, ":", "xy"}, {"", "%100", ":", "xy"}},
      {"&##&&", {"a", -5.0}, {"a", "-5"}},
      {"&##&&", {"a", -10.0}, {"a", "%-10"}},
      {"&##&&", {"only"}, {"only"}},  // the rest of the picture is not printed
      {"##", {2.5, -2.5, 2.49, 0.5}, {" 3", "-3", " 2", " 1"}},
      {"x# y", {1.0, 2.0}, {"x1 y", "x2 y"}},  // the picture starts again after its end
      {"#,#", {1234.0}, {"%1,234"}},
      {"#,###,###,###", {0x1p63}, {"%9,223,372,036,854,775,808"}},
      {"#,###,###,###", {1e20}, {"%100,000,000,000,000,000,000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_pieces(c.picture, c.items), c.pieces) << c.picture;
}

TEST(PicturePieces, RefusesItemsWithoutAFieldOfTheirKind) {
  struct Refused {
    std::string picture;             // the picture text
    std::vector<PictureItem> items;  // items of which one finds no field
  };
  const std::vector<Refused> cases = {
      {"##", {"text"}},       // a text item whose field is numeric
      {"&##&&", {"a", "b"}},  // likewise, at the second field
      {"no fields", {1.0}},   // nothing follows the position
      {"", {"x"}},            // nor in an empty picture
      {"&", {1.0}},           // a number for a text field
  };
  for (const auto& c : cases) {
    try {
      picture_pieces(c.picture, c.items);
      ADD_FAILURE() << c.picture << " was accepted";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5) << c.picture;
    }
  }
}

}  // namespace
}  // namespace vaultless
