// The statements that choose the tables of a cleaning, built from names
// alone: the run and the plan send exactly these texts, and a name from
// outside stays inside its literal.
#include <gtest/gtest.h>

#include <string>

#include "cleaner/days/table_selection.h"

namespace {

// Builds each selection statement from plain names and compares it with the full expected text,
// with no server involved. Since the texts are compared exactly, even doubled and trailing spaces
// count.
TEST(TableSelectionTest, StatementsKeepEveryNameInsideItsLiteral) {
  // The quote tries to end the literal, and the final backslash would escape the closing quote if
  // it were not doubled itself.
  const std::string hostile = "log'; drop database x; -- \\";
  struct Case {
    const char* what;
    std::string sql;
    std::string expected;
  };
  // In the LIKE patterns a bare underscore matches any one character, so eight of them stand for a
  // day such as 20100105, while \_ in '%\_TMP' matches a real underscore. Days are compared as
  // text, which follows date order because they have a fixed width. The restore flag only drops
  // the "not", which leaves two spaces. The last case names a schema as an identifier, so its
  // backtick is doubled instead of escaped with a backslash.
  const Case cases[] = {
      {"unused tables", UnusedTablesSql(hostile),
       "select table_name from information_schema.tables where table_schema='log\\'; drop "
       "database x; -- \\\\' and (table_name like '%\\_TMP' or table_name like '%\\_MID')"},
      {"old layout", OldLayoutTablesSql(hostile, "MidTUA1H", "20100105"),
       "select table_name from information_schema.tables where table_schema='log\\'; drop "
       "database x; -- \\\\' and table_name like 'MidTUA1H________' and "
       "table_name<'MidTUA1H20100105' order by table_name"},
      {"engine tables", EngineTablesSql(hostile, "innodb", FixedNameCondition("it's")),
       "select table_name from information_schema.tables  where table_schema='log\\'; drop "
       "database x; -- \\\\' and engine='innodb' and table_name='it\\'s' "},
      {"day tables before", DayTablesBeforeCondition("A", "2010'0101"),
       "and table_name like 'A________' and table_name<'A2010\\'0101'"},
      {"backup", ServerWideTablesSql("innodb", "tobakmyisam", /*restore=*/false),
       "select table_schema,table_name,data_length+index_length as bytes from "
       "information_schema.tables where engine='innodb' and table_name not like 'tobakmyisam%'"},
      {"restore", ServerWideTablesSql("myisam", "tobakmyisam", /*restore=*/true),
       "select table_schema,table_name,data_length+index_length as bytes from "
       "information_schema.tables where engine='myisam' and table_name  like 'tobakmyisam%'"},
      {"prefixed", PrefixedTablesSql("to'bak"),
       "select table_schema,table_name from information_schema.tables where table_name like "
       "'to\\'bak%'"},
      {"one day", DayTablesSql(hostile, "20100101"),
       "select table_name from information_schema.tables where table_schema='log\\'; drop "
       "database x; -- \\\\' and table_name like '%20100101'"},
      {"first days", FirstDayTablesSql("a`b"), "show tables in `a``b` like 'A________'"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sql, c.expected) << c.what;
}

}  // namespace
