// The run flag and its check. The stop-signal handler clears the flag; the
// long conversion passes consult it between tables.
#pragma once

#include <atomic>

#include "common/status.h"

extern std::atomic<int> g_run;

// True while g_run is set; otherwise logs a warning and answers false.
bool IsTimeValid();
// The failure of a pass that stopped because the flag was cleared.
Status RunFlagCleared();
