// Setting InnoDB's shared files aside and back, deleting them, and the
// mysqladmin shutdown for a file that resists: the account and the server
// travel in a private option file, never on a command line or in the log.
#include "cleaner/innodb_files/file_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/step_point.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing file fails the comparison instead
// of throwing.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Global because the step observer is a plain function and cannot carry a pointer to the test.
std::vector<std::string> g_fileSteps;

// Steps of other kinds are dropped, so the list can be compared as a whole with the expected file
// changes.
void RecordFileStep(platform::StepKind kind, const std::string& what) {
  if (kind == platform::StepKind::kFileChange) g_fileSteps.push_back(what);
}

// Gives each test a folder and a log capture of its own and records the file changes the code
// under test reports, in order. A fixture derived from it that overrides SetUp must call this one,
// or nothing is recorded and steps of an earlier test stay in the list.
class DbFileRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fileSteps.clear();
    platform::SetStepObserver(RecordFileStep);
  }
  // The observer is not tied to the test object: left set, it would go on recording in later
  // tests.
  void TearDown() override { platform::SetStepObserver(nullptr); }

  std::string Path(const std::string& name) const { return folder_.Path(name); }
  // Each file holds its own name, so that a swap would show.
  void Touch(const std::string& name) const { folder_.Write(name, name); }
  // A folder with a file in it: no rename can replace it.
  void BlockWithFolder(const std::string& name) const { folder_.Write(name + "/inside", "x"); }
  // The text a rename is reported with: both full paths, the old one first.
  std::string Rename(const std::string& from, const std::string& to) const {
    return Path(from) + " -> " + Path(to);
  }

  TempFolder folder_;
  // Refers into folder_, which must therefore stay declared before it: members are initialized in
  // the order of their declaration.
  const fs::path& root_ = folder_.root();
  LogCapture log_;
};

TEST_F(DbFileRemovalTest, DeletesEveryPathInOrderWithoutMysqladmin) {
  Touch("ib_logfile0");
  Touch("ib_logfile1");
  // A folder with a file deep inside shows that a path is deleted with all it holds.
  fs::create_directories(root_ / "folder" / "inner");
  Touch("folder/inner/file");
  const std::vector<std::string> paths = {Path("ib_logfile0"), Path("folder"),
                                          Path("ib_logfile1")};
  // The third value is the folder the option file is written to; Path("") gives the test folder
  // with a separator at its end.
  const MysqladminAccount account{"admin", "secret", Path(""), "127.0.0.1", 3306};

  EXPECT_TRUE(RemoveDbFiles(paths, Path("mysqladmin-not-run"), account));

  // Each deletion must be logged no earlier than the one before it, which shows that the order of
  // the list was kept.
  size_t previous = 0;
  for (const std::string& path : paths) {
    EXPECT_FALSE(fs::exists(path)) << path;
    size_t at = log_.Find("| DELETE:" + path + " ret=0\n");
    ASSERT_NE(at, std::string::npos) << path << "\n" << log_.Text();
    EXPECT_GE(at, previous) << path;
    previous = at;
  }
  EXPECT_EQ(log_.CountMessage("rm innodb database files(3) success!"), 1);
  EXPECT_FALSE(log_.Contains("failed"));
  // Files that go at the first try must not cause a shutdown, so the log never names the program.
  EXPECT_FALSE(log_.Contains("mysqladmin-not-run"));
}

TEST_F(DbFileRemovalTest, AnEmptyListLeavesNothingBehind) {
  EXPECT_TRUE(RemoveDbFiles({}, Path("mysqladmin"), MysqladminAccount{}));
  EXPECT_EQ(log_.CountMessage("rm innodb database files(0) success!"), 1);
}

