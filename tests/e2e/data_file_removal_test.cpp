// InnoDB's files leaving a real sandbox data folder all together or not at
// all: set aside, put back or deleted, the server's rebuild of them (again
// when it cannot start on those it made), the start of a run that finds them
// set aside, and a real mysqladmin shutdown with a private option file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/innodb_files/file_removal.h"
#include "cleaner/mover/copy_prefixes.h"
#include "tests/e2e/tools_on_path.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kInnodbFiles = {"ibdata1", "ib_logfile0"};

// A cleaner pointed at the sandbox's server and data folder.
CleanerSetup SandboxSetup(const SandboxInstallation& sandbox) {
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox.root()));
  setup.dataPath = WindowsPath(sandbox.dataDir()) + "\\";
  return setup;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DataFileRemovalTest : public ::testing::Test {
 protected:
  std::string Data(const std::string& relative) const {
    return sandbox_.dataDir() + "/" + relative;
  }
  void Touch(const std::string& relative) const {
    fs::create_directories(fs::path(Data(relative)).parent_path());
    std::ofstream(Data(relative)).put('x');
  }

  // A file of the data folder as the program names it.
  std::string DataPath(const std::string& relative) const {
    return WindowsPath(sandbox_.dataDir() + "/" + relative);
  }

  // keep.i lives in ibdata1, keep.m in files of its own; both remembered by
  // their data hash.
  void BuildTables() {
    ASSERT_TRUE(sandbox_.StartServer());
    SandboxSql sql = sandbox_.Sql();
    ASSERT_TRUE(sql.ExecScript(
        {"create database keep",
         "create table keep.i (id int primary key, note varchar(40)) engine=InnoDB",
         "insert into keep.i select seq, concat('innodb row ', seq) from keep.seq_1_to_500",
         "create table keep.m (id int primary key, note varchar(40)) engine=MyISAM",
         "insert into keep.m select seq, concat('myisam row ', seq) from keep.seq_1_to_300"}))
        << sql.lastError();
    for (const char* table : {"i", "m"}) hashes_[table] = sql.DataHash("keep", table);
  }

  void ExpectRowsOf(const std::vector<std::string>& tables) {
    SandboxSql sql = sandbox_.Sql();
    for (const std::string& table : tables) {
      EXPECT_EQ(sql.DataHash("keep", table), hashes_[table]) << table;
    }
  }

  // Every InnoDB file under its own name and none set aside.
  void ExpectInnodbFilesInPlace(const std::string& what) const {
    for (const std::string& name : kInnodbFiles) {
      EXPECT_TRUE(fs::is_regular_file(Data(name))) << what << ": " << name;
      EXPECT_FALSE(fs::exists(Data("fwaside-" + name))) << what << ": " << name;
    }
  }

  int JournalCount(const std::string& line) const {
    int count = 0;
    for (const std::string& entry : sandbox_.JournalLines()) count += entry == line ? 1 : 0;
    return count;
  }

  // Waits until the journal holds the line count times; false after two minutes.
  bool WaitForJournal(const std::string& line, int count) const {
    for (int look = 0; look < 12000; ++look) {
      if (JournalCount(line) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  SandboxInstallation sandbox_{""};
  ToolsOnPath tools_{sandbox_.root()};
  LogCapture log_;
  std::map<std::string, std::string> hashes_;
};

TEST_F(DataFileRemovalTest, CleanedDataFolderIsRebuiltOnRestart) {
  BuildTables();
  CFerrowick cleaner(SandboxSetup(sandbox_));
  cleaner.PartsForTests().services.StopMysql();
  // A second redo log, the files a dropped table left behind and those of a
  // table the backup never took.
  Touch("ib_logfile1");
  Touch("leftover/t1.IBD");
  Touch("leftover/t1.frm");
  Touch("leftover/t2.ibd");
  Touch("leftover/t2.frm");
  Touch("leftover/deeper/t9.ibd");

  EXPECT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({{"leftover", "t1"}}).ok());

  for (const char* name : {"ibdata1", "ib_logfile0", "ib_logfile1"}) {
    EXPECT_FALSE(fs::exists(Data(name))) << name;
    EXPECT_TRUE(fs::is_regular_file(Data(std::string("fwaside-") + name))) << name;
  }
  for (const char* gone : {"leftover/t1.IBD", "leftover/t1.frm"}) {
    EXPECT_FALSE(fs::exists(Data(gone))) << gone;
  }
  for (const char* kept : {"leftover/t2.ibd", "leftover/t2.frm", "leftover/deeper/t9.ibd"}) {
    EXPECT_TRUE(fs::exists(Data(kept))) << kept;
  }
  EXPECT_EQ(log_.CountMessage("InnoDB table files of no table the backup moved stay in the data "
                              "folder: " +
                              DataPath("leftover/t2.ibd") + ", " + DataPath("leftover/t2.frm")),
            1)
      << log_.Text();
  const size_t dataLine =
      log_.Find("| set aside " + DataPath("ibdata1") + " as " + DataPath("fwaside-ibdata1") + "\n");
  ASSERT_NE(dataLine, std::string::npos) << log_.Text();
  for (const std::string logFile : {"ib_logfile0", "ib_logfile1"}) {
    size_t at = log_.Find("| set aside " + DataPath(logFile) + " as " +
                          DataPath("fwaside-" + logFile) + "\n");
    EXPECT_NE(at, std::string::npos) << logFile;
    EXPECT_GT(at, dataLine) << logFile;
  }
  EXPECT_EQ(log_.CountMessage("Why has so table's haven't convert!"), 1);
  EXPECT_EQ(log_.CountMessage("RM innodb table files(1) success!"), 1);
  EXPECT_FALSE(log_.Contains("failed"));

  EXPECT_TRUE(cleaner.PartsForTests().innodbFiles.WaitMysqlDataRebuild().ok());
  EXPECT_TRUE(fs::is_regular_file(Data("ibdata1")));
  for (const char* name : {"ibdata1", "ib_logfile0", "ib_logfile1"}) {
    EXPECT_FALSE(fs::exists(Data(std::string("fwaside-") + name))) << name;
    EXPECT_EQ(log_.CountMessage("DELETE:" + DataPath(std::string("fwaside-") + name) + " ret=0"),
              1)
        << name;
  }
  ExpectRowsOf({"m"});
  EXPECT_EQ(sandbox_.JournalLines(),
            (std::vector<std::string>{"net stop KorvathMySql", "net stop KorvathMySql",
                                      "net stop KorvathMySql", "net stop KorvathMySql",
                                      "net stop KorvathMySql", "net start KorvathMySql",
                                      "net start KorvathMySql", "net stop KorvathMySql",
                                      "net stop KorvathMySql", "net start KorvathMySql",
                                      "net start KorvathMySql"}));
}

// The backup drops a table that keeps its rows in a file of its own (its
// name spelled in the server's file-name encoding); a file it left behind
// goes with the InnoDB files, the files of a table it never took stay.
TEST_F(DataFileRemovalTest, OnlyTheFilesOfTablesTheBackupDroppedAreDeleted) {
  BuildTables();
  SandboxSql sql = sandbox_.Sql();
  ASSERT_TRUE(sql.ExecScript({"set global innodb_file_per_table=ON",
                              "create table keep.`own-file` (id int primary key) engine=InnoDB",
                              "insert into keep.`own-file` values (1), (2)"}))
      << sql.lastError();
  const std::string ownFile = "keep/own@002dfile.ibd";
  ASSERT_TRUE(fs::is_regular_file(Data(ownFile)));
  CFerrowick cleaner(SandboxSetup(sandbox_));
  ASSERT_TRUE(cleaner.PartsForTests()
                  .mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false)
                  .ok());
  ASSERT_EQ(cleaner.PartsForTests().mover.TablesBackedUp(),
            (SortedTableNames{{"keep", "i"}, {"keep", "own-file"}}));
  cleaner.PartsForTests().services.StopMysql();
  // The drop deleted the table's own file: here it was left behind.
  ASSERT_FALSE(fs::exists(Data(ownFile)));
  Touch(ownFile);
  Touch("keep/own@002dfile.frm");
  Touch("keep/orphan.ibd");
  Touch("keep/orphan.frm");

  EXPECT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData(
      cleaner.PartsForTests().mover.TablesBackedUp()).ok());

  EXPECT_FALSE(fs::exists(Data(ownFile)));
  EXPECT_FALSE(fs::exists(Data("keep/own@002dfile.frm")));
  EXPECT_TRUE(fs::exists(Data("keep/orphan.ibd")));
  EXPECT_TRUE(fs::exists(Data("keep/orphan.frm")));
  EXPECT_EQ(log_.CountMessage("RM innodb table files(1) success!"), 1) << log_.Text();
  EXPECT_EQ(log_.CountMessage("Why has so table's haven't convert!"), 1);
  EXPECT_EQ(log_.CountMessage("InnoDB table files of no table the backup moved stay in the data "
                              "folder: " +
                              DataPath("keep/orphan.ibd") + ", " + DataPath("keep/orphan.frm")),
            1)
      << log_.Text();
}

