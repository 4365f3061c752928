// Waiting for something that may come early: a fixed pause cut into short
// steps, with a look after each step.
#pragma once

#include <functional>

// Pauses up to totalMs in steps of stepMs, asking ready after every step but
// the last; true as soon as it answers true. A false answer means the whole
// pause went by: the caller then makes its own try, the one it logs, at the
// same moment as after a plain pause of totalMs.
bool PollDuringPause(unsigned totalMs, unsigned stepMs, const std::function<bool()>& ready);
