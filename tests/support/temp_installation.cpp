#include "tests/support/temp_installation.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char kStandIn[] =
    "#!/bin/sh\n"
    "echo \"$(basename \"$0\") $*\" >> \"$FW_TEST_ROOT/journal.txt\"\n"
    "while [ -e \"$FW_TEST_ROOT/hold\" ]; do sleep 0.05; done\n"
    "exit 0\n";

}  // namespace

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

TempInstallation::TempInstallation(const std::string& programPath) {
  char pattern[] = "/tmp/ferrowick-test-XXXXXX";
  m_root = mkdtemp(pattern);
  fs::create_directories(bin());
  fs::create_directories(m_root + "/zfweb/inc");
  fs::create_directories(m_root + "/tools");
  fs::create_directories(m_root + "/tmp");
  fs::copy_file(programPath, bin() + "/ferrowick");
  for (const char* name : {"net", "taskkill"}) {
    std::string path = m_root + "/tools/" + name;
    WriteFile(path, kStandIn);
    chmod(path.c_str(), 0755);
  }
}

TempInstallation::~TempInstallation() {
  std::error_code ignored;
  fs::remove_all(m_root, ignored);
}

void TempInstallation::HoldServiceCommands() { WriteFile(m_root + "/hold", ""); }

void TempInstallation::ReleaseServiceCommands() { fs::remove(m_root + "/hold"); }

pid_t TempInstallation::Start() const { return StartProgram(m_root, m_root + "/tmp"); }

int TempInstallation::Wait(pid_t pid) { return WaitForProgram(pid); }

std::string TempInstallation::LogText() const { return NewestRunLog(bin()); }

std::vector<std::string> TempInstallation::JournalLines() const { return FileLines(journal()); }

bool WaitForText(const TempInstallation& installation, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (installation.LogText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
