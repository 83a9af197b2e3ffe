#include "scan/tree_walk.h"

#include <cstddef>
#include <string_view>

#include "platform/common/byte_scan.h"
#include "platform/common/code_page.h"
#include "platform/volume.h"
#include "scan/entry_reader.h"
#include "scan/search_masks.h"

namespace vaultless {
namespace {

constexpr std::string_view every_name = "\\*.*";  // appended to a directory's path
constexpr std::string_view swap_ending = "SWP";   // a name ending so is not counted (strlen-free)

// A path holding a code from 1 to 9 (from its byte `from` on) is announced before it is handled.
// Tested eight bytes at a time: a byte loop showed in the time of a large walk.
bool holds_control_character(std::string_view path, std::size_t from = 0) {
  return holds_byte_between<0, 10>(path.substr(from));
}

// The path of the directory each level of the walk stands in, one text for all levels: each
// level's path is its leading part, so that a level keeps a length and its element of
// directory_list, not a path of its own (a chain of deep directories costs memory in proportion
// to its depth). What follows a level's length is scratch for its search mask and subdirectory.
struct WalkPath {
  std::string text;  // the path of the deepest level, or of one of its subdirectories
};

// One level of the walk: where its path ends in the shared text, and the element that holds it.
struct Level {
  std::size_t length = 0;         // its path is text[0, length)
  DirectoryList::Parent element;  // its element of directory_list, or the drive's root
};

// Lists the plain files of the directory path.text[0, length) into file_list from element 1, its
// search mask written after it in that text. The list grows rather than stopping at 8000 files;
// only memory that cannot be had (std::bad_alloc, error 7) ends the run.
void list_files(Program& p, WalkPath& path, std::size_t length, std::int32_t& file_count) {
  file_count = 0;
  p.g.file_list.start(std::string_view(path.text).substr(0, length));
  path.text.replace(length, std::string::npos, every_name);
  std::string_view name = p.dos.search_first(path.text, file_search_mask);
  while (!name.empty()) {
    ++file_count;
    p.g.file_list.add(name);
    name = p.dos.search_next();
  }
}

// Announces, shows and counts the files that list_files found in `directory`.
void process_files(Program& p, std::string_view directory, std::int32_t file_count) {
  Globals& g = p.g;
  Console& c = p.console;
  const bool in_directory = holds_control_character(directory);  // once for all its files
  const bool in_names = g.file_list.holds_control_code();        // else no name is looked through
  for (std::int32_t i = 1; i <= file_count; ++i) {
    const std::string& current_path = g.file_list.path(static_cast<std::size_t>(i));
    if (in_directory || (in_names && holds_control_character(current_path, directory.size()))) {
      c.beep();
      c.end_line();
      c.print_text(current_path);
      c.end_line();
    }
    if (g.opt_show_exec_count == 1 &&
        (current_path.ends_with(".COM") || current_path.ends_with(".EXE"))) {
      c.print_text(current_path);
      c.next_zone();
    }
    if (g.opt_show_names_count == 1) {
      c.print_text(current_path);
      c.next_zone();
    }
    if (g.opt_all_count == 0 && current_path.ends_with(swap_ending)) continue;
    p.stack.check();
    read_entry(p, current_path, g.entry_size);
    g.drive_not_backed_up = g.drive_not_backed_up.plus(g.entry_size);
  }
}

// The search mask of a level: its path and "\*.*", written after the path in the shared text.
std::string_view search_mask(WalkPath& path, const Level& here) {
  path.text.resize(here.length);
  path.text.append(every_name);
  return path.text;
}

void upper_case_name(char* text, std::size_t length);  // out of the walk's frame: see below
// One directory: its subdirectories in search order, each listed, processed and walked in turn.
// The DOS services keep one search at a time, so after each subdirectory this directory's search
// is started again and stepped forward to where it stood. Its mask, its path and "\*.*", is made
// anew for each search: a text kept by each level made a chain of 10,000 directories cost 100 MB.
void walk(Program& p, WalkPath& path, const Level& here, std::int32_t& level) {
  Globals& g = p.g;
  std::int32_t pass_count = 0;
  std::int32_t file_count = 0;
  do {
    ++pass_count;
    const auto result_index = static_cast<std::size_t>(level) + 1;
    if (pass_count == 1) {
      if (std::string_view(path.text).substr(0, here.length) == g.drive_spec) {
        list_files(p, path, here.length, file_count);
        process_files(p, g.drive_spec, file_count);
      }
      g.directory_list.assign(result_index,
                              p.dos.search_first(search_mask(path, here), directory_search_mask));
    } else {
      g.directory_list.assign(result_index, p.dos.search_next());
    }
    if (g.directory_list.empty_at(result_index)) return;

    p.stack.check();
    const std::uint8_t attribute = p.dos.transfer_attribute(attribute_bits::directory);
    if ((attribute & attribute_bits::directory) != 0) {
      ++level;
      const auto entered = static_cast<std::size_t>(level);
      path.text.resize(here.length);
      path.text.append(1, '\\').append(g.directory_list.last_name(entered));
      g.directory_list.make_path(entered, here.element);
      const Level below{path.text.size(),
                        DirectoryList::Parent{static_cast<std::uint32_t>(entered), false}};
      list_files(p, path, below.length, file_count);
      process_files(p, std::string_view(path.text).substr(0, below.length), file_count);
      p.stack.check();
      // The path in capitals, in the shared text and in its element: the name is put in
      // capitals where it stands, with no text made for it.
      upper_case_name(path.text.data() + here.length + 1, below.length - here.length - 1);
      g.directory_list.set_last_name(entered, std::string_view(path.text).substr(
                                                  here.length + 1, below.length - here.length - 1));
      walk(p, path, below, level);
      // Back to where this search stood: on the subdirectory just walked.
      p.dos.search_first_and_skip(search_mask(path, here), directory_search_mask, pass_count - 1);
      // The slot above the level the walk below left behind is still empty; a blank in it keeps
      // this loop going to its next search result.
      g.directory_list.assign(static_cast<std::size_t>(level) + 1, " ");
    }
  } while (!g.directory_list.empty_at(static_cast<std::size_t>(level) + 1));
}

// A subdirectory's name in capitals, never inlined into the walk: the frame of walk() is stacked
// once a level of the tree, and the loop's vector code, inlined, made it 480 bytes in a build at
// -O3 where it is 176 at -O2, so that a chain of 10,000 directories ran out of the stack's 4 MiB
// (error 201) in one build and not in the other. Out of line the frame is some 200 bytes in both.
[[gnu::noinline]] void upper_case_name(char* text, std::size_t length) {
  upper_case_in_place(text, length);
}

}  // namespace

void scan_directory(Program& p, std::string& path, std::int32_t& level) {
  path = upper_case(path);
  WalkPath shared{path};
  const Level root{path.size(), p.g.directory_list.add_root(path)};
  walk(p, shared, root, level);
}

}  // namespace vaultless
