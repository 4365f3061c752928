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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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

pid_t TempInstallation::Start() const {
  pid_t pid = fork();
  if (pid == 0) {
    std::string path = m_root + "/tools:" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("FW_TEST_ROOT", m_root.c_str(), 1);
    // The single-instance lock lives in TMPDIR: one per installation.
    setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    std::string program = bin() + "/ferrowick";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int TempInstallation::Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1000 + WTERMSIG(status);
}

std::string TempInstallation::LogText() const {
  std::string newest;
  fs::path logRoot = bin() + "/log/ferrowick";
  if (!fs::exists(logRoot)) return std::string();
  for (const auto& entry : fs::recursive_directory_iterator(logRoot)) {
    if (entry.is_regular_file() && entry.path().string() > newest) newest = entry.path().string();
  }
  return newest.empty() ? std::string() : ReadFile(newest);
}

std::vector<std::string> TempInstallation::JournalLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(journal()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitForText(const TempInstallation& installation, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (installation.LogText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
