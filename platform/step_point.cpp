#include "platform/step_point.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<unsigned long long> g_steps{0};
std::atomic<StepObserver> g_observer{nullptr};
}  // namespace

void StepDone(StepKind kind, const std::string& what) {
  ++g_steps;
  StepObserver observer = g_observer.load();
  if (observer != nullptr) observer(kind, what);
}

unsigned long long StepCount() { return g_steps.load(); }

void SetStepObserver(StepObserver observer) { g_observer.store(observer); }

}  // namespace platform