TEST(MysqladminOptionText, QuotesAndEscapesTheValuesAndNamesTheServer) {
  // Inside the quotes a backslash and a quote mark each get a backslash before them, and line
  // breaks are written as \r and \n, so that no value can start a line of its own. An empty host
  // or a port of 0 leaves its line out, while an empty password is still written.
  const struct {
    MysqladminAccount account;
    std::string text;
  } cases[] = {
      {{"root", "plain", "", "127.0.0.1", 3306},
       "[mysqladmin]\nuser=\"root\"\npassword=\"plain\"\nhost=\"127.0.0.1\"\nport=3306\n"},
      {{"fw admin", "#;' x", "", "db host", 23306},
       "[mysqladmin]\nuser=\"fw admin\"\npassword=\"#;' x\"\nhost=\"db host\"\nport=23306\n"},
      {{"a\"b", "c\\d\"e", "", "h\\\"x", 1},
       "[mysqladmin]\nuser=\"a\\\"b\"\npassword=\"c\\\\d\\\"e\"\nhost=\"h\\\\\\\"x\"\nport=1\n"},
      {{"u", "line\r\nbreak", "", "localhost", 0},
       "[mysqladmin]\nuser=\"u\"\npassword=\"line\\r\\nbreak\"\nhost=\"localhost\"\n"},
      {{"u", "", "", "", 3307}, "[mysqladmin]\nuser=\"u\"\npassword=\"\"\nport=3307\n"},
      {{"u", "p", "", "", 0}, "[mysqladmin]\nuser=\"u\"\npassword=\"p\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MysqladminOptionText(c.account), c.text) << c.account.password;
  }
}

TEST(SetAsidePath, PrefixesTheNameInItsOwnFolder) {
  // The folder ends at the last slash or backslash; a bare name has no folder and just gets the
  // prefix. The case of the name is kept.
  const struct {
    std::string path;
    std::string aside;
  } cases[] = {
      {"C:\\MYSQL\\data\\ibdata1", "C:\\MYSQL\\data\\fwaside-ibdata1"},
      {"D:\\my data\\ib_logfile0", "D:\\my data\\fwaside-ib_logfile0"},
      {"/tmp/x/IBDATA2", "/tmp/x/fwaside-IBDATA2"},
      {"ibdata1", "fwaside-ibdata1"},
  };
  for (const auto& c : cases) EXPECT_EQ(SetAsidePath(c.path), c.aside) << c.path;
}

TEST_F(DbFileRemovalTest, Ibdata1IsSetAsideFirstAndPutBackLast) {
  // Not in the order of the expected steps: ibdata1 has to come from the last place to the first,
  // and ibdata2 has to pass ib_logfile0.
  const std::vector<std::string> names = {"ib_logfile0", "ibdata2", "ib_logfile1", "ibdata1"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    Touch(name);
    paths.push_back(Path(name));
  }

  ASSERT_TRUE(SetAsideDbFiles(paths, Path("mysqladmin-not-run"), MysqladminAccount{}));

  EXPECT_EQ(g_fileSteps, (std::vector<std::string>{
                             Rename("ibdata1", "fwaside-ibdata1"),
                             Rename("ibdata2", "fwaside-ibdata2"),
                             Rename("ib_logfile0", "fwaside-ib_logfile0"),
                             Rename("ib_logfile1", "fwaside-ib_logfile1"),
                         }));
  for (const std::string& name : names) {
    EXPECT_FALSE(fs::exists(Path(name))) << name;
    EXPECT_EQ(ReadText(Path("fwaside-" + name)), name);
    EXPECT_EQ(log_.CountMessage("set aside " + Path(name) + " as " + Path("fwaside-" + name)), 1);
  }

  // Emptied so that the next comparison sees only the steps of putting back.
  g_fileSteps.clear();
  std::vector<std::string> asidePaths;
  for (const std::string& name : names) asidePaths.push_back(Path("fwaside-" + name));
  ASSERT_TRUE(PutBackDbFiles(asidePaths));

  // The exact reverse of setting aside. If it breaks off halfway, ibdata1 is still under its aside
  // name, whichever other files are back.
  EXPECT_EQ(g_fileSteps, (std::vector<std::string>{
                             Rename("fwaside-ib_logfile1", "ib_logfile1"),
                             Rename("fwaside-ib_logfile0", "ib_logfile0"),
                             Rename("fwaside-ibdata2", "ibdata2"),
                             Rename("fwaside-ibdata1", "ibdata1"),
                         }));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadText(Path(name)), name);
    EXPECT_FALSE(fs::exists(Path("fwaside-" + name))) << name;
  }
  // The letter E marks a log line of error level.
  EXPECT_FALSE(log_.Contains(" E "));
}

