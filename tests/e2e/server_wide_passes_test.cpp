// The passes that act on every schema of the server (the recovery of
// prefixed tables, the backup to MyISAM and the restore to InnoDB), run
// in-process against a sandbox server of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/run_flag.h"
#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

// Runs a table mover's recovery, backup and restore against a real sandbox server and checks what
// they leave in the schemas and in the log. A test builds its tables through sql_, notes their
// data hashes or row counts, makes a cleaner on the same server, calls the mover through
// PartsForTests and compares. The backup moves innodb tables to myisam copies under kBackupPrefix,
// and the restore brings them back. Server, SQL session and log capture belong to one test, while
// g_run is global and outlives it.
class ServerWidePassesTest : public ::testing::Test {
 protected:
  // sql_ is made together with the fixture, before the server runs, so no statement may go out
  // ahead of StartServer. A fatal failure here makes googletest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.StartServer());
    ASSERT_TRUE(sql_.ExecScript({"create database wide1", "create database wide2"}))
        << sql_.lastError();
  }
  // Some tests set the global run flag to zero. Left that way, it would stop the passes of
  // whichever test runs next in this process; TearDown also runs after a failed assertion.
  void TearDown() override { g_run = 1; }

  // A table with an auto_id column and rows numbered first..last.
  void MakeTable(const std::string& schema, const std::string& table, const std::string& engine,
                 int first, int last) {
    // A failed ASSERT leaves this helper, not the calling test, which then goes on without the
    // table or with part of its rows. The table name stands in backticks, the schema name does
    // not.
    ASSERT_TRUE(sql_.Exec("create table " + schema + ".`" + table +
                          "` (auto_id int not null primary key, msg varchar(40)) engine=" + engine))
        << sql_.lastError();
    for (int id = first; id <= last; ++id) {
      ASSERT_TRUE(sql_.Exec("insert into " + schema + ".`" + table + "` values (" +
                            std::to_string(id) + ", 'row " + std::to_string(id) + "')"))
          << sql_.lastError();
    }
  }

  // The schema's table names in byte order.
  std::vector<std::string> SortedTables(const std::string& schema) {
    std::vector<std::string> names = sql_.Tables(schema);
    // Capitals sort before small letters here, whatever order the server answers in: TOTMPMYISAMz
    // comes ahead of tobakmyisamQ, which comes ahead of totmpmyisamW because 'b' is less than 't'.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Looks through the whole server and answers with "schema.table" names. The pattern goes into a
  // LIKE as it is, so % matches any run of characters and an underscore any single one.
  std::vector<std::string> TablesWith(const std::string& pattern) {
    std::vector<std::string> names;
    for (RecordRow& row : sql_.Query("select concat(table_schema, '.', table_name) as n from "
                                     "information_schema.tables where table_name like '" +
                                     pattern + "' order by n")) {
      names.push_back(row["n"]);
    }
    return names;
  }

  // The order of these members matters: sql_ is made from sandbox_, so sandbox_ must be built
  // first, and as members are destroyed in reverse it also goes last.
  SandboxInstallation sandbox_{""};
  SandboxSql sql_ = sandbox_.Sql();
  LogCapture log_;
};

TEST_F(ServerWidePassesTest, RecoveryLeavesOtherNamesAlone) {
  // Three near misses for the temporary prefix: one that differs in case, one that carries the
  // prefix twice and one with the backup prefix.
  MakeTable("wide2", "TOTMPMYISAMz", "innodb", 1, 2);
  MakeTable("wide2", "totmpmyisamtotmpmyisamW", "innodb", 1, 2);
  MakeTable("wide2", "tobakmyisamQ", "myisam", 1, 2);
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

  ASSERT_TRUE(cleaner.PartsForTests().mover.RecoverLastTimeTables(kTempCopyPrefix).ok());

  // The prefix is taken off once: totmpmyisamtotmpmyisamW becomes totmpmyisamW, although that name
  // begins with the prefix again. The other two keep their names.
  EXPECT_EQ(SortedTables("wide2"),
            (std::vector<std::string>{"TOTMPMYISAMz", "tobakmyisamQ", "totmpmyisamW"}));
  // The message speaks of the earlier, interrupted conversion, not of this recovery, which has
  // just answered ok. It names the table first and the copy second.
  EXPECT_EQ(log_.CountMessage("last time conver totmpmyisamW to totmpmyisamtotmpmyisamW failed!"),
            1);
}

