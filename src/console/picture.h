#pragma once
// Picture strings: "#" and "," make numeric fields, "&" a text field, the rest is literal.

#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vaultless {

using PictureItem = std::variant<double, std::string_view>;  // a number or a text for a field

// The pieces that format_picture prints, one per item; error 5 when an item finds no field of
// its kind.
std::vector<std::string> picture_pieces(
    std::string_view picture, const std::vector<PictureItem>& items,
    std::source_location where = std::source_location::current());

}  // namespace vaultless
