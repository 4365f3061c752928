// The tests' data hash against the real server: the same data hashes the
// same whatever the row order and the engine, and every difference a copy
// could bring (a NULL, a byte, a hidden value, a name, a repeated row) shows.
#include <gtest/gtest.h>

#include <string>

#include "db/sql_quote.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace {

// One table: its column definitions, its engine and what follows
// "insert into <table> " ("" for no rows).
struct TableShape {
  std::string columns;
  std::string engine;
  std::string insert;
};

// Both shapes are built as tables of one schema and their hashes compared; sameHash says whether
// the two must be equal or must differ.
struct HashCase {
  const char* name;
  TableShape first;
  TableShape second;
  bool sameHash;
};

// Gives each test a schema of its own, named after the test, on the sandbox server that the tests
// share. SetUp creates it, Build fills it and TearDown drops it.
class DataHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // MySQL allows 64 characters in a schema name, so a longer test name is cut to fit.
    schema = (std::string("fwdh_") + test->name()).substr(0, 64);
    // A run that broke off before TearDown leaves its schema behind, and the create below would
    // then fail.
    ASSERT_TRUE(sql.Exec("drop schema if exists " + QuoteName(schema))) << sql.lastError();
    ASSERT_TRUE(sql.Exec("create schema " + QuoteName(schema))) << sql.lastError();
  }
  void TearDown() override { sql.Exec("drop schema if exists " + QuoteName(schema)); }

  // Creates one table and fills it. A failed ASSERT leaves this function but not its caller, so
  // the test goes on to hash a table that may be missing or without rows.
  void Build(const std::string& table, const TableShape& shape) {
    const std::string name = QuoteName(schema) + "." + QuoteName(table);
    ASSERT_TRUE(sql.Exec("create table " + name + " (" + shape.columns + ") engine=" + shape.engine))
        << sql.lastError();
    // Without rows to add, the statement would end after the table name and be a syntax error.
    if (!shape.insert.empty()) {
      ASSERT_TRUE(sql.Exec("insert into " + name + " " + shape.insert)) << sql.lastError();
    }
  }

  LogCapture log;
  SandboxSql sql{SharedSandboxRoot()};
  std::string schema;
};

