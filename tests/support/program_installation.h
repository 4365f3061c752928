// A temporary folder laid out as an installation of the program, for running
// the real binary as a process:
//   <root>/bin/          the program, copied in, so that its own folder is right
//   <root>/zfweb/inc/    the database-information file and the flags
//   <root>/tools/        stand-in service commands, first on the program's PATH
//   <root>/sandbox/      the test side's files: the journal of the stand-ins,
//                        the program's TMPDIR (its single-instance lock: one
//                        per installation)
// The folder goes, with everything in it, at destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/program_process.h"
#include "tests/support/temp_folder.h"

class ProgramInstallation {
 public:
  ProgramInstallation(const ProgramInstallation&) = delete;
  ProgramInstallation& operator=(const ProgramInstallation&) = delete;

  const std::string& root() const { return m_root; }
  std::string bin() const { return m_root + "/bin"; }
  std::string requestFlag() const { return m_root + "/zfweb/inc/innodb_clean"; }
  std::string cleaningFlag() const { return m_root + "/zfweb/inc/innodb_cleaning"; }
  std::string sandboxDir() const { return m_root + "/sandbox"; }
  // One line per service command the stand-ins ran: "net stop KorvathMySql".
  std::string journal() const { return sandboxDir() + "/journal.txt"; }

  // Starts the program, with each "NAME=value" of environment added to its
  // own; returns its pid.
  pid_t Start(const std::vector<std::string>& environment = {}) const;
  // Waits for the pid; the exit code (0..255), 1000 + signal, or -1.
  static int Wait(pid_t pid);
  int Run() const { return Wait(Start()); }

  // The whole text of the run's log file (the newest under bin/log/ferrowick).
  std::string LogText() const;
  std::vector<std::string> JournalLines() const;

 protected:
  // Lays out the folders and copies the program in (none when programPath
  // is empty: for tests that drive the cleaner in-process).
  explicit ProgramInstallation(const std::string& programPath);
  ~ProgramInstallation() = default;

 private:
  TempFolder m_folder;
  std::string m_root;
};

// One line of a run's log: its level letter and its message.
struct LogLine {
  char level;
  std::string message;
};

// The lines of the installation's latest run ("MM-DD hh:mm:ss L file:line| message").
std::vector<LogLine> LastRunLines(const ProgramInstallation& installation);

// How many of the lines carry exactly this message.
int CountMessage(const std::vector<LogLine>& lines, const std::string& message);

// Waits up to timeoutMs for the text to appear in the installation's log.
bool WaitForText(const ProgramInstallation& installation, const std::string& text, int timeoutMs);