// A table and its copy as an interrupted run and the product may leave them:
// each holds the rows listed ("id:text"; a table without a key when keyed is
// false). The one whose rows the other holds goes; each with rows of its own
// keeps both.
TEST_F(ServerWidePassesTest, RecoverySettlesATableAndItsCopyByTheirRows) {
  enum class Outcome { kTableKept, kCopyKept, kBothKept };
  struct Case {
    const char* name;
    bool hasTable;
    std::vector<std::string> tableRows;
    std::vector<std::string> copyRows;
    bool keyed;
    Outcome outcome;
  };
  // With the same rows on both sides the table wins. Repeated rows have to be counted, not just
  // looked up: in noKeyRepeats both sides have two rows, but the table alone has 2:b and the copy
  // alone has a second 1:a, so neither covers the other. In changedNull the ids agree and a null
  // stands against the text NULL, which must count as different.
  const std::vector<Case> cases = {
      {"copyEmpty", true, {"1:a", "2:b"}, {}, true, Outcome::kTableKept},
      {"tableEmpty", true, {}, {"1:a", "2:b"}, true, Outcome::kCopyKept},
      {"copyOnly", false, {}, {"1:a", "2:b"}, true, Outcome::kCopyKept},
      {"copySubset", true, {"1:a", "2:b", "3:c"}, {"1:a", "2:b"}, true, Outcome::kTableKept},
      {"tableSubset", true, {"1:a"}, {"1:a", "2:b", "3:c"}, true, Outcome::kCopyKept},
      {"sameRows", true, {"1:a", "2:b"}, {"1:a", "2:b"}, true, Outcome::kTableKept},
      {"repeatedKeys", true, {"1:new", "2:new"}, {"1:a", "2:b"}, true, Outcome::kBothKept},
      {"changedNull", true, {"1:", "2:b"}, {"1:NULL", "2:b"}, true, Outcome::kBothKept},
      {"noKeySubset", true, {"1:a", "1:a", "2:b"}, {"1:a", "2:b"}, false, Outcome::kTableKept},
      {"noKeyRepeats", true, {"1:a", "2:b"}, {"1:a", "1:a"}, false, Outcome::kBothKept},
  };
  // Both prefixes go through the same cases. The schema is made anew for each, or the tables left
  // by the first round would clash with those of the second.
  for (const char* prefix : {kTempCopyPrefix, kBackupPrefix}) {
    SCOPED_TRACE(prefix);
    ASSERT_TRUE(sql_.ExecScript({"drop database if exists wide1", "create database wide1"}));
    const auto make = [&](const std::string& table, const std::string& engine,
                          const std::vector<std::string>& rows, bool keyed) {
      ASSERT_TRUE(sql_.Exec("create table wide1.`" + table + "` (auto_id int not null" +
                            (keyed ? " primary key" : "") + ", msg varchar(40)) engine=" + engine))
          << sql_.lastError();
      for (const std::string& row : rows) {
        // The split is at the first colon. In "1:" the colon is at position 1, so the text starts
        // at position 2, the end of the string; substr allows that and gives an empty text.
        const std::string id = row.substr(0, row.find(':'));
        const std::string text = row.substr(row.find(':') + 1);
        // "1:" stands for a NULL text, "1:NULL" for the four letters.
        const std::string value = text.empty() ? "null" : "'" + text + "'";
        ASSERT_TRUE(sql_.Exec("insert into wide1.`" + table + "` values (" + id + ", " + value +
                              ")"))
            << sql_.lastError();
      }
    };
    // Filled before the recovery, one entry per case in the order of cases, so index i fits both.
    // A case without a table still pushes an empty entry to keep the two in step.
    std::vector<std::string> tableHash, copyHash;
    for (const Case& c : cases) {
      if (c.hasTable) make(c.name, "innodb", c.tableRows, c.keyed);
      make(prefix + std::string(c.name), "myisam", c.copyRows, c.keyed);
      tableHash.push_back(c.hasTable ? sql_.DataHash("wide1", c.name) : "");
      copyHash.push_back(sql_.DataHash("wide1", prefix + std::string(c.name)));
    }
    LogCapture log;
    ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

    // One call has to settle all ten pairs. Three of them keep both tables and make the answer a
    // failure, yet the other seven must be settled in the same pass.
    const Status recovered = cleaner.PartsForTests().mover.RecoverLastTimeTables(prefix);

    // The answer carries the cause: a pair whose rows differ, by its name.
    EXPECT_EQ(recovered.kind, Status::Kind::kFailed);
    EXPECT_NE(recovered.message.find("hold different rows"), std::string::npos)
        << recovered.message;
    // rfind with position 0 tests whether the text begins with "wide1.". Which of the three
    // differing pairs is named is left open.
    EXPECT_EQ(recovered.subject.rfind("wide1.", 0), 0u) << recovered.subject;

    const bool backup = std::string(prefix) == kBackupPrefix;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::string copy = prefix + std::string(c.name);
      switch (c.outcome) {
        case Outcome::kTableKept:
          EXPECT_EQ(sql_.DataHash("wide1", c.name), tableHash[i]);
          EXPECT_FALSE(sql_.Exists("wide1", copy));
          break;
        case Outcome::kCopyKept:
          // A backup copy waits for the restore; a temporary copy takes the name.
          EXPECT_EQ(sql_.DataHash("wide1", backup ? copy : c.name), copyHash[i]);
          // For tableSubset the temporary pass ends with the three rows of the copy under the name
          // tableSubset and no prefixed table; the backup pass ends with the prefixed copy and no
          // tableSubset.
          EXPECT_FALSE(sql_.Exists("wide1", backup ? c.name : copy));
          break;
        case Outcome::kBothKept:
          EXPECT_EQ(sql_.DataHash("wide1", c.name), tableHash[i]);
          EXPECT_EQ(sql_.DataHash("wide1", copy), copyHash[i]);
          EXPECT_TRUE(log.Contains("wide1." + std::string(c.name) + " and its copy " + copy +
                                   " hold different rows"));
          break;
      }
    }
  }
}