// A server killed right after the rebuild, before it would have written its
// new files out by itself, starts on them again: the rebuild restarted it
// cleanly before the files set aside went.
TEST_F(DataFileRemovalTest, NewFilesOutliveAServerKilledRightAfterTheRebuild) {
  BuildTables();
  CFerrowick cleaner(SandboxSetup(sandbox_));
  cleaner.PartsForTests().services.StopMysql();
  ASSERT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({}).ok());
  ASSERT_TRUE(cleaner.PartsForTests().innodbFiles.WaitMysqlDataRebuild().ok()) << log_.Text();
  EXPECT_EQ(log_.CountMessage("restart MySQL so that it writes its new InnoDB files out whole"), 1);
  cleaner.Connection()->close();

  ASSERT_TRUE(sandbox_.KillServer());
  EXPECT_NE(sandbox_.Sql().Scalar("select 1 as one"), "1");

  ASSERT_TRUE(sandbox_.StartServer()) << ReadBytes(sandbox_.sandboxDir() + "/mysqld.err");
  EXPECT_EQ(sandbox_.Sql().Scalar("select 1 as one"), "1");
  ExpectRowsOf({"m"});
}

TEST_F(DataFileRemovalTest, DataFolderWithoutTableFilesGivesNoWarning) {
  CFerrowick cleaner(SandboxSetup(sandbox_));

  EXPECT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({}).ok());

  for (const std::string& name : kInnodbFiles) {
    EXPECT_FALSE(fs::exists(Data(name))) << name;
    EXPECT_TRUE(fs::exists(Data("fwaside-" + name))) << name;
  }
  EXPECT_EQ(log_.CountMessage("No path of tables need to remove!"), 1);
  EXPECT_EQ(log_.CountMessage("Why has so table's haven't convert!"), 0);
  EXPECT_EQ(sandbox_.JournalLines(), std::vector<std::string>{"net stop KorvathMySql"});
}

