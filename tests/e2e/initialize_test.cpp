// Initialisation as the real program does it, in sandbox installations of
// their own: the configuration read, MySQL's folders, the connection, the
// update date and the mysqladmin account. The later phases run on after a
// successful initialisation; only the lines and exit codes that
// initialisation decides are checked here.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

// Index of the first line with this message, or -1.
int IndexOf(const std::vector<LogLine>& lines, const std::string& message) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // The whole message has to match, so callers spell out the complete text; a repeated message
    // gives its earliest position.
    if (lines[i].message == message) return static_cast<int>(i);
  }
  return -1;
}

// Level letter of the first line with this message, or '-' when there is none.
char LevelOf(const std::vector<LogLine>& lines, const std::string& message) {
  int index = IndexOf(lines, message);
  return index < 0 ? '-' : lines[index].level;
}

// Puts the level letter before each message, one line per entry, so that a failed expectation can
// print the run it looked at.
std::string AllText(const std::vector<LogLine>& lines) {
  std::string text;
  for (const LogLine& line : lines) text += std::string(1, line.level) + " " + line.message + "\n";
  return text;
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // program starts. Binary mode keeps the \r\n of the ini texts as written. Rewriting an existing
  // file replaces its content but keeps its permission bits.
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a fresh fixture and with it an installation and server of its own, so files
// changed or removed in one test don't reach the next. RunWith fills lines, which the helpers
// below then read; a test that calls installation.Run() itself has to fill lines too.
class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
    // server or without fwinit_a.
    ASSERT_TRUE(installation.StartServer());
    // The first database of dbinfo.conf is also the connection's default one.
    ASSERT_TRUE(installation.Sql().Exec("create schema fwinit_a"));
    // Symbolic links are resolved first, because the expected messages are compared letter by
    // letter with the paths in the log. Both root and bin end in a backslash, so tests append
    // folder names directly.
    root = WindowsPath(fs::canonical(installation.root()).string()) + "\\";
    bin = root + "bin\\";
  }

  // A run of the program with a cleaning requested and the given databases.
  int RunWith(const std::vector<std::string>& databases) {
    installation.WriteDbInfo(databases);
    installation.RequestCleaning();
    int code = installation.Run();
    // Replaces the lines of the previous run, so a test that runs the program several times checks
    // each run by itself.
    lines = LastRunLines(installation);
    return code;
  }

  // The lines up to the last one of a successful initialisation.
  std::vector<LogLine> InitializeLines() const {
    int last = IndexOf(lines, "m_strUpdateDate: " + expectedUpdateDate);
    // An update date line that is missing gives an empty list, over which a loop of expectations
    // passes without checking anything; callers therefore also need a check that some line is
    // present.
    if (last < 0) return {};
    return std::vector<LogLine>(lines.begin(), lines.begin() + last + 1);
  }

  // Checks that the five messages are there once each, at level D and in this order. The attach
  // path is expected to be empty because RunWith passes no attach folder to WriteDbInfo.
  void ExpectInitializeLines(const std::string& logPath, const std::string& dataPath) {
    const std::string expected[] = {
        "m_strDbInfoPath: " + bin + "../zfweb/inc/dbinfo.conf",
        "Attach Path: ",
        "m_strLogPath: " + logPath,
        "m_strMysqlDataPath: " + dataPath,
        "m_strUpdateDate: " + expectedUpdateDate,
    };
    // Starting at -1 makes a missing first message fail as well: IndexOf gives -1, and -1 is not
    // greater than -1.
    int previous = -1;
    for (const std::string& message : expected) {
      int index = IndexOf(lines, message);
      EXPECT_GT(index, previous) << message << "\n" << AllText(lines);
      // IndexOf sees the first occurrence only, so a message logged twice would pass the order
      // check; the count catches it.
      EXPECT_EQ(CountMessage(lines, message), 1) << message;
      EXPECT_EQ(LevelOf(lines, message), 'D') << message;
      previous = index;
    }
  }

  SandboxInstallation installation{FERROWICK_BINARY};
  std::string root;
  std::string bin;
  // The date expected when the server has no table to take one from. A test that creates such
  // tables sets it before calling InitializeLines or ExpectInitializeLines, since both build their
  // message from it.
  std::string expectedUpdateDate = "00000000";
  std::vector<LogLine> lines;
};

