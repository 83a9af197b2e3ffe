#include "scan/tree_walk.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/common/code_page.h"
#include "platform/volume.h"
#include "scan/entry_reader.h"
#include "scan/search_masks.h"

namespace vaultless {
namespace {

constexpr std::string_view every_name = "\\*.*";  // appended to a directory's path

// A path holding a character with a code from 1 to 9 is announced before it is handled. Tested
// by range rather than by a search of the nine characters for each character of the path, which
// showed in the time of a large walk, and over the whole path without stopping early, so that
// the compiler tests many characters at once.
bool holds_control_character(std::string_view path) {
  bool found = false;
  for (const char c : path) found |= static_cast<unsigned char>(c - 1) < 9;
  return found;
}

// Element `index` of one of the walk's lists, made to exist first. The lists grow by doubling
// rather than stopping at 8000 files or 7998 directories: modern drives hold far more, and only
// memory that cannot be had (std::bad_alloc, error 7) ends the run.
std::string& element(std::vector<std::string>& list, std::size_t index) {
  if (index >= list.size()) list.resize(std::max(index + 1, list.size() * 2));
  return list[index];
}

// The path argument of one call. An element of directory_list is held by its index, because the
// list moves its texts when it grows; any other variable (drive_spec) is held by its address.
class DirectoryPath {
 public:
  DirectoryPath(Globals& g, std::string& path) : variable_(&path) {
    const std::string* first = g.directory_list.data();
    const std::less<const std::string*> before;
    if (!before(&path, first) && before(&path, first + g.directory_list.size())) {
      index_ = static_cast<std::size_t>(&path - first);
      variable_ = nullptr;
    }
  }
  static DirectoryPath in_list(std::size_t index) { return DirectoryPath(index); }

  std::string& text(Globals& g) const { return variable_ ? *variable_ : g.directory_list[index_]; }

 private:
  explicit DirectoryPath(std::size_t index) : index_(index) {}

  std::string* variable_ = nullptr;  // the caller's variable when it is not in directory_list
  std::size_t index_ = 0;            // its element of directory_list otherwise
};

// Lists the full paths of a directory's plain files into file_list from element 1.
void list_files(Program& p, const std::string& directory, std::int32_t& file_count) {
  file_count = 0;
  std::string name = p.dos.search_first(directory + std::string(every_name), file_search_mask);
  while (!name.empty()) {
    ++file_count;
    // Written into the element's own storage: a path made apart and moved in cost every file an
    // allocation and the release of the path it replaced.
    std::string& path = element(p.g.file_list, static_cast<std::size_t>(file_count));
    path.reserve(directory.size() + 1 + name.size());
    path.assign(directory).append(1, '\\').append(name);
    name = p.dos.search_next();
  }
}

// Announces, shows and counts the files that list_files found.
void process_files(Program& p, std::int32_t file_count) {
  Globals& g = p.g;
  Console& c = p.console;
  for (std::int32_t i = 1; i <= file_count; ++i) {
    const std::string& current_path = g.file_list[static_cast<std::size_t>(i)];
    if (holds_control_character(current_path)) {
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
    if (g.opt_all_count == 0 && current_path.ends_with("SWP")) continue;
    p.stack.check();
    read_entry(p, current_path, g.entry_size);
    g.drive_not_backed_up = g.drive_not_backed_up.plus(g.entry_size);
  }
}

// One directory: its subdirectories in search order, each listed, processed and walked in turn.
// The DOS services keep one search at a time, so after each subdirectory this directory's search
// is started again and stepped forward to where it stood.
void walk(Program& p, DirectoryPath path, std::int32_t& level) {
  Globals& g = p.g;
  std::int32_t pass_count = 0;
  std::string search_mask;
  std::int32_t file_count = 0;
  path.text(g) = upper_case(path.text(g));
  do {
    ++pass_count;
    const auto result_index = static_cast<std::size_t>(level) + 1;
    if (pass_count == 1) {
      if (path.text(g) == g.drive_spec) {
        search_mask = g.drive_spec + std::string(every_name);
        list_files(p, g.drive_spec, file_count);
        process_files(p, file_count);
      } else {
        search_mask = path.text(g) + std::string(every_name);
      }
      element(g.directory_list, result_index) =
          p.dos.search_first(search_mask, directory_search_mask);
    } else {
      element(g.directory_list, result_index) = p.dos.search_next();
    }
    if (g.directory_list[result_index].empty()) return;

    p.stack.check();
    const std::uint8_t attribute = p.dos.get_transfer_area().bytes[TransferArea::attribute_offset];
    if ((attribute & attribute_bits::directory) != 0) {
      ++level;
      const auto entered = static_cast<std::size_t>(level);
      g.directory_list[entered] = path.text(g) + "\\" + g.directory_list[entered];
      list_files(p, g.directory_list[entered], file_count);
      process_files(p, file_count);
      p.stack.check();
      walk(p, DirectoryPath::in_list(entered), level);
      // Back to where this search stood: on the subdirectory just walked.
      p.dos.search_first_and_skip(search_mask, directory_search_mask, pass_count - 1);
      // The slot above the level the walk below left behind is still empty; a blank in it keeps
      // this loop going to its next search result. (Assigned by count: GCC 12 at -O3 takes a
      // copy from a literal here for an overlapping one and fails the build.)
      element(g.directory_list, static_cast<std::size_t>(level) + 1).assign(1, ' ');
    }
  } while (!g.directory_list[static_cast<std::size_t>(level) + 1].empty());
}

}  // namespace

void scan_directory(Program& p, std::string& path, std::int32_t& level) {
  walk(p, DirectoryPath(p.g, path), level);
}

}  // namespace vaultless
