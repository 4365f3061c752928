// Deleting files and folder trees and running commands, on real files and
// through the real command interpreter.
#include "common/process_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/step_point.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder and its own log capture, so the counts of log lines below cover
// only what that test caused.
class ProcessOpsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return folder_.Path(relative); }
  void WriteFile(const std::string& relative, const std::string& text) const {
    folder_.Write(relative, text);
  }
  std::string ReadFile(const std::string& relative) const {
    return TempFolder::ReadBytes(Path(relative));
  }

  TempFolder folder_;
  const fs::path& root_ = folder_.root();
  LogCapture log_;
};

TEST_F(ProcessOpsTest, RemoveFileDeletesTheFileAndFailsOnAMissingOne) {
  WriteFile("ib_logfile0", "redo");
  const std::string file = Path("ib_logfile0");

  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(RemoveFile(file));
  // Both calls write the start line before they try, so it is there twice although only the first
  // found a file.
  EXPECT_EQ(log_.CountMessage("start delete file " + file), 2);
  // Only the failure has a line of its own, with the path and the system's code.
  const std::string failure =
      "| delete file " + file + " failed(" + std::to_string(platform::kErrorFileNotFound) + ":";
  const size_t at = log_.Find(failure);
  ASSERT_NE(at, std::string::npos) << log_.Text();
  // The search goes on one character after the first match; finding nothing there proves a single
  // failure line.
  EXPECT_EQ(log_.Text().find(failure, at + 1), std::string::npos) << log_.Text();
}

TEST_F(ProcessOpsTest, RemoveFolderTreeDeletesEverythingInside) {
  WriteFile("day/a/one.txt", "1");
  WriteFile("day/a/b/two.txt", "2");
  WriteFile("day/three.txt", "3");

  EXPECT_TRUE(RemoveFolderTree(Path("day")));
  EXPECT_FALSE(fs::exists(Path("day")));
  EXPECT_TRUE(fs::exists(root_));
  // One line for the whole tree: the deletion is logged for the top folder and not for each file
  // in it.
  EXPECT_EQ(log_.CountMessage("DELETE:" + Path("day") + " ret=0"), 1);
}

// The observer is a plain function with no object behind it, so what it sees goes into a global
// that a test must clear before use.
std::vector<std::string> g_steps;

void RecordStep(platform::StepKind, const std::string& what) { g_steps.push_back(what); }

// The shell's code for a missing path depends on the Windows version: the
// shell is not asked at all.
TEST_F(ProcessOpsTest, RemoveFolderTreeOnAMissingPathRunsNoDeletion) {
  WriteFile("present/file.txt", "x");
  for (const std::string& missing :
       {Path("no-such-folder"), Path("present/no-such-file"), Path("gone/gone/deeper")}) {
    // A capture for each path, so that the absence of " ret=" is judged for this path alone.
    LogCapture log;
    g_steps.clear();
    platform::SetStepObserver(RecordStep);
    const bool removed = RemoveFolderTree(missing);
    // Taken off before the checks, so that steps of later tests don't end up in this list.
    platform::SetStepObserver(nullptr);

    // A path that isn't there counts as removed: the caller gets the state it asked for.
    EXPECT_TRUE(removed) << missing;
    // gtest evaluates the message only when the check fails, so front() is reached only with at
    // least one step in the list.
    EXPECT_TRUE(g_steps.empty()) << missing << ": " << g_steps.front();
    EXPECT_EQ(log.CountMessage("DELETE:" + missing + " is not there, nothing to delete"), 1)
        << log.Text();
    EXPECT_FALSE(log.Contains(" ret=")) << log.Text();
  }
  EXPECT_TRUE(fs::exists(Path("present/file.txt")));
}

TEST_F(ProcessOpsTest, RunCommandReturnsTheExitCodeWithoutAnErrorLine) {
  EXPECT_EQ(RunCommand("exit 3"), 3);
  EXPECT_EQ(RunCommand("exit 0"), 0);
  // "success" in the log means that the command could be run; its own exit code of 3 doesn't make
  // it an error.
  EXPECT_EQ(log_.CountMessage("system(exit 3) success, ret(3)"), 1);
  EXPECT_EQ(log_.CountMessage("system(exit 0) success, ret(0)"), 1);
  EXPECT_FALSE(log_.Contains(" E "));
}

TEST_F(ProcessOpsTest, RunCommandRefusesANullCommand) {
  // The null is turned away before the command interpreter is asked, hence no "system(" line. The
  // -1 stands apart from the exit codes above.
  EXPECT_EQ(RunCommand(nullptr), -1);
  EXPECT_EQ(log_.CountMessage("Arg is null!"), 1);
  EXPECT_FALSE(log_.Contains("system("));
}