TEST_F(ServerWidePassesTest, RecoveryStopsWhenItCannotTellWhetherTheNameIsFree) {
  // The table gets two rows and its copy five, so the counts at the end would show it if one had
  // taken the place of the other.
  MakeTable("wide1", "T", "innodb", 1, 2);
  MakeTable("wide1", "tobakmyisamT", "myisam", 1, 5);
  // This login may send four statements an hour: the three that set up
  // its session and the list go through, the existence check fails.
  ASSERT_TRUE(sql_.ExecScript({
      "create user 'wide'@'127.0.0.1' identified by 'wide-pw' with max_queries_per_hour 4",
      "grant all on wide1.* to 'wide'@'127.0.0.1'",
  })) << sql_.lastError();
  DbConnInfo info = SandboxConnInfo(sandbox_.root(), "wide1");
  // The limit belongs to this login. The fixture's sql_ keeps its own, so the checks after the
  // recovery do not use up the four statements.
  info.user = "wide";
  info.password = "wide-pw";
  ConnectedCleaner cleaner(info);

  const Status recovered = cleaner.PartsForTests().mover.RecoverLastTimeTables(kBackupPrefix);

  // A check that fails says neither that T exists nor that its name is free, so the recovery must
  // stop. The subject names the table, not the copy.
  EXPECT_EQ(recovered.kind, Status::Kind::kFailed) << log_.Text();
  EXPECT_EQ(recovered.subject, "wide1.T");

  EXPECT_TRUE(
      log_.Contains("Covert tables failed! {-1, select table_schema,table_name from "
                    "information_schema.tables where table_schema='wide1' and "
                    "table_name='T'}"));
  EXPECT_EQ(log_.CountMessage("can't tell whether wide1.T exists, recovery of tobakmyisamT "
                              "stopped!"),
            1);
  // Both tables must still be there with their own rows, 2 and 5, because nothing was decided
  // about them.
  EXPECT_EQ(sql_.RowCount("wide1", "T"), 2);
  EXPECT_EQ(sql_.RowCount("wide1", "tobakmyisamT"), 5);
}