// Whichever file will not move, every file ends under its own name.
TEST_F(DbFileRemovalTest, AFileThatWillNotMoveBringsBackThoseMovedBeforeIt) {
  const std::vector<std::string> names = {"ibdata1", "ibdata2", "ib_logfile0"};
  // The files before the blocked one in moving order are those that must come back: with
  // ib_logfile0 blocked, ibdata1 and ibdata2 have moved already.
  const struct {
    std::string blocked;
    std::vector<std::string> movedBefore;
  } cases[] = {
      {"ibdata1", {}},
      {"ibdata2", {"ibdata1"}},
      {"ib_logfile0", {"ibdata1", "ibdata2"}},
  };
  for (const auto& c : cases) {
    // A new folder and log for each case, because the counts of exactly one below would otherwise
    // add up over the cases.
    TempFolder folder;
    for (const std::string& name : names) folder.Write(name, name);
    // A folder that is not empty under the aside name makes the rename fail at both tries.
    folder.Write("fwaside-" + c.blocked + "/inside", "x");
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder.Path(name));
    LogCapture log;

    // There is no mysqladmin in this folder, so nothing changes between the tries and the second
    // one meets the same obstacle.
    EXPECT_FALSE(SetAsideDbFiles(paths, folder.Path("mysqladmin"), MysqladminAccount{}))
        << c.blocked;

    for (const std::string& name : names) {
      EXPECT_EQ(ReadText(folder.Path(name)), name) << c.blocked;
      // The blocked file is left out because its aside name is taken by the blocking folder, which
      // stays.
      if (name != c.blocked) {
        EXPECT_FALSE(fs::exists(folder.Path("fwaside-" + name))) << name;
      }
    }
    const std::string blocked = folder.Path(c.blocked);
    const std::string aside = folder.Path("fwaside-" + c.blocked);
    EXPECT_TRUE(log.Contains("| set aside " + blocked + " as " + aside + " failed(")) << log.Text();
    EXPECT_TRUE(log.Contains("| set aside " + blocked + " as " + aside + " failed again("));
    std::string moved;
    // The message lists the files in the order they were moved, joined by a comma and a space.
    for (const std::string& name : c.movedBefore) {
      moved += (moved.empty() ? "" : ", ") + folder.Path(name);
      EXPECT_EQ(log.CountMessage("put back " + folder.Path("fwaside-" + name) + " as " +
                                 folder.Path(name)),
                1)
          << name;
    }
    EXPECT_EQ(log.CountMessage(blocked + " can't be set aside, the InnoDB files set aside before "
                                         "it go back: " +
                               (moved.empty() ? "none" : moved)),
              1)
        << log.Text();
  }
}

TEST_F(DbFileRemovalTest, AFileThatWillNotGoBackIsNamedWithWhatToDo) {
  for (const char* name : {"fwaside-ibdata1", "fwaside-ib_logfile0"}) Touch(name);
  BlockWithFolder("ibdata1");

  EXPECT_FALSE(PutBackDbFiles({Path("fwaside-ibdata1"), Path("fwaside-ib_logfile0")}));

  // ib_logfile0 goes back before ibdata1 and stays there when ibdata1 then fails. Its text is the
  // name it was created with, hence still the aside name.
  EXPECT_EQ(ReadText(Path("ib_logfile0")), "fwaside-ib_logfile0");
  EXPECT_EQ(ReadText(Path("fwaside-ibdata1")), "fwaside-ibdata1");
  EXPECT_TRUE(log_.Contains("| put back " + Path("fwaside-ibdata1") + " as " + Path("ibdata1") +
                            " failed("))
      << log_.Text();
  // With ibdata1 stuck under its aside name, the log has to give both paths, as the move is left
  // to a person.
  EXPECT_EQ(log_.CountMessage("move " + Path("fwaside-ibdata1") + " back to " + Path("ibdata1") +
                              " by hand before starting MySQL"),
            1);
}

TEST_F(DbFileRemovalTest, SetAsideFilesAreDeleted) {
  for (const char* name : {"fwaside-ibdata1", "fwaside-ib_logfile0"}) Touch(name);

  EXPECT_TRUE(DeleteSetAsideFiles({Path("fwaside-ibdata1"), Path("fwaside-ib_logfile0")}));

  EXPECT_FALSE(fs::exists(Path("fwaside-ibdata1")));
  EXPECT_FALSE(fs::exists(Path("fwaside-ib_logfile0")));
  // A deletion is reported with the path alone, unlike a rename, and here in the order of the
  // list.
  EXPECT_EQ(g_fileSteps, (std::vector<std::string>{Path("fwaside-ibdata1"),
                                                   Path("fwaside-ib_logfile0")}));
  EXPECT_FALSE(log_.Contains("still there"));
}

