// Whole cleanings by the real program in sandbox installations of their own:
// a fixture of log databases, the run (or an interrupted run and the next
// one), and checks of the exit code, the flags, the service journal, the
// log's phase lines, every table's engine and an ordered-data hash of every
// table that must survive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cleaner/mover/run_journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

// What the cleaning does to a table.
enum class Fate { kDropped, kMyisam, kInnodb };

struct TableLayout {
  std::string name;
  std::string engine;
  Fate fate;
};

// One log database: LogMid tables give the update date 20100103 (from
// MidTUA4H20100103) and the LogMid date 20100108 (the earlier of the kinds'
// latest days).
const std::vector<TableLayout>& LogTables() {
  static const std::vector<TableLayout> tables = {
      {"ALogMid_20100105", "innodb", Fate::kInnodb},
      {"ALogMid_20100110", "innodb", Fate::kInnodb},
      {"BLogMid_20100108", "innodb", Fate::kInnodb},
      {"MidTUA4H20100103", "innodb", Fate::kMyisam},
      {"A20100101", "innodb", Fate::kDropped},  // old layout before the update date
      {"B20100102", "innodb", Fate::kDropped},
      {"A20100104", "innodb", Fate::kMyisam},  // before the LogMid date
      {"C20100106", "innodb", Fate::kMyisam},
      {"MidFSA5M20100107", "innodb", Fate::kMyisam},
      {"A20100108", "innodb", Fate::kInnodb},
      {"A20100112", "innodb", Fate::kInnodb},
      {"UserName", "innodb", Fate::kMyisam},  // fixed names
      {"crc_name", "innodb", Fate::kMyisam},
      {"msg_TMP", "innodb", Fate::kDropped},  // no longer used
      {"msg_MID", "innodb", Fate::kDropped},
      {"midtablestat", "innodb", Fate::kDropped},
      {"sysconfig", "innodb", Fate::kInnodb},
      {"archive_notes", "myisam", Fate::kMyisam},
  };
  return tables;
}

// The D lines among these messages, in the order the log shows them.
std::vector<std::string> PhaseLines(const std::vector<LogLine>& lines,
                                    const std::vector<std::string>& phases) {
  std::vector<std::string> found;
  for (const LogLine& line : lines) {
    for (const std::string& phase : phases) {
      if (line.level == 'D' && line.message == phase) found.push_back(phase);
    }
  }
  return found;
}

const std::vector<std::string> kStopDepends = {
    "net stop korvath cserver", "net stop korvath web server", "taskkill /im timer.exe /f /t",
    "net stop Process Manager"};
const std::vector<std::string> kStartDepends = {"net start korvath web server",
                                                "net start korvath cserver", "net start brindlemar",
                                                "net start Process Manager"};
const std::vector<std::string> kPhases = {"StopMysqlDepends",
                                          "back up all innodb table to myisam table",
                                          "StopMysql",
                                          "CleanMysqlData",
                                          "StartMysqlDataRebuild",
                                          "ResroteRestInnodbTables",
                                          "StartMysqlDepends"};

// Journal builder: lines appended count times.
void Append(std::vector<std::string>& journal, const std::vector<std::string>& lines,
            int count = 1) {
  for (int i = 0; i < count; ++i) journal.insert(journal.end(), lines.begin(), lines.end());
}

// What a failed run leaves in the journal after its own commands: MySQL and
// the services started again.
std::vector<std::string> FailureRecovery() {
  std::vector<std::string> journal(2, "net start KorvathMySql");
  Append(journal, kStartDepends, 2);
  return journal;
}

// The service commands of a run that completes.
std::vector<std::string> FullRunJournal() {
  std::vector<std::string> journal = {"net start KorvathMySql"};
  Append(journal, kStopDepends, 2);
  Append(journal, {"net stop KorvathMySql"}, 5);
  Append(journal, {"net start KorvathMySql"}, 2);
  // The restart that writes the new InnoDB files out whole.
  Append(journal, {"net stop KorvathMySql"}, 2);
  Append(journal, {"net start KorvathMySql"}, 2);
  Append(journal, kStartDepends, 2);
  Append(journal, {"net start brindlemar"});
  return journal;
}

class CleaningScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.StartServer());
    attachRoot_ = fs::canonical(installation_.root()).string() + "/attach/";
  }

  // A log database of LogTables(), with attachment folders of three days and
  // a log-table folder; every table that must survive is remembered with its
  // data hash.
  void BuildLogDatabase(const std::string& db) {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.Exec("create database " + db)) << sql.lastError();
    for (const TableLayout& table : LogTables()) {
      BuildTable(sql, db, table.name, table.engine, table.name == "A20100104");
      fates_[db + "." + table.name] = table.fate;
    }
    for (const char* day : {"yqtrace/20100101", "mailproxy/20100102", "yqtrace/20100108"}) {
      fs::create_directories(attachRoot_ + db + "/" + day);
      std::ofstream(attachRoot_ + db + "/" + day + "/mail.eml") << "attachment";
    }
    fs::create_directories(installation_.root() + "/log_data/" + db + "logtable/20100104");
    RememberHashes();
  }

  // A table with an auto_id column; wide ids cross the parts of a by-part copy.
  // Rows hold "<rowsOf> row <id>": a copy names the table it copies.
  void BuildTable(SandboxSql& sql, const std::string& db, const std::string& table,
                  const std::string& engine, bool wideIds = false, int rows = 8,
                  const std::string& rowsOf = "") {
    ASSERT_TRUE(sql.Exec("create table " + db + ".`" + table +
                         "` (auto_id int not null primary key, msg varchar(60), amount int null)"
                         " engine=" +
                         engine))
        << sql.lastError();
    std::string values;
    const int wide[] = {1, 2, 99999, 100000, 100001, 250000};
    const int count = wideIds ? 6 : rows;
    for (int i = 0; i < count; ++i) {
      int id = wideIds ? wide[i] : i + 1;
      values += std::string(i == 0 ? "" : ",") + "(" + std::to_string(id) + ", '" +
                (rowsOf.empty() ? table : rowsOf) +
                " row " + std::to_string(id) + "', " +
                (i % 3 == 0 ? "null" : std::to_string(i * 7)) + ")";
    }
    if (count > 0) {
      ASSERT_TRUE(sql.Exec("insert into " + db + ".`" + table + "` values " + values))
          << sql.lastError();
    }
  }

  void RememberHashes() {
    SandboxSql sql = installation_.Sql();
    for (const auto& entry : fates_) {
      if (entry.second == Fate::kDropped) continue;
      size_t dot = entry.first.find('.');
      hashes_[entry.first] = sql.DataHash(entry.first.substr(0, dot), entry.first.substr(dot + 1));
    }
  }

  // Rows inserted and dropped again: ibdata1 keeps the space.
  void BloatSharedTablespace() {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.ExecScript({
        "create table logdb1.bloat (id int primary key, pad char(255)) engine=innodb",
        "insert into logdb1.bloat select seq, repeat('x', 255) from logdb1.seq_1_to_100000",
        "drop table logdb1.bloat",
    })) << sql.lastError();
  }

  void RequestCleaning(const std::vector<std::string>& databases) {
    installation_.WriteDbInfo(databases, WindowsPath(attachRoot_));
    installation_.RequestCleaning();
  }

  int Run() {
    int code = installation_.Run();
    lines_ = LastRunLines(installation_);
    return code;
  }

  std::string Flag(const std::string& name) const {
    return installation_.sandboxDir() + "/" + name;
  }

  // Waits until a statement that names the table waits for the test's lock;
  // returns the server's id of that connection ("" when it never does).
  std::string WaitUntilBlockedOn(const std::string& table) {
    SandboxSql sql = installation_.Sql();
    for (int look = 0; look < 6000; ++look) {
      std::string id = sql.Scalar(
          "select id from information_schema.processlist where state = 'Waiting for table "
          "metadata lock' and info like '%`" +
          table + "`%'");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  }

  // Waits until the server has ended the connection of a killed program.
  bool WaitUntilGone(const std::string& id) {
    SandboxSql sql = installation_.Sql();
    for (int look = 0; look < 6000; ++look) {
      if (sql.Scalar("select count(*) as n from information_schema.processlist where id = " + id) ==
          "0") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool WaitForJournal(const std::string& line, int count) {
    for (int look = 0; look < 6000; ++look) {
      int seen = 0;
      for (const std::string& entry : installation_.JournalLines()) seen += entry == line ? 1 : 0;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Every remembered table exists under its own name with all of its rows,
  // and no table under a conversion prefix is left.
  void ExpectNothingLost() {
    SandboxSql sql = installation_.Sql();
    for (const auto& entry : hashes_) {
      size_t dot = entry.first.find('.');
      EXPECT_EQ(sql.DataHash(entry.first.substr(0, dot), entry.first.substr(dot + 1)), entry.second)
          << entry.first;
    }
    EXPECT_EQ(sql.Scalar("select group_concat(table_name) as n from information_schema.tables "
                         "where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'"),
              "NULL");
  }

  // Every table has the engine its fate gives, or is gone.
  void ExpectFates() {
    SandboxSql sql = installation_.Sql();
    for (const auto& entry : fates_) {
      size_t dot = entry.first.find('.');
      std::string engine = sql.Engine(entry.first.substr(0, dot), entry.first.substr(dot + 1));
      const char* expected = entry.second == Fate::kDropped  ? ""
                             : entry.second == Fate::kMyisam ? "myisam"
                                                             : "innodb";
      EXPECT_EQ(engine, expected) << entry.first;
    }
  }

  void ExpectFlags(bool present) {
    EXPECT_EQ(fs::exists(installation_.requestFlag()), present);
    EXPECT_EQ(fs::exists(installation_.cleaningFlag()), present);
  }

  void ExpectSuccessfulRun(int code) {
    EXPECT_EQ(code, 0);
    ExpectFlags(false);
    EXPECT_EQ(CountMessage(lines_, "success clean innodb, exit(0)"), 1);
    EXPECT_EQ(PhaseLines(lines_, kPhases), kPhases);
    ExpectNothingLost();
  }

  std::string DataFile(const std::string& name) const {
    return installation_.dataDir() + "/" + name;
  }

  // The settings file, [cleaning] section, with the lines given.
  void WriteSettings(const std::string& lines) {
    const std::string settings = installation_.root() + "/ferrowick.ini";
    std::ofstream(settings) << "[cleaning]\n" << lines;
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
  }

  // A whole run whose backup fails at a table in the middle: the tables
  // already moved go back into InnoDB under their own names before the
  // services are started again.
  void ExpectATableFailingMidBackupGivenBack(const std::string& settings) {
    BuildLogDatabase("logdb1");
    BuildLogDatabase("logdb2");
    // Lock waits end after two seconds; the test's read lock lets the copy
    // of logdb2.sysconfig be made and filled but not its source be dropped.
    WriteSettings("lock_wait_seconds=2\n" + settings);
    SandboxSql holder = installation_.Sql();
    ASSERT_TRUE(holder.Exec("lock tables logdb2.sysconfig read")) << holder.lastError();
    RequestCleaning({"logdb1", "logdb2"});

    const int code = Run();
    EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();

    EXPECT_EQ(code, 1);
    ExpectFlags(true);
    EXPECT_EQ(
        CountMessage(lines_, "a lock wait ran out after 2 seconds, the statement was given up"), 1);
    EXPECT_EQ(CountMessage(lines_, "backup innodb to myisam failed!"), 1);
    std::vector<std::string> journal = {"net start KorvathMySql"};
    Append(journal, kStopDepends, 2);
    Append(journal, FailureRecovery());
    EXPECT_EQ(installation_.JournalLines(), journal);
    ExpectFates();
    ExpectNothingLost();
  }

  SandboxInstallation installation_{FERROWICK_BINARY};
  LogCapture testLog_;  // the test's own statements
  std::string attachRoot_;
  std::map<std::string, Fate> fates_;
  std::map<std::string, std::string> hashes_;
  std::vector<LogLine> lines_;
};

TEST_F(CleaningScenarioTest, FullCleaningShrinksInnodbFilesAndKeepsEveryRow) {
  BuildLogDatabase("logdb1");
  BuildLogDatabase("logdb2");
  BloatSharedTablespace();
  const auto ibdataBefore = fs::file_size(DataFile("ibdata1"));
  RequestCleaning({"logdb1", "logdb2"});

  ExpectSuccessfulRun(Run());

  EXPECT_LT(fs::file_size(DataFile("ibdata1")), ibdataBefore);
  ExpectFates();
  for (const char* db : {"logdb1", "logdb2"}) {
    EXPECT_EQ(CountMessage(lines_, std::string("End Process DB(") + db + ")"), 1);
    EXPECT_FALSE(fs::exists(attachRoot_ + db + "/yqtrace/20100101"));
    EXPECT_FALSE(fs::exists(attachRoot_ + db + "/mailproxy/20100102"));
    EXPECT_TRUE(fs::exists(attachRoot_ + db + "/yqtrace/20100108/mail.eml"));
    EXPECT_TRUE(fs::exists(installation_.root() + "/log_data/" + db + "logtable/20100104"));
  }
  EXPECT_EQ(CountMessage(lines_,
                  "Start Process DB(logdb1), with UpdateDate(20100103) "
                  "LogMidDate(20100108)"),
            1);
  EXPECT_EQ(installation_.JournalLines(), FullRunJournal());
}

TEST_F(CleaningScenarioTest, FullCleaningWithTablesCopiedAtOnceKeepsEveryRow) {
  for (const char* db : {"logdb1", "logdb2", "logdb3"}) BuildLogDatabase(db);
  BloatSharedTablespace();
  const auto ibdataBefore = fs::file_size(DataFile("ibdata1"));
  WriteSettings("parallel_copies=3\n");
  RequestCleaning({"logdb1", "logdb2", "logdb3"});

  ExpectSuccessfulRun(Run());

  // The copies made ahead, their check once the services stopped, the
  // backup's moves and the restore's.
  EXPECT_EQ(CountMessage(lines_, "3 connections copy tables at once"), 4);
  // The backup copies are made before the services stop, and no table
  // changed meanwhile: none is made again after.
  bool servicesStopped = false;
  int madeAhead = 0;
  for (const LogLine& line : lines_) {
    if (line.message == "StopMysqlDepends") servicesStopped = true;
    if (line.message.find("backup copies made while the product's services still run") !=
        std::string::npos) {
      EXPECT_FALSE(servicesStopped);
      ++madeAhead;
    }
    if (line.message.rfind("{create table `", 0) == 0 &&
        line.message.find("`.`tobakmyisam") != std::string::npos) {
      EXPECT_FALSE(servicesStopped) << line.message;
    }
  }
  EXPECT_EQ(madeAhead, 1);
  // The restore keeps each backup copy until the services run again.
  bool servicesStarted = false;
  int dropsOfCopies = 0;
  for (const LogLine& line : lines_) {
    if (line.message == "StartMysqlDepends") servicesStarted = true;
    if (line.message.rfind("{drop table if exists `", 0) == 0 &&
        line.message.find("`.`tobakmyisam") != std::string::npos) {
      EXPECT_TRUE(servicesStarted) << line.message;
      ++dropsOfCopies;
    }
  }
  EXPECT_GT(dropsOfCopies, 0);
  int spareLines = 0;
  for (const LogLine& line : lines_) {
    const std::string end = " spare backup copies dropped, 0 left";
    const std::string& m = line.message;
    if (m.size() > end.size() && m.compare(m.size() - end.size(), end.size(), end) == 0) {
      EXPECT_GT(std::stoi(m), 0) << m;
      ++spareLines;
    }
  }
  EXPECT_EQ(spareLines, 1);
  EXPECT_LT(fs::file_size(DataFile("ibdata1")), ibdataBefore);
  ExpectFates();
  EXPECT_EQ(installation_.JournalLines(), FullRunJournal());
}

// What a run stopped after the product's services started again leaves:
// the spare backup copy of logdb1.spared (with a row the product deleted
// since, when the table is there) and the run journal saying so.
void LeaveSpareCopy(SandboxInstallation& installation, bool tableThere) {
  SandboxSql sql = installation.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create table logdb1.tobakmyisamspared (auto_id int not null primary key, msg varchar(20))"
      " engine=myisam",
      "insert into logdb1.tobakmyisamspared values (1, 'one'), (2, 'two'), (3, 'deleted since')",
  })) << sql.lastError();
  if (tableThere) {
    ASSERT_TRUE(sql.ExecScript({
        "create table logdb1.spared (auto_id int not null primary key, msg varchar(20))"
        " engine=innodb",
        "insert into logdb1.spared values (1, 'one'), (2, 'two'), (4, 'written since')",
    })) << sql.lastError();
  }
  RunJournal journal(installation.root() + "/bin/ferrowick-journal.db");
  ASSERT_TRUE(journal.Load());
  ASSERT_TRUE(journal.NoteCopyRows("logdb1", "tobakmyisamspared", 3));
  ASSERT_TRUE(journal.NoteSpareCopies());
}

TEST_F(CleaningScenarioTest, SpareCopiesOfARunStoppedOnceTheServicesRanGoFirstUncompared) {
  BuildLogDatabase("logdb1");
  ASSERT_NO_FATAL_FAILURE(LeaveSpareCopy(installation_, true));
  const std::string spared = installation_.Sql().DataHash("logdb1", "spared");
  RequestCleaning({"logdb1"});

  ExpectSuccessfulRun(Run());

  EXPECT_EQ(CountMessage(lines_, "the last run left its spare backup copies: they go first"), 1);
  EXPECT_EQ(CountMessage(lines_, "1 spare backup copies dropped, 0 left"), 1);
  // The row the product deleted stays deleted: the copy was never merged.
  EXPECT_EQ(installation_.Sql().DataHash("logdb1", "spared"), spared);
  EXPECT_EQ(installation_.Sql().Engine("logdb1", "spared"), "innodb");
  ExpectFates();
  ExpectNothingLost();
}

TEST_F(CleaningScenarioTest, ASpareCopyWithoutItsTableRefusesTheCleaningBeforeAnything) {
  BuildLogDatabase("logdb1");
  ASSERT_NO_FATAL_FAILURE(LeaveSpareCopy(installation_, false));
  const std::string copy = installation_.Sql().DataHash("logdb1", "tobakmyisamspared");
  RequestCleaning({"logdb1"});

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(CountMessage(lines_, "logdb1.tobakmyisamspared stays: its own table is gone, so its "
                                 "rows may be found nowhere else"),
            1);
  EXPECT_EQ(CountMessage(lines_, "the spare backup copies of the last run are not all gone, "
                                 "cleaning refused"),
            1);
  EXPECT_EQ(installation_.Sql().DataHash("logdb1", "tobakmyisamspared"), copy);
  // Nothing was dropped, converted or stopped.
  for (const std::string& line : installation_.JournalLines()) {
    EXPECT_EQ(line.rfind("net stop", 0), std::string::npos) << line;
  }
  for (const auto& entry : fates_) {
    const size_t dot = entry.first.find('.');
    EXPECT_TRUE(installation_.Sql().Exists(entry.first.substr(0, dot), entry.first.substr(dot + 1)))
        << entry.first;
  }
}

class InterruptedRunTest;

// How a run is stopped by kill -9; each leaves the server in another state.
struct Interruption {
  const char* name;
  void (*stop)(InterruptedRunTest& test, pid_t program);
};

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class InterruptedRunTest : public CleaningScenarioTest,
                           public ::testing::WithParamInterface<Interruption> {
 public:
  // Kills the program while its statement on the held table waits; the
  // server drops the waiting statement with the connection.
  void KillWhileBlockedOn(pid_t program, SandboxSql& holder, const std::string& db,
                          const std::string& table) {
    std::string id = WaitUntilBlockedOn(table);
    kill(program, SIGKILL);
    SandboxInstallation::Wait(program);
    EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();
    ASSERT_FALSE(id.empty()) << "the program never reached " << db << "." << table;
    EXPECT_TRUE(WaitUntilGone(id));
  }

  static void DuringConversions(InterruptedRunTest& self, pid_t program) {
    self.KillWhileBlockedOn(program, *self.holder_, "logdb1", "C20100106");
  }
  static void DuringBackup(InterruptedRunTest& self, pid_t program) {
    self.KillWhileBlockedOn(program, *self.holder_, "logdb2", "sysconfig");
  }
  static void AfterFileRemoval(InterruptedRunTest& self, pid_t program) {
    // The server stays down; the program waits for it in its retry loop.
    EXPECT_TRUE(WaitForText(self.installation_,
                            "reconnect mysql failed, sleep(2seconds) and retry(9)", 60000));
    kill(program, SIGKILL);
    SandboxInstallation::Wait(program);
    EXPECT_FALSE(fs::exists(self.DataFile("ibdata1")));
    fs::remove(self.Flag("refuse-start"));
  }
  static void DuringRestore(InterruptedRunTest& self, pid_t program) {
    // The program waits in the first start of the restart after the
    // rebuild; the test starts the server first and holds a backup copy
    // before letting it go on.
    ASSERT_TRUE(self.WaitForJournal("net start KorvathMySql", 4));
    ASSERT_TRUE(self.installation_.StartServer());
    SandboxSql holder = self.installation_.Sql();
    ASSERT_TRUE(holder.Exec("lock tables logdb1.tobakmyisamA20100112 write")) << holder.lastError();
    fs::remove(self.Flag("hold"));
    self.KillWhileBlockedOn(program, holder, "logdb1", "tobakmyisamA20100112");
  }

 protected:
  std::unique_ptr<SandboxSql> holder_;
};

TEST_P(InterruptedRunTest, TheNextRunCompletesWithoutLosingARow) {
  BuildLogDatabase("logdb1");
  BuildLogDatabase("logdb2");
  RequestCleaning({"logdb1", "logdb2"});
  const std::string name = GetParam().name;
  if (name == "conversions" || name == "backup") {
    holder_.reset(new SandboxSql(installation_.root()));
    std::string table = name == "conversions" ? "logdb1.C20100106" : "logdb2.sysconfig";
    ASSERT_TRUE(holder_->Exec("lock tables " + table + " write")) << holder_->lastError();
  }
  if (name == "file_removal") std::ofstream(Flag("refuse-start")).put('\n');
  if (name == "restore") std::ofstream(Flag("hold")) << "4 start KorvathMySql\n";

  GetParam().stop(*this, installation_.Start());
  holder_.reset();
  EXPECT_TRUE(fs::exists(installation_.requestFlag()));

  ExpectSuccessfulRun(Run());
  // Wherever it stopped, the next run does all that the first would have:
  // a table left as a backup copy goes back into InnoDB.
  ExpectFates();
}

INSTANTIATE_TEST_SUITE_P(
    KilledRuns, InterruptedRunTest,
    ::testing::Values(Interruption{"conversions", &InterruptedRunTest::DuringConversions},
                      Interruption{"backup", &InterruptedRunTest::DuringBackup},
                      Interruption{"file_removal", &InterruptedRunTest::AfterFileRemoval},
                      Interruption{"restore", &InterruptedRunTest::DuringRestore}),
    [](const ::testing::TestParamInfo<Interruption>& info) {
      return std::string(info.param.name);
    });

TEST_F(CleaningScenarioTest, ServerThatDoesNotComeBackFailsAndTheNextRunCompletes) {
  BuildLogDatabase("logdb1");
  RequestCleaning({"logdb1"});
  std::ofstream(Flag("refuse-start")).put('\n');

  EXPECT_EQ(Run(), 1);

  ExpectFlags(true);
  for (int attemptsLeft = 9; attemptsLeft >= 0; --attemptsLeft) {
    EXPECT_EQ(CountMessage(lines_, "reconnect mysql failed, sleep(2seconds) and retry(" +
                                std::to_string(attemptsLeft) + ")"),
              2)
        << attemptsLeft;
  }
  EXPECT_EQ(CountMessage(lines_, "WaitMysqlDataRebuild failed"), 1);
  EXPECT_EQ(CountMessage(lines_, "fail to clean innodb, exit(1)"), 1);
  std::vector<std::string> journal = {"net start KorvathMySql"};
  Append(journal, kStopDepends, 2);
  Append(journal, {"net stop KorvathMySql"}, 5);
  // Every table is only a backup copy: the product's services stay stopped.
  Append(journal, {"net start KorvathMySql"}, 4);
  EXPECT_EQ(installation_.JournalLines(), journal);
  EXPECT_EQ(CountMessage(lines_, "the server does not answer: the product's services stay "
                                 "stopped, start MySQL and run the cleaning again to give every "
                                 "table back"),
            1);

  fs::remove(Flag("refuse-start"));
  ExpectSuccessfulRun(Run());
  ExpectFates();
}

TEST_F(CleaningScenarioTest, StopSignalDuringPerDatabaseWorkEndsTheRunSafely) {
  BuildLogDatabase("logdb1");
  BuildLogDatabase("logdb2");
  RequestCleaning({"logdb1", "logdb2"});
  SandboxSql holder = installation_.Sql();
  ASSERT_TRUE(holder.Exec("lock tables logdb1.C20100106 write")) << holder.lastError();
  pid_t program = installation_.Start();
  std::string id = WaitUntilBlockedOn("C20100106");
  kill(program, SIGTERM);
  EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();
  ASSERT_FALSE(id.empty());

  EXPECT_EQ(SandboxInstallation::Wait(program), 1);
  lines_ = LastRunLines(installation_);

  ExpectFlags(true);
  EXPECT_EQ(CountMessage(lines_, "recv exit signal(15), set to not run..."), 1);
  // The flag is next read before the following prefix.
  EXPECT_EQ(CountMessage(lines_, "time is not valid for g_run had been set to zero!"), 1);
  EXPECT_EQ(CountMessage(lines_,
                  "Process DB(logdb1), with UpdateDate(20100103) LogMidDate(20100108) "
                  "failed!"),
            1);
  EXPECT_EQ(CountMessage(lines_, "fail to clean innodb, exit(1)"), 1);
  std::vector<std::string> journal = {"net start KorvathMySql"};
  Append(journal, FailureRecovery());
  EXPECT_EQ(installation_.JournalLines(), journal);
  // The flag is read between the parts of a copy: the table in progress was
  // given up whole, and the later ones were not begun.
  SandboxSql sql = installation_.Sql();
  EXPECT_EQ(sql.Engine("logdb1", "C20100106"), "innodb");
  EXPECT_EQ(sql.Engine("logdb1", "MidFSA5M20100107"), "innodb");
  EXPECT_EQ(sql.Engine("logdb1", "UserName"), "innodb");
  EXPECT_EQ(sql.Engine("logdb2", "A20100101"), "innodb");
  ExpectNothingLost();
}

TEST_F(CleaningScenarioTest, FailureInTheSecondDatabaseStopsNoService) {
  BuildLogDatabase("logdb1");
  BuildLogDatabase("logdb2");
  // A primary key longer than MyISAM's 1000 bytes keeps logdb2.UserName
  // from getting its MyISAM copy.
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "alter table logdb2.UserName add column k varchar(400) character set utf8mb4 not null",
      "update logdb2.UserName set k = concat('key ', auto_id)",
      "alter table logdb2.UserName drop primary key, add primary key (k)",
  })) << sql.lastError();
  RememberHashes();
  RequestCleaning({"logdb1", "logdb2"});

  EXPECT_EQ(Run(), 1);

  ExpectFlags(true);
  EXPECT_EQ(CountMessage(lines_, "End Process DB(logdb1)"), 1);
  EXPECT_EQ(CountMessage(lines_,
                  "Process DB(logdb2), with UpdateDate(20100103) LogMidDate(20100108) "
                  "failed!"),
            1);
  EXPECT_EQ(CountMessage(lines_, "Can't convert table fixed name(UserName) from innodb to myisam!"), 1);
  std::vector<std::string> journal = {"net start KorvathMySql"};
  Append(journal, FailureRecovery());
  EXPECT_EQ(installation_.JournalLines(), journal);
  EXPECT_EQ(PhaseLines(lines_, kPhases), std::vector<std::string>{});
  SandboxSql after = installation_.Sql();
  for (const TableLayout& table : LogTables()) {
    const char* expected = table.fate == Fate::kDropped  ? ""
                           : table.fate == Fate::kMyisam ? "myisam"
                                                         : "innodb";
    EXPECT_EQ(after.Engine("logdb1", table.name), expected) << table.name;
  }
  EXPECT_EQ(after.Engine("logdb2", "UserName"), "innodb");
  EXPECT_EQ(after.Engine("logdb2", "crc_name"), "innodb");
  for (const auto& entry : hashes_) {
    size_t dot = entry.first.find('.');
    EXPECT_EQ(after.DataHash(entry.first.substr(0, dot), entry.first.substr(dot + 1)), entry.second)
        << entry.first;
  }
}

