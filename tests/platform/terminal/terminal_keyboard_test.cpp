// Keys seen without being read, and Ctrl+C as Ctrl+Break.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/terminal/terminal_devices.h"
#include "support/pty_child.h"
#include "support/tmux_screen.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

// The child reports each state as a line and then blocks in wait_go, so say and message, and
// wait_go and go, must stay paired in this order.
TEST(Terminal, KeysAreSeenNotTakenAndCtrlCIsBreak) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    TerminalDevices host;
    Devices devices = host.devices();
    Keyboard& keyboard = *devices.keyboard;
    TextScreen screen(devices.display->rows());
    devices.display->take();
    keyboard.clear_key_pressed();
    link.say(std::string("idle ") + (keyboard.key_pressed() ? "pressed" : "not pressed"));
    link.wait_go();
    while (!keyboard.key_pressed()) std::this_thread::sleep_for(1ms);
    // Clears only the pressed state: a and b stay unread in the terminal's queue and are counted
    // again below.
    keyboard.clear_key_pressed();
    link.say(std::string("cleared ") + (keyboard.key_pressed() ? "pressed" : "not pressed"));
    link.wait_go();
    while (!keyboard.break_requested()) std::this_thread::sleep_for(1ms);
    link.say("break, pending " + std::to_string(pending_bytes(STDIN_FILENO)) + ", " +
             (keyboard.key_pressed() ? "pressed" : "not pressed"));
    // Empties the queue and also ends the pressed state, with no clear_key_pressed here; the break
    // request is cleared separately.
    keyboard.discard_pending_keys();
    keyboard.clear_break_requested();
    link.say("discarded, pending " + std::to_string(pending_bytes(STDIN_FILENO)) + ", " +
             (keyboard.key_pressed() ? "pressed" : "not pressed") + ", " +
             (keyboard.break_requested() ? "break" : "no break"));
    devices.display->finish(screen);
  });
  EXPECT_EQ(child.message(), "idle not pressed");
  // Typed before go, so both keys are written before the child starts looking.
  child.type("ab");
  child.go();
  EXPECT_EQ(child.message(), "cleared not pressed");
  child.type("c\x03");  // Ctrl+C as the terminal sends it: a signal, not a byte to read
  child.go();
  // The 3 is a, b and c. An interrupt key flushes the terminal's input queue unless NOFLSH is set,
  // so this also checks that earlier keys survive Ctrl+C.
  EXPECT_EQ(child.message(), "break, pending 3, pressed");
  EXPECT_EQ(child.message(), "discarded, pending 0, not pressed, no break");
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(stray_controls(child.all_output()), "");
}

}  // namespace
}  // namespace vaultless
