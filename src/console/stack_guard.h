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
  // Ends the run with error 201 when the stack below the base has grown past the budget. Inline:
  // the walk checks three times a file, and the call of an out-of-line check cost more than the
  // test itself (not forced: a build without optimisation keeps the call, whose frame there is
  // smaller than what the inlined test adds to each of the walk's). What is measured is where the
  // frame of such a call would have stood, below the caller's stack by a return address and a saved
  // frame pointer, so that the walk stops at the depth, and on the check, it stopped at when the
  // check was a call.
  void check(std::source_location where = std::source_location::current()) const {
    const std::uintptr_t here = stack_pointer() - 2 * sizeof(void*);
    // The stack grows downward; a frame above the base is within budget.
    if (here < base_ && base_ - here > budget_) [[unlikely]]
      overrun(where);
  }

 private:
  [[noreturn]] static void overrun(std::source_location where);  // error 201 at `where`
  // The caller's stack pointer where it can be read, else the caller's frame address, some bytes
  // above it. (Not a local's address: under AddressSanitizer locals may live on a separate fake
  // stack.)
  [[gnu::always_inline]] static std::uintptr_t stack_pointer() {
#if defined(__x86_64__)
    std::uintptr_t pointer = 0;
    asm("mov %%rsp, %0" : "=r"(pointer));
    return pointer;
#else
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
  }

  std::uintptr_t base_ = 0;  // address of a frame of the creator
  std::size_t budget_ = 0;   // bytes the calls below the base may use
};

}  // namespace vaultless
