#include "app/run_control.h"
#include "logging/log_writer.h"

namespace {
// The log file's name comes from the moment the program started, fixed
// before the entry point runs.
const bool g_logPathReady = (InitLogPath(), true);
}  // namespace

int main() {
  (void)g_logPathReady;
  return RunFerrowick();
}
