// Running the real program as a process inside a test installation, and
// reading what it left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Starts <root>/bin/ferrowick with <root>/tools first on PATH (the stand-in
// service commands), FW_TEST_ROOT set to root and TMPDIR to tmpDir (the
// single-instance lock lives there: one per installation), and each
// "NAME=value" of environment. Returns its pid.
pid_t StartProgram(const std::string& root, const std::string& tmpDir,
                   const std::vector<std::string>& environment = {});

// Waits for the pid; the exit code (0..255), 1000 + signal, or -1.
int WaitForProgram(pid_t pid);

// Waits at most limit for the pid: as WaitForProgram, or -1 when it ran
// longer (it is then killed, so a test never hangs on it).
int WaitAtMost(pid_t pid, std::chrono::seconds limit);

// The newest log file under <bin>/log/ferrowick, whole; "" when there is none.
std::string NewestRunLog(const std::string& bin);

std::string ReadWholeFile(const std::string& path);
std::vector<std::string> FileLines(const std::string& path);
