#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/innodb_files/innodb_file_sizes.h"
#include "cleaner/checks/restore_check.h"
#include "common/commonfunc.h"
#include "common/process_ops.h"
#include "logging/log.h"

namespace {
constexpr const char kInnodb[] = "innodb";
constexpr const char kMyisam[] = "myisam";
// How many names one log line lists before it only counts the rest.
constexpr size_t kNamesPerLine = 10;

std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamesPerLine; ++i) {
    if (i != 0) text += ", ";
    text += names[i];
  }
  if (names.size() > kNamesPerLine) {
    text += " and " + std::to_string(names.size() - kNamesPerLine) + " more";
  }
  return text;
}
}  // namespace

bool CFerrowick::CleanInnodb() {
  EnterPhase(RunPhase::kStart);
  if (!SettleLeftoverFiles()) return false;
  SystemCommand("net start KorvathMySql");
  if (!Initialize()) {
    if (m_bNoDatabase) return false;
    FW_LOG('E', "Initialize failed");
    return false;
  }
  m_summary.SetFilesBefore(MeasureInnodbFiles(m_strMysqlDataPath));
  if (!RecoverLastTimeTables(kTempCopyPrefix)) {
    FW_LOG('E', "Can't recover table!");
    return false;
  }
  if (!CheckServerBeforeCleaning()) {
    FW_LOG('E', "the server can't be cleaned safely, cleaning refused");
    return false;
  }

  EnterPhase(RunPhase::kDatabases);
  for (const std::string& db : m_lstDbNames) {
    // A count beyond the listed names gives entries without a name: they
    // name no schema, so there is nothing to process.
    if (db.empty()) {
      FW_LOG('W', "skip database entry with an empty name");
      continue;
    }
    std::string logMidDate = FindLogMidDate(db, kTempCopyPrefix, kBackupPrefix);
    m_progress.Say("   database " + db);
    FW_LOG('T', "Start Process DB(%s), with UpdateDate(%s) LogMidDate(%s)", db.c_str(),
           m_strUpdateDate.c_str(), logMidDate.c_str());
    bool done = DropTablesNoUse(db) && DropTablesBefore3_2(db, m_strUpdateDate) &&
                ConvertTablesBeforeLogMid(db, kTempCopyPrefix, logMidDate) &&
                ConvertTablesWithoutDate(db, kTempCopyPrefix);
    if (!done) {
      FW_LOG('E', "Process DB(%s), with UpdateDate(%s) LogMidDate(%s) failed!", db.c_str(),
             m_strUpdateDate.c_str(), logMidDate.c_str());
      return false;
    }
    FW_LOG('T', "End Process DB(%s)", db.c_str());
  }

  if (!CheckSpaceForBackup()) {
    FW_LOG('E', "not enough disk space for the backup, the services were not stopped");
    return false;
  }
  EnterPhase(RunPhase::kBackup);
  FW_LOG('D', "StopMysqlDepends");
  m_bServicesStopped = true;
  if (!StopMysqlDepends()) {
    FW_LOG('E', "StopMysqlDepends failed");
    return false;
  }
  FW_LOG('D', "back up all innodb table to myisam table");
  if (!RecoverLastTimeTables(kBackupPrefix)) {
    FW_LOG('E', "Can't recover table!");
    return false;
  }
  if (!CopyAndDropAllTables(kMyisam, kBackupPrefix, kInnodb, /*restore=*/false)) {
    FW_LOG('E', "backup innodb to myisam failed!");
    return false;
  }
  EnterPhase(RunPhase::kStopMysql);
  FW_LOG('D', "StopMysql");
  if (!StopMysql()) {
    FW_LOG('E', "StopMysql failed");
    return false;
  }
  EnterPhase(RunPhase::kFileRemoval);
  FW_LOG('D', "CleanMysqlData");
  if (!CleanMysqlData()) {
    FW_LOG('E', "CleanMysqlData failed");
    return false;
  }
  EnterPhase(RunPhase::kRebuild);
  FW_LOG('D', "StartMysqlDataRebuild");
  if (!WaitMysqlDataRebuild()) {
    FW_LOG('E', "WaitMysqlDataRebuild failed");
    return false;
  }
  EnterPhase(RunPhase::kRestore);
  FW_LOG('D', "ResroteRestInnodbTables");
  // The restore lists the copies it can read: one the server cannot open
  // is found here by its name.
  if (!CopyAndDropAllTables(kInnodb, kBackupPrefix, kMyisam, /*restore=*/true) ||
      !EveryTableBack(*m_pMysql, m_strMysqlDataPath, m_tablesBackedUp, kBackupPrefix,
                      kTempCopyPrefix)) {
    FW_LOG('E', "restore myisam to innodb failed!");
    return false;
  }
  EnterPhase(RunPhase::kServices);
  FW_LOG('D', "StartMysqlDepends");
  if (!StartMysqlDepends()) {
    FW_LOG('E', "StartMysqlDepends failed");
    return false;
  }
  // Every copy is gone: the counts have nothing left to check.
  m_journal.Clear();
  return true;
}

