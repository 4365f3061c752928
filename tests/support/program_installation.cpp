/*
 * Lays out the folders, starts the program in them through the helpers of program_process, and
 * turns the text of its newest log into entries that tests can count or wait for. The log is read
 * again on each call, so a test can poll it while the program runs.
 */
#include "tests/support/program_installation.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

ProgramInstallation::ProgramInstallation(const std::string& programPath)
    : m_root(m_folder.root().string()) {
  for (const std::string& folder :
       {bin(), m_root + "/zfweb/inc", m_root + "/tools", sandboxDir()}) {
    fs::create_directories(folder);
  }
  if (!programPath.empty()) {
    fs::copy_file(programPath, bin() + "/ferrowick", fs::copy_options::overwrite_existing);
  }
}

pid_t ProgramInstallation::Start(const std::vector<std::string>& environment) const {
  return StartProgram(m_root, sandboxDir(), environment);
}

int ProgramInstallation::Wait(pid_t pid) { return WaitForProgram(pid); }

std::string ProgramInstallation::LogText() const { return NewestRunLog(bin()); }

std::vector<std::string> ProgramInstallation::JournalLines() const { return FileLines(journal()); }

std::vector<LogLine> LastRunLines(const ProgramInstallation& installation) {
  std::vector<LogLine> lines;
  std::istringstream in(installation.LogText());
  for (std::string line; std::getline(in, line);) {
    size_t bar = line.find("| ");
    // In "MM-DD hh:mm:ss L" the date takes positions 0 to 4 and the time 6 to 13, which puts the
    // level letter at 15. A line too short to have one is skipped.
    if (bar == std::string::npos || line.size() < 16) continue;
    LogLine entry{line[15], line.substr(bar + 2)};
    // One log can hold several runs: each start message drops the entries before it and is then
    // stored itself.
    if (entry.message == "Ferrowick is starting") lines.clear();
    lines.push_back(entry);
  }
  return lines;
}

int CountMessage(const std::vector<LogLine>& lines, const std::string& message) {
  int count = 0;
  for (const LogLine& line : lines) count += line.message == message ? 1 : 0;
  return count;
}

bool WaitForText(const ProgramInstallation& installation, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A timeout of 0 gives false without a look at the log.
  while (std::chrono::steady_clock::now() < deadline) {
    if (installation.LogText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
