// The program's arguments. Started without arguments it cleans, as the
// product's web interface starts it; "--plan", "--help" and "--version" are
// for a person at the console. The first of these three that is given
// counts; every other argument is ignored.
#pragma once

enum class ProgramCommand { kRun, kPlan, kHelp, kVersion };

ProgramCommand ReadCommand(int argc, const char* const* argv);

// The text "--help" prints, and the one line "--version" prints.
const char* HelpText();
const char* VersionText();