TEST_F(ProcessOpsTest, RunCommandRunsTheSecretButNeverLogsIt) {
  const std::string secret = "s3cr3t-pw";
  // The secret occurs twice, so masking only the first occurrence would still show it in the log.
  const std::string command = "echo " + secret + " > \"" + Path("out.txt") + "\" && echo " +
                              secret + " >> \"" + Path("out.txt") + "\"";

  EXPECT_EQ(RunCommand(command.c_str(), secret), 0);
  EXPECT_NE(ReadFile("out.txt").find(secret), std::string::npos);
  EXPECT_FALSE(log_.Contains(secret));
  // Nine characters of secret become six asterisks, so the log doesn't give away the length
  // either.
  const std::string shown =
      "echo ****** > \"" + Path("out.txt") + "\" && echo ****** >> \"" + Path("out.txt") + "\"";
  EXPECT_EQ(log_.CountMessage("system(" + shown + ") success, ret(0)"), 1) << log_.Text();
}

// A program in a folder whose name has a space; both command interpreters
// run it as a script that writes the arguments it got to args.txt (cmd.exe
// expands %* to them, sh $*) and ends with exit code 4.
class RunProgramTest : public ProcessOpsTest {
 protected:
  void SetUp() override {
    ProcessOpsTest::SetUp();
    // Each interpreter expands only its own form and leaves the other as text: sh writes "%*
    // shutdown", cmd.exe "shutdown $*". That is why the tests search args.txt for the arguments
    // and don't compare the whole content.
    WriteFile("my tools/fw prog.cmd", "echo %* $* > \"" + Path("args.txt") + "\"\nexit 4\n");
    // A newly written file has no execute permission on Linux, and sh would refuse to run it.
    fs::permissions(Path("my tools/fw prog.cmd"), fs::perms::owner_exec, fs::perm_options::add);
    program_ = Path("my tools/fw prog.cmd");
  }
  std::string program_;
};

TEST_F(RunProgramTest, BuildsOneQuotedPathAndOptionalArguments) {
  struct Case {
    std::string path;
    std::string arguments;
    std::string commandLine;
  };
  // Blanks, line breaks and quotes of either kind around the path are dropped before it gets one
  // pair of double quotes. With no arguments, nothing follows the closing quote, not even a space.
  const Case cases[] = {
      {program_, "shutdown", "\"" + program_ + "\" shutdown"},
      {"\"" + program_ + "\"\n", "a b", "\"" + program_ + "\" a b"},
      {" \t'" + program_ + "'\r\n", "", "\"" + program_ + "\""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // 4 is the script's own exit code, so it shows that the script ran and that the space in its
    // path didn't split the command.
    EXPECT_EQ(RunProgram(c.path, c.arguments), 4);
    EXPECT_EQ(log.CountMessage("system(" + c.commandLine + ") success, ret(4)"), 1) << log.Text();
    EXPECT_NE(ReadFile("args.txt").find(c.arguments), std::string::npos) << ReadFile("args.txt");
  }
}

// The program gets the secret as it was given; the log shows asterisks in
// its place and nowhere the secret itself.
TEST_F(RunProgramTest, ShowsTheSecretOnlyAsAsterisksInTheLog) {
  // The secret is given once joined to an option and once as a word of its own; both must be
  // masked.
  EXPECT_EQ(RunProgram(program_, "--token=tk-42 again tk-42", "tk-42"), 4);

  EXPECT_NE(ReadFile("args.txt").find("--token=tk-42 again tk-42"), std::string::npos)
      << ReadFile("args.txt");
  EXPECT_EQ(log_.CountMessage("system(\"" + program_ + "\" --token=****** again ******) success, "
                              "ret(4)"),
            1)
      << log_.Text();
  EXPECT_FALSE(log_.Contains("tk-42")) << log_.Text();
}

TEST_F(RunProgramTest, AnEmptyPathRunsNothing) {
  // The third path is only quotes and a blank: after trimming nothing is left of it, so it counts
  // as empty like the others.
  for (const std::string path : {"", "   ", "\" '\"", "\r\n\t"}) {
    LogCapture log;
    EXPECT_EQ(RunProgram(path, "shutdown"), -1);
    EXPECT_EQ(log.CountMessage("excute path can't be empty!"), 1) << "[" << path << "]";
    EXPECT_FALSE(log.Contains("system("));
  }
}

}  // namespace