// A folder under the name a file is to be set aside as: no rename replaces
// it, whoever runs the test.
TEST_F(DataFileRemovalTest, AnInnodbFileThatCannotBeSetAsideLeavesEveryFileWhereItWas) {
  BuildTables();
  const struct {
    std::string blocked;
    std::string movedBefore;
  } cases[] = {
      {"ibdata1", "none"},
      {"ib_logfile0", DataPath("ibdata1")},
  };
  for (const auto& c : cases) {
    LogCapture log;
    CFerrowick cleaner(SandboxSetup(sandbox_));
    cleaner.PartsForTests().services.StopMysql();
    fs::create_directories(Data("fwaside-" + c.blocked + "/inside"));
    Touch("leftover/t1.ibd");

    EXPECT_FALSE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({}).ok()) << c.blocked;

    EXPECT_EQ(log.CountMessage(DataPath(c.blocked) +
                               " can't be set aside, the InnoDB files set aside before it go "
                               "back: " +
                               c.movedBefore),
              1)
        << log.Text();
    // Nothing was deleted: the phase stopped before it.
    EXPECT_TRUE(fs::exists(Data("leftover/t1.ibd"))) << c.blocked;
    fs::remove_all(Data("fwaside-" + c.blocked));
    ExpectInnodbFilesInPlace(c.blocked);
    ASSERT_TRUE(sandbox_.StartServer()) << c.blocked;
    ExpectRowsOf({"i", "m"});
    fs::remove_all(Data("leftover"));
  }
}

