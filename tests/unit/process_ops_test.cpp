// Deleting files and folder trees and running commands, on real files and
// through the real command interpreter.
#include "common/process_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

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
  EXPECT_EQ(log_.CountMessage("start delete file " + file), 2);
  // Only the failure has a line of its own, with the path and the system's code.
  const std::string failure =
      "| delete file " + file + " failed(" + std::to_string(platform::kErrorFileNotFound) + ":";
  const size_t at = log_.Find(failure);
  ASSERT_NE(at, std::string::npos) << log_.Text();
  EXPECT_EQ(log_.Text().find(failure, at + 1), std::string::npos) << log_.Text();
}

TEST_F(ProcessOpsTest, RemoveFolderTreeDeletesEverythingInside) {
  WriteFile("day/a/one.txt", "1");
  WriteFile("day/a/b/two.txt", "2");
  WriteFile("day/three.txt", "3");

  EXPECT_TRUE(RemoveFolderTree(Path("day")));
  EXPECT_FALSE(fs::exists(Path("day")));
  EXPECT_TRUE(fs::exists(root_));
  EXPECT_EQ(log_.CountMessage("DELETE:" + Path("day") + " ret=0"), 1);
}

TEST_F(ProcessOpsTest, RemoveFolderTreeOnAMissingPathLogsTheShellsCode) {
  const std::string missing = Path("no-such-folder");
  const bool removed = RemoveFolderTree(missing);

  const std::string prefix = "DELETE:" + missing + " ret=";
  const std::string text = log_.Text();
  const size_t at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  const unsigned code = static_cast<unsigned>(std::stoul(text.substr(at + prefix.size())));
  EXPECT_NE(code, 0u);
  // Only the shell's "not found" answer counts as success, and is no failure.
  EXPECT_EQ(removed, code == platform::kShellPathNotFound) << code;
  EXPECT_EQ(log_.Contains("delete folder tree " + missing + " failed"), !removed) << log_.Text();
}

TEST_F(ProcessOpsTest, RunCommandReturnsTheExitCodeWithoutAnErrorLine) {
  EXPECT_EQ(RunCommand("exit 3"), 3);
  EXPECT_EQ(RunCommand("exit 0"), 0);
  EXPECT_EQ(log_.CountMessage("system(exit 3) success, ret(3)"), 1);
  EXPECT_EQ(log_.CountMessage("system(exit 0) success, ret(0)"), 1);
  EXPECT_FALSE(log_.Contains(" E "));
}

TEST_F(ProcessOpsTest, RunCommandRefusesANullCommand) {
  EXPECT_EQ(RunCommand(nullptr), -1);
  EXPECT_EQ(log_.CountMessage("Arg is null!"), 1);
  EXPECT_FALSE(log_.Contains("system("));
}

TEST_F(ProcessOpsTest, RunCommandRunsTheSecretButNeverLogsIt) {
  const std::string secret = "s3cr3t-pw";
  const std::string command = "echo " + secret + " > \"" + Path("out.txt") + "\" && echo " +
                              secret + " >> \"" + Path("out.txt") + "\"";

  EXPECT_EQ(RunCommand(command.c_str(), secret), 0);
  EXPECT_NE(ReadFile("out.txt").find(secret), std::string::npos);
  EXPECT_FALSE(log_.Contains(secret));
  const std::string shown =
      "echo ****** > \"" + Path("out.txt") + "\" && echo ****** >> \"" + Path("out.txt") + "\"";
  EXPECT_EQ(log_.CountMessage("system(" + shown + ") success, ret(0)"), 1) << log_.Text();
}

// A program in a folder whose name has a space; both command interpreters
// run it as a script that ends with exit code 4.
class RunProgramTest : public ProcessOpsTest {
 protected:
  void SetUp() override {
    ProcessOpsTest::SetUp();
    WriteFile("my tools/fw prog.cmd", "exit 4\n");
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
  const Case cases[] = {
      {program_, "shutdown", "\"" + program_ + "\" shutdown"},
      {"\"" + program_ + "\"\n", "a b", "\"" + program_ + "\" a b"},
      {" \t'" + program_ + "'\r\n", "", "\"" + program_ + "\""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_TRUE(RunProgram(c.path, c.arguments));
    EXPECT_EQ(log.CountMessage("system(" + c.commandLine + ") success, ret(4)"), 1) << log.Text();
  }
}

TEST_F(RunProgramTest, PassesTheSecretOnToTheLog) {
  EXPECT_TRUE(RunProgram(program_, "shutdown -uroot -ppw-42", "pw-42"));
  EXPECT_EQ(
      log_.CountMessage("system(\"" + program_ + "\" shutdown -uroot -p******) success, ret(4)"), 1)
      << log_.Text();
  EXPECT_FALSE(log_.Contains("pw-42"));
}

TEST_F(RunProgramTest, AnEmptyPathRunsNothing) {
  for (const std::string path : {"", "   ", "\" '\"", "\r\n\t"}) {
    LogCapture log;
    EXPECT_FALSE(RunProgram(path, "shutdown"));
    EXPECT_EQ(log.CountMessage("excute path can't be empty!"), 1) << "[" << path << "]";
    EXPECT_FALSE(log.Contains("system("));
  }
}

}  // namespace
