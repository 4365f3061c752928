// An installation without a server, for running the real program as a
// process: its stand-in service commands ("net", "taskkill") only append
// their command line to the journal, so nothing on the machine is ever
// touched.
#pragma once

#include <string>

#include "tests/support/program_installation.h"

class TempInstallation : public ProgramInstallation {
 public:
  explicit TempInstallation(const std::string& programPath);

  // Makes the stand-ins wait, once journaled, until ReleaseServiceCommands.
  void HoldServiceCommands();
  void ReleaseServiceCommands();
};

void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