// A run that ended after setting files aside and before MySQL made new ones:
// the next start of a run puts them back, and MySQL starts on them.
TEST_F(DataFileRemovalTest, FilesSetAsideBeforeTheRestartGoBackAtTheStartOfTheNextRun) {
  BuildTables();
  const struct {
    std::string what;
    bool byCleaning;  // else only ibdata1, as when it ended between two files
  } cases[] = {{"every file", true}, {"ibdata1 only", false}};
  for (const auto& c : cases) {
    LogCapture log;
    {
      CFerrowick ended(SandboxSetup(sandbox_));
      ended.PartsForTests().services.StopMysql();
      if (c.byCleaning) {
        ASSERT_TRUE(ended.PartsForTests().innodbFiles.CleanMysqlData({}).ok()) << log.Text();
      } else {
        fs::rename(Data("ibdata1"), Data("fwaside-ibdata1"));
      }
    }
    ASSERT_FALSE(fs::exists(Data("ibdata1")));

    CFerrowick next(SandboxSetup(sandbox_));
    EXPECT_TRUE(next.SettleLeftoverFiles().ok()) << c.what;

    ExpectInnodbFilesInPlace(c.what);
    const size_t count = c.byCleaning ? kInnodbFiles.size() : 1;
    EXPECT_EQ(log.CountMessage(std::to_string(count) +
                               " InnoDB files were set aside and MySQL has made no new ones, put "
                               "them back"),
              1)
        << log.Text();
    ASSERT_TRUE(sandbox_.StartServer()) << c.what;
    ExpectRowsOf({"i", "m"});
  }
}

// MySQL made new files after the old ones were set aside and was killed
// while it made them (here: their first bytes overwritten): the new files
// hold no row, so the next start of a run deletes them and puts the old
// ones back, which MySQL starts on with every row.
TEST_F(DataFileRemovalTest, NewFilesBesideFilesSetAsideGiveWayToTheOldOnesAtTheStartOfARun) {
  BuildTables();
  {
    CFerrowick ended(SandboxSetup(sandbox_));
    ended.PartsForTests().services.StopMysql();
    ASSERT_TRUE(ended.PartsForTests().innodbFiles.CleanMysqlData({}).ok());
  }
  const std::string oldData = ReadBytes(Data("fwaside-ibdata1"));
  ASSERT_TRUE(sandbox_.StartServer());
  ASSERT_TRUE(sandbox_.StopServer());
  ASSERT_TRUE(fs::is_regular_file(Data("ibdata1")));
  ASSERT_NE(ReadBytes(Data("ibdata1")), oldData);
  {
    std::fstream damaged(Data("ibdata1"), std::ios::in | std::ios::out | std::ios::binary);
    damaged << std::string(65536, '\0');
  }

  CFerrowick next(SandboxSetup(sandbox_));
  EXPECT_TRUE(next.SettleLeftoverFiles().ok());

  for (const std::string& name : kInnodbFiles) {
    EXPECT_FALSE(fs::exists(Data("fwaside-" + name))) << name;
    EXPECT_TRUE(fs::is_regular_file(Data(name))) << name;
  }
  EXPECT_EQ(ReadBytes(Data("ibdata1")), oldData);
  EXPECT_EQ(log_.CountMessage("MySQL made new InnoDB files after 2 were set aside and before the "
                              "restore began: they hold no row, delete them and put back the "
                              "files set aside"),
            1)
      << log_.Text();
  ASSERT_TRUE(sandbox_.StartServer());
  ExpectRowsOf({"i", "m"});
}