TEST_F(CleaningScenarioTest, LeftoversOfStoppedBackupsAndRestoresAreSettledWithoutLoss) {
  BuildLogDatabase("logdb1");
  SandboxSql sql = installation_.Sql();
  // Backup stopped while filling the copy: the table complete, the copy short.
  BuildTable(sql, "logdb1", "tobakmyisamsysconfig", "myisam", false, 3, "sysconfig");
  // Restore stopped while filling the table: the copy complete, the table short.
  BuildTable(sql, "logdb1", "tobakmyisamevents", "myisam", false, 12, "events");
  BuildTable(sql, "logdb1", "events", "innodb", false, 5);
  // Restore stopped after making the table under its own name, before its
  // one insert: the copy complete, the table empty.
  BuildTable(sql, "logdb1", "tobakmyisamalarms", "myisam", false, 6, "alarms");
  BuildTable(sql, "logdb1", "alarms", "innodb", false, 0);
  // Restore stopped while filling its scratch table, and before renaming it.
  BuildTable(sql, "logdb1", "tobakmyisamnotes", "myisam", false, 9, "notes");
  BuildTable(sql, "logdb1", "totmpmyisamnotes", "innodb", false, 4, "notes");
  BuildTable(sql, "logdb1", "totmpmyisamstats", "innodb", false, 7);
  hashes_["logdb1.events"] = sql.DataHash("logdb1", "tobakmyisamevents");
  hashes_["logdb1.alarms"] = sql.DataHash("logdb1", "tobakmyisamalarms");
  hashes_["logdb1.notes"] = sql.DataHash("logdb1", "tobakmyisamnotes");
  hashes_["logdb1.stats"] = sql.DataHash("logdb1", "totmpmyisamstats");
  RequestCleaning({"logdb1"});

  ExpectSuccessfulRun(Run());

  ExpectFates();
  // Every table ends in InnoDB: a backup copy goes back through the restore.
  SandboxSql after = installation_.Sql();
  for (const char* table : {"sysconfig", "stats", "events", "alarms", "notes"}) {
    EXPECT_EQ(after.Engine("logdb1", table), "innodb") << table;
  }
}

