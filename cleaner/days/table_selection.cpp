/*
 * Holds the lists of table names and prefixes and builds the catalogue statements that select
 * tables to drop or convert; running them is left to the callers. Day tables are found by a prefix
 * and eight one-character wildcards, then compared as text with prefix plus date, which works
 * because YYYYMMDD text sorts in date order. The two condition functions return fragments
 * beginning with "and", which fit only behind the where clause of EngineTablesSql.
 */
#include "cleaner/days/table_selection.h"

#include "common/commonfunc.h"
#include "db/sql_quote.h"

const std::vector<std::string>& FixedObsoleteTables() {
  static const std::vector<std::string> names = {"midtablestat"};
  return names;
}

const std::vector<std::string>& OldLayoutPrefixes() {
  // Log lines print the index of the prefix.
  static const std::vector<std::string> prefixes = {
      // 0 to 14
      "A", "B", "C", "F", "I", "K", "M", "O", "P", "Q", "R", "S", "T", "U", "W",
      // 15
      "LogMid",
      // 16 to 21
      "MidFSA5M", "MidFGA5M", "MidFGA1H", "MidFGA4H", "MidFUA1H", "MidFUA4H",
      // 22 to 27
      "MidASA3M", "MidAGA3M", "MidAUA3M", "MidAUA4H", "MidAGA4H", "MidAUS4H",
      // 28 to 32
      "MidTUA1H", "MidTGA1H", "MidUUU4H", "MidUGU4H", "MidUGU1H",
  };
  return prefixes;
}

// Not interchangeable with OldLayoutPrefixes: this list has MidTUA4H, whose tables help to set the
// update date, and lacks B, K and LogMid.
const std::vector<std::string>& DayTablePrefixes() {
  static const std::vector<std::string> prefixes = {
      "A",        "C",        "F",        "I",        "M",        "O",        "P",        "Q",
      "R",        "S",        "T",        "U",        "W",        "MidFSA5M", "MidFGA5M", "MidFGA1H",
      "MidFGA4H", "MidFUA1H", "MidFUA4H", "MidASA3M", "MidAGA3M", "MidAUA3M", "MidAUA4H", "MidAGA4H",
      "MidAUS4H", "MidTUA1H", "MidTGA1H", "MidTUA4H", "MidUUU4H", "MidUGU4H", "MidUGU1H"};
  return prefixes;
}

const std::vector<std::string>& FixedNameTables() {
  static const std::vector<std::string> names = {
      "YqConfig",     "YqGroupInfo", "AttachInfo",  "ChannelInfo",    "ChannelName",
      "GroupName",    "GroupUser",   "RightInfo",   "ServAppCRC",     "TimeInfo",
      "UserName",     "crc_name",    "collecttemp", "crc_domainname", "keywordtable",
      "kwrecordtemp", "tmptable",    "urlback",     "oprlog",         "private_crc"};
  return names;
}

std::string UnusedTablesSql(const std::string& schema) {
  // FormatString turns the doubled percent sign into one, and the backslash makes the underscore
  // literal, so X_TMP matches and XTMP does not.
  return FormatString(
      "select table_name from information_schema.tables where table_schema='%s' and "
      "(table_name like '%%\\_TMP' or table_name like '%%\\_MID')",
      EscapeText(schema).c_str());
}

std::string OldLayoutTablesSql(const std::string& schema,
                               const std::string& prefix, const std::string& updateDate) {
  // The pattern fixes the length of the name, so prefix M selects M20240101 but not
  // MidFSA5M20240101, which has a prefix of its own. The update date itself is excluded.
  return FormatString(
      "select table_name from information_schema.tables where table_schema='%s' and "
      "table_name like '%s________' and table_name<'%s%s' order by table_name",
      EscapeText(schema).c_str(), prefix.c_str(), prefix.c_str(), EscapeText(updateDate).c_str());
}

std::string EngineTablesSql(const std::string& schema,
                            const std::string& sourceEngine, const std::string& extraCondition) {
  return FormatString(
      "select table_name from information_schema.tables  where table_schema='%s' and engine='%s' "
      "%s ",
      EscapeText(schema).c_str(), EscapeText(sourceEngine).c_str(), extraCondition.c_str());
}

std::string DayTablesBeforeCondition(const std::string& prefix,
                                     const std::string& logMidDate) {
  const std::string quotedPrefix = EscapeText(prefix);
  return FormatString("and table_name like '%s________' and table_name<'%s%s'",
                      quotedPrefix.c_str(), quotedPrefix.c_str(), EscapeText(logMidDate).c_str());
}

std::string FixedNameCondition(const std::string& name) {
  return FormatString("and table_name='%s'", EscapeText(name).c_str());
}

std::string ServerWideTablesSql(const std::string& sourceEngine,
                                const std::string& prefix, bool restore) {
  // With restore the tables under the prefix are selected, without it those that do not match. An
  // empty prefix matches every name, so it selects all tables of the engine in the first case and
  // none in the second.
  return FormatString(
      "select table_schema,table_name,data_length+index_length as bytes from "
      "information_schema.tables where engine='%s' and table_name %s like '%s%%'",
      EscapeText(sourceEngine).c_str(), restore ? "" : "not", EscapeText(prefix).c_str());
}

std::string PrefixedTablesSql(const std::string& prefix) {
  return FormatString(
      "select table_schema,table_name from information_schema.tables where table_name like '%s%%'",
      EscapeText(prefix).c_str());
}

std::string DayTablesSql(const std::string& schema, const std::string& day) {
  // No prefix is asked for, so every table whose name ends in the day is listed, LogMid_20240315
  // as well as A20240315.
  return FormatString(
      "select table_name from information_schema.tables where table_schema='%s' and "
      "table_name like '%%%s'",
      EscapeText(schema).c_str(), EscapeText(day).c_str());
}

std::string FirstDayTablesSql(const std::string& schema) {
  // The schema is an identifier here and not a text value, hence QuoteName. The wildcards also
  // accept characters that are not digits; GetFirstDay leaves those names out through
  // ExtractTableDate.
  return FormatString("show tables in %s like 'A________'", QuoteName(schema).c_str());
}
