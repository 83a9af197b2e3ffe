#pragma once
// What a real terminal emulator (tmux) shows after receiving a run's bytes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {

// ---------------------------------------------------------------------------------------------
// What a real terminal of the given size shows after receiving `bytes`: tmux gets them through
// cat, exactly as the child sent them.

struct Shown {
  std::vector<std::string> rows;  // each row's text, trailing blanks dropped
  // Every row in full, with tmux's SGR sequences where the colours change (also across rows).
  std::vector<std::string> coloured_rows;
  std::vector<std::string> scrolled_off;  // rows moved up out of the window, oldest first
  int cursor_row = 0;                     // counted from 1
  int cursor_column = 0;
  bool cursor_visible = false;
  bool autowrap = false;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

inline Shown show_in_tmux(std::string_view bytes, int rows, int columns) {
  require_program("tmux", "tmux");
  char pattern[] = "/tmp/vaultless-terminal-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::string bytes_file = (folder / "bytes").string();
  std::ofstream(bytes_file, std::ios::binary).write(bytes.data(), std::ssize(bytes));
  const std::string tmux =
      "env LC_ALL=C.UTF-8 TERM=xterm timeout 20 tmux -f /dev/null -S " + (folder / "sock").string();
  const std::string pane =
      "sh -c 'cat " + bytes_file + "; " + tmux + " wait-for -S shown; exec sleep 600'";
  shell_output(tmux + " new-session -d -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " \"" + pane + "\"");
  shell_output(tmux + " wait-for shown");
  Shown shown;
  shown.rows = lines_of(shell_output(tmux + " capture-pane -p"));
  shown.coloured_rows = lines_of(shell_output(tmux + " capture-pane -p -e -N"));
  std::istringstream state(
      shell_output(tmux + " display -p '#{cursor_y} #{cursor_x} #{cursor_flag} #{wrap_flag} "
                          "#{history_size}'"));
  int history = 0;
  state >> shown.cursor_row >> shown.cursor_column >> shown.cursor_visible >> shown.autowrap >>
      history;
  ++shown.cursor_row;
  ++shown.cursor_column;
  // Without history, capture-pane would give the window's first row.
  if (history > 0) {
    shown.scrolled_off = lines_of(shell_output(tmux + " capture-pane -p -S - -E -1"));
    shown.scrolled_off.resize(static_cast<std::size_t>(history));
  }
  shell_output(tmux + " kill-server");
  std::filesystem::remove_all(folder);
  return shown;
}

// The control codes outside escape sequences: none may come from a cell.
inline std::string stray_controls(std::string_view bytes) {
  std::string stray;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
    } else if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == 'D') {
      ++i;  // index: the only escape sequence besides CSI that the display sends
    } else if (byte < 0x20 || byte == 0x7f) {
      stray += static_cast<char>(byte);
    }
  }
  return stray;
}

}  // namespace vaultless
