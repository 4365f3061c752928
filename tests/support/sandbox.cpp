#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/program_process.h"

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

// A crashed MariaDB server's report begins with this; the assertion that
// names the cause is logged just above it.
constexpr char kCrashReportStart[] = "got signal";
constexpr size_t kLinesBeforeCrashReport = 30;
constexpr size_t kCrashReportLines = 60;
// Shown of a log without a crash report.
constexpr size_t kTailLines = 20;
// CI runs a failed test again only when its output holds this line: its
// failure may be the sandbox server's crash rather than the program's fault
// (scripts/ctest-once.sh looks for it).
constexpr char kServerCrashedLine[] = "[ sandbox  ] SANDBOX SERVER CRASHED: ";

void PrintLines(const std::vector<std::string>& lines, size_t from, size_t to) {
  for (size_t i = from; i < std::min(to, lines.size()); ++i) std::cerr << "  " << lines[i] << "\n";
}

// Prints the crash report of the server whose log is at logPath, with the
// line CI looks for; true when the server crashed.
bool PrintCrashReport(const std::string& logPath) {
  const std::vector<std::string> lines = FileLines(logPath);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(kCrashReportStart) == std::string::npos) continue;
    std::cerr << kServerCrashedLine << logPath << "\n";
    const size_t from = i > kLinesBeforeCrashReport ? i - kLinesBeforeCrashReport : 0;
    PrintLines(lines, from, i + kCrashReportLines);
    return true;
  }
  return false;
}

// The server tests share one sandbox server (FERROWICK_SANDBOX): once it has
// crashed, every test after the crash fails, each showing the report.
class SharedServerCrashReport : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::string root = SharedSandboxRoot();
    if (test.result()->Failed() && !root.empty()) PrintCrashReport(root + "/sandbox/mysqld.err");
  }
};

// Registered before main() runs, in every test program built with the
// sandbox support.
const bool g_sharedServerCrashReport =
    (::testing::UnitTest::GetInstance()->listeners().Append(new SharedServerCrashReport), true);

}  // namespace

SandboxInstallation::SandboxInstallation(const std::string& programPath)
    : ProgramInstallation(programPath) {
  const char* pristine = std::getenv("FERROWICK_PRISTINE");
  Script("create " + Quoted(root()) + " " + Quoted(pristine != nullptr ? pristine : "") +
         " >/dev/null");
}

SandboxInstallation::~SandboxInstallation() {
  // A server that went away under a test is hard to tell from a fault of
  // the program without the server's own last words. A crash is shown
  // whether or not the test has failed yet: many tests record their
  // failures only once their sandbox is gone.
  const std::string log = sandboxDir() + "/mysqld.err";
  if (!PrintCrashReport(log) && ::testing::Test::HasFailure()) {
    const std::vector<std::string> lines = FileLines(log);
    std::cerr << "the sandbox server's log:\n";
    PrintLines(lines, lines.size() > kTailLines ? lines.size() - kTailLines : 0, lines.size());
  }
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

StockPristineFolder::StockPristineFolder() {
  const std::string folder = m_folder.Path("pristine");
  m_bMade = Script("pristine " + Quoted(folder) + " --stock >/dev/null");
  if (!m_bMade) return;
  const char* previous = std::getenv("FERROWICK_PRISTINE");
  m_previous = previous != nullptr ? previous : "";
  setenv("FERROWICK_PRISTINE", folder.c_str(), 1);
}

StockPristineFolder::~StockPristineFolder() {
  if (m_bMade) setenv("FERROWICK_PRISTINE", m_previous.c_str(), 1);
}