// A run that ended while it deleted the files set aside, after MySQL had
// started on new ones (the journal says so), and rows written into the new
// files since: the next start of a run deletes what is left set aside and
// keeps the new files with their rows.
TEST_F(DataFileRemovalTest, FilesSetAsideAfterMySqlRanOnNewOnesAreDeletedNotPutBack) {
  BuildTables();
  TempFolder folder;
  CleanerSetup setup = SandboxSetup(sandbox_);
  setup.journalPath = folder.Path("journal.db");
  {
    CFerrowick ended(setup);
    ended.PartsForTests().services.StopMysql();
    ASSERT_TRUE(ended.PartsForTests().innodbFiles.CleanMysqlData({}).ok());
    ASSERT_TRUE(ended.PartsForTests().innodbFiles.WaitMysqlDataRebuild().ok()) << log_.Text();
  }
  // What the run left when it stopped between two deletions.
  std::ofstream(Data("fwaside-ib_logfile0")) << "old redo log";
  SandboxSql sql = sandbox_.Sql();
  ASSERT_TRUE(sql.ExecScript({"create table keep.fresh (id int primary key) engine=InnoDB",
                              "insert into keep.fresh values (1), (2), (3)"}))
      << sql.lastError();
  const std::string freshHash = sql.DataHash("keep", "fresh");
  ASSERT_TRUE(sandbox_.StopServer());

  CFerrowick next(setup);
  EXPECT_TRUE(next.SettleLeftoverFiles().ok());

  ExpectInnodbFilesInPlace("after the deletion was finished");
  EXPECT_EQ(log_.CountMessage(
                "MySQL already ran on new InnoDB files, delete the 1 files set aside before them"),
            1)
      << log_.Text();
  ASSERT_TRUE(sandbox_.StartServer());
  EXPECT_EQ(sandbox_.Sql().DataHash("keep", "fresh"), freshHash);
}

// MySQL may start only when no InnoDB file is set aside, or once the run
// journal says it already ran on new ones.
TEST_F(DataFileRemovalTest, MysqlMayStartOnlyWhenNoFileWaitsToGoBack) {
  TempFolder folder;
  CleanerSetup setup = SandboxSetup(sandbox_);
  setup.journalPath = folder.Path("journal.db");
  fs::create_directories(Data(""));
  CFerrowick cleaner(setup);
  InnodbFiles& files = cleaner.PartsForTests().innodbFiles;
  EXPECT_TRUE(files.MysqlMayStart());

  std::ofstream(Data("fwaside-ibdata1")) << "old tablespace";
  EXPECT_FALSE(files.MysqlMayStart());

  RunJournal journal(setup.journalPath);
  ASSERT_TRUE(journal.Load());
  ASSERT_TRUE(journal.NoteFreshInnodbFiles(true));
  CFerrowick later(setup);
  EXPECT_TRUE(later.PartsForTests().innodbFiles.MysqlMayStart());
}

// The stand-in service refuses the starts until the retry has deleted the
// file MySQL could not start on (as after a start killed while making it).
TEST_F(DataFileRemovalTest, NewFilesMySqlCannotStartOnAreMadeAgain) {
  BuildTables();
  CFerrowick cleaner(SandboxSetup(sandbox_));
  cleaner.PartsForTests().services.StopMysql();
  ASSERT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({}).ok());
  std::ofstream(Data("ibdata1")) << "torn";
  std::ofstream(sandbox_.sandboxDir() + "/refuse-start").put('\n');
  std::ofstream(sandbox_.sandboxDir() + "/hold") << "3 start KorvathMySql\n";
  std::thread release([this] {
    WaitForJournal("net start KorvathMySql", 3);
    fs::remove(sandbox_.sandboxDir() + "/refuse-start");
    fs::remove(sandbox_.sandboxDir() + "/hold");
  });

  const bool rebuilt = cleaner.PartsForTests().innodbFiles.WaitMysqlDataRebuild().ok();
  release.join();

  EXPECT_TRUE(rebuilt) << log_.Text();
  EXPECT_EQ(log_.CountMessage("MySQL does not start on its new InnoDB files, delete them and "
                              "start again (1/2)"),
            1);
  EXPECT_EQ(log_.CountMessage("DELETE:" + DataPath("ibdata1") + " ret=0"), 1);
  EXPECT_FALSE(log_.Contains("(2/2)"));
  EXPECT_GT(fs::file_size(Data("ibdata1")), 4u);
  for (const std::string& name : kInnodbFiles) {
    EXPECT_FALSE(fs::exists(Data("fwaside-" + name))) << name;
  }
  ExpectRowsOf({"m"});
  std::vector<std::string> journal(5, "net stop KorvathMySql");
  journal.insert(journal.end(), 2, "net start KorvathMySql");
  journal.insert(journal.end(), 2, "net stop KorvathMySql");
  journal.insert(journal.end(), 2, "net start KorvathMySql");
  // The restart that writes the new files out whole.
  journal.insert(journal.end(), 2, "net stop KorvathMySql");
  journal.insert(journal.end(), 2, "net start KorvathMySql");
  EXPECT_EQ(sandbox_.JournalLines(), journal);
}

