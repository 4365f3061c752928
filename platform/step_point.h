// The one point that every step of a run passes once it is done: each SQL
// statement sent, each command run, each file created, renamed or deleted.
// Tests observe and count the steps here; a fault-injection build may stop
// the process at a chosen step (fault_point.h).
#pragma once

#include <string>

namespace platform {

enum class StepKind { kSql, kCommand, kFileChange };

// Called after the step has been carried out (whatever its outcome).
void StepDone(StepKind kind, const std::string& what);

// How many steps this process has passed so far.
unsigned long long StepCount();

// Tests only: receives every step; nullptr stops observing.
using StepObserver = void (*)(StepKind kind, const std::string& what);
void SetStepObserver(StepObserver observer);

}  // namespace platform
