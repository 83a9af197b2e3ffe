#include "console/stack_guard.h"

#include <cstdint>

#include "console/run_end.h"

namespace vaultless {

// Frame addresses rather than addresses of locals: under AddressSanitizer locals may live on a
// separate fake stack, while the frame address always lies on the real one.
StackGuard::StackGuard(std::size_t budget_bytes)
    : base_(static_cast<const char*>(__builtin_frame_address(0))), budget_(budget_bytes) {}

void StackGuard::check(std::source_location where) const {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const auto base = reinterpret_cast<std::uintptr_t>(base_);
  // The stack grows downward; a frame above the base is within budget.
  if (here < base && base - here > budget_) fail(201, where);
}

}  // namespace vaultless