TEST_F(ServerWidePassesTest, RecoveryReadsTheRunFlagOnceBeforeItsQuery) {
  MakeTable("wide1", "totmpmyisamX", "myisam", 1, 2);
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));
  // With the flag at zero the recovery has to answer with a failure, since a leftover copy is
  // still waiting to be settled.
  g_run = 0;

  EXPECT_FALSE(cleaner.PartsForTests().mover.RecoverLastTimeTables(kTempCopyPrefix).ok());

  EXPECT_EQ(log_.CountMessage("time is not valid for g_run had been set to zero!"), 1);
  // The text of the listing query is missing from the log, which shows that the flag is read
  // before the query is sent and not after it.
  EXPECT_FALSE(log_.Contains("where table_name like 'totmpmyisam%'"));
  EXPECT_TRUE(sql_.Exists("wide1", "totmpmyisamX"));
}

TEST_F(ServerWidePassesTest, BackupAndRestoreMoveEveryInnodbTableAwayAndBack) {
  // Three innodb tables in two schemas are to travel. The table kept is myisam from the start, so
  // neither pass may touch it: the backup looks for innodb, and the restore for the prefix as
  // well.
  MakeTable("wide1", "a", "innodb", 1, 5);
  MakeTable("wide1", "A20100101", "innodb", 1, 3);
  MakeTable("wide1", "kept", "myisam", 1, 2);
  MakeTable("wide2", "c", "innodb", 1, 4);
  const std::vector<std::pair<std::string, std::string>> moved = {
      {"wide1", "a"}, {"wide1", "A20100101"}, {"wide2", "c"}};
  // Taken before the backup and in the order of moved, so hashes[i] serves to check the copy after
  // the backup and the table after the restore.
  std::vector<std::string> hashes;
  for (const auto& table : moved) hashes.push_back(sql_.DataHash(table.first, table.second));
  const std::string keptHash = sql_.DataHash("wide1", "kept");
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

  // The first argument is the engine to move to, the third the engine to move from. With restore
  // false the prefix is put before the name; with restore true it is taken off.
  ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false).ok())
      << log_.Text();

  EXPECT_EQ(log_.CountMessage(
                "copy and drop all(3) innodb-->myisam tables to prefix(tobakmyisam) success!"),
            1);
  for (size_t i = 0; i < moved.size(); ++i) {
    const std::string copy = kBackupPrefix + moved[i].second;
    EXPECT_FALSE(sql_.Exists(moved[i].first, moved[i].second));
    EXPECT_EQ(sql_.Engine(moved[i].first, copy), "myisam");
    EXPECT_EQ(sql_.DataHash(moved[i].first, copy), hashes[i]);
  }
  EXPECT_EQ(sql_.Engine("wide1", "kept"), "myisam");
  // This counts over the whole server, so an innodb table in any schema would fail the test, not
  // just one in wide1 or wide2.
  EXPECT_EQ(sql_.Scalar("select count(*) as n from information_schema.tables where "
                        "engine='innodb'"),
            "0");

  // The engines change places but the prefix stays the same. The count is 3 again although four
  // myisam tables stand in the two schemas, because kept has no prefix.
  ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", /*restore=*/true).ok());

  EXPECT_EQ(log_.CountMessage(
                "copy and drop all(3) myisam-->innodb tables to prefix(tobakmyisam) success!"),
            1);
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_EQ(sql_.Engine(moved[i].first, moved[i].second), "innodb");
    EXPECT_EQ(sql_.DataHash(moved[i].first, moved[i].second), hashes[i]);
  }
  EXPECT_EQ(sql_.DataHash("wide1", "kept"), keptHash);
  EXPECT_EQ(TablesWith("tobakmyisam%"), std::vector<std::string>{});
  EXPECT_EQ(TablesWith("totmpmyisam%"), std::vector<std::string>{});
  // The rows go straight under the table's own name, in one statement.
  EXPECT_FALSE(log_.Contains("`totmpmyisamc`")) << log_.Text();
  // MakeTable writes its schema without backticks, so this text can't match the test's own
  // inserts. The backup fills `tobakmyisamc`, so it can't match that either.
  const size_t fill = log_.Find("{insert into `wide2`.`c` (");
  ASSERT_NE(fill, std::string::npos) << log_.Text();
  // The backup copy goes only once the table holds its rows under its name.
  const size_t dropCopy = log_.Text().rfind("{drop table if exists `wide2`.`tobakmyisamc`}");
  ASSERT_NE(dropCopy, std::string::npos);
  EXPECT_LT(fill, dropCopy);
}