TEST_F(DbFileRemovalTest, ALeftoverOptionFileIsDeletedAndAMissingOneIsNoStep) {
  // Nothing to delete counts as success.
  EXPECT_TRUE(RemoveLeftoverOptionFile(Path("")));
  EXPECT_TRUE(g_fileSteps.empty());

  unsigned error = 0;
  // Plays the part of the earlier run. Such a file holds an account's password, so it must not
  // stay behind.
  ASSERT_TRUE(platform::WritePrivateFile(Path("ferrowick-mysqladmin.cnf"), "x", &error));
  EXPECT_TRUE(RemoveLeftoverOptionFile(Path("")));
  EXPECT_FALSE(fs::exists(Path("ferrowick-mysqladmin.cnf")));
  EXPECT_EQ(log_.CountMessage("mysqladmin option file " + Path("ferrowick-mysqladmin.cnf") +
                              " was left by an earlier run, delete it"),
            1);
}

TEST_F(DbFileRemovalTest, PrivateFileIsNeverWrittenOverAnExistingOne) {
  unsigned error = 0;
  ASSERT_TRUE(platform::WritePrivateFile(Path("private"), "first", &error));
  EXPECT_EQ(ReadText(root_ / "private"), "first");
  // Writing into an existing file would keep that file's permissions, so the call must fail, give
  // an error code and leave the old text alone.
  EXPECT_FALSE(platform::WritePrivateFile(Path("private"), "second", &error));
  EXPECT_NE(error, 0u);
  EXPECT_EQ(ReadText(root_ / "private"), "first");
}

#ifndef _WIN32
// A file of the proc file system: its deletion fails, even for root.
constexpr char kUndeletable[] = "/proc/self/status";

// The level letter of the line with exactly this message, or '?'.
char LevelOf(const LogCapture& log, const std::string& message) {
  // The message has to match whole, from behind the first "| " to the end of the line. The level
  // letter stands at index 15 of the line.
  std::istringstream lines(log.Text());
  for (std::string line; std::getline(lines, line);) {
    const size_t bar = line.find("| ");
    if (bar != std::string::npos && line.substr(bar + 2) == message) return line.at(15);
  }
  return '?';
}

// A stand-in mysqladmin that records its arguments, and the option file's
// text and mode while it runs, and ends with exit code 3.
class MysqladminFallbackTest : public DbFileRemovalTest {
 protected:
  // The script cuts the option's name off its first argument to get the file's path, then copies
  // the text and the mode. It has to do so while it runs, because the option file is gone once
  // RemoveDbFiles returns.
  void SetUp() override {
    DbFileRemovalTest::SetUp();
    std::ofstream(root_ / "mysqladmin")
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" >'" << Path("args") << "'\n"
           "file=${1#--defaults-extra-file=}\n"
           "cat \"$file\" >'" << Path("option-text") << "'\n"
           "stat -c %a \"$file\" >'" << Path("option-mode") << "'\n"
           "exit 3\n";
    // Without execute permission the script could not be started.
    fs::permissions(root_ / "mysqladmin", fs::perms::owner_all);
  }
  std::string Mysqladmin() const { return Path("mysqladmin"); }
};

