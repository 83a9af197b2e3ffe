#pragma once
// The two ways numbers become text: the free format and the numeric fields of pictures.

#include <string>
#include <string_view>

namespace vaultless {

// Free format: a blank or "-", then x rounded to `digits` significant digits (7 or 15), in
// plain or exponent form.
std::string number_to_text(double x, int digits = 7);
// The text without the blanks (code 32 only) at its start.
std::string trim_leading_blanks(std::string_view text);
// A numeric picture field of `width` columns: x rounded to whole, grouped with "," when asked,
// right-aligned; "%" and the whole text when it does not fit.
std::string format_field(double x, int width, bool grouping);

}  // namespace vaultless