TEST_F(ServerWidePassesTest, SmallTablesMoveInBatchesAndComeBackWhole) {
  // More small tables than one batch takes, in two schemas.
  std::vector<std::pair<std::string, std::string>> moved;
  for (int i = 0; i < 40; ++i) {
    moved.emplace_back(i % 2 == 0 ? "wide1" : "wide2", "t" + std::to_string(i));
    MakeTable(moved.back().first, moved.back().second, "innodb", 1, 1 + i % 3);
  }
  std::vector<std::string> hashes;
  for (const auto& table : moved) hashes.push_back(sql_.DataHash(table.first, table.second));
  // The same tables through both passes, on one connection and then with
  // the two batches shared by two: each batch stays whole on its connection.
  for (unsigned connections : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(connections) + " connection(s)");
    CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox_.root()));
    setup.dataPath = WindowsPath(sandbox_.dataDir()) + "\\";
    setup.parallelCopies = connections;
    CFerrowick cleaner(setup);
    const int locksBefore = log_.CountStatements("lock tables");
    const int commitsBefore = log_.CountStatements("commit");
    const int sharedBefore = log_.CountMessage("2 connections copy tables at once");

    ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables(
                    "myisam", kBackupPrefix, "innodb", /*restore=*/false).ok())
        << log_.Text();
    for (size_t i = 0; i < moved.size(); ++i) {
      EXPECT_FALSE(sql_.Exists(moved[i].first, moved[i].second));
      EXPECT_EQ(sql_.DataHash(moved[i].first, kBackupPrefix + moved[i].second), hashes[i]);
    }
    // Thirty-two tables to a batch: two locks, not forty.
    EXPECT_EQ(log_.CountStatements("lock tables") - locksBefore, 2);

    ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables(
                    "innodb", kBackupPrefix, "myisam", /*restore=*/true).ok())
        << log_.Text();
    for (size_t i = 0; i < moved.size(); ++i) {
      EXPECT_EQ(sql_.Engine(moved[i].first, moved[i].second), "innodb");
      EXPECT_EQ(sql_.DataHash(moved[i].first, moved[i].second), hashes[i]);
    }
    EXPECT_EQ(TablesWith("tobakmyisam%"), std::vector<std::string>{});
    EXPECT_EQ(log_.CountStatements("lock tables") - locksBefore, 4);
    EXPECT_EQ(log_.CountStatements("commit") - commitsBefore, 2);
    // The backup's empty copies, its batches and the restore's.
    EXPECT_EQ(log_.CountMessage("2 connections copy tables at once") - sharedBefore,
              connections == 2 ? 3 : 0);
  }
}

