// The shared drawer of the terminal and the Windows console: what it paints, and when.

#include "platform/common/screen_drawer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultless {
namespace {

using namespace std::chrono_literals;

// Keeps the first cell of every frame painted, and whether it was a repaint.
class RecordingPainter : public ScreenPainter {
 public:
  bool repaint_due() override { return repaint_asked.exchange(false); }
  void paint(const TextScreen& frame, bool repaint) override {
    std::lock_guard lock(mutex);
    painted.push_back(frame.at(1, 1).code);
    repaints.push_back(repaint);
  }
  std::vector<int> seen() {
    std::lock_guard lock(mutex);
    return painted;
  }
  std::vector<bool> seen_repaints() {
    std::lock_guard lock(mutex);
    return repaints;
  }

  std::atomic<bool> repaint_asked{false};  // the device wants a whole new picture
  std::mutex mutex;                        // guards painted and repaints
  std::vector<int> painted;                // the first cell of each frame painted
  std::vector<bool> repaints;              // whether each paint was a repaint
};

TextScreen screen_showing(std::uint8_t code) {
  TextScreen screen(25);
  screen.at(1, 1) = Cell{code, 7};
  return screen;
}

// Polls what a thread makes true soon; false after a generous bound.
bool soon(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ScreenDrawer, DrawsTheLastScreenKeptAndGathersFastChanges) {
  RecordingPainter painter;
  ScreenDrawer drawer(25, painter);
  drawer.start();
  for (int code = 1; code <= 200; ++code)
    drawer.keep(screen_showing(static_cast<std::uint8_t>(code)));
  ASSERT_TRUE(soon([&] { return !painter.seen().empty() && painter.seen().back() == 200; }));
  drawer.stop();
  // 200 changes at once: far fewer paints, in the order kept, the last one last.
  const std::vector<int> seen = painter.seen();
  EXPECT_LT(seen.size(), 200u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

TEST(ScreenDrawer, DrawNowPaintsAChangeAtOnceAndNothingTwice) {
  RecordingPainter painter;
  ScreenDrawer drawer(25, painter);
  drawer.start();
  drawer.keep(screen_showing('a'));
  drawer.draw_now();  // on this thread, before it returns
  EXPECT_EQ(painter.seen().back(), 'a');
  drawer.draw_now();
  drawer.stop();
  EXPECT_EQ(painter.seen(), std::vector<int>{'a'});
  // Stopped, it still draws on the caller's thread: the last screen of a run.
  drawer.keep(screen_showing('z'));
  drawer.draw_now();
  EXPECT_EQ(painter.seen(), (std::vector<int>{'a', 'z'}));
  EXPECT_EQ(painter.seen_repaints(), (std::vector<bool>{false, false}));
}

TEST(ScreenDrawer, AnIdleDrawerLooksForARepaint) {
  RecordingPainter painter;
  ScreenDrawer drawer(25, painter, 10ms);
  drawer.start();
  drawer.keep(screen_showing('a'));
  drawer.draw_now();
  painter.repaint_asked = true;  // a resized window: the same screen drawn whole
  ASSERT_TRUE(soon([&] { return painter.seen().size() == 2; }));
  drawer.stop();
  EXPECT_EQ(painter.seen(), (std::vector<int>{'a', 'a'}));
  EXPECT_EQ(painter.seen_repaints(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace vaultless
