/*
 * Counts finished steps process-wide, then passes each to the observer, if one is set, and in
 * fault builds to FaultAfterStep.
 */
#include "platform/step_point.h"

#include <atomic>

#ifdef FERROWICK_FAULT_POINTS
#include "platform/fault_point.h"
#endif

namespace platform {

namespace {
std::atomic<unsigned long long> g_steps{0};
std::atomic<StepObserver> g_observer{nullptr};
}  // namespace

void StepDone(StepKind kind, const std::string& what) {
  const unsigned long long step = ++g_steps;
  // Loaded once, so a concurrent reset to nullptr cannot slip between test and call.
  StepObserver observer = g_observer.load();
  if (observer != nullptr) observer(kind, what);
#ifdef FERROWICK_FAULT_POINTS
  const char letter = kind == StepKind::kSql ? 'S' : kind == StepKind::kCommand ? 'C' : 'F';
  FaultAfterStep(step, letter, what);
#else
  (void)step;
#endif
}

unsigned long long StepCount() { return g_steps.load(); }

// A StepDone already past its load may still call the previous observer.
void SetStepObserver(StepObserver observer) { g_observer.store(observer); }

}  // namespace platform
