// The backup and the restore with several connections copying tables at
// once, run in-process against a sandbox server of their own: every table
// makes the round trip with its rows, each with the statements of the one
// connection, and a table that fails stops the backup without losing a row.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/days/table_selection.h"
#include "common/run_flag.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"

namespace {

struct TableData {
  std::string schema;
  std::string table;
  std::string hash;
};

class ParallelCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.StartServer()); }
  void TearDown() override { g_run = 1; }

  // schemas x tables InnoDB tables; table i of each schema holds i * 3 +
  // extraRows rows, quotes and backslashes among them.
  std::vector<TableData> MakeTables(const std::string& prefix, int schemas, int tables,
                                    int extraRows) {
    std::vector<TableData> made;
    for (int s = 0; s < schemas; ++s) {
      const std::string schema = prefix + std::to_string(s);
      EXPECT_TRUE(sql_.Exec("create database " + schema)) << sql_.lastError();
      for (int t = 0; t < tables; ++t) {
        const std::string table = "t" + std::to_string(t);
        const std::string name = schema + "." + table;
        EXPECT_TRUE(sql_.Exec("create table " + name +
                              " (auto_id int not null auto_increment primary key, msg "
                              "varchar(40)) engine=innodb"))
            << sql_.lastError();
        const int rows = t * 3 + extraRows;
        if (rows > 0) {
          EXPECT_TRUE(sql_.Exec("insert into " + name + " (msg) select concat('it''s C:\\\\', " +
                                "seq) from seq_1_to_" + std::to_string(rows)))
              << sql_.lastError();
        }
        made.push_back({schema, table, sql_.DataHash(schema, table)});
      }
    }
    return made;
  }

  CleanerSetup Setup(unsigned connections) {
    CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox_.root()));
    setup.connection.lockWaitSeconds = 1;
    setup.journalPath = folder_.Path("journal-" + std::to_string(connections) + ".db");
    setup.parallelCopies = connections;
    return setup;
  }

  std::string Definition(const std::string& schema, const std::string& table) {
    RecordSet rows = sql_.Query("show create table " + schema + "." + table);
    return rows.empty() ? std::string() : rows[0]["Create Table"];
  }

  // How often the log shows the statement that makes schema.table.
  int CreatesOf(size_t logStart, const std::string& schema, const std::string& table) {
    const std::string log = log_.Text().substr(logStart);
    const std::string create = "{create table `" + schema + "`.`" + table + "` (";
    int count = 0;
    for (size_t at = log.find(create); at != std::string::npos; at = log.find(create, at + 1)) {
      ++count;
    }
    return count;
  }

  std::string Prefixed() {
    return sql_.Scalar(
        "select group_concat(table_schema, '.', table_name) as n from information_schema.tables "
        "where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'");
  }

  // Sessions of the server but the server's own: the test's and the cleaner's.
  int Sessions() {
    return std::stoi(sql_.Scalar(
        "select count(*) as n from information_schema.processlist where command <> 'Daemon'"));
  }

  // Waits a little for closed sessions to leave the server's list.
  int SessionsOnceSettled(int expected) {
    int sessions = Sessions();
    for (int look = 0; look < 50 && sessions != expected; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sessions = Sessions();
    }
    return sessions;
  }

  SandboxInstallation sandbox_{""};
  SandboxSql sql_ = sandbox_.Sql();
  TempFolder folder_;
  LogCapture log_;
};