TEST_F(ServerWidePassesTest, RestoreNeverReplacesATableOfItsNameAndRestoresTheOthers) {
  // x exists beside its copy with other rows, so its name is taken; y has just a copy and its name
  // is free.
  MakeTable("wide2", "x", "myisam", 1, 1);
  MakeTable("wide2", "tobakmyisamx", "myisam", 1, 3);
  MakeTable("wide2", "tobakmyisamy", "myisam", 1, 2);
  const std::string xHash = sql_.DataHash("wide2", "x");
  const std::string xCopyHash = sql_.DataHash("wide2", "tobakmyisamx");
  const std::string yHash = sql_.DataHash("wide2", "tobakmyisamy");
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

  // The answer is a failure because one copy stayed behind, even though y was restored by the same
  // call.
  EXPECT_FALSE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", /*restore=*/true).ok());

  EXPECT_EQ(sql_.DataHash("wide2", "x"), xHash);
  EXPECT_EQ(sql_.Engine("wide2", "x"), "myisam");
  EXPECT_EQ(sql_.DataHash("wide2", "tobakmyisamx"), xCopyHash);
  EXPECT_EQ(sql_.Engine("wide2", "y"), "innodb");
  EXPECT_EQ(sql_.DataHash("wide2", "y"), yHash);
  EXPECT_EQ(TablesWith("tobakmyisam%"), std::vector<std::string>{"wide2.tobakmyisamx"});
  // The two tables counted are the copies of x and y. The table x is myisam too but has no prefix,
  // so it isn't one of them.
  EXPECT_EQ(log_.CountMessage("restore left 1 of 2 tables under prefix(tobakmyisam)!"), 1);
}

TEST_F(ServerWidePassesTest, ACopyThatLostRowsSinceTheBackupIsNotRestored) {
  MakeTable("wide1", "a", "innodb", 1, 5);
  MakeTable("wide1", "b", "innodb", 1, 3);
  // Declared ahead of the cleaners, so the folder with the journal is still there when they are
  // destroyed.
  TempFolder folder;
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox_.root()));
  setup.journalPath = folder.Path("journal.db");
  {
    // The inner block ends this cleaner before the next one is made. The two share the journal
    // path, because the row count taken during the backup has to outlast the first cleaner.
    CFerrowick backup(setup);
    ASSERT_TRUE(backup.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false).ok());
  }
  // What a crash of the server or a power cut can leave of a copy.
  ASSERT_TRUE(sql_.Exec("delete from wide1.tobakmyisama where auto_id = 5")) << sql_.lastError();
  const std::string damagedHash = sql_.DataHash("wide1", "tobakmyisama");
  // The product made the table anew meanwhile: the recovery leaves both.
  MakeTable("wide1", "a", "innodb", 1, 5);
  const std::string newHash = sql_.DataHash("wide1", "a");
  CFerrowick restore(setup);

  // The four rows left in the copy are all among the five of the new table. By the rows alone the
  // copy could go, as in the copySubset case; the count from the backup, 5 against 4, must keep
  // it.
  EXPECT_FALSE(restore.PartsForTests().mover.RecoverLastTimeTables(kBackupPrefix).ok());
  EXPECT_EQ(sql_.DataHash("wide1", "a"), newHash);
  // With the new table gone the name is free, so the lost rows are the one reason left for the
  // restore to refuse this copy.
  ASSERT_TRUE(sql_.Exec("drop table wide1.a")) << sql_.lastError();
  EXPECT_FALSE(restore.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", /*restore=*/true).ok());

  // Once from the recovery and once from the restore.
  EXPECT_EQ(log_.CountMessage("backup copy wide1.tobakmyisama holds 4 rows but the backup counted "
                              "5: it lost rows, it is kept as it is (files included) and not "
                              "restored; repair it by hand"),
            2);
  EXPECT_EQ(sql_.DataHash("wide1", "tobakmyisama"), damagedHash);
  EXPECT_FALSE(sql_.Exists("wide1", "a"));
  // The damaged copy doesn't hold up the others: b comes back with its three rows.
  EXPECT_EQ(sql_.Engine("wide1", "b"), "innodb");
  EXPECT_EQ(sql_.RowCount("wide1", "b"), 3);
}

