#pragma once
// The check made before each procedure call of the walk: error 201 when the stack runs low.

#include <cstddef>
#include <source_location>

namespace vaultless {

// Measures the stack used below the frame that created it.
class StackGuard {
 public:
  explicit StackGuard(std::size_t budget_bytes = std::size_t{4} << 20);
  // Ends the run with error 201 when the stack below the base has grown past the budget.
  void check(std::source_location where = std::source_location::current()) const;

 private:
  const char* base_ = nullptr;  // address of a frame of the creator
  std::size_t budget_ = 0;      // bytes the calls below the base may use
};

}  // namespace vaultless
