#pragma once
// The check made before each procedure call of the walk: error 201 when the stack runs low.

#include <cstddef>
#include <cstdint>
#include <source_location>

namespace vaultless {

// Measures the stack used below the frame that created it.
class StackGuard {
 public:
  explicit StackGuard(std::size_t budget_bytes = std::size_t{4} << 20);
  // Ends the run with error 201 when the stack below the base has grown past the budget. Inline,
  // the frame measured being the caller's: the walk checks three times a file, and the call of an
  // out-of-line check cost more than the test itself.
  [[gnu::always_inline]] void check(
      std::source_location where = std::source_location::current()) const {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The stack grows downward; a frame above the base is within budget.
    if (here < base_ && base_ - here > budget_) [[unlikely]]
      overrun(where);
  }

 private:
  [[noreturn]] static void overrun(std::source_location where);  // error 201 at `where`

  std::uintptr_t base_ = 0;  // address of a frame of the creator
  std::size_t budget_ = 0;   // bytes the calls below the base may use
};

}  // namespace vaultless
