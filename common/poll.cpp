#include "common/poll.h"

#include "platform/platform.h"

bool PollDuringPause(unsigned totalMs, unsigned stepMs, const std::function<bool()>& ready) {
  // Counted in pauses rather than clock time, so that the steps add up to
  // the whole pause whatever each look costs.
  unsigned waited = 0;
  while (totalMs - waited > stepMs) {
    platform::SleepMs(stepMs);
    waited += stepMs;
    if (ready()) return true;
  }
  platform::SleepMs(totalMs - waited);
  return false;
}
