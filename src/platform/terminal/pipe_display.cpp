#include "platform/terminal/pipe_display.h"

#include "platform/common/screen_as_text.h"

namespace vaultless {

PipeDisplay::~PipeDisplay() {
  if (keys_taken_) keys_->give_back();
}

void PipeDisplay::take() {
  if (keys_ == nullptr || keys_taken_ || finished_) return;
  keys_->take();
  keys_taken_ = true;
}

void PipeDisplay::finish(const TextScreen& screen) {
  if (finished_) return;
  finished_ = true;
  if (keys_taken_) keys_->give_back();
  keys_taken_ = false;
  output_.write(screen_as_text(screen));
}

}  // namespace vaultless
