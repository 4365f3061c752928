// The real program started as a process in a temporary installation.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/temp_installation.h"
#include "tests/support/windows_path.h"

namespace {

// Starts the built program as a separate process in a temporary installation and judges it from
// outside: by its exit code, its log text, the flag files and the journal of service commands. The
// request flag decides how far a run goes; without it the program exits 2 and the journal stays
// empty. Tests that need a program still at work hold the service commands first, start it without
// waiting for its end, and look for a log line before they act on it.
class EntryPoint : public ::testing::Test {
 protected:
  TempInstallation installation{FERROWICK_BINARY};
};

TEST_F(EntryPoint, WithoutFlagsExitsTwoAndLogsWhy) {
  EXPECT_EQ(installation.Run(), 2);
  std::string log = installation.LogText();
  // The run mark opens the file; every line carries the common prefix.
  EXPECT_EQ(log.rfind("\n++++++++++W+++++++++++\n", 0), 0u) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\n\d\d-\d\d \d\d:\d\d:\d\d I run_control\.cpp:\d+ *\| Ferrowick is starting\n)")))
      << log;
  EXPECT_NE(log.find("| No need to clean innodb\n"), std::string::npos);
  // The program folder in backslashes, then the relative text as it stands.
  std::string requestFlag = WindowsPath(installation.bin() + "/") + "../zfweb/inc/innodb_clean";
  EXPECT_NE(log.find(" E run_control.cpp:"), std::string::npos);
  EXPECT_NE(log.find("| clean(" + requestFlag + ") is not exist, exit(2)!\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("But cleaning is exist"), std::string::npos);
  EXPECT_TRUE(installation.JournalLines().empty());
}

TEST_F(EntryPoint, LeftoverCleaningFlagWithoutRequestIsRemoved) {
  WriteFile(installation.cleaningFlag(), "");
  EXPECT_EQ(installation.Run(), 2);
  EXPECT_FALSE(FileExists(installation.cleaningFlag()));
  EXPECT_NE(installation.LogText().find("| But cleaning is exist, remove cleaning!\n"),
            std::string::npos);
  EXPECT_TRUE(installation.JournalLines().empty());
}

TEST_F(EntryPoint, RequestWithOldCleaningFlagKeepsItsContentAndCleans) {
  WriteFile(installation.requestFlag(), "");
  WriteFile(installation.cleaningFlag(), "left by a failed run");
  // The code is not fixed here: the test asks only that the cleaning started, and looks at the
  // flags further down when the code is 1.
  int code = installation.Run();
  EXPECT_EQ(ReadWholeFile(installation.cleaningFlag()), "left by a failed run");
  // The cleaning ran: its first step starts MySQL.
  ASSERT_FALSE(installation.JournalLines().empty());
  EXPECT_EQ(installation.JournalLines().front(), "net start KorvathMySql");
  if (code == 1) {
    // A failed cleaning keeps both flags and brings everything back up.
    EXPECT_TRUE(FileExists(installation.requestFlag()));
    EXPECT_NE(installation.LogText().find("| fail to clean innodb, exit(1)\n"), std::string::npos);
  }
}

TEST_F(EntryPoint, SecondInstanceIsRefused) {
  WriteFile(installation.requestFlag(), "");
  // The hold comes before the start, so the first instance is still running when the second one is
  // tried; otherwise it could end first and leave nothing to be refused by.
  installation.HoldServiceCommands();
  pid_t first = installation.Start();
  ASSERT_TRUE(WaitForText(installation, "Ferrowick is starting", 5000));

  EXPECT_EQ(installation.Run(), 1);
  EXPECT_NE(installation.LogText().find("| Another instence is running now!\n"), std::string::npos);

  installation.ReleaseServiceCommands();
  TempInstallation::Wait(first);
  EXPECT_TRUE(FileExists(installation.requestFlag()));
}

TEST_F(EntryPoint, StopSignalIsLoggedOnceAndASecondEndsTheProgram) {
  WriteFile(installation.requestFlag(), "");
  installation.HoldServiceCommands();
  pid_t pid = installation.Start();
  ASSERT_TRUE(WaitForText(installation, "Ferrowick is starting", 5000));
  // Wait until the program is inside the held service command.
  for (int i = 0; i < 200 && installation.JournalLines().empty(); ++i) usleep(20000);
  // The loop above gives up after 200 looks of 20 ms, about 4 seconds, so a program that never
  // reached a service command fails here.
  ASSERT_FALSE(installation.JournalLines().empty());

  kill(pid, SIGTERM);
  ASSERT_TRUE(WaitForText(installation, "recv exit signal(15), set to not run...", 5000));
  usleep(100000);
  kill(pid, SIGINT);
  int status = TempInstallation::Wait(pid);
  installation.ReleaseServiceCommands();
  // Wait reports an end by signal as 1000 plus the signal's number, here 1002: the second signal
  // killed the program instead of being handled and logged like the first.
  EXPECT_EQ(status, 1000 + SIGINT);
  EXPECT_EQ(installation.LogText().find("recv exit signal(2)"), std::string::npos);
}

}  // namespace