// Each start again finds a file it cannot start on: two retries, then the
// phase fails with the old files back in place, and MySQL starts on them.
TEST_F(DataFileRemovalTest, MakingNewFilesAgainEndsAfterTwoRetries) {
  BuildTables();
  CFerrowick cleaner(SandboxSetup(sandbox_));
  cleaner.PartsForTests().services.StopMysql();
  ASSERT_TRUE(cleaner.PartsForTests().innodbFiles.CleanMysqlData({}).ok());
  const std::string oldData = ReadBytes(Data("fwaside-ibdata1"));
  std::ofstream(sandbox_.sandboxDir() + "/refuse-start").put('\n');
  std::ofstream(Data("ibdata1")) << "torn";
  std::atomic<bool> done{false};
  // Every first start of a round meets a torn ibdata1 again.
  std::thread tear([this, &done] {
    for (int round = 2; round <= 3 && !done; ++round) {
      while (!done && JournalCount("net start KorvathMySql") < 2 * round - 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!done) std::ofstream(Data("ibdata1")) << "torn";
    }
  });

  const Status rebuilt = cleaner.PartsForTests().innodbFiles.WaitMysqlDataRebuild();
  done = true;
  tear.join();

  EXPECT_EQ(rebuilt.kind, Status::Kind::kFailed);
  EXPECT_EQ(rebuilt.message, "MySQL did not start on new InnoDB files in 2 retries");
  for (int retry = 1; retry <= 2; ++retry) {
    EXPECT_EQ(log_.CountMessage("MySQL does not start on its new InnoDB files, delete them and "
                                "start again (" +
                                std::to_string(retry) + "/2)"),
              1)
        << retry;
  }
  EXPECT_EQ(log_.CountMessage("MySQL did not start on new InnoDB files in 2 retries, delete "
                              "them and put back the files set aside"),
            1)
      << log_.Text();
  EXPECT_EQ(JournalCount("net start KorvathMySql"), 6);
  ExpectInnodbFilesInPlace("after the last retry");
  EXPECT_EQ(ReadBytes(Data("ibdata1")), oldData);
  fs::remove(sandbox_.sandboxDir() + "/refuse-start");
  ASSERT_TRUE(sandbox_.StartServer());
  ExpectRowsOf({"i", "m"});
}

// The real mysqladmin reads the account from the option file (a password
// with comment signs, quotes, a blank and a backslash before an "n") and the
// server stops. A file of the proc file system stands for the locked file.
TEST_F(DataFileRemovalTest, LockedFileMakesMysqladminShutTheServerDown) {
  ASSERT_TRUE(sandbox_.StartServer());
  ASSERT_TRUE(sandbox_.Sql().ExecScript(
      {"create user 'fw admin'@'127.0.0.1' identified by 'p#w;\"q\\\\n x''y'",
       "grant shutdown on *.* to 'fw admin'@'127.0.0.1'"}));
  const std::string password = "p#w;\"q\\n x'y";
  const MysqladminAccount account{"fw admin", password, sandbox_.root() + "/", "127.0.0.1",
                                  SandboxConnInfo(sandbox_.root()).port};
  const std::string mysqladmin = sandbox_.root() + "/MYSQL/MySQL Server 5.0/bin/mysqladmin.exe";
  const std::string optionFile = sandbox_.root() + "/ferrowick-mysqladmin.cnf";
  // The statements above are echoed to the log with the password in them.
  const size_t setupEnd = log_.Text().size();

  EXPECT_FALSE(RemoveDbFiles({"/proc/self/status"}, mysqladmin, account));

  EXPECT_EQ(sandbox_.Sql().Scalar("select 1 as one"), "");
  EXPECT_FALSE(fs::exists(optionFile));
  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>{"mysqladmin --defaults-extra-file=" + optionFile +
                                     " shutdown"});
  EXPECT_EQ(log_.CountMessage("delete /proc/self/status failed!"), 1);
  EXPECT_EQ(log_.CountMessage("mysqladmin shutdown for /proc/self/status ended with exit code 0"),
            1);
  EXPECT_EQ(log_.CountMessage("delete /proc/self/status failed again!"), 1);
  EXPECT_EQ(log_.Text().find("p#w", setupEnd), std::string::npos) << log_.Text();
}

