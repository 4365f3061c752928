// The plan: what a run would do now, found by reading only. It chooses its
// tables through the same statements as the run (table_selection.h) and runs
// the same checks; the disk guard's purges are estimated from today's free
// space with the guard's own policy, since a run frees and takes space as
// it goes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cleaner/guard/day_files.h"
#include "cleaner/ferrowick.h"
#include "cleaner/innodb_files/innodb_file_sizes.h"
#include "cleaner/days/log_date.h"
#include "cleaner/guard/purge_policy.h"
#include "cleaner/checks/server_variable.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

std::string Qualified(const std::string& schema, const std::string& table) {
  return schema + "." + table;
}

// "12M", "2G", "10240K" or bytes; 0 when it is none of them.
uint64_t SizeWithUnit(const std::string& text) {
  char* end = nullptr;
  const uint64_t number = std::strtoull(text.c_str(), &end, 10);
  const std::string unit = AsciiLower(end != nullptr ? std::string(end) : std::string());
  if (unit.empty()) return number;
  if (unit == "k") return number << 10;
  if (unit == "m") return number << 20;
  if (unit == "g") return number << 30;
  return 0;
}

// The size InnoDB gives the first shared tablespace file it builds, from
// innodb_data_file_path ("ibdata1:12M:autoextend"): 12 MB.
uint64_t FirstDataFileSize(const std::string& dataFilePath) {
  const size_t colon = dataFilePath.find(':');
  if (colon == std::string::npos) return 0;
  const size_t end = dataFilePath.find_first_of(":;", colon + 1);
  return SizeWithUnit(dataFilePath.substr(colon + 1, end - colon - 1));
}

// The first column of every row, or false when the query fails.
bool ReadNames(CMysqlBase& db, const std::string& sql, std::vector<std::string>* names) {
  RecordSet records;
  const int code = db.fetchRecordSet(sql, records);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
    return false;
  }
  for (RecordRow& row : records) names->push_back(row["table_name"]);
  return true;
}

// A server variable's value; "" when the server has none or does not answer.
std::string Variable(CMysqlBase& db, const std::string& name) {
  bool present = false;
  std::string value;
  return ReadServerVariable(db, name, &present, &value) && present ? value : std::string();
}

}  // namespace

bool CFerrowick::MakePlan(CleaningPlan* plan) {
  const Status read = ReadSettings();
  if (!read.ok()) {
    plan->noDatabase = read.kind == Status::Kind::kNothingToDo;
    return plan->noDatabase;
  }
  return ConnectAndFindUpdateDate().ok() && PlanCleaning(plan);
}

bool CFerrowick::PlanCleaning(CleaningPlan* plan) {
  bool ok = m_checks.CheckServerBeforeCleaning().ok();

  std::set<std::string> gone;
  for (const std::string& db : m_lstDbNames) {
    if (db.empty()) continue;
    const std::string logMidDate = m_logDates.FindLogMidDate(db, kTempCopyPrefix, kBackupPrefix);
    if (!PlanDrops(db, plan, &gone) || !PlanConversions(db, logMidDate, plan, &gone)) return false;
  }

  // Carried through the rebuild as Aria tables, not backed up.
  for (const std::string& table : m_checks.SystemTablesToCarry()) {
    PlannedTable planned;
    planned.schema = "mysql";
    planned.name = table;
    plan->carried.push_back(planned);
    gone.insert(Qualified(planned.schema, table));
  }
  BackupEstimate backup;
  if (!m_checks.EstimateBackup(gone, &backup).ok()) return false;
  for (const BackupTable& table : backup.tables) {
    PlannedTable planned;
    planned.schema = table.schema;
    planned.name = table.name;
    planned.bytes = table.bytes;
    plan->backedUp.push_back(planned);
  }
  uint64_t totalBytes = 0;
  unsigned error = 0;
  plan->peakBytes = backup.need;
  plan->diskMeasured =
      m_pDiskMeter->Measure(m_strMysqlDataPath, &plan->freeBytes, &totalBytes, &error);
  ok = m_checks.CheckBackupFits(backup).ok() && ok;

  plan->sharedTablespaceNow = MeasureInnodbFiles(m_strMysqlDataPath).sharedTablespace;
  // The restored tables go into the new shared tablespace unless the server
  // gives each table a file of its own.
  const bool filePerTable = AsciiLower(Variable(*m_pMysql, "innodb_file_per_table")) == "on";
  plan->sharedTablespaceAfter =
      FirstDataFileSize(Variable(*m_pMysql, "innodb_data_file_path")) +
      (filePerTable ? 0 : backup.sharedBytes);
  return ok;
}