TEST_F(ServerWidePassesTest, RestoreLeavesANameWhosePrefixDiffersInCase) {
  // Cutting eleven letters off this name would give keep, which exists as a table of its own. The
  // prefix has to match in case before anything is cut.
  MakeTable("wide1", "TOBAKMYISAMkeep", "myisam", 1, 3);
  MakeTable("wide1", "keep", "innodb", 1, 1);
  const std::string hash = sql_.DataHash("wide1", "TOBAKMYISAMkeep");
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

  // Leaving such a name is no failure, unlike a copy under the exact prefix that could not be
  // restored.
  ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", /*restore=*/true).ok());

  EXPECT_EQ(log_.CountMessage("wide1.TOBAKMYISAMkeep does not begin with tobakmyisam, left as "
                              "it is"),
            1);
  EXPECT_EQ(sql_.DataHash("wide1", "TOBAKMYISAMkeep"), hash);
  EXPECT_EQ(sql_.Engine("wide1", "TOBAKMYISAMkeep"), "myisam");
  EXPECT_EQ(sql_.RowCount("wide1", "keep"), 1);
}

TEST_F(ServerWidePassesTest, BackupFailsWhileAnInnodbTableWouldBeLeftBehind) {
  // The name looks like a backup copy but for its case, and the backup doesn't move it. As it is
  // still innodb afterwards, the pass must not report success.
  MakeTable("wide1", "TOBAKMYISAMlost", "innodb", 1, 3);
  MakeTable("wide1", "b", "innodb", 1, 2);
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));

  EXPECT_FALSE(cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false).ok());

  EXPECT_EQ(log_.CountMessage("table wide1.TOBAKMYISAMlost is still innodb after the backup, "
                              "its rows would be lost!"),
            1);
  EXPECT_FALSE(log_.Contains("success!"));
  EXPECT_EQ(sql_.Engine("wide1", "TOBAKMYISAMlost"), "innodb");
  EXPECT_EQ(sql_.RowCount("wide1", "TOBAKMYISAMlost"), 3);
  // The failure doesn't undo what was done: b has already moved to its copy.
  EXPECT_EQ(sql_.RowCount("wide1", "tobakmyisamb"), 2);
}

// Plenty of room for the first measures, then a full disk.
class FillingDisk : public DiskMeter {
 public:
  explicit FillingDisk(int roomyMeasures) : m_roomy(roomyMeasures) {}
  // The counter is compared first and lowered after. Made with 1, the first call finds 1 > 0 and
  // reports 2^39 bytes free of 2^40; the second finds 0 and reports none.
  bool Measure(const std::string&, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned*) override {
    *totalBytes = 1ULL << 40;
    *freeBytes = m_roomy-- > 0 ? 1ULL << 39 : 0;
    // The answer is true on a full disk too: zero bytes free is a measurement, not a failure to
    // measure.
    return true;
  }

 private:
  int m_roomy;
};

TEST_F(ServerWidePassesTest, ABackupCopyIsStartedOnlyWithRoomForIt) {
  MakeTable("wide1", "a", "innodb", 1, 3);
  MakeTable("wide2", "b", "innodb", 1, 2);
  // The setup holds a bare pointer to this meter, so it is declared before the cleaner and
  // outlives it.
  FillingDisk disk(/*roomyMeasures=*/1);
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox_.root()));
  setup.dataPath = WindowsPath(sandbox_.dataDir()) + "\\";
  setup.diskMeter = &disk;
  CFerrowick cleaner(setup);

  EXPECT_FALSE(cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix,
                                                                   "innodb", /*restore=*/false).ok());

  // One table moved; the other was left whole, beside its empty copy, which
  // the next run's recovery settles.
  int moved = 0;
  // Which of the two tables is copied first is left open, so the loop accepts either and counts
  // the one that moved.
  for (const auto& table : {std::make_pair("wide1", "a"), std::make_pair("wide2", "b")}) {
    const std::string copy = std::string(kBackupPrefix) + table.second;
    // The pair holds character pointers; making one side a std::string compares the text and not
    // the addresses.
    const int rows = table.second == std::string("a") ? 3 : 2;
    // An empty engine means that there is no table of this name any more, so its rows must be in
    // the copy.
    if (sql_.Engine(table.first, table.second).empty()) {
      ++moved;
      EXPECT_EQ(sql_.RowCount(table.first, copy), rows);
    } else {
      EXPECT_EQ(sql_.RowCount(table.first, table.second), rows);
      EXPECT_EQ(sql_.RowCount(table.first, copy), 0);
      EXPECT_TRUE(log_.Contains("no room for the copy of " + std::string(table.first) + "." +
                                table.second + ": it needs "))
          << log_.Text();
      EXPECT_TRUE(log_.Contains(" KB, 0 KB are free on the disk of " + setup.dataPath +
                                "; the backup stops"));
    }
  }
  EXPECT_EQ(moved, 1);
  EXPECT_FALSE(log_.Contains("success!"));
}

