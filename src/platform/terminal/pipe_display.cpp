/*
 * Turns the last screen into text and writes it once, however often asked.
 */
#include "platform/terminal/pipe_display.h"

#include "platform/common/screen_as_text.h"

namespace vaultless {

void PipeDisplay::finish(const TextScreen& screen) {
  if (finished_) return;
  finished_ = true;
  output_.write(screen_as_text(screen));
}

}  // namespace vaultless
