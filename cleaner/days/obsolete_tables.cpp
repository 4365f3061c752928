#include "cleaner/days/obsolete_tables.h"

#include "cleaner/days/log_date.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

bool ObsoleteTables::DropFixedTables(const std::string& db, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const bool present = m_pTables->TableExists(db, name) == TableState::kPresent;
    if (!m_pTables->DropTable(db, name)) return false;
    if (present) m_summary.NoteDropped();
  }
  return true;
}

bool ObsoleteTables::DropListedTables(const std::string& query, const std::string& db,
                                  unsigned* dropped) {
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
    if (dropped != nullptr) ++*dropped;
  }
  return true;
}

bool ObsoleteTables::DropTablesNoUse(const std::string& db) {
  FW_LOG('T', "Start DropTablesNoUse ...");
  if (!DropFixedTables(db, FixedObsoleteTables())) {
    FW_LOG('E', "drop history no use fixed name table failed!");
    return false;
  }
  unsigned dropped = 0;
  const bool done = DropListedTables(UnusedTablesSql(db), db, &dropped);
  for (unsigned i = 0; i < dropped; ++i) m_summary.NoteDropped();
  if (!done) {
    FW_LOG('E', "Drop _TMP _MID tables failed!");
    return false;
  }
  FW_LOG('T', "End DropTablesNoUse ...");
  return true;
}

bool ObsoleteTables::DropTablesBefore3_2(const std::string& db, const std::string& updateDate) {
  FW_LOG('T', "Start DropTablesBefore3.2 ...");
  if (updateDate == kNoDate) {
    FW_LOG('W', "Update Date is not init! drop nothing!");
    return true;
  }
  unsigned i = 0;
  for (const std::string& prefix : OldLayoutPrefixes()) {
    const std::string query = OldLayoutTablesSql(db, prefix, updateDate);
    RecordSet records;
    const int code = m_pMysql->fetchRecordSet(query, records);
    if (code != 0) {
      FW_LOG('E', "select table@%u like %s________ failed! {%d, %s}", i, prefix.c_str(), code,
             query.c_str());
      return false;
    }
    for (unsigned j = 0; j < records.size(); ++j) {
      const std::string name = records[j]["table_name"];
      FW_LOG('T', "drop table before update(%s.%s)", db.c_str(), name.c_str());
      const std::string day = DateSuffix(name);
      // The day's attachments go first; the table only after them.
      if (!m_dayFolders.DeleteDayAttachments(db, day) || !m_pTables->DropTable(db, name)) {
        FW_LOG('E', "Delete attachment @[%u:%u] for table %s failed!", i, j, name.c_str());
        continue;
      }
      m_summary.NoteDropped();
    }
    ++i;
  }
  FW_LOG('T', "End DropTablesBefore3.2 ...");
  return true;
}
