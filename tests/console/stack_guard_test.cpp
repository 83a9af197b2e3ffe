// The stack check before each call of the walk.

#include "console/stack_guard.h"

#include <gtest/gtest.h>

#include "console/run_end.h"

namespace vaultless {
namespace {

// Recurses until the guard ends the run; the volatile buffer keeps each frame real.
int descend(const StackGuard& guard, int depth) {
  volatile char frame[256] = {};
  frame[0] = static_cast<char>(depth);
  guard.check();
  if (depth > 1000000) return 0;  // never reached: the guard ends the descent first
  return descend(guard, depth + 1) + frame[0];
}

TEST(StackGuard, EndsWithError201PastItsBudget) {
  const StackGuard guard(64 * 1024);
  guard.check();  // the creator's own depth is within budget
  try {
    descend(guard, 0);
    ADD_FAILURE() << "no end";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 201);
    EXPECT_GT(error.location, 0);
  }
}

}  // namespace
}  // namespace vaultless
