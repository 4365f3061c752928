#include <cstdio>

#include "app/command_line.h"
#include "app/plan_command.h"
#include "app/run_control.h"
#include "logging/log_writer.h"

namespace {
// The log file's name comes from the moment the program started, fixed
// before the entry point runs.
const bool g_logPathReady = (InitLogPath(), true);
}  // namespace

int main(int argc, char** argv) {
  (void)g_logPathReady;
  switch (ReadCommand(argc, argv)) {
    case ProgramCommand::kHelp:
      std::fputs(HelpText(), stdout);
      return 0;
    case ProgramCommand::kVersion:
      std::fputs(VersionText(), stdout);
      return 0;
    case ProgramCommand::kPlan:
      return RunPlan();
    case ProgramCommand::kRun:
      break;
  }
  return RunFerrowick();
}