TEST_F(MysqladminFallbackTest, ShutdownGetsTheAccountThroughAPrivateOptionFile) {
  // The quote mark and the backslash need escaping in the option file, and an unquoted # would
  // begin a comment there.
  const std::string password = "pw #;\"x\\y";
  const MysqladminAccount account{"fw admin", password, Path(""), "127.0.0.1", 23306};
  const std::string optionFile = Path("ferrowick-mysqladmin.cnf");

  // False although the shutdown and a second try were made: the result depends on the file being
  // gone.
  EXPECT_FALSE(RemoveDbFiles({kUndeletable}, Mysqladmin(), account));

  // Only these two arguments may appear, since other users of the machine can often read a command
  // line.
  EXPECT_EQ(ReadText(root_ / "args"),
            "--defaults-extra-file=" + optionFile + "\nshutdown\n");
  EXPECT_EQ(ReadText(root_ / "option-text"),
            "[mysqladmin]\nuser=\"fw admin\"\npassword=\"pw #;\\\"x\\\\y\"\n"
            "host=\"127.0.0.1\"\nport=23306\n");
  // Read and write for the owner, nothing for anyone else.
  EXPECT_EQ(ReadText(root_ / "option-mode"), "600\n");
  // The option file goes even though mysqladmin ended with an error.
  EXPECT_FALSE(fs::exists(optionFile));

  const std::string failed = "delete " + std::string(kUndeletable) + " failed!";
  const std::string failedAgain = "delete " + std::string(kUndeletable) + " failed again!";
  const std::string exitCode =
      "mysqladmin shutdown for " + std::string(kUndeletable) + " ended with exit code 3";
  EXPECT_EQ(log_.CountMessage(failed), 1);
  EXPECT_EQ(log_.CountMessage(exitCode), 1);
  EXPECT_EQ(log_.CountMessage(failedAgain), 1);
  // The order is first try, command, its exit code, second try. The program's path stands for the
  // command, as the log first names it there.
  EXPECT_LT(log_.Find(failed), log_.Find(Mysqladmin()));
  EXPECT_LT(log_.Find(Mysqladmin()), log_.Find(exitCode));
  EXPECT_LT(log_.Find(exitCode), log_.Find(failedAgain));
  EXPECT_EQ(LevelOf(log_, exitCode), 'E') << log_.Text();
  EXPECT_EQ(log_.CountMessage(std::string(kUndeletable) + " is still there after its deletion"), 1);
  EXPECT_EQ(log_.CountMessage("rm innodb database files(1) success!"), 0);
  // The password's beginning holds nothing that gets escaped, so this search would find the plain
  // and the escaped form alike.
  EXPECT_FALSE(log_.Contains("pw #")) << log_.Text();
  EXPECT_EQ(ReadText(root_ / "args").find("pw #"), std::string::npos);
}

TEST_F(MysqladminFallbackTest, WithoutAnAccountTheShutdownIsSkippedButTheRetryIsMade) {
  // An empty user name means that there is no account, even with a password given.
  const MysqladminAccount account{"", "unused", Path(""), "127.0.0.1", 3306};

  EXPECT_FALSE(RemoveDbFiles({kUndeletable}, Mysqladmin(), account));

  // The script writes this file whenever it runs, so its absence shows that it was not started.
  EXPECT_FALSE(fs::exists(root_ / "args"));
  EXPECT_EQ(log_.CountMessage("no mysqladmin account configured, skip shutdown for " +
                              std::string(kUndeletable)),
            1);
  EXPECT_EQ(log_.CountMessage("delete " + std::string(kUndeletable) + " failed again!"), 1);
  EXPECT_FALSE(log_.Contains("unused"));
}

// The set-aside gets the same single shutdown between its two tries.
TEST_F(MysqladminFallbackTest, AFileThatWillNotMoveGetsOneShutdownBetweenTwoTries) {
  Touch("ibdata1");
  // The shutdown does not remove this obstacle, so the second try fails too and both failures can
  // be found in the log.
  BlockWithFolder("fwaside-ibdata1");
  const MysqladminAccount account{"fw admin", "pw", Path(""), "127.0.0.1", 3306};

  EXPECT_FALSE(SetAsideDbFiles({Path("ibdata1")}, Mysqladmin(), account));

  EXPECT_EQ(ReadText(root_ / "args"),
            "--defaults-extra-file=" + Path("ferrowick-mysqladmin.cnf") + "\nshutdown\n");
  const std::string failed = "| set aside " + Path("ibdata1") + " as " +
                             Path("fwaside-ibdata1") + " failed(";
  const std::string failedAgain = "| set aside " + Path("ibdata1") + " as " +
                                  Path("fwaside-ibdata1") + " failed again(";
  ASSERT_NE(log_.Find(failed), std::string::npos) << log_.Text();
  ASSERT_NE(log_.Find(failedAgain), std::string::npos) << log_.Text();
  EXPECT_LT(log_.Find(failed), log_.Find(Mysqladmin()));
  EXPECT_LT(log_.Find(Mysqladmin()), log_.Find(failedAgain));
  // The file ends under its own name with its text unchanged.
  EXPECT_EQ(ReadText(Path("ibdata1")), "ibdata1");
}

TEST_F(DbFileRemovalTest, AFileThatStaysIsReportedAfterItsDeletion) {
  // DeleteSetAsideFiles takes no account, so a file that resists gets no shutdown, only the
  // report.
  EXPECT_FALSE(DeleteSetAsideFiles({kUndeletable}));
  EXPECT_EQ(log_.CountMessage(std::string(kUndeletable) + " is still there after its deletion"), 1);
}
#endif

}  // namespace