TEST_F(InitializeTest, SucceedsWithThePathsOfTheInstallationAndTheServersUpdateDate) {
  SandboxSql sql = installation.Sql();
  // fwinit_b is not among the databases given to the run, yet it holds the earliest date: the
  // search covers the server's schemas, not just the declared ones. XLogMid_abcdefgh fits the name
  // pattern but has eight letters where the date belongs.
  ASSERT_TRUE(sql.ExecScript({
      "create schema fwinit_b",
      "create table fwinit_a.ALogMid_20100301 (id int)",
      "create table fwinit_b.BLogMid_20100310 (id int)",
      "create table fwinit_b.MidTUA4H_20100215 (id int)",
      "create table fwinit_b.XLogMid_abcdefgh (id int)",
  })) << sql.lastError();
  // The LogMid tables give 20100301 as the earlier of 20100301 and 20100310, the MidTUA4H table
  // gives 20100215, and the earlier of these two results wins.
  expectedUpdateDate = "20100215";

  RunWith({"fwinit_a"});
  ExpectInitializeLines(root + "log_data\\", root + "MYSQL\\MySQL Server 5.0\\data\\");

  // Cut off at the update date, so that an E line of a later phase can't fail the check below.
  std::vector<LogLine> init = InitializeLines();
  EXPECT_EQ(CountMessage(init, "found the earliest zi3.2 update date from '%LogMid\\_%' is 20100301"), 1);
  EXPECT_EQ(CountMessage(init, "found the earliest zi3.2 update date from '%MidTUA4H%' is 20100215"), 1);
  EXPECT_EQ(CountMessage(init, "logmid date = XLogMid_abcdefgh, is not a yqlog data"), 1);
  for (const LogLine& line : init) EXPECT_NE(line.level, 'E') << line.message;
}

TEST_F(InitializeTest, WithoutMysqlPathFileTheFoldersBesideTheProgramAreUsed) {
  // Without this file the expected paths start from bin instead of root, and the "..\\" stays in
  // the logged data path unresolved.
  fs::remove(installation.root() + "/mysql_path.ini");
  RunWith({"fwinit_a"});
  // No 3.2 table on the server: the update date is not set.
  ExpectInitializeLines(bin + "log_data\\", bin + "..\\MYSQL\\MySQL Server 5.0\\data\\");
}

TEST_F(InitializeTest, BadMysqlFoldersFailTheRun) {
  const std::string alternative = installation.root() + "/alt";
  // This tree has a mysqladmin.exe but no data folder, so the case pointing to it passes the first
  // check and fails at the second.
  fs::create_directories(alternative + "/MYSQL/MySQL Server 5.0/bin");
  WriteText(alternative + "/MYSQL/MySQL Server 5.0/bin/mysqladmin.exe", "");
  const std::string mysql = root + "MYSQL\\MySQL Server 5.0\\";
  struct Case {
    std::string pathFile;
    bool removeAdmin;
    std::string message;
  };
  // No [mysql] section and no path key both lead to C:\\. D:/prog//root shows slashes turned and
  // doubled ones merged, and the alt case shows a missing final backslash added. The case that
  // removes mysqladmin.exe stays last, because the file is not put back.
  const Case cases[] = {
      {"[other]\r\npath = " + root + "\r\n", false,
       "m_strMysqlAdminPath(C:\\MYSQL\\MySQL Server 5.0\\bin\\mysqladmin.exe) not exists"},
      {"[mysql]\r\nhost = x\r\n", false,
       "m_strMysqlAdminPath(C:\\MYSQL\\MySQL Server 5.0\\bin\\mysqladmin.exe) not exists"},
      {"[mysql]\r\npath = D:/prog//root\r\n", false,
       "m_strMysqlAdminPath(D:\\prog\\root\\MYSQL\\MySQL Server 5.0\\bin\\mysqladmin.exe) not "
       "exists"},
      {"[mysql]\r\npath = " + root + "alt\r\n", false,
       "MysqlDataPath(" + root + "alt\\MYSQL\\MySQL Server 5.0\\data\\) not exists"},
      {"[mysql]\r\npath = " + root + "\r\n", true,
       "m_strMysqlAdminPath(" + mysql + "bin\\mysqladmin.exe) not exists"},
  };
  for (const Case& c : cases) {
    WriteText(installation.root() + "/mysql_path.ini", c.pathFile);
    if (c.removeAdmin) fs::remove(installation.root() + "/MYSQL/MySQL Server 5.0/bin/mysqladmin.exe");
    EXPECT_EQ(RunWith({"fwinit_a"}), 1) << c.pathFile;
    EXPECT_EQ(LevelOf(lines, c.message), 'E') << c.pathFile << "\n" << AllText(lines);
    // The general failure has to follow its cause directly. If both lines are missing, -1 is
    // compared with 0 and the check still fails.
    EXPECT_EQ(IndexOf(lines, "GePathInfo failed"), IndexOf(lines, c.message) + 1);
    EXPECT_EQ(CountMessage(lines, "fail to clean innodb, exit(1)"), 1) << c.pathFile;
    // The path of dbinfo.conf must not be logged: the run ends on the bad folders before it gets
    // that far.
    EXPECT_LT(IndexOf(lines, "m_strDbInfoPath: " + bin + "../zfweb/inc/dbinfo.conf"), 0);
  }
}

