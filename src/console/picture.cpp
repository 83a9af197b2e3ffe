#include "console/picture.h"

#include <optional>

#include "console/number_format.h"
#include "console/run_end.h"

namespace vaultless {

namespace {

// One field of a picture: where it stands and what it takes.
struct Field {
  std::size_t start = 0;   // index of its first character
  std::size_t length = 0;  // characters it spans
  bool numeric = false;    // "#" field, else "&"
  bool grouping = false;   // numeric with a "," in it
};

// The first field at or after `from`, or none when only literals follow.
std::optional<Field> next_field(std::string_view picture, std::size_t from) {
  for (std::size_t i = from; i < picture.size(); ++i) {
    if (picture[i] == '&') return Field{i, 1, false, false};
    if (picture[i] == '#') {
      Field field{i, 1, true, false};
      while (i + field.length < picture.size() &&
             (picture[i + field.length] == '#' || picture[i + field.length] == ',')) {
        if (picture[i + field.length] == ',') field.grouping = true;
        ++field.length;
      }
      return field;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> picture_pieces(std::string_view picture,
                                        const std::vector<PictureItem>& items,
                                        std::source_location where) {
  std::vector<std::string> pieces;
  std::size_t position = 0;
  for (const PictureItem& item : items) {
    const auto field = next_field(picture, position);
    if (!field) fail(5, where);
    std::string piece(picture.substr(position, field->start - position));

    if (const double* number = std::get_if<double>(&item)) {
      // A number meeting a text field is left open by the program; it is refused like the
      // converse.
      if (!field->numeric) fail(5, where);
      piece += format_field(*number, static_cast<int>(field->length), field->grouping);
    } else {
      if (field->numeric) fail(5, where);
      piece += std::get<std::string_view>(item);
    }

    position = field->start + field->length;
    const auto following = next_field(picture, position);
    const std::size_t literals_end = following ? following->start : picture.size();
    piece += picture.substr(position, literals_end - position);
    position = literals_end == picture.size() ? 0 : literals_end;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace vaultless
