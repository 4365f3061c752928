/*
 * Scans the arguments from left to right and returns at the first exact, case-sensitive match;
 * main then prints one of the two texts here or hands over to the plan or the cleaning run. Both
 * texts are string literals: the pointers stay valid for the whole program and must not be freed.
 */
#include "app/command_line.h"

#include <cstring>

ProgramCommand ReadCommand(int argc, const char* const* argv) {
  // Index 0 is skipped as the program's own name; "--foo --help --plan" gives kHelp.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plan") == 0) return ProgramCommand::kPlan;
    if (std::strcmp(argv[i], "--help") == 0) return ProgramCommand::kHelp;
    if (std::strcmp(argv[i], "--version") == 0) return ProgramCommand::kVersion;
  }
  // "--Plan" matches nothing above, so it ends here as well.
  return ProgramCommand::kRun;
}

const char* HelpText() {
  return "Usage: ferrowick [--plan | --help | --version]\n"
         "\n"
         "Without an argument: cleans MySQL's InnoDB storage when the web interface asked for\n"
         "it (..\\zfweb\\inc\\innodb_clean), and writes its log under log\\ferrowick\\ beside\n"
         "the program. Exit code 0 cleaned, 1 failed or refused, 2 not asked for.\n"
         "\n"
         "  --plan     show what a run would do now: the checks, the tables to drop, to turn\n"
         "             MyISAM for good and to back up, the days the disk guard would purge\n"
         "             (an estimate), the disk space needed and the size of ibdata afterwards.\n"
         "             Changes nothing and writes no log. Exit code 0 when a run would go\n"
         "             ahead, 1 when a check refuses or the server cannot be reached.\n"
         "  --help     show this text.\n"
         "  --version  show the program's version.\n"
         "\n"
         "Any other argument is ignored.\n";
}

const char* VersionText() { return "ferrowick 1.1.0\n"; }
