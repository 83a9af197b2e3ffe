#include "console/stack_guard.h"

#include "console/run_end.h"

namespace vaultless {

// Frame addresses rather than addresses of locals: under AddressSanitizer locals may live on a
// separate fake stack, while the frame address always lies on the real one.
StackGuard::StackGuard(std::size_t budget_bytes)
    : base_(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))), budget_(budget_bytes) {}

void StackGuard::overrun(std::source_location where) {
  fail(201, where);
}

}  // namespace vaultless