TEST_F(InitializeTest, RefusedConnectionFailsTheRunWithoutShowingThePassword) {
  // RunWith is not used here, as it would write dbinfo.conf anew and undo the wrong password.
  installation.WriteDbInfo({"fwinit_a"});
  std::string text = ReadWholeFile(installation.dbInfoPath());
  const std::string password = "password=" + SandboxConnInfo(installation.root()).password;
  // Stops the test if the password line is not found; replace() would throw on a position of npos.
  ASSERT_NE(text.find(password), std::string::npos);
  text.replace(text.find(password), password.size(), "password=fw-wrong-secret");
  WriteText(installation.dbInfoPath(), text);
  installation.RequestCleaning();

  EXPECT_EQ(installation.Run(), 1);
  lines = LastRunLines(installation);
  int refused = -1;
  for (size_t i = 0; i < lines.size() && refused < 0; ++i) {
    // A prefix comparison, since the text after the colon is the reason for the refusal and is not
    // fixed here.
    if (lines[i].message.rfind("connect failed, error:", 0) == 0) refused = static_cast<int>(i);
  }
  int failed = IndexOf(lines, "connectDB failed.");
  EXPECT_GE(refused, 0) << AllText(lines);
  EXPECT_GT(failed, refused) << AllText(lines);
  EXPECT_EQ(CountMessage(lines, "fail to clean innodb, exit(1)"), 1);
  // Searches the whole log text, not just the messages in lines.
  EXPECT_EQ(installation.LogText().find("fw-wrong-secret"), std::string::npos);
}

TEST_F(InitializeTest, NoDatabaseDeclaredEndsTheRunQuietlyWithBothFlags) {
  struct Case {
    std::string dbinfo;
    bool noDatabasesLine;
  };
  DbConnInfo info = SandboxConnInfo(installation.root());
  const std::string connection = "host=127.0.0.1\nport=" + std::to_string(info.port) +
                                 "\nuser=root\npassword=" + info.password + "\n";
  // An explicit count of 0 ends with the message about no databases; a count that is absent or not
  // a number ends without it. fwinit_a exists on the server, so the last two cases turn on dbcount
  // alone.
  const Case cases[] = {
      {connection + "dbcount=0\n", true},
      {connection + "dbname0=fwinit_a\n", false},
      {connection + "dbcount=zero\ndbname0=fwinit_a\n", false},
  };
  for (const Case& c : cases) {
    WriteText(installation.dbInfoPath(), c.dbinfo);
    installation.RequestCleaning();
    EXPECT_EQ(installation.Run(), 0) << c.dbinfo;
    lines = LastRunLines(installation);
    // Guards lines.back() below, which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    if (c.noDatabasesLine) {
      EXPECT_EQ(lines.back().message, "no databases, use mysql to connect") << AllText(lines);
    } else {
      EXPECT_EQ(CountMessage(lines, "no databases, use mysql to connect"), 0);
    }
    for (const LogLine& line : lines) EXPECT_NE(line.level, 'E') << line.message;
    // Both flags are still there after the run, although it exits with 0.
    EXPECT_TRUE(fs::exists(installation.requestFlag()));
    EXPECT_TRUE(fs::exists(installation.cleaningFlag()));
  }
}

