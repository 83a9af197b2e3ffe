/*
 * Writes bytes to a Windows handle until none are left or a write fails, and uses that loop to
 * send the final screen, turned into text, exactly once.
 */
#include "platform/windows/standard_output.h"

#include <algorithm>

#include "platform/common/screen_as_text.h"
#include "platform/windows/wide_text.h"

namespace vaultless {

OutputFailure write_all(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    // A write that takes no bytes counts as failed, because `bytes` would never shrink and the
    // loop would not end.
    if (!WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD error =
          written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      OutputFailure failure;
      failure.failed = true;
      // The reader of a pipe closed it: nothing it wanted is lost.
      failure.reader_gone = error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
      failure.reason = windows_error_text(error);
      return failure;
    }
    bytes.remove_prefix(written);
  }
  return {};
}

void PipeOutputDisplay::finish(const TextScreen& screen) {
  // A second call must not write the screen again.
  if (finished_) return;
  finished_ = true;
  failure_ = write_all(output_, screen_as_text(screen));
}

}  // namespace vaultless