bool CFerrowick::PlanDrops(const std::string& db, CleaningPlan* plan,
                           std::set<std::string>* gone) {
  std::vector<std::string> names;
  for (const std::string& name : FixedObsoleteTables()) {
    const TableState state = m_pTables->TableExists(db, name);
    if (state == TableState::kUnknown) return false;
    if (state == TableState::kPresent) names.push_back(name);
  }
  if (!ReadNames(*m_pMysql, UnusedTablesSql(db), &names)) return false;
  const size_t undated = names.size();
  if (m_strUpdateDate != kNoDate) {
    for (const std::string& prefix : OldLayoutPrefixes()) {
      if (!ReadNames(*m_pMysql, OldLayoutTablesSql(db, prefix, m_strUpdateDate),
                     &names)) {
        return false;
      }
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!gone->insert(Qualified(db, names[i])).second) continue;
    PlannedTable table;
    table.schema = db;
    table.name = names[i];
    if (i >= undated) table.folders = m_dayFolders.DayAttachmentFolders(db, DateSuffix(names[i]));
    plan->dropped.push_back(table);
  }
  return true;
}

bool CFerrowick::PlanConversions(const std::string& db, const std::string& logMidDate,
                                 CleaningPlan* plan, std::set<std::string>* gone) {
  std::vector<std::string> dayTables;
  if (logMidDate != kNoDate) {
    for (const std::string& prefix : DayTablePrefixes()) {
      const std::string condition = DayTablesBeforeCondition(prefix, logMidDate);
      if (!ReadNames(*m_pMysql, EngineTablesSql(db, "innodb", condition), &dayTables)) {
        return false;
      }
    }
  }
  // The disk guard, played against today's free space through the same
  // purge policy: each copy takes its table's size (its source's space
  // comes back only with InnoDB's files), and a purged day gives back the
  // size of its tables' own files. Attachments are not counted.
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  unsigned error = 0;
  const bool measured =
      m_pDiskMeter->Measure(m_strMysqlDataPath, &freeBytes, &totalBytes, &error) &&
      totalBytes > 0;
  long long freeKb = static_cast<long long>(freeBytes >> 10);
  const long long totalKb = static_cast<long long>(totalBytes >> 10);
  // The days the guard could purge, oldest first.
  bool listed = false;
  std::set<std::string> days;
  for (const std::string& day :
       m_logDates.QueryFirstColumn(FirstDayTablesSql(db), ExtractTableDate, &listed)) {
    if (IsLogDate(day)) days.insert(day);
  }
  if (!listed) return false;

  for (const std::string& name : dayTables) {
    if (gone->count(Qualified(db, name)) != 0) continue;
    const std::string date = DateSuffix(name);
    const std::string filePath = m_strMysqlDataPath + db + "\\" + name + ".ibd";
    const long long sizeKb = m_diskGuard.TableSizeKb(db, name, filePath);
    if (sizeKb < 0) return false;
    const bool ownFile = platform::PathExists(filePath);
    PurgeSnapshot snapshot;
    snapshot.tableDay = IsLogDate(date) ? date : std::string();
    snapshot.tableKb = sizeKb;
    snapshot.freeKb = freeKb;
    snapshot.totalKb = totalKb;
    snapshot.measured = measured;
    // The days before the table's own are read only when a purge may be
    // needed.
    std::vector<std::vector<std::string>> dayNames;
    if (measured && !snapshot.tableDay.empty() && !CopyFits(freeKb, totalKb, sizeKb) &&
        !ReadPurgeCandidates(*m_pMysql, m_strMysqlDataPath, db, days, date, &snapshot.days,
                             &dayNames)) {
      return false;
    }
    const PurgeChoice choice = ChoosePurges(snapshot);
    for (size_t i = 0; i < choice.days.size(); ++i) {
      const std::string& day = choice.days[i].day;
      days.erase(day);
      plan->purgedDays.push_back(db + " " + day);
      // A table of the day turned MyISAM before is purged with its day.
      plan->myisam.erase(std::remove_if(plan->myisam.begin(), plan->myisam.end(),
                                        [&](const PlannedTable& table) {
                                          return table.schema == db &&
                                                 DateSuffix(table.name) == day;
                                        }),
                         plan->myisam.end());
      for (const std::string& dayName : dayNames[i]) gone->insert(Qualified(db, dayName));
      freeKb += choice.days[i].freedKb;
    }
    // A table whose copy does not fit stays InnoDB and is backed up.
    if (!choice.fits) continue;
    if (!ownFile) freeKb -= sizeKb;
    gone->insert(Qualified(db, name));
    PlannedTable table;
    table.schema = db;
    table.name = name;
    plan->myisam.push_back(table);
  }

  for (const std::string& fixedName : FixedNameTables()) {
    std::vector<std::string> names;
    const std::string condition = FixedNameCondition(fixedName);
    if (!ReadNames(*m_pMysql, EngineTablesSql(db, "innodb", condition), &names)) {
      return false;
    }
    for (const std::string& name : names) {
      if (!gone->insert(Qualified(db, name)).second) continue;
      PlannedTable table;
      table.schema = db;
      table.name = name;
      plan->myisam.push_back(table);
    }
  }
  return true;
}