TEST_F(DataHashTest, EqualDataHashesEquallyAndEveryDifferenceShows) {
  // An invisible column is left out of "select *" and of an insert without a column list, so the
  // rows below name their columns to give it a value.
  const std::string everyKind =
      "id int primary key, t varchar(16) null, b varbinary(8), d decimal(6,2), f double, "
      "day date, blobbed blob, hidden int invisible";
  // Out of key order: InnoDB returns these rows by key, MyISAM as inserted.
  const std::string everyKindRows =
      "(id, t, b, d, f, day, blobbed, hidden) values "
      "(3, null, x'00ff', 12.50, 0.1, '2010-01-03', repeat('z', 3000), 7), "
      "(1, 'NULL', x'6100', -1.05, 1e300, '2010-01-01', null, null), "
      "(2, '', '', 0, -0.0, null, x'00', 0)";
  const HashCase cases[] = {
      {"same data, InnoDB and a MyISAM copy",
       {everyKind, "InnoDB", everyKindRows}, {everyKind, "MyISAM", everyKindRows}, true},
      {"same rows inserted in another order",
       {"v int, w varchar(4)", "MyISAM", "values (1, 'a'), (2, 'b'), (3, null)"},
       {"v int, w varchar(4)", "MyISAM", "values (3, null), (1, 'a'), (2, 'b')"}, true},
      {"no rows", {"v int", "InnoDB", ""}, {"v int", "MyISAM", ""}, true},
      {"NULL and the text NULL",
       {"v varchar(8) null", "MyISAM", "values (null)"},
       {"v varchar(8) null", "MyISAM", "values ('NULL')"}, false},
      {"NULL and the empty text",
       {"v varchar(8) null", "MyISAM", "values (null)"},
       {"v varchar(8) null", "MyISAM", "values ('')"}, false},
      {"text cut at a zero byte",
       {"v varchar(8)", "MyISAM", "values ('a\\0b')"},
       {"v varchar(8)", "MyISAM", "values ('a')"}, false},
      {"trailing zero byte",
       {"v varbinary(8)", "MyISAM", "values (x'6100')"},
       {"v varbinary(8)", "MyISAM", "values (x'61')"}, false},
      {"invisible column's value",
       {"id int, secret int invisible", "MyISAM", "(id, secret) values (1, 5)"},
       {"id int, secret int invisible", "MyISAM", "(id, secret) values (1, 6)"}, false},
      {"renamed column",
       {"v int", "MyISAM", "values (1)"}, {"w int", "MyISAM", "values (1)"}, false},
      {"fraction of a decimal",
       {"v decimal(4,1)", "MyISAM", "values (1.4)"},
       {"v decimal(4,1)", "MyISAM", "values (1.0)"}, false},
      {"value moved across a column boundary",
       {"a varchar(4), b varchar(4)", "MyISAM", "values ('ab', 'c')"},
       {"a varchar(4), b varchar(4)", "MyISAM", "values ('a', 'bc')"}, false},
      {"a row repeated instead of another",
       {"v int", "MyISAM", "values (1), (1), (2)"},
       {"v int", "MyISAM", "values (1), (2), (2)"}, false},
      {"one NULL row and none",
       {"v int null", "MyISAM", "values (null)"}, {"v int null", "MyISAM", ""}, false},
  };
  int index = 0;
  for (const HashCase& c : cases) {
    // The index keeps the pairs apart in the one schema: case 0 builds first0 and second0, case 1
    // first1 and second1. It moves on only after the second name is made.
    const std::string first = "first" + std::to_string(index);
    const std::string second = "second" + std::to_string(index++);
    Build(first, c.first);
    Build(second, c.second);
    const std::string firstHash = sql.DataHash(schema, first);
    // A failed read answers with a text that begins with "unreadable". Without this check such a
    // text could pass for a hash that differs and satisfy the cases that expect a difference.
    EXPECT_EQ(firstHash.rfind("unreadable", 0), std::string::npos) << c.name << ": " << firstHash;
    EXPECT_EQ(firstHash == sql.DataHash(schema, second), c.sameHash) << c.name;
  }
}

// Needs a server that keeps table names apart by case; on one that folds them, the second create
// fails because the table already exists.
TEST_F(DataHashTest, TablesWhoseNamesDifferOnlyInCaseAreHashedApart) {
  Build("t_case", {"v int", "MyISAM", "values (1)"});
  Build("T_CASE", {"v int", "InnoDB", "values (2)"});
  // Holds the same data as t_case under an unrelated name, so equal hashes show that t_case was
  // read and not its upper-case twin, which holds 2.
  Build("reference", {"v int", "MyISAM", "values (1)"});

  EXPECT_EQ(sql.DataHash(schema, "t_case"), sql.DataHash(schema, "reference"));
  EXPECT_NE(sql.DataHash(schema, "T_CASE"), sql.DataHash(schema, "t_case"));
  EXPECT_EQ(sql.Engine(schema, "t_case"), "myisam");
  EXPECT_EQ(sql.Engine(schema, "T_CASE"), "innodb");
  // This spelling matches neither table exactly, so a lookup that ignored case would answer with
  // an engine here.
  EXPECT_EQ(sql.Engine(schema, "T_case"), "");
}

TEST_F(DataHashTest, MissingTableMatchesNoOtherTable) {
  Build("empty", {"v int", "MyISAM", ""});

  EXPECT_NE(sql.DataHash(schema, "gone"), sql.DataHash(schema, "empty"));
  // The answer for a missing table depends on its name: two missing tables differ, while asking
  // twice for the same one gives the same text.
  EXPECT_NE(sql.DataHash(schema, "gone"), sql.DataHash(schema, "also_gone"));
  EXPECT_EQ(sql.DataHash(schema, "gone"), sql.DataHash(schema, "gone"));
}

}  // namespace
