/*
 * Puts two shell scripts in place of the real service commands in the installation's tools folder.
 * Each one adds its own name and arguments to the journal first, then polls for a file named hold,
 * and ends with exit code 0 once that file is gone.
 */
#include "tests/support/temp_installation.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// FW_TEST_ROOT is the installation's root (see StartProgram).
const char kStandIn[] =
    "#!/bin/sh\n"
    "echo \"$(basename \"$0\") $*\" >> \"$FW_TEST_ROOT/sandbox/journal.txt\"\n"
    "while [ -e \"$FW_TEST_ROOT/sandbox/hold\" ]; do sleep 0.05; done\n"
    "exit 0\n";

}  // namespace

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

TempInstallation::TempInstallation(const std::string& programPath)
    : ProgramInstallation(programPath) {
  for (const char* name : {"net", "taskkill"}) {
    std::string path = root() + "/tools/" + name;
    WriteFile(path, kStandIn);
    // A file written through a stream has no execute permission, and without it the script could
    // not be started.
    chmod(path.c_str(), 0755);
  }
}

void TempInstallation::HoldServiceCommands() { WriteFile(sandboxDir() + "/hold", ""); }

void TempInstallation::ReleaseServiceCommands() { fs::remove(sandboxDir() + "/hold"); }