// mysqladmin itself, given nothing but the option file: the host and port in
// it lead to the configured server, or (a wrong port) to none.
TEST_F(DataFileRemovalTest, TheOptionFileAloneLeadsMysqladminToTheConfiguredServer) {
  ASSERT_TRUE(sandbox_.StartServer());
  // mariadb-admin returns before the server has gone: wait for its process.
  const std::string plain = sandbox_.root() + "/plain-mysqladmin";
  std::ofstream(plain) << "#!/bin/sh\n"
                          "pid=$(cat '" << sandbox_.sandboxDir() << "/mysqld.pid')\n"
                          "mariadb-admin \"$@\" || exit\n"
                          "for i in $(seq 300); do kill -0 \"$pid\" 2>/dev/null || exit 0; "
                          "sleep 0.1; done\n"
                          "exit 9\n";
  fs::permissions(plain, fs::perms::owner_all);
  const DbConnInfo server = SandboxConnInfo(sandbox_.root());
  const struct {
    int port;
    bool stops;
  } cases[] = {{server.port == 1 ? 2 : 1, false}, {server.port, true}};
  for (const auto& c : cases) {
    LogCapture log;
    const MysqladminAccount account{server.user, server.password, sandbox_.root() + "/",
                                    "127.0.0.1", c.port};

    EXPECT_FALSE(RemoveDbFiles({"/proc/self/status"}, plain, account));

    const bool answers = sandbox_.Sql().Scalar("select 1 as one") == "1";
    EXPECT_EQ(answers, !c.stops) << c.port;
    const std::string exitLine = "mysqladmin shutdown for /proc/self/status ended with exit code ";
    EXPECT_EQ(log.CountMessage(exitLine + "0"), c.stops ? 1 : 0) << log.Text();
    EXPECT_TRUE(log.Contains("| " + exitLine)) << log.Text();
  }
}

// The real program finds a run's leftovers before it starts MySQL: the
// option file goes, the file set aside goes back, and the cleaning runs.
class LeftoversOfAnEndedRunTest : public ::testing::Test {
 protected:
  SandboxInstallation installation_{FERROWICK_BINARY};
  LogCapture testLog_;
};

TEST_F(LeftoversOfAnEndedRunTest, AreSettledBeforeMySqlStartsAndTheCleaningCompletes) {
  ASSERT_TRUE(installation_.StartServer());
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript(
      {"create database logdb1",
       "create table logdb1.sysconfig (auto_id int primary key, msg varchar(60)) engine=innodb",
       "insert into logdb1.sysconfig select seq, concat('row ', seq) from logdb1.seq_1_to_200"}))
      << sql.lastError();
  const std::string hash = sql.DataHash("logdb1", "sysconfig");
  ASSERT_TRUE(installation_.StopServer());
  const std::string data = installation_.dataDir() + "/";
  fs::rename(data + "ibdata1", data + "fwaside-ibdata1");
  const std::string optionFile = installation_.bin() + "/ferrowick-mysqladmin.cnf";
  std::ofstream(optionFile) << "[mysqladmin]\nuser=\"left\"\n";
  // The program names its own folder by its real path.
  const std::string shownOptionFile = WindowsPath(fs::canonical(optionFile).string());
  installation_.WriteDbInfo({"logdb1"});
  installation_.RequestCleaning();

  ASSERT_EQ(installation_.Run(), 0) << installation_.LogText();

  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(CountMessage(lines, "mysqladmin option file " + shownOptionFile +
                                    " was left by an earlier run, delete it"),
            1);
  EXPECT_EQ(CountMessage(lines, "1 InnoDB files were set aside and MySQL has made no new ones, "
                                "put them back"),
            1);
  EXPECT_EQ(CountMessage(lines, "success clean innodb, exit(0)"), 1);
  EXPECT_FALSE(fs::exists(optionFile));
  for (const std::string& name : kInnodbFiles) {
    EXPECT_FALSE(fs::exists(data + "fwaside-" + name)) << name;
  }
  EXPECT_EQ(installation_.JournalLines().front(), "net start KorvathMySql");
  SandboxSql after = installation_.Sql();
  EXPECT_EQ(after.DataHash("logdb1", "sysconfig"), hash);
  EXPECT_EQ(after.Engine("logdb1", "sysconfig"), "innodb");
}

}  // namespace
