// Commands reach the POSIX shell in the Windows form the program writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Runs a small script through RunShell by a quoted backslash path with its output sent to nul, and
// expects the script's own exit code back.
TEST(RunShellCommandForm, BackslashPathsAndTheNulDeviceWork) {
  std::random_device random;
  fs::path folder = fs::temp_directory_path() / ("fw-cmd-" + std::to_string(random()));
  fs::create_directories(folder);
  fs::path script = folder / "tool.exe";
  std::ofstream(script) << "#!/bin/sh\necho out\necho err >&2\nexit 4\n";
  fs::permissions(script, fs::perms::owner_all);

  std::string windowsPath = script.string();
  for (char& c : windowsPath) c = c == '/' ? '\\' : c;
  fs::path previous = fs::current_path();
  // A redirection taken literally would create a file called "nul" in the current folder, so the
  // test moves into its own folder, where the check below would find it.
  fs::current_path(folder);
  int errorNumber = 0;
  int result = platform::RunShell(("\"" + windowsPath + "\" 1>nul 2>&1").c_str(), &errorNumber);
  fs::current_path(previous);

  EXPECT_EQ(result, 4);
  EXPECT_FALSE(fs::exists(folder / "nul"));
  fs::remove_all(folder);
}

}  // namespace
