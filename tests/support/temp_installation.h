// A temporary installation folder for running the real program as a process:
// <root>/bin/ferrowick, <root>/zfweb/inc/ for the flags, and stand-in service
// commands ("net", "taskkill") first on PATH that only append their command
// line to <root>/journal.txt, so nothing on the machine is ever touched.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/program_process.h"

class TempInstallation {
 public:
  explicit TempInstallation(const std::string& programPath);
  ~TempInstallation();

  const std::string& root() const { return m_root; }
  std::string bin() const { return m_root + "/bin"; }
  std::string requestFlag() const { return m_root + "/zfweb/inc/innodb_clean"; }
  std::string cleaningFlag() const { return m_root + "/zfweb/inc/innodb_cleaning"; }
  std::string journal() const { return m_root + "/journal.txt"; }

  // Makes the stand-in "net" wait while the file <root>/hold exists.
  void HoldServiceCommands();
  void ReleaseServiceCommands();

  // Starts the program; returns its pid.
  pid_t Start() const;
  // Waits for the pid; returns the exit code (0..255) or 1000 + signal.
  static int Wait(pid_t pid);
  int Run() const { return Wait(Start()); }

  // The whole text of the run's log file (the newest under bin/log/ferrowick).
  std::string LogText() const;
  std::vector<std::string> JournalLines() const;

 private:
  std::string m_root;
};

void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Waits up to timeoutMs for the text to appear in the installation's log.
bool WaitForText(const TempInstallation& installation, const std::string& text, int timeoutMs);
