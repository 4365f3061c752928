// Dropping the tables the product no longer uses and the day tables of the
// layouts older than 3.2 dated before the update date.
#include "cleaner/ferrowick.h"
#include "cleaner/log_date.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

namespace {

// Drops tables through m_pTables, either by exact name or by names read from information_schema.
// DropTablesNoUse takes the fixed names first, then builds a query for DropListedTables, and stops
// at the first failure. DropTablesBefore3_2 walks the prefixes and goes on past a table it cannot
// drop, so there only a failed select gives false. Tables dropped before a failure stay dropped.
const std::vector<std::string> kFixedObsoleteTables = {"midtablestat"};

// Day-table prefixes of the layouts before 3.2, walked in this order; log
// lines print the index.
const char* const kOldLayoutPrefixes[] = {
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

}  // namespace

bool CFerrowick::DropFixedTables(const std::string& db, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!m_pTables->DropTable(db, name)) return false;
  }
  return true;
}

// The query must return a column called table_name. The list is read in full before the first
// drop, and an empty list counts as success.
bool CFerrowick::DropListedTables(const std::string& query, const std::string& db) {
  RecordSet records;
  const int code = m_pMysql->fetchRecordSet(query, records);
  if (code != 0) {
    FW_LOG('E', "select _TMP and _MID table failed! {%d, %s}", code, query.c_str());
    return false;
  }
  const unsigned count = static_cast<unsigned>(records.size());
  for (unsigned i = 0; i < count; ++i) {
    if (!m_pTables->DropTable(db, records[i]["table_name"])) {
      FW_LOG('E', "drop history no use temp table@[%u:%u] failed!", i, count);
      return false;
    }
  }
  return true;
}

bool CFerrowick::DropTablesNoUse(const std::string& db) {
  FW_LOG('T', "Start DropTablesNoUse ...");
  if (!DropFixedTables(db, kFixedObsoleteTables)) {
    FW_LOG('E', "drop history no use fixed name table failed!");
    return false;
  }
  // FormatString turns %% into %, and \\_ reaches LIKE as an escaped, literal underscore.
  // Unescaped, it would match any character, so a name like XTMP would be selected too.
  const std::string query = FormatString(
      "select table_name from information_schema.tables where table_schema='%s' and "
      "(table_name like '%%\\_TMP' or table_name like '%%\\_MID')",
      m_pMysql->escape(db).c_str());
  if (!DropListedTables(query, db)) {
    FW_LOG('E', "Drop _TMP _MID tables failed!");
    return false;
  }
  FW_LOG('T', "End DropTablesNoUse ...");
  return true;
}

bool CFerrowick::DropTablesBefore3_2(const std::string& db, const std::string& updateDate) {
  FW_LOG('T', "Start DropTablesBefore3.2 ...");
  // Without an update date there is no bound to compare with, so nothing is selected and the step
  // still reports success.
  if (updateDate == kNoDate) {
    FW_LOG('W', "Update Date is not init! drop nothing!");
    return true;
  }
  const std::string schema = m_pMysql->escape(db);
  const std::string before = m_pMysql->escape(updateDate);
  unsigned i = 0;
  for (const char* prefix : kOldLayoutPrefixes) {
    // Each of the eight underscores matches exactly one character. Names of equal prefix and
    // length compare by their last eight characters: for prefix A and date 20200101, A20191231 is
    // selected and A20200101 is not.
    const std::string query = FormatString(
        "select table_name from information_schema.tables where table_schema='%s' and "
        "table_name like '%s________' and table_name<'%s%s' order by table_name",
        schema.c_str(), prefix, prefix, before.c_str());
    RecordSet records;
    const int code = m_pMysql->fetchRecordSet(query, records);
    if (code != 0) {
      FW_LOG('E', "select table@%u like %s________ failed! {%d, %s}", i, prefix, code,
             query.c_str());
      return false;
    }
    for (unsigned j = 0; j < records.size(); ++j) {
      const std::string name = records[j]["table_name"];
      FW_LOG('T', "drop table before update(%s.%s)", db.c_str(), name.c_str());
      // If deleting the attachments fails, || skips the drop. The table then stays listed in
      // information_schema, so a later call can find this day again.
      const std::string day = DateSuffix(name);
      // The day's attachments go first; the table only after them.
      if (!DeleteDayAttachments(db, day) || !m_pTables->DropTable(db, name)) {
        // The failure is only logged: the loop goes on to the next table and the return value
        // stays true.
        FW_LOG('E', "Delete attachment @[%u:%u] for table %s failed!", i, j, name.c_str());
      }
    }
    ++i;
  }
  FW_LOG('T', "End DropTablesBefore3.2 ...");
  return true;
}
