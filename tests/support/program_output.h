// Running the real program with arguments and reading what it prints, with
// its standard output on a pipe or on a pseudo-terminal (a console).
#pragma once

#include <string>
#include <vector>

struct ProgramOutput {
  // The exit code (0..255), 1000 + signal, or -1.
  int exitCode = -1;
  // Standard output and standard error together, as printed.
  std::string text;
};

// Runs <root>/bin/ferrowick as StartProgram does, with these arguments,
// its standard input empty and its output on a pipe.
ProgramOutput RunWithPipe(const std::string& root, const std::string& tmpDir,
                          const std::vector<std::string>& arguments);

// The same with its output on a pseudo-terminal.
ProgramOutput RunOnTerminal(const std::string& root, const std::string& tmpDir,
                            const std::vector<std::string>& arguments);
