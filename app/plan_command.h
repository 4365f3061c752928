// "ferrowick --plan": what a run would do now, printed on standard output.
// It reads the settings and the server like a run and changes nothing: no
// flag file is looked at, no service command runs, no log file is written,
// and the single-instance marker is only looked at, never held.
#pragma once

// Prints the plan; the exit code: 0 when a run would go ahead, 1 when a
// check refuses or the server cannot be reached.
int RunPlan();
