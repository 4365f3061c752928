/*
 * Drops tables of one database that are no longer needed, counting them in the run summary.
 * DropTablesNoUse takes the fixed names first, then the tables a query lists, and stops at the
 * first failure. DropTablesBefore3_2 works through the old prefixes one by one and goes on past a
 * table it can't drop, but stops when a list can't be read.
 */
#include "cleaner/days/obsolete_tables.h"

#include "cleaner/days/log_date.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

Status ObsoleteTables::DropFixedTables(const std::string& db,
                                       const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The state is read before the drop, since afterwards it could not tell whether there was a
    // table to count. The drop is tried whatever the state, but counted only for a table seen as
    // present.
    const bool present = m_pTables->TableExists(db, name) == TableState::kPresent;
    if (!m_pTables->DropTable(db, name)) {
      return Status::Failed("can't drop the obsolete table", db + "." + name);
    }
    if (present) m_summary.NoteDropped();
  }
  return Status::Ok();
}

Status ObsoleteTables::DropListedTables(const std::string& query, const std::string& db,
                                        unsigned* dropped) {
  RecordSet records;
  const int code = m_pMysql->fetchRecordSet(query, records);
  if (code != 0) {
    FW_LOG('E', "select _TMP and _MID table failed! {%d, %s}", code, query.c_str());
    return Status::Failed(FormatString("can't list the tables to drop (%d)", code), db);
  }
  const unsigned count = static_cast<unsigned>(records.size());
  for (unsigned i = 0; i < count; ++i) {
    const std::string& name = records[i]["table_name"];
    if (!m_pTables->DropTable(db, name)) {
      FW_LOG('E', "drop history no use temp table@[%u:%u] failed!", i, count);
      return Status::Failed("can't drop the listed table", db + "." + name);
    }
    // Counted drop by drop, so the caller has the right number even when a later drop fails.
    if (dropped != nullptr) ++*dropped;
  }
  return Status::Ok();
}

Status ObsoleteTables::DropTablesNoUse(const std::string& db) {
  FW_LOG('T', "Start DropTablesNoUse ...");
  const Status fixed = DropFixedTables(db, FixedObsoleteTables());
  if (!fixed.ok()) {
    FW_LOG('E', "drop history no use fixed name table failed!");
    return fixed;
  }
  unsigned dropped = 0;
  const Status listed = DropListedTables(UnusedTablesSql(db), db, &dropped);
  // Noted before the failure is returned, because these tables are gone either way: if the fourth
  // drop fails, three are still counted.
  for (unsigned i = 0; i < dropped; ++i) m_summary.NoteDropped();
  if (!listed.ok()) {
    FW_LOG('E', "Drop _TMP _MID tables failed!");
    return listed;
  }
  FW_LOG('T', "End DropTablesNoUse ...");
  return Status::Ok();
}

Status ObsoleteTables::DropTablesBefore3_2(const std::string& db, const std::string& updateDate) {
  FW_LOG('T', "Start DropTablesBefore3.2 ...");
  if (updateDate == kNoDate) {
    FW_LOG('W', "Update Date is not init! drop nothing!");
    return Status::Ok();
  }
  unsigned i = 0;
  for (const std::string& prefix : OldLayoutPrefixes()) {
    const std::string query = OldLayoutTablesSql(db, prefix, updateDate);
    RecordSet records;
    const int code = m_pMysql->fetchRecordSet(query, records);
    if (code != 0) {
      FW_LOG('E', "select table@%u like %s________ failed! {%d, %s}", i, prefix.c_str(), code,
             query.c_str());
      return Status::Failed(FormatString("can't list the %s tables before the update date (%d)",
                                         prefix.c_str(), code),
                            db);
    }
    for (unsigned j = 0; j < records.size(); ++j) {
      const std::string name = records[j]["table_name"];
      FW_LOG('T', "drop table before update(%s.%s)", db.c_str(), name.c_str());
      // The query asks for exactly eight characters after the prefix, but not for digits. A suffix
      // such as 1234_678 is refused by DeleteDayAttachments, and the table then stays.
      const std::string day = DateSuffix(name);
      // The day's attachments go first; the table only after them.
      if (!m_dayFolders.DeleteDayAttachments(db, day) || !m_pTables->DropTable(db, name)) {
        FW_LOG('E', "Delete attachment @[%u:%u] for table %s failed!", i, j, name.c_str());
        continue;
      }
      m_summary.NoteDropped();
    }
    // The index serves the log lines only; it is the position of the prefix in OldLayoutPrefixes.
    ++i;
  }
  FW_LOG('T', "End DropTablesBefore3.2 ...");
  return Status::Ok();
}