TEST_F(ParallelCopiesTest, EveryTableMakesTheRoundTripWithItsRows) {
  struct Case {
    unsigned connections;
    const char* line;  // how many connections the pass says it uses
  };
  // 3 schemas of 4 tables: 12 tables; more connections than tables use one each.
  const std::vector<Case> cases = {
      {2, "2 connections copy tables at once"},
      {3, "3 connections copy tables at once"},
      {16, "12 connections copy tables at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.connections) + " connections");
    const std::string prefix = "par" + std::to_string(c.connections) + "_";
    const std::vector<TableData> tables = MakeTables(prefix, 3, 4, /*extraRows=*/0);
    ASSERT_TRUE(sql_.Exec("create table " + prefix + "0.kept (id int) engine=myisam"));
    ASSERT_TRUE(sql_.Exec("insert into " + prefix + "0.kept values (1), (2)"));
    const int sessionsBefore = Sessions();
    const size_t logStart = log_.Text().size();
    {
      CFerrowick cleaner(Setup(c.connections));

      ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", false).ok());
      for (const TableData& t : tables) {
        EXPECT_FALSE(sql_.Exists(t.schema, t.table)) << t.schema << "." << t.table;
        EXPECT_EQ(sql_.Engine(t.schema, kBackupPrefix + t.table), "myisam");
        EXPECT_EQ(sql_.DataHash(t.schema, kBackupPrefix + t.table), t.hash);
      }
      EXPECT_EQ(sql_.Scalar("select count(*) as n from information_schema.tables where "
                            "engine='innodb'"),
                "0");
      // The main connection stays; those opened for the pass are closed.
      EXPECT_EQ(SessionsOnceSettled(sessionsBefore + 1), sessionsBefore + 1);

      ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", true).ok());
      for (const TableData& t : tables) {
        EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.schema << "." << t.table;
        EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.schema << "." << t.table;
      }
      EXPECT_EQ(Prefixed(), "NULL");
      EXPECT_EQ(sql_.Engine(prefix + "0", "kept"), "myisam");
      EXPECT_EQ(sql_.RowCount(prefix + "0", "kept"), 2);
    }
    const std::string log = log_.Text().substr(logStart);
    size_t announced = 0;
    for (size_t at = log.find(c.line); at != std::string::npos; at = log.find(c.line, at + 1)) {
      ++announced;
    }
    EXPECT_EQ(announced, 3u) << "for the backup's empty copies, for its moves, for the restore";
    // Each table's source goes only after its rows are in the copy, both ways.
    for (const TableData& t : tables) {
      const std::string name = "`" + t.schema + "`.`" + t.table + "`";
      const std::string copy = "`" + t.schema + "`.`" + kBackupPrefix + t.table + "`";
      const size_t backupFill = log.find("{insert into " + copy + " (");
      const size_t sourceDrop = log.find("{drop table if exists " + name + "}");
      const size_t restoreFill = log.find("{insert into " + name + " (");
      const size_t copyDrop = log.find("{drop table if exists " + copy + "}", backupFill);
      ASSERT_NE(backupFill, std::string::npos) << name;
      ASSERT_NE(sourceDrop, std::string::npos) << name;
      ASSERT_NE(restoreFill, std::string::npos) << name;
      ASSERT_NE(copyDrop, std::string::npos) << name;
      EXPECT_LT(backupFill, sourceDrop) << name;
      EXPECT_LT(restoreFill, copyDrop) << name;
    }
    // The next case counts its own tables only.
    for (int s = 0; s < 3; ++s) {
      ASSERT_TRUE(sql_.Exec("drop database " + prefix + std::to_string(s))) << sql_.lastError();
    }
  }
}

TEST_F(ParallelCopiesTest, ATableThatFailsStopsTheBackupAndNoRowIsLost) {
  const std::vector<TableData> tables = MakeTables("stop", 1, 10, /*extraRows=*/1);
  // The first and the third table the pass takes are held by transactions
  // of the test's, so that their moves wait for them (the fill reading the
  // rows, or the write lock): one connection waits at the first, the other
  // moves the second and waits at the third.
  RecordSet listed;
  CMysqlBase listing(SandboxConnInfo(sandbox_.root()));
  ASSERT_EQ(listing.fetchRecordSet(ServerWideTablesSql("innodb", kBackupPrefix, false),
                                   listed),
            0);
  ASSERT_EQ(listed.size(), tables.size());
  std::vector<std::string> names;
  for (RecordRow& row : listed) names.push_back(row["table_name"]);
  SandboxSql first = sandbox_.Sql();
  SandboxSql third = sandbox_.Sql();
  for (auto held : {std::make_pair(&first, names[0]), std::make_pair(&third, names[2])}) {
    ASSERT_TRUE(held.first->Exec("start transaction")) << held.first->lastError();
    ASSERT_FALSE(held.first->Query("select auto_id from stop0." + held.second + " for update")
                     .empty())
        << held.first->lastError();
  }
  CleanerSetup setup = Setup(2);
  setup.connection.lockWaitSeconds = 60;
  CFerrowick cleaner(setup);
  Status result = Status::Ok();
  std::thread pass([&] {
    result = cleaner.PartsForTests().mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb",
                                                                 false);
  });

  // The copy of the first table fails while the other connection waits.
  auto waitingCopy = [&](const std::string& table) {
    return sql_.Scalar("select id from information_schema.processlist where info like "
                       "'lock tables `stop0`.`" + table + "` write, %' or info like "
                       "'insert into `stop0`.`" + kBackupPrefix + table + "` %'");
  };
  std::string firstCopy;
  bool bothWait = false;
  for (int look = 0; look < 3000 && !bothWait; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    firstCopy = waitingCopy(names[0]);
    bothWait = !firstCopy.empty() && !waitingCopy(names[2]).empty();
  }
  EXPECT_TRUE(bothWait) << "the copies never waited for the held rows";
  if (bothWait) {
    EXPECT_TRUE(sql_.Exec("kill query " + firstCopy)) << sql_.lastError();
  } else {
    first.Exec("rollback");
  }
  const std::string failure = "copy table from " + names[0] + " to " + kBackupPrefix + names[0] +
                              "(engine=myisam) failed@(0:" + std::to_string(tables.size()) + ")";
  for (int look = 0; look < 3000 && !log_.Contains(failure); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Then the third table's rows are let go: its copy completes, and the
  // connection that made it takes no other table.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(third.Exec("rollback")) << third.lastError();
  pass.join();
  EXPECT_TRUE(first.Exec("rollback")) << first.lastError();

  // The pass answers with the table that stopped it, not the one that
  // completed after it.
  EXPECT_EQ(result.kind, Status::Kind::kFailed);
  EXPECT_EQ(result.subject, "stop0." + names[0]);
  EXPECT_TRUE(log_.Contains(failure)) << log_.Text();
  EXPECT_FALSE(log_.Contains("success!"));
  for (size_t i = 0; i < names.size(); ++i) {
    const TableData& t = tables[std::stoul(names[i].substr(1))];
    const std::string copy = kBackupPrefix + t.table;
    if (i == 1 || i == 2) {
      EXPECT_FALSE(sql_.Exists(t.schema, t.table)) << t.table << " is moved";
      EXPECT_EQ(sql_.DataHash(t.schema, copy), t.hash) << copy;
      continue;
    }
    EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.table << " stays";
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
    // The failed copy is dropped; those of the tables never taken are empty.
    if (i == 0) {
      EXPECT_FALSE(sql_.Exists(t.schema, copy));
    } else {
      EXPECT_EQ(sql_.RowCount(t.schema, copy), 0) << copy;
    }
  }

  // What a failed run does before the services start again gives every
  // table back under its own name.
  ASSERT_TRUE(cleaner.PartsForTests().mover.RecoverLastTimeTables(kBackupPrefix).ok());
  ASSERT_TRUE(cleaner.PartsForTests().mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", true).ok());
  for (const TableData& t : tables) {
    EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
  }
  EXPECT_EQ(Prefixed(), "NULL");
}

TEST_F(ParallelCopiesTest, CopiesMadeAheadAreKeptOnlyWhileTheirTablesStayAsTheyWere) {
  // t0 and t4 stay as they are; the product still writes the others after
  // their copies are made, until the services stop.
  std::vector<TableData> tables = MakeTables("ahead", 1, 5, /*extraRows=*/1);
  CFerrowick cleaner(Setup(2));
  TableMover& mover = cleaner.PartsForTests().mover;
  const size_t logStart = log_.Text().size();
  ASSERT_TRUE(mover.MakeBackupCopiesAhead("myisam", kBackupPrefix, "innodb").ok());
  EXPECT_TRUE(mover.CopiesMadeAhead());
  for (const TableData& t : tables) {
    EXPECT_EQ(sql_.Engine(t.schema, kBackupPrefix + t.table), "myisam") << t.table;
    EXPECT_EQ(sql_.RowCount(t.schema, kBackupPrefix + t.table), 0) << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table << " is not touched";
  }
  EXPECT_TRUE(log_.Contains("5 backup copies made while the product's services still run"));

  // t1's counter moves past its last row, t2's column widens and takes a
  // value its copy's would cut, t3 goes, t5 comes.
  ASSERT_TRUE(sql_.Exec("insert into ahead0.t1 (msg) values ('gone again')"));
  ASSERT_TRUE(sql_.Exec("delete from ahead0.t1 where msg = 'gone again'"));
  ASSERT_TRUE(sql_.Exec("alter table ahead0.t2 modify msg varchar(200)"));
  ASSERT_TRUE(sql_.Exec("insert into ahead0.t2 (msg) values (repeat('x', 150))"));
  ASSERT_TRUE(sql_.Exec("drop table ahead0.t3"));
  ASSERT_TRUE(sql_.Exec("create table ahead0.t5 (auto_id int not null auto_increment primary "
                        "key, msg varchar(40)) engine=innodb"));
  ASSERT_TRUE(sql_.Exec("insert into ahead0.t5 (msg) values ('new'), ('day')"));
  tables.erase(tables.begin() + 3);
  tables.push_back({"ahead0", "t5", ""});
  std::vector<std::string> definitions;
  for (TableData& t : tables) {
    t.hash = sql_.DataHash(t.schema, t.table);
    definitions.push_back(Definition(t.schema, t.table));
  }

  ASSERT_TRUE(mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", false).ok());
  for (const TableData& t : tables) {
    EXPECT_FALSE(sql_.Exists(t.schema, t.table)) << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, kBackupPrefix + t.table), t.hash) << t.table;
  }
  EXPECT_FALSE(sql_.Exists("ahead0", kBackupPrefix + std::string("t3")))
      << "the copy of a table dropped since goes";
  // Only the copies of the tables that changed are made again.
  EXPECT_EQ(CreatesOf(logStart, "ahead0", kBackupPrefix + std::string("t0")), 1);
  EXPECT_EQ(CreatesOf(logStart, "ahead0", kBackupPrefix + std::string("t1")), 2);
  EXPECT_EQ(CreatesOf(logStart, "ahead0", kBackupPrefix + std::string("t2")), 2);
  EXPECT_EQ(CreatesOf(logStart, "ahead0", kBackupPrefix + std::string("t4")), 1);
  EXPECT_EQ(CreatesOf(logStart, "ahead0", kBackupPrefix + std::string("t5")), 1);

  // Each table comes back as it was when the services stopped: its rows,
  // its columns and its counter.
  ASSERT_TRUE(mover.CopyAndDropAllTables("innodb", kBackupPrefix, "myisam", true).ok());
  for (size_t i = 0; i < tables.size(); ++i) {
    const TableData& t = tables[i];
    EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
    EXPECT_EQ(Definition(t.schema, t.table), definitions[i]) << t.table;
  }
  EXPECT_EQ(Prefixed(), "NULL");
}

TEST_F(ParallelCopiesTest, NoCopyIsMadeAheadWithOneConnectionOrBesideAnEarlierRunsCopy) {
  struct Case {
    const char* name;
    unsigned connections;
    bool earlierCopy;  // an empty backup copy an earlier run left beside its table
    const char* line;  // what the log says, or nothing
  };
  const std::vector<Case> cases = {
      {"one connection", 1, false, nullptr},
      {"an earlier run's copy", 2, true,
       "1 tables of an earlier run are under tobakmyisam: the backup copies are made once the "
       "services are stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TableData> tables = MakeTables("none", 2, 2, /*extraRows=*/1);
    if (c.earlierCopy) {
      ASSERT_TRUE(sql_.Exec("create table none0.tobakmyisamt0 like none0.t0"));
      ASSERT_TRUE(sql_.Exec("alter table none0.tobakmyisamt0 engine=myisam"));
    }
    CFerrowick cleaner(Setup(c.connections));
    TableMover& mover = cleaner.PartsForTests().mover;
    const size_t logStart = log_.Text().size();
    ASSERT_TRUE(mover.MakeBackupCopiesAhead("myisam", kBackupPrefix, "innodb").ok());
    EXPECT_FALSE(mover.CopiesMadeAhead());
    EXPECT_EQ(Prefixed(), c.earlierCopy ? "none0.tobakmyisamt0" : "NULL");
    if (c.line != nullptr) {
      EXPECT_NE(log_.Text().find(c.line, logStart), std::string::npos) << log_.Text();
    }
    for (const TableData& t : tables) {
      EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
    }
    for (const char* drop : {"none0", "none1"}) {
      ASSERT_TRUE(sql_.Exec(std::string("drop database ") + drop)) << sql_.lastError();
    }
  }
}

TEST_F(ParallelCopiesTest, ABackupGivenUpDropsTheCopiesMadeAheadToo) {
  const std::vector<TableData> tables = MakeTables("given", 1, 3, /*extraRows=*/1);
  CFerrowick cleaner(Setup(2));
  TableMover& mover = cleaner.PartsForTests().mover;
  ASSERT_TRUE(mover.MakeBackupCopiesAhead("myisam", kBackupPrefix, "innodb").ok());
  ASSERT_EQ(sql_.Scalar("select count(*) as n from information_schema.tables where table_name "
                        "like 'tobakmyisam%'"),
            "3");
  g_run = 0;
  EXPECT_FALSE(mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", false).ok());
  EXPECT_EQ(Prefixed(), "NULL");
  for (const TableData& t : tables) {
    EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
  }
}

TEST_F(ParallelCopiesTest, ACopyMadeAheadThatHoldsRowsStaysWhenTheBackupIsGivenUp) {
  const std::vector<TableData> tables = MakeTables("held", 1, 4, /*extraRows=*/1);
  CFerrowick cleaner(Setup(2));
  TableMover& mover = cleaner.PartsForTests().mover;
  ASSERT_TRUE(mover.MakeBackupCopiesAhead("myisam", kBackupPrefix, "innodb").ok());
  // Someone wrote into t1's copy, and t1 changed since: its copy must be
  // made again, and a copy with rows is never dropped.
  ASSERT_TRUE(sql_.Exec("insert into held0.tobakmyisamt1 (msg) values ('only here')"));
  ASSERT_TRUE(sql_.Exec("alter table held0.t1 modify msg varchar(200)"));
  const std::string definition = Definition("held0", "t1");

  EXPECT_FALSE(mover.CopyAndDropAllTables("myisam", kBackupPrefix, "innodb", false).ok());
  EXPECT_TRUE(log_.Contains("the copy held0.tobakmyisamt1 made ahead holds 1 rows")) << log_.Text();
  EXPECT_EQ(Prefixed(), "held0.tobakmyisamt1");
  EXPECT_EQ(sql_.Scalar("select msg from held0.tobakmyisamt1"), "only here");
  for (const TableData& t : tables) {
    EXPECT_EQ(sql_.Engine(t.schema, t.table), "innodb") << t.table;
    EXPECT_EQ(sql_.DataHash(t.schema, t.table), t.hash) << t.table;
  }
  EXPECT_EQ(Definition("held0", "t1"), definition);
}

}  // namespace
