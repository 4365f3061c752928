// The pause that ends early when what it waits for is there.
#include <gtest/gtest.h>

#include "common/poll.h"

namespace {

TEST(PollDuringPauseTest, LooksAfterEveryStepButTheLastAndStopsAtTheFirstYes) {
  const struct {
    unsigned totalMs;
    unsigned stepMs;
    int yesAtLook;  // 0: never
    bool found;
    int looks;
  } cases[] = {
      {50, 10, 0, false, 4},   // the fifth step ends the pause: the caller's own try
      {50, 10, 2, true, 2},
      {50, 10, 4, true, 4},
      {55, 10, 0, false, 5},   // a shorter last step
      {5, 10, 0, false, 0},    // shorter than one step: a plain pause
  };
  for (const auto& c : cases) {
    int looks = 0;
    const bool found = PollDuringPause(c.totalMs, c.stepMs, [&] {
      ++looks;
      return looks == c.yesAtLook;
    });
    EXPECT_EQ(found, c.found) << c.totalMs << "/" << c.stepMs << "/" << c.yesAtLook;
    EXPECT_EQ(looks, c.looks) << c.totalMs << "/" << c.stepMs << "/" << c.yesAtLook;
  }
}

}  // namespace