TEST_F(InitializeTest, AdminAccountFileIsUsedOnlyWhenPrivate) {
  const std::string settings = installation.root() + "/ferrowick.ini";
  const std::string secret = "fw-admin-s3cret";
  WriteText(settings, "[mysqladmin]\r\nuser = fwadmin\r\npassword = " + secret + "\r\n");
  const std::string settingsShown = bin + "..\\ferrowick.ini";
  const std::string refused =
      settingsShown + " can be read by other users, run without the mysqladmin account in it";
  const std::string accepted = "mysqladmin account from " + settingsShown + ": user(fwadmin)";

  // The mode is set explicitly because that of a newly created file depends on the umask. At 0644
  // the account is left out with a warning and initialisation still succeeds.
  ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
  RunWith({"fwinit_a"});
  EXPECT_EQ(LevelOf(lines, refused), 'W') << AllText(lines);
  EXPECT_EQ(CountMessage(lines, accepted), 0);
  ExpectInitializeLines(root + "log_data\\", root + "MYSQL\\MySQL Server 5.0\\data\\");
  EXPECT_EQ(installation.LogText().find(secret), std::string::npos);

  ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
  RunWith({"fwinit_a"});
  EXPECT_EQ(CountMessage(lines, refused), 0);
  EXPECT_EQ(CountMessage(lines, accepted), 1) << AllText(lines);
  ExpectInitializeLines(root + "log_data\\", root + "MYSQL\\MySQL Server 5.0\\data\\");
  EXPECT_EQ(installation.LogText().find(secret), std::string::npos);
}

TEST_F(InitializeTest, ParallelCopiesAreReadFromThePrivateSettingsFile) {
  struct Case {
    const char* value;
    bool taken;  // else kept at one connection, with a W line
  };
  // 16 is the highest value taken and 17 the first one beyond it; 0 lies just below the range.
  const std::vector<Case> cases = {
      {"16", true}, {"0", false}, {"17", false}, {"two", false},
  };
  const std::string settings = installation.root() + "/ferrowick.ini";
  for (const Case& c : cases) {
    WriteText(settings, std::string("[cleaning]\r\nparallel_copies = ") + c.value + "\r\n");
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
    const std::string message =
        c.taken ? std::string("the backup and the restore copy ") + c.value + " tables at once"
                : bin + "..\\ferrowick.ini: parallel_copies=" + c.value +
                      " is no number of connections from 1 to 16, keep 1";

    // A value that is refused costs only a warning; the run itself still succeeds.
    EXPECT_EQ(RunWith({"fwinit_a"}), 0) << c.value << "\n" << AllText(lines);

    // LevelOf gives '-' for a missing message, so this also fails when the line was not logged at
    // all.
    EXPECT_EQ(LevelOf(lines, message), c.taken ? 'D' : 'W') << c.value << "\n" << AllText(lines);
    EXPECT_EQ(CountMessage(lines, message), 1) << c.value;
  }
}

TEST_F(InitializeTest, ServerAnswerLimitIsReadFromThePrivateSettingsFile) {
  struct Case {
    const char* value;
    bool taken;  // else kept at 60 seconds, with a W line
  };
  // 1000000 is one past the upper limit of 999999. "5s" is refused as a whole rather than read as
  // 5.
  const std::vector<Case> cases = {
      {"7", true}, {"0", false}, {"1000000", false}, {"ten", false}, {"5s", false},
  };
  const std::string settings = installation.root() + "/ferrowick.ini";
  for (const Case& c : cases) {
    // lock_wait_seconds beside it keeps its own value whatever this one is.
    WriteText(settings, std::string("[cleaning]\r\nlock_wait_seconds = 9\r\n"
                                    "server_answer_seconds = ") +
                            c.value + "\r\n");
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
    const std::string message =
        c.taken ? std::string("a wait on a server that does not answer ends after ") + c.value +
                      " seconds"
                : bin + "..\\ferrowick.ini: server_answer_seconds=" + c.value +
                      " is no number of seconds from 1 to 999999, keep 60";

    EXPECT_EQ(RunWith({"fwinit_a"}), 0) << c.value << "\n" << AllText(lines);

    EXPECT_EQ(LevelOf(lines, message), c.taken ? 'D' : 'W') << c.value << "\n" << AllText(lines);
    EXPECT_EQ(CountMessage(lines, message), 1) << c.value;
    EXPECT_EQ(CountMessage(lines, "lock waits end after 9 seconds"), 1) << c.value;
  }
}

}  // namespace
