#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Only the test programs that use a sandbox are built with its script.
std::string SandboxScript() {
#ifdef SANDBOX_SCRIPT
  return SANDBOX_SCRIPT;
#else
  return std::string();
#endif
}

// Runs sandbox.sh with a command and its arguments.
bool Script(const std::string& arguments) {
  return std::system(("bash '" + SandboxScript() + "' " + arguments).c_str()) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

SandboxInstallation::SandboxInstallation(const std::string& programPath)
    : ProgramInstallation(programPath) {
  const char* pristine = std::getenv("FERROWICK_PRISTINE");
  Script("create " + Quoted(root()) + " " + Quoted(pristine != nullptr ? pristine : "") +
         " >/dev/null");
}

SandboxInstallation::~SandboxInstallation() {
  // A server that went away under a test is hard to tell from a fault of
  // the program without the server's own last words.
  if (::testing::Test::HasFailure()) PrintServerLogTail();
  StopServer();
  // The socket lives outside the root: its path must stay short.
  std::string socketDir = SandboxEnvValue(root(), "SOCKET_DIR");
  std::error_code ignored;
  if (!socketDir.empty()) fs::remove_all(socketDir, ignored);
}

void SandboxInstallation::PrintServerLogTail() const {
  // A crashed server's report starts at "got signal" and names the query.
  constexpr size_t kLines = 20;
  constexpr size_t kCrashReportLines = 60;
  std::ifstream in(sandboxDir() + "/mysqld.err");
  std::vector<std::string> lines;
  size_t shownFrom = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    if (line.find("got signal") != std::string::npos) shownFrom = lines.size();
    lines.push_back(line);
  }
  if (shownFrom == std::string::npos) shownFrom = lines.size() > kLines ? lines.size() - kLines : 0;
  const size_t shownTo = std::min(lines.size(), shownFrom + kCrashReportLines);
  std::cerr << "the sandbox server's log:\n";
  for (size_t i = shownFrom; i < shownTo; ++i) std::cerr << "  " << lines[i] << "\n";
}

bool SandboxInstallation::StartServer() { return Script("start " + Quoted(root())); }

bool SandboxInstallation::StopServer() { return Script("stop " + Quoted(root())); }

bool SandboxInstallation::KillServer() { return Script("kill " + Quoted(root())); }

void SandboxInstallation::WriteDbInfo(const std::vector<std::string>& databases,
                                      const std::string& filepath) {
  DbConnInfo info = SandboxConnInfo(root());
  std::ofstream out(dbInfoPath(), std::ios::binary);
  out << "host=127.0.0.1\nport=" << info.port << "\nuser=root\npassword=" << info.password
      << "\nfilepath=" << filepath << "\ndbcount=" << databases.size() << "\n";
  for (size_t i = 0; i < databases.size(); ++i) {
    out << "dbname" << i << "=" << databases[i] << "\ndbdepict" << i << "=log " << i << "\n";
  }
}

void SandboxInstallation::RequestCleaning() { std::ofstream(requestFlag()).put('\n'); }
