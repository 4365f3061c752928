// Fault injection for the crash tests, compiled only into a test build
// (the CMake option FERROWICK_FAULT_POINTS, never on Windows): it stops the
// run at a chosen step, the way a crash or kill -9 would, or kills the
// MySQL server there. Only this build reads these environment variables:
//   FERROWICK_FAULT_STEP             the step (1 = the first) to stop at
//   FERROWICK_FAULT_KIND             "program": the process ends at once after
//                                    that step, no destructor runs;
//                                    "server": the server is killed there
//   FERROWICK_FAULT_SERVER_PID_FILE  the server's pid file ("server" only)
//   FERROWICK_FAULT_TRACE            a file that gets one line per step:
//                                    "<number> <S|C|F> <what>"
//   FERROWICK_FAULT_WAIT_PERCENT     scales every pause of SleepMs (100 = as is)
// At a command step of "server", the command also runs with
// FERROWICK_FAULT_KILL_SERVER_DURING_START=1 in its environment: the test's
// stand-in for the service start then kills the server it starts while it
// starts (while it creates fresh InnoDB files, when there are none).
#pragma once

#include <string>

namespace platform {

// Called by StepDone once step number `step` is done. Writes the trace line;
// ends the process at the chosen step ("program"), or kills the server there
// ("server", for a command or a file change: the step is done, the server
// dies right after it, and the program goes on).
void FaultAfterStep(unsigned long long step, char kind, const std::string& what);

// Called before command number `step` runs: at the chosen step ("server")
// asks the command, through its environment, to kill the server it starts.
void FaultBeforeCommand(unsigned long long step);

// Called after statement number `step` was sent on the socket and before
// its answer is read: at the chosen step ("server") kills the server and
// shuts the socket, so that the answer never arrives and the client sees a
// lost connection, as it would when the server dies under the statement.
void FaultBeforeAnswer(unsigned long long step, int socket);

// The pause SleepMs makes instead of milliseconds.
unsigned ScaledPause(unsigned milliseconds);

}  // namespace platform