TEST_F(ServerWidePassesTest, ATableThatVanishesDuringTheBackupIsSkippedAsDamaged) {
  MakeTable("wide1", "one", "innodb", 1, 2);
  MakeTable("wide1", "two", "innodb", 1, 2);
  // The test's own session holds both tables, so the pass waits at the
  // first one it copies; the other one is dropped meanwhile.
  SandboxSql holder = sandbox_.Sql();
  ASSERT_TRUE(holder.Exec("lock tables wide1.one write, wide1.two write")) << holder.lastError();
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));
  bool result = false;
  // The call blocks until the holder lets go, so it needs a thread of its own. The result may be
  // read once the thread is joined.
  std::thread pass(
      [&] { result = cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false).ok(); });

  std::string waiting;
  // Looks up to 3000 times with 10 ms between, so it gives up after 30 seconds and the time of the
  // queries.
  for (int look = 0; look < 3000 && waiting.empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting = sql_.Scalar(
        "select info from information_schema.processlist where state = "
        "'Waiting for table metadata lock' and (info like 'create table%' or info like "
        "'insert into%' or info like 'lock tables%')");
  }
  // The lock must go and the thread must be joined before FAIL leaves the test: destroying a
  // std::thread that is still joinable ends the process.
  if (waiting.empty()) {
    holder.Exec("unlock tables");
    pass.join();
    FAIL() << "the pass never waited for the locked tables";
  }
  const std::string first = waiting.find("`wide1`.`one`") != std::string::npos ? "one" : "two";
  const std::string other = first == "one" ? "two" : "one";
  // The drop has to come before the unlock, or the pass could reach the other table while it still
  // exists. EXPECT is used because an ASSERT would return with the thread still running.
  EXPECT_TRUE(holder.Exec("drop table wide1." + other)) << holder.lastError();
  EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();
  pass.join();

  EXPECT_TRUE(result);
  EXPECT_EQ(log_.CountMessage("table damage, need ingore!"), 1);
  EXPECT_FALSE(sql_.Exists("wide1", "tobakmyisam" + other));
  EXPECT_EQ(sql_.RowCount("wide1", "tobakmyisam" + first), 2);
  // The count of 2 includes the table that was skipped, and the pass still answers ok.
  EXPECT_EQ(log_.CountMessage(
                "copy and drop all(2) innodb-->myisam tables to prefix(tobakmyisam) success!"),
            1);
}

TEST_F(ServerWidePassesTest, CopyPassReadsTheRunFlagBeforeEachTable) {
  MakeTable("wide1", "a", "innodb", 1, 2);
  ConnectedCleaner cleaner(SandboxConnInfo(sandbox_.root()));
  g_run = 0;

  // No table carries the prefix, so the restore has none to reach and doesn't come to read the
  // flag: it succeeds with a count of 0.
  EXPECT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", /*restore=*/true).ok());
  // The backup does find a table, reads the flag ahead of it and fails; this is the call that logs
  // the one message about g_run.
  EXPECT_FALSE(cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", /*restore=*/false).ok());

  EXPECT_EQ(log_.CountMessage(
                "copy and drop all(0) myisam-->innodb tables to prefix(tobakmyisam) success!"),
            1);
  EXPECT_EQ(log_.CountMessage("time is not valid for g_run had been set to zero!"), 1);
  EXPECT_EQ(sql_.Engine("wide1", "a"), "innodb");
  EXPECT_FALSE(sql_.Exists("wide1", "tobakmyisama"));
}

}  // namespace
