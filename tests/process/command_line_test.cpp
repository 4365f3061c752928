// The program's arguments: --help and --version print and exit, any other
// argument is ignored, and --plan writes nothing and holds no marker.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_output.h"
#include "tests/support/temp_installation.h"

namespace fs = std::filesystem;

namespace {

class CommandLine : public ::testing::Test {
 protected:
  ProgramOutput Run(const std::vector<std::string>& arguments) {
    return RunWithPipe(installation.root(), installation.sandboxDir(), arguments);
  }
  bool LogFolderExists() const { return fs::exists(installation.bin() + "/log"); }
  // The lock file that stands for the single-instance marker (TMPDIR is the sandbox folder).
  std::string MarkerFile() const {
    return installation.sandboxDir() + "/Global_BrindlemarEvent_Ferrowick.lock";
  }

  TempInstallation installation{FERROWICK_BINARY};
};

TEST_F(CommandLine, HelpAndVersionPrintAndTouchNothing) {
  WriteFile(installation.requestFlag(), "");
  struct Case {
    std::vector<std::string> arguments;
    const char* expected;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: ferrowick [--plan | --help | --version]\n"},
      {{"--version"}, "ferrowick "},
      // The first of the three given counts; others around it are ignored.
      {{"-x", "--version", "--help"}, "ferrowick "},
  };
  for (const Case& c : cases) {
    ProgramOutput output = Run(c.arguments);
    EXPECT_EQ(output.exitCode, 0) << c.arguments[0];
    EXPECT_EQ(output.text.rfind(c.expected, 0), 0u) << output.text;
  }
  EXPECT_NE(Run({"--help"}).text.find("--plan"), std::string::npos);
  EXPECT_FALSE(LogFolderExists());
  EXPECT_TRUE(installation.JournalLines().empty());
  EXPECT_TRUE(FileExists(installation.requestFlag()));
  EXPECT_FALSE(FileExists(installation.cleaningFlag()));
}

TEST_F(CommandLine, UnknownArgumentIsIgnoredAsBefore) {
  // Without the request flag a run exits 2 and logs why, arguments or not.
  ProgramOutput output = Run({"--clean-now", "-h"});
  EXPECT_EQ(output.exitCode, 2);
  EXPECT_EQ(output.text, "");
  EXPECT_NE(installation.LogText().find("| No need to clean innodb\n"), std::string::npos);
}

TEST_F(CommandLine, PlanWithoutServerRefusesAndWritesNothing) {
  WriteFile(installation.requestFlag(), "");
  WriteFile(installation.cleaningFlag(), "");
  ProgramOutput output = Run({"--plan"});
  EXPECT_EQ(output.exitCode, 1);
  // No dbinfo.conf in this installation: the reason is shown, not logged.
  EXPECT_NE(output.text.find("refused or failed: GetDbInfo failed"), std::string::npos)
      << output.text;
  EXPECT_NE(output.text.find("A run would not go ahead now."), std::string::npos);
  EXPECT_EQ(output.text.find("A run is under way"), std::string::npos);
  EXPECT_FALSE(LogFolderExists());
  EXPECT_TRUE(installation.JournalLines().empty());
  EXPECT_TRUE(FileExists(installation.requestFlag()));
  EXPECT_TRUE(FileExists(installation.cleaningFlag()));
  // The marker was only looked at: no lock file was made for it.
  EXPECT_FALSE(FileExists(MarkerFile()));
}

TEST_F(CommandLine, PlanSaysWhenARunIsUnderWayAndLeavesTheMarkerToIt) {
  int marker = open(MarkerFile().c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(marker, 0);
  ASSERT_EQ(flock(marker, LOCK_EX | LOCK_NB), 0);
  ProgramOutput output = Run({"--plan"});
  EXPECT_NE(output.text.find("A run is under way now"), std::string::npos) << output.text;
  flock(marker, LOCK_UN);

  // With the marker free the plan says nothing of a run, and holds nothing
  // afterwards: the test takes it at once.
  output = Run({"--plan"});
  EXPECT_EQ(output.text.find("A run is under way"), std::string::npos) << output.text;
  EXPECT_EQ(flock(marker, LOCK_EX | LOCK_NB), 0);
  close(marker);
}

}  // namespace
