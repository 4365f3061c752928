/*
 * Runs the program in a forked child and collects what it prints, through a pipe or a
 * pseudo-terminal. Both ways share the child's setup and the same order in the parent: read until
 * the output ends, then reap the child for its exit code. Waiting first could hang, since a
 * program that fills the pipe or terminal buffer blocks until someone reads.
 */
#include "tests/support/program_output.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/program_process.h"

namespace {

// In the child: the environment of StartProgram, then the program.
[[noreturn]] void ExecProgram(const std::string& root, const std::string& tmpDir,
                              const std::vector<std::string>& arguments) {
  const char* inherited = std::getenv("PATH");
  const std::string path = root + "/tools:" + (inherited != nullptr ? inherited : "");
  setenv("PATH", path.c_str(), 1);
  setenv("FW_TEST_ROOT", root.c_str(), 1);
  setenv("TMPDIR", tmpDir.c_str(), 1);
  const std::string program = root + "/bin/ferrowick";
  // The array only points into program and arguments, which therefore have to outlive the execv
  // call; the null pointer marks its end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Reads from standard input meet the end of file at once. On a terminal run this replaces the
  // terminal as input, while the output stays on it.
  int empty = open("/dev/null", O_RDONLY);
  if (empty >= 0) dup2(empty, STDIN_FILENO);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
  // the test process.
  _exit(127);
}

// Everything the descriptor gives until its end (or, for a terminal whose
// last holder has gone, EIO).
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return text;
    }
  }
}

}  // namespace

ProgramOutput RunWithPipe(const std::string& root, const std::string& tmpDir,
                          const std::vector<std::string>& arguments) {
  ProgramOutput output;
  int fds[2];
  if (pipe(fds) != 0) return output;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    ExecProgram(root, tmpDir, arguments);
  }
  // The parent's copy of the write end has to go, or ReadAll would never see the end of the pipe.
  close(fds[1]);
  output.text = ReadAll(fds[0]);
  close(fds[0]);
  output.exitCode = WaitForProgram(pid);
  return output;
}

ProgramOutput RunOnTerminal(const std::string& root, const std::string& tmpDir,
                            const std::vector<std::string>& arguments) {
  ProgramOutput output;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return output;
  if (pid == 0) ExecProgram(root, tmpDir, arguments);
  output.text = ReadAll(master);
  output.exitCode = WaitForProgram(pid);
  // Closed only after the wait, because closing the master hangs up the terminal and could end the
  // program with SIGHUP.
  close(master);
  return output;
}