void CFerrowick::EnterPhase(RunPhase phase) {
  m_summary.EnterPhase(phase);
  m_progress.Phase(PhaseName(phase));
}

void CFerrowick::ReportRun(bool succeeded) {
  const InnodbFileSizes after = m_strMysqlDataPath.empty()
                                    ? InnodbFileSizes()
                                    : MeasureInnodbFiles(m_strMysqlDataPath);
  for (const std::string& line : m_summary.Lines(succeeded, after, m_journal.CopyCount())) {
    FW_LOG('I', "%s", line.c_str());
    m_progress.Say(line);
  }
}

bool CFerrowick::RepairAfterFailure() {
  if (!m_bServicesStopped) return LeftNoOutage();
  // Rows restored into new InnoDB files that are not yet known to be whole
  // would go with them when the next run puts the old files back: the files
  // set aside are settled before any row moves.
  const bool settled = SettleSetAsideFiles();
  StartMysqlDataRebuild();
  if (!settled) {
    FW_LOG('E', "the InnoDB files set aside could not be settled: the product's services stay "
                "stopped, run the cleaning again to give every table back");
    return false;
  }
  if (m_pMysql == nullptr || !m_pMysql->isConnected()) {
    FW_LOG('E', "the server does not answer: the product's services stay stopped, start MySQL "
                "and run the cleaning again to give every table back");
    return false;
  }
  // The product must not run while any of its tables is only a copy.
  RecoverLastTimeTables(kBackupPrefix);
  RecoverLastTimeTables(kTempCopyPrefix);
  CopyAndDropAllTables(kInnodb, kBackupPrefix, kMyisam, /*restore=*/true);
  return NoTableOnlyUnderACopysName();
}

bool CFerrowick::LeftNoOutage() {
  // An earlier run may have left the product down: files set aside, tables
  // only under a copy's name. Starting MySQL on files set aside would have
  // it make new ones and the product write rows into them.
  const std::vector<std::string> aside = SetAsideFilesLeft();
  if (!aside.empty()) {
    FW_LOG('E', "%u InnoDB files of an earlier run are still set aside in %s (%s): MySQL and the "
                "product's services stay stopped; the next run puts them back or deletes them",
           static_cast<unsigned>(aside.size()), m_strMysqlDataPath.c_str(),
           NameList(aside).c_str());
    return false;
  }
  StartMysqlDataRebuild();
  if (m_pMysql == nullptr) return true;
  if (!m_pMysql->isConnected()) {
    FW_LOG('E', "the server does not answer, so whether an earlier run left tables only under a "
                "copy's name can't be told: the product's services stay stopped, start MySQL and "
                "run the cleaning again");
    return false;
  }
  return NoTableOnlyUnderACopysName();
}

bool CFerrowick::NoTableOnlyUnderACopysName() {
  static_assert(sizeof kBackupPrefix == sizeof kTempCopyPrefix, "both prefixes are cut alike");
  const std::string sql = FormatString(
      "select table_schema,table_name from information_schema.tables where table_name like "
      "'%s%%' or table_name like '%s%%'",
      kBackupPrefix, kTempCopyPrefix);
  RecordSet records;
  if (m_pMysql->fetchRecordSet(sql, records) != 0) {
    FW_LOG('E', "can't list the tables left under a prefix: the product's services stay "
                "stopped, run the cleaning again");
    return false;
  }
  std::vector<std::string> names;
  for (RecordRow& row : records) {
    const std::string& name = row["table_name"];
    const size_t prefixLength = sizeof kBackupPrefix - 1;
    // A copy beside its table (kept for a merge by hand) leaves the product
    // its table; only a table that exists as a copy alone is missing.
    if (m_pTables->TableExists(row["table_schema"], name.substr(prefixLength)) ==
        TableState::kPresent) {
      continue;
    }
    names.push_back(row["table_schema"] + "." + name);
  }
  if (names.empty()) return true;
  FW_LOG('E', "tables still only under a copy's name: %s; the product's services stay stopped, "
              "run the cleaning again (or merge each table with its copy by hand as logged)",
         NameList(names).c_str());
  return false;
}
