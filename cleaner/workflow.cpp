#include "cleaner/ferrowick.h"
#include "common/process_ops.h"
#include "logging/log.h"

namespace {
constexpr const char kInnodb[] = "innodb";
constexpr const char kMyisam[] = "myisam";
}  // namespace

bool CFerrowick::CleanInnodb() {
  SystemCommand("net start KorvathMySql");
  if (!Initialize()) {
    if (m_bNoDatabase) return false;
    FW_LOG('E', "Initialize failed");
    return false;
  }
  if (!RecoverLastTimeTables(kTempCopyPrefix)) {
    FW_LOG('E', "Can't recover table!");
    return false;
  }
  if (!CheckServerBeforeCleaning()) {
    FW_LOG('E', "the server can't be cleaned safely, cleaning refused");
    return false;
  }

  for (const std::string& db : m_lstDbNames) {
    // A count beyond the listed names gives entries without a name: they
    // name no schema, so there is nothing to process.
    if (db.empty()) {
      FW_LOG('W', "skip database entry with an empty name");
      continue;
    }
    std::string logMidDate = FindLogMidDate(db, kTempCopyPrefix, kBackupPrefix);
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
  FW_LOG('D', "StopMysqlDepends");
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
  FW_LOG('D', "StopMysql");
  if (!StopMysql()) {
    FW_LOG('E', "StopMysql failed");
    return false;
  }
  FW_LOG('D', "CleanMysqlData");
  if (!CleanMysqlData()) {
    FW_LOG('E', "CleanMysqlData failed");
    return false;
  }
  FW_LOG('D', "StartMysqlDataRebuild");
  if (!WaitMysqlDataRebuild()) {
    FW_LOG('E', "WaitMysqlDataRebuild failed");
    return false;
  }
  FW_LOG('D', "ResroteRestInnodbTables");
  if (!CopyAndDropAllTables(kInnodb, kBackupPrefix, kMyisam, /*restore=*/true)) {
    FW_LOG('E', "restore myisam to innodb failed!");
    return false;
  }
  FW_LOG('D', "StartMysqlDepends");
  if (!StartMysqlDepends()) {
    FW_LOG('E', "StartMysqlDepends failed");
    return false;
  }
  return true;
}
