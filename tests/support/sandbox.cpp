#include "tests/support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
  StopServer();
  // The socket lives outside the root: its path must stay short.
  std::string socketDir = SandboxEnvValue(root(), "SOCKET_DIR");
  std::error_code ignored;
  if (!socketDir.empty()) fs::remove_all(socketDir, ignored);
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
