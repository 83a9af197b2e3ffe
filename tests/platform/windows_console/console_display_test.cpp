// The text screen in a real console: the cells and colours that WriteConsoleOutputW left, read
// back with ReadConsoleOutputW. These tests need a console of their own: the Linux build's Wine
// tests (tests/wine) run them in tmux and look at what tmux shows.

#include "platform/windows/console_display.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/console_keyboard.h"

namespace vaultless {
namespace {

// The console's screen buffer, whatever standard output is (gtest's report goes elsewhere).
HANDLE console_output() {
  static const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  return output;
}

CHAR_INFO cell_at(HANDLE output, SHORT x, SHORT y) {
  CHAR_INFO cell{};
  SMALL_RECT area{x, y, x, y};
  EXPECT_TRUE(ReadConsoleOutputW(output, &cell, COORD{1, 1}, COORD{0, 0}, &area));
  return cell;
}

TEST(ConsoleDisplay, CellsAsCodePage437GlyphsInTheirColours) {
  const HANDLE output = console_output();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &before)) << "not run in a console";
  ConsoleDisplay display(output);
  // tests/wine makes the window 30 rows high.
  EXPECT_EQ(display.rows(), before.srWindow.Bottom - before.srWindow.Top + 1);
  EXPECT_EQ(display.rows(), 30);

  // What the window showed before, also right of column 80 (tests/wine makes it 100 wide).
  const SHORT width = before.srWindow.Right - before.srWindow.Left + 1;
  EXPECT_EQ(width, 100);
  for (SHORT row = before.srWindow.Top; row <= before.srWindow.Bottom; ++row) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L'x', width, COORD{before.srWindow.Left, row}, &done);
  }

  TextScreen screen(display.rows());
  const std::uint8_t codes[] = {'A', 0xC9, 0xCD, 0xBB, 0x01, 0x0D, 0xE1, 0xB0, 0x9B};
  for (int i = 0; i < 9; ++i) screen.at(1, 1 + i).code = codes[i];
  const std::string heading = "Not backed up";
  for (int i = 0; i < static_cast<int>(heading.size()); ++i) {
    screen.at(2, 10 + i).code = static_cast<std::uint8_t>(heading[i]);
    screen.at(2, 10 + i).attribute = 14;
  }
  screen.at(30, 80).code = 'Z';
  screen.cursor_row = 4;
  screen.cursor_column = 7;
  display.take();
  display.changed(screen);
  display.flush(screen);

  // Code page 437: C9h U+2554, CDh U+2550, BBh U+2557, 01h U+263A, 0Dh U+266A, E1h U+00DF,
  // B0h U+2591, 9Bh U+00A2.
  const wchar_t glyphs[] = {L'A', 0x2554, 0x2550, 0x2557, 0x263A, 0x266A, 0x00DF, 0x2591, 0x00A2};
  const SHORT left = before.srWindow.Left;
  const SHORT top = before.srWindow.Top;
  for (SHORT i = 0; i < 9; ++i) {
    const CHAR_INFO cell = cell_at(output, left + i, top);
    EXPECT_EQ(cell.Char.UnicodeChar, glyphs[i]) << i;
    EXPECT_EQ(cell.Attributes & 0xFF, 0x07) << i;  // light grey on black
  }
  for (SHORT i = 0; i < 13; ++i) {
    const CHAR_INFO cell = cell_at(output, left + 9 + i, top + 1);
    EXPECT_EQ(cell.Char.UnicodeChar, static_cast<wchar_t>(heading[i]));
    EXPECT_EQ(cell.Attributes & 0xFF, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY);
  }
  EXPECT_EQ(cell_at(output, left + 79, top + 29).Char.UnicodeChar, L'Z');
  EXPECT_EQ(cell_at(output, left + 5, top + 3).Char.UnicodeChar, L' ');
  for (SHORT row = 0; row < 30; ++row)
    for (SHORT column = 80; column < width; ++column)
      EXPECT_EQ(cell_at(output, left + column, top + row).Char.UnicodeChar, L' ');

  // At the end the cursor stands where the screen's cursor stands, below the output.
  screen.cursor_row = 5;
  screen.cursor_column = 1;
  display.finish(screen);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &after));
  EXPECT_EQ(after.dwCursorPosition.X, left);
  EXPECT_EQ(after.dwCursorPosition.Y, top + 4);
  EXPECT_EQ(after.wAttributes, before.wAttributes);
}

TEST(ConsoleKeyboard, AKeyIsSeenAndStaysForTheNextReader) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(input, &mode)) << "not run in a console";
  ConsoleKeyboard keyboard(input);
  keyboard.discard_pending_keys();
  keyboard.clear_key_pressed();
  EXPECT_FALSE(keyboard.key_pressed());

  INPUT_RECORD key[2] = {};
  for (auto& event : key) {
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = 'X';
    event.Event.KeyEvent.uChar.UnicodeChar = L'x';
  }
  key[0].Event.KeyEvent.bKeyDown = TRUE;
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input, key, 2, &written));
  EXPECT_TRUE(keyboard.key_pressed());
  EXPECT_TRUE(keyboard.key_pressed());  // seen, not taken
  DWORD waiting = 0;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(input, &waiting));
  EXPECT_EQ(waiting, 2u);
  keyboard.clear_key_pressed();
  EXPECT_FALSE(keyboard.key_pressed());
  keyboard.discard_pending_keys();
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(input, &waiting));
  EXPECT_EQ(waiting, 0u);
  EXPECT_FALSE(keyboard.key_pressed());
}

TEST(ConsoleBreak, CtrlCSetsTheBreakFlagInsteadOfEndingTheProgram) {
  const ConsoleBreak handler;
  clear_console_break();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // Wine calls the handler on a thread of its own, which a busy machine may start late.
  for (int i = 0; i < 2000 && !console_break_signalled(); ++i) Sleep(10);
  EXPECT_TRUE(console_break_signalled());
  clear_console_break();
  EXPECT_FALSE(console_break_signalled());
}

}  // namespace
}  // namespace vaultless
