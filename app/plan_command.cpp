#include "app/plan_command.h"

#include <cstdio>
#include <string>

#include "app/run_control.h"
#include "cleaner/ferrowick.h"
#include "logging/log_writer.h"
#include "platform/platform.h"

namespace {

// Where the log's lines go instead of a file: the reasons of a refusal (E)
// and the warnings (W) are for the reader; the rest is a developer's trace.
void ShowReasons(const std::string& line) {
  // "MM-DD hh:mm:ss L file:line| message"
  constexpr size_t kLevelColumn = 15;
  if (line.size() <= kLevelColumn) return;
  const char level = line[kLevelColumn];
  if (level != 'E' && level != 'W') return;
  const size_t bar = line.find("| ");
  const std::string message = bar == std::string::npos ? line : line.substr(bar + 2);
  std::printf("%s %s", level == 'E' ? "refused or failed:" : "warning:", message.c_str());
}

}  // namespace

int RunPlan() {
  SetLogLineSink(ShowReasons);
  CleaningPlan plan;
  plan.runUnderWay = platform::InstanceMarkerHeld(kInstanceEventName);
  CFerrowick cleaner;
  const bool ok = cleaner.MakePlan(&plan);
  std::fputs(FormatPlan(plan).c_str(), stdout);
  std::puts(ok ? "A run would go ahead (once the web interface asks for it)."
               : "A run would not go ahead now.");
  std::fflush(stdout);
  return ok ? kExitCleaned : kExitFailed;
}