TEST_F(CleaningScenarioTest, ATableMadeAnewBesideItsCopyIsKeptWithItForAMergeByHand) {
  BuildLogDatabase("logdb1");
  SandboxSql sql = installation_.Sql();
  // The product ran while the table was only a copy and made it anew: both
  // hold rows of their own under the same keys.
  BuildTable(sql, "logdb1", "tobakmyisamevents", "myisam", false, 6, "events");
  BuildTable(sql, "logdb1", "events", "innodb", false, 3, "new events");
  const std::string tableHash = sql.DataHash("logdb1", "events");
  const std::string copyHash = sql.DataHash("logdb1", "tobakmyisamevents");
  RequestCleaning({"logdb1"});

  EXPECT_EQ(Run(), 1);

  ExpectFlags(true);
  SandboxSql after = installation_.Sql();
  EXPECT_EQ(after.DataHash("logdb1", "events"), tableHash);
  EXPECT_EQ(after.DataHash("logdb1", "tobakmyisamevents"), copyHash);
  // Logged by the recovery before the backup, and again by the failure path.
  EXPECT_EQ(CountMessage(lines_, "logdb1.events and its copy tobakmyisamevents hold different "
                                 "rows (3 only in the table, 6 only in the copy): both are kept "
                                 "and must be merged by hand"),
            2);
  // The product still has a table of that name: its services start again.
  std::vector<std::string> journal = {"net start KorvathMySql"};
  Append(journal, kStopDepends, 2);
  Append(journal, FailureRecovery());
  EXPECT_EQ(installation_.JournalLines(), journal);
}

TEST_F(CleaningScenarioTest, ATableThatFailsMidBackupIsGivenBackBeforeTheServicesStart) {
  ExpectATableFailingMidBackupGivenBack("");
}

TEST_F(CleaningScenarioTest, ATableThatFailsWhileTablesAreCopiedAtOnceIsGivenBackToo) {
  ExpectATableFailingMidBackupGivenBack("parallel_copies=3\n");
  EXPECT_EQ(CountMessage(lines_, "3 connections copy tables at once"), 4)
      << "the copies made ahead, checked once the services stopped, the backup's moves and the "
         "restore after the failure";
}

}  // namespace
