// The run flag and its check. The stop-signal handler clears the flag; the
// long conversion passes consult it between tables.
#pragma once

#include <atomic>

extern std::atomic<int> g_run;

// True while g_run is set; otherwise logs a warning and answers false.
bool IsTimeValid();
