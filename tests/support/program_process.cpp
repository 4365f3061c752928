/*
 * Starts the program as a child process, waits for it with or without a limit, and reads the files
 * it leaves. A pid from StartProgram can be reaped once, by either WaitForProgram or WaitAtMost; a
 * second wait gives -1.
 */
#include "tests/support/program_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

pid_t StartProgram(const std::string& root, const std::string& tmpDir,
                   const std::vector<std::string>& environment) {
  pid_t pid = fork();
  if (pid == 0) {
    const char* inherited = std::getenv("PATH");
    std::string path = root + "/tools:" + (inherited != nullptr ? inherited : "");
    setenv("PATH", path.c_str(), 1);
    setenv("FW_TEST_ROOT", root.c_str(), 1);
    setenv("TMPDIR", tmpDir.c_str(), 1);
    // Applied last, so an entry can override PATH, FW_TEST_ROOT or TMPDIR. The first equals sign
    // splits it: "A=b=c" sets A to "b=c".
    for (const std::string& entry : environment) {
      const size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    std::string program = root + "/bin/ferrowick";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int WaitForProgram(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit codes end at 255, so the offset keeps signals apart from them: SIGKILL, 9, gives 1009.
  return 1000 + WTERMSIG(status);
}

int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended;
  // With WNOHANG, waitpid returns 0 while the child still runs, the pid once it has ended, and -1
  // on an error.
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay behind as a zombie.
      WaitForProgram(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

std::string NewestRunLog(const std::string& bin) {
  std::string newest;
  fs::path logRoot = bin + "/log/ferrowick";
  if (!fs::exists(logRoot)) return std::string();
  for (const auto& entry : fs::recursive_directory_iterator(logRoot)) {
    // Newest means the greatest path in text order, not the latest file time, so folder and file
    // names have to sort by date.
    if (entry.is_regular_file() && entry.path().string() > newest) newest = entry.path().string();
  }
  return newest.empty() ? std::string() : ReadWholeFile(newest);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines are split at the line feed alone: in a file with CRLF ends each keeps its carriage return.
// A file that can't be opened gives no lines.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
