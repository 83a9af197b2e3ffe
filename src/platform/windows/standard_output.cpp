#include "platform/windows/standard_output.h"

#include <algorithm>

#include "platform/common/screen_as_text.h"

namespace vaultless {

bool write_all(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void PipeOutputDisplay::finish(const TextScreen& screen) {
  if (finished_) return;
  finished_ = true;
  write_all(output_, screen_as_text(screen));
}

}  // namespace vaultless
