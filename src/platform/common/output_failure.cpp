#include "platform/common/output_failure.h"

namespace vaultless {

int status_after_output(int run_status, const OutputFailure& failure, std::FILE* errors) {
  // A reader that has all it wanted (head) took nothing from the user: as cat and ls, say nothing.
  if (!failure.failed || failure.reader_gone) return run_status;
  std::fprintf(errors, "vaultless: cannot write to standard output: %s\n", failure.reason.c_str());
  std::fflush(errors);
  return run_status != 0 ? run_status : output_failure_status;
}

}  // namespace vaultless
