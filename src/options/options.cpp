#include "options/options.h"

#include <cstdlib>
#include <string_view>

#include "console/checked.h"

namespace vaultless {
namespace {

constexpr std::string_view digits = "0123456789";

// The usage screen from row 2 on; an empty text is an empty row.
constexpr std::string_view usage_rows[] = {
    "usage: vaultless [A] [E] [S] [##]",
    "",
    "A  - include sizes of all files, including Windows temp files.",
    "",
    "E  - show names of executable files as they are found.  This",
    "     displays onely files ending in .EXE or .COM",
    "",
    "S  - show filenames as they are found.  This takes MUCH longer",
    "     than computing the space, as video display is much slower",
    "     than disk I/O.",
    "",
    "## - report only if the total size of non-backed-up files is",
    "     greater than ## megs.  The default is 5 megs and the maximum",
    "     is 50 megs.  A size greater than 50 megs triggers a warning",
    "     message and sets the size back to the default.",
};

// Adds one to an option count when its letter stands anywhere in the tail.
void count_letter(const std::string& tail, char letter, std::int16_t& count) {
  if (tail.find(letter) != std::string::npos) count = Checked<std::int16_t>(count).plus(1).value();
}

}  // namespace

void parse_options(Program& p, const std::string& command_tail, float& threshold_megabytes) {
  if (command_tail.find_first_of("?H") != std::string::npos) show_usage(p);

  // Every digit from the first one on, whatever stands between them.
  std::string number_text;
  const auto first = command_tail.find_first_of(digits);
  if (first != std::string::npos)
    for (const char c : std::string_view(command_tail).substr(first))
      if (digits.find(c) != std::string_view::npos) number_text += c;
  if (number_text.empty()) {
    threshold_megabytes = 0;
  } else {
    // Read straight to single precision: by way of a double the value can be rounded twice
    // and land on the wrong neighbour. The double serves the overflow test alone.
    to_single(std::strtod(number_text.c_str(), nullptr));
    threshold_megabytes = std::strtof(number_text.c_str(), nullptr);
  }

  count_letter(command_tail, 'A', p.g.opt_all_count);
  count_letter(command_tail, 'S', p.g.opt_show_names_count);
  count_letter(command_tail, 'E', p.g.opt_show_exec_count);
}

void show_usage(Program& p) {
  p.console.clear_screen();
  p.console.move_cursor(2, 1);
  for (const std::string_view row : usage_rows) {
    if (!row.empty()) p.console.print_text(row);
    p.console.end_line();
  }
  throw ProgramEnd{0};
}

}  // namespace vaultless
