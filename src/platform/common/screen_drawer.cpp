#include "platform/common/screen_drawer.h"

#include "platform/common/signal_free_thread.h"

namespace vaultless {

ScreenDrawer::~ScreenDrawer() {
  stop();
}

void ScreenDrawer::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(latest_mutex_);
    stopping_ = false;
  }
  thread_ = start_signal_free_thread([this] { loop(); });
}

void ScreenDrawer::keep(const TextScreen& screen) {
  bool was_drawn = false;
  {
    std::lock_guard lock(latest_mutex_);
    latest_ = screen;
    was_drawn = latest_drawn_;
    latest_drawn_ = false;
  }
  // Only an idle drawer needs waking: one with a screen still to draw already waits for its
  // time to draw, and a wake-up for every path shown under option S costs the run a third.
  if (was_drawn) wake_.notify_one();
}

void ScreenDrawer::draw_now() {
  std::lock_guard draw(draw_mutex_);
  const bool repaint = painter_.repaint_due();
  {
    std::lock_guard lock(latest_mutex_);
    if (latest_drawn_ && !repaint) return;
    frame_ = latest_;
    latest_drawn_ = true;
    next_draw_ = std::chrono::steady_clock::now() + draw_interval;
  }
  painter_.paint(frame_, repaint);
}

void ScreenDrawer::loop() {
  std::unique_lock lock(latest_mutex_);
  while (!stopping_) {
    if (latest_drawn_) {
      if (!idle_check_) {
        wake_.wait(lock, [this] { return stopping_ || !latest_drawn_; });
        continue;
      }
      // Idle, but the device may need a full draw of the same screen.
      wake_.wait_for(lock, *idle_check_);
      if (!latest_drawn_ || stopping_) continue;  // a new screen, drawn when its time comes
    } else {
      // Changes that come faster than the interval are gathered into one draw.
      if (wake_.wait_until(lock, next_draw_, [this] { return stopping_; })) break;
    }
    lock.unlock();
    draw_now();
    lock.lock();
  }
}

void ScreenDrawer::stop() {
  {
    std::lock_guard lock(latest_mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vaultless
