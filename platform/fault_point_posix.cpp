// The crash tests' fault points on POSIX. Built only with FERROWICK_FAULT_POINTS.
#include "platform/fault_point.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace platform {
namespace {

enum class Fault { kNone, kProgram, kServer };

struct FaultPlan {
  Fault fault = Fault::kNone;
  unsigned long long step = 0;
  std::string serverPidFile;
  int traceFd = -1;
  unsigned waitPercent = 100;
};

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

FaultPlan ReadPlan() {
  FaultPlan plan;
  const std::string kind = Variable("FERROWICK_FAULT_KIND");
  const std::string step = Variable("FERROWICK_FAULT_STEP");
  if (!step.empty()) plan.step = std::strtoull(step.c_str(), nullptr, 10);
  if (plan.step != 0 && kind == "program") plan.fault = Fault::kProgram;
  if (plan.step != 0 && kind == "server") plan.fault = Fault::kServer;
  plan.serverPidFile = Variable("FERROWICK_FAULT_SERVER_PID_FILE");
  const std::string trace = Variable("FERROWICK_FAULT_TRACE");
  if (!trace.empty()) {
    plan.traceFd = open(trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  const std::string percent = Variable("FERROWICK_FAULT_WAIT_PERCENT");
  if (!percent.empty()) plan.waitPercent = static_cast<unsigned>(std::atoi(percent.c_str()));
  return plan;
}

const FaultPlan& Plan() {
  static const FaultPlan plan = ReadPlan();
  return plan;
}

constexpr char kKillDuringStart[] = "FERROWICK_FAULT_KILL_SERVER_DURING_START";

// The server dies once per run: a later step with the same number (the
// statement's own step after its lost answer) changes nothing.
bool g_serverKilled = false;

// A killed server that nobody has reaped yet is as gone as one reaped.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

// True when the process runs with the option file that sits beside the pid
// file (the sandbox keeps both in one folder, tools/sandbox/sandbox.sh): a
// pid file left by a killed server may name another process by now, pids
// wrap around quickly under a busy test run.
bool IsTheServer(pid_t pid, const std::string& pidFile) {
  char folder[PATH_MAX];
  if (realpath(pidFile.substr(0, pidFile.rfind('/') + 1).c_str(), folder) == nullptr) return false;
  const std::string expected = std::string(folder) + "/my.cnf";
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string prefix = "--defaults-file=";
  for (std::string argument; std::getline(cmdline, argument, '\0');) {
    if (argument.compare(0, prefix.size(), prefix) != 0) continue;
    char named[PATH_MAX];
    if (realpath(argument.c_str() + prefix.size(), named) != nullptr && expected == named) {
      return true;
    }
  }
  return false;
}

void KillServer() {
  if (g_serverKilled) return;
  g_serverKilled = true;
  std::ifstream file(Plan().serverPidFile);
  long pid = 0;
  if (!(file >> pid) || pid <= 0) return;  // no server runs at this step
  if (!IsTheServer(static_cast<pid_t>(pid), Plan().serverPidFile)) return;
  if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ProcessGone(static_cast<pid_t>(pid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Trace(unsigned long long step, char kind, const std::string& what) {
  if (Plan().traceFd < 0) return;
  std::string line = std::to_string(step) + " " + kind + " " + what;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // One write per line: the line is whole even when the process dies next.
  ssize_t ignored = write(Plan().traceFd, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void FaultBeforeCommand(unsigned long long step) {
  if (Plan().fault != Fault::kServer || step != Plan().step) return;
  setenv(kKillDuringStart, "1", 1);
}

void FaultAfterStep(unsigned long long step, char kind, const std::string& what) {
  Trace(step, kind, what);
  if (step != Plan().step) return;
  unsetenv(kKillDuringStart);
  if (Plan().fault == Fault::kProgram) kill(getpid(), SIGKILL);
  if (Plan().fault == Fault::kServer) KillServer();
}

void FaultBeforeAnswer(unsigned long long step, int socket) {
  if (Plan().fault != Fault::kServer || step != Plan().step) return;
  KillServer();
  shutdown(socket, SHUT_RDWR);
}

unsigned ScaledPause(unsigned milliseconds) {
  return static_cast<unsigned>(static_cast<unsigned long long>(milliseconds) *
                               Plan().waitPercent / 100);
}

}  // namespace platform
