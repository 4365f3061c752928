#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/innodb_files/innodb_file_sizes.h"
#include "cleaner/checks/restore_check.h"
#include "cleaner/mover/copies_in_data_folder.h"
#include "cleaner/mover/spare_copies.h"
#include "common/commonfunc.h"
#include "cleaner/innodb_files/file_removal.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {
constexpr const char kInnodb[] = "innodb";
constexpr const char kMyisam[] = "myisam";
}  // namespace

Status CFerrowick::CleanInnodb() {
  EnterPhase(RunPhase::kStart);
  const Status settled = SettleLeftoverFiles();
  if (!settled.ok()) return settled;
  Services::StartMysqlOnce();
  const Status initialized = Initialize();
  if (!initialized.ok()) {
    if (initialized.kind != Status::Kind::kNothingToDo) FW_LOG('E', "Initialize failed");
    return initialized;
  }
  m_summary.SetFilesBefore(MeasureInnodbFiles(m_strMysqlDataPath));
  Status step = DropSpareCopiesOfLastRun();
  if (!step.ok()) return step;
  step = m_mover.RecoverLastTimeTables(kTempCopyPrefix);
  if (!step.ok()) {
    FW_LOG('E', "Can't recover table!");
    return step;
  }
  // The server's own tables an interrupted run carried as Aria go back
  // first: the checks and this run's carrying see them as they were.
  step = m_carrier.BringBack();
  if (!step.ok()) return step;
  step = m_checks.CheckServerBeforeCleaning();
  if (!step.ok()) {
    FW_LOG('E', "the server can't be cleaned safely, cleaning refused");
    return step;
  }

  EnterPhase(RunPhase::kDatabases);
  for (const std::string& db : m_lstDbNames) {
    // A count beyond the listed names gives entries without a name: they
    // name no schema, so there is nothing to process.
    if (db.empty()) {
      FW_LOG('W', "skip database entry with an empty name");
      continue;
    }
    std::string logMidDate = m_logDates.FindLogMidDate(db, kTempCopyPrefix, kBackupPrefix);
    m_progress.Say("   database " + db);
    FW_LOG('T', "Start Process DB(%s), with UpdateDate(%s) LogMidDate(%s)", db.c_str(),
           m_strUpdateDate.c_str(), logMidDate.c_str());
    step = m_obsoleteTables.DropTablesNoUse(db);
    if (step.ok()) step = m_obsoleteTables.DropTablesBefore3_2(db, m_strUpdateDate);
    if (step.ok()) {
      step = m_dayConversions.ConvertTablesBeforeLogMid(db, kTempCopyPrefix, logMidDate);
    }
    if (step.ok()) step = m_dayConversions.ConvertTablesWithoutDate(db, kTempCopyPrefix);
    if (!step.ok()) {
      FW_LOG('E', "Process DB(%s), with UpdateDate(%s) LogMidDate(%s) failed!", db.c_str(),
             m_strUpdateDate.c_str(), logMidDate.c_str());
      return step;
    }
    FW_LOG('T', "End Process DB(%s)", db.c_str());
  }

  step = m_checks.CheckSpaceForBackup();
  if (!step.ok()) {
    FW_LOG('E', "not enough disk space for the backup, the services were not stopped");
    return step;
  }
  EnterPhase(RunPhase::kBackup);
  step = m_mover.MakeBackupCopiesAhead(kMyisam, kBackupPrefix, kInnodb);
  if (!step.ok()) {
    FW_LOG('E', "backup innodb to myisam failed!");
    return step;
  }
  // What listing every table for the copies made ahead took goes back
  // before the backup lists them again.
  platform::ReleaseFreeMemory();
  FW_LOG('D', "StopMysqlDepends");
  m_bServicesStopped = true;
  m_summary.NoteServicesStopped();
  m_services.StopMysqlDepends();
  FW_LOG('D', "back up all innodb table to myisam table");
  // Copies made ahead are the only tables under the prefix: none to settle.
  if (!m_mover.CopiesMadeAhead()) step = m_mover.RecoverLastTimeTables(kBackupPrefix);
  if (!step.ok()) {
    FW_LOG('E', "Can't recover table!");
    return step;
  }
  // Before the backup, which would copy every InnoDB table left.
  step = m_carrier.CarryOut(m_checks.SystemTablesToCarry());
  if (!step.ok()) return step;
  step = m_mover.CopyAndDropAllTables(kMyisam, kBackupPrefix, kInnodb, /*restore=*/false);
  if (!step.ok()) {
    FW_LOG('E', "backup innodb to myisam failed!");
    return step;
  }
  EnterPhase(RunPhase::kStopMysql);
  FW_LOG('D', "StopMysql");
  m_services.StopMysql();
  EnterPhase(RunPhase::kFileRemoval);
  FW_LOG('D', "CleanMysqlData");
  step = m_innodbFiles.CleanMysqlData(m_mover.TablesBackedUp());
  if (!step.ok()) {
    FW_LOG('E', "CleanMysqlData failed");
    return step;
  }
  EnterPhase(RunPhase::kRebuild);
  FW_LOG('D', "StartMysqlDataRebuild");
  step = m_innodbFiles.WaitMysqlDataRebuild();
  if (!step.ok()) {
    FW_LOG('E', "WaitMysqlDataRebuild failed");
    return step;
  }
  EnterPhase(RunPhase::kRestore);
  FW_LOG('D', "ResroteRestInnodbTables");
  // With several connections each backup copy stays once its table holds
  // its rows, and the copies go once the services run again.
  const bool keepCopies = m_nParallelCopies > 1;
  m_mover.KeepRestoredCopies(keepCopies);
  // The restore lists the copies it can read: one the server cannot open
  // is found here by its name.
  step = m_mover.CopyAndDropAllTables(kInnodb, kBackupPrefix, kMyisam, /*restore=*/true);
  m_mover.KeepRestoredCopies(false);
  if (step.ok()) {
    step = EveryTableBack(*m_pMysql, m_strMysqlDataPath, m_mover.TablesBackedUp(), kBackupPrefix,
                          kTempCopyPrefix, /*sparesStay=*/keepCopies);
  }
  if (!step.ok()) {
    FW_LOG('E', "restore myisam to innodb failed!");
    return step;
  }
  step = m_carrier.BringBack();
  if (!step.ok()) return step;
  // Before the services start: from then on the product writes beside the
  // copies, and a run stopped before they are gone leaves them for the
  // next run to drop, never to compare with their tables.
  if (keepCopies && !m_journal.NoteSpareCopies()) {
    FW_LOG('E', "the run journal can't note the spare backup copies: the product's services stay "
                "stopped");
    return Status::Failed("the run journal can't be written", m_journal.Path());
  }
  EnterPhase(RunPhase::kServices);
  FW_LOG('D', "StartMysqlDepends");
  StartMysqlDepends();
  if (keepCopies) {
    // The product runs again: nothing is left to give back after a failure.
    m_bServicesStopped = false;
    step = DropSpareCopies(*m_pMysql, *m_pTables, kBackupPrefix);
    if (step.ok()) {
      step = EveryTableBack(*m_pMysql, m_strMysqlDataPath, m_mover.TablesBackedUp(),
                            kBackupPrefix, kTempCopyPrefix);
    }
    if (!step.ok()) {
      FW_LOG('E', "the spare backup copies are not all gone: the next run drops them");
      return step;
    }
  }
  // Every copy is gone: the counts have nothing left to check.
  m_journal.Clear();
  return Status::Ok();
}

Status CFerrowick::DropSpareCopiesOfLastRun() {
  if (!m_journal.SpareCopies()) return Status::Ok();
  // The last run gave every table back and the product has run since:
  // a copy beside its table holds old rows, never rows of its own.
  FW_LOG('I', "the last run left its spare backup copies: they go first");
  Status dropped = DropSpareCopies(*m_pMysql, *m_pTables, kBackupPrefix);
  if (dropped.ok() && !m_journal.Clear()) {
    dropped = Status::Failed("the run journal can't be cleared", m_journal.Path());
  }
  if (!dropped.ok()) {
    FW_LOG('E', "the spare backup copies of the last run are not all gone, cleaning refused");
  }
  return dropped;
}

void CFerrowick::EnterPhase(RunPhase phase) {
  // What the last phase listed is gone: the next starts from what the run
  // still holds, not from the last one's peak.
  platform::ReleaseFreeMemory();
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

Status CFerrowick::RepairAfterFailure() {
  if (!m_bServicesStopped) return LeftNoOutage();
  // Rows restored into new InnoDB files that are not yet known to be whole
  // would go with them when the next run puts the old files back: the files
  // set aside are settled before any row moves.
  const Status settled = m_innodbFiles.SettleSetAsideFiles();
  if (!settled.ok() && !m_innodbFiles.MysqlMayStart()) {
    FW_LOG('E', "InnoDB files are still set aside in %s: MySQL and the product's services stay "
                "stopped; put them back as logged, then run the cleaning again",
           m_strMysqlDataPath.c_str());
    return settled;
  }
  m_services.StartMysqlDataRebuild();
  if (!settled.ok()) {
    FW_LOG('E', "the InnoDB files set aside could not be settled: the product's services stay "
                "stopped, run the cleaning again to give every table back");
    return settled;
  }
  if (m_pMysql == nullptr || !m_pMysql->isConnected()) {
    FW_LOG('E', "the server does not answer: the product's services stay stopped, start MySQL "
                "and run the cleaning again to give every table back");
    return ServerSilent();
  }
  // The product must not run while any of its tables is only a copy.
  m_mover.RecoverLastTimeTables(kBackupPrefix);
  m_mover.RecoverLastTimeTables(kTempCopyPrefix);
  m_mover.CopyAndDropAllTables(kInnodb, kBackupPrefix, kMyisam, /*restore=*/true);
  // The product runs with the server's own tables in Aria meanwhile.
  m_carrier.BringBack();
  return m_mover.NoTableOnlyUnderACopysName();
}

Status CFerrowick::LeftNoOutage() {
  // An earlier run may have left the product down: files set aside, tables
  // only under a copy's name. Starting MySQL on files set aside would have
  // it make new ones and the product write rows into them.
  const std::vector<std::string> aside = m_innodbFiles.SetAsideFilesLeft();
  if (!aside.empty()) {
    FW_LOG('E', "%u InnoDB files of an earlier run are still set aside in %s (%s): MySQL and the "
                "product's services stay stopped; the next run puts them back or deletes them",
           static_cast<unsigned>(aside.size()), m_strMysqlDataPath.c_str(),
           NameList(aside).c_str());
    return Status::Failed("InnoDB files of an earlier run are still set aside", NameList(aside));
  }
  m_services.StartMysqlDataRebuild();
  // Settings that could not be read leave no server to ask: the data
  // folder's files tell whether a table exists only as its copy.
  if (m_pMysql == nullptr) return NoCopyAloneInDataFolder(m_strMysqlDataPath);
  if (!m_pMysql->isConnected()) {
    FW_LOG('E', "the server does not answer, so whether an earlier run left tables only under a "
                "copy's name can't be told: the product's services stay stopped, start MySQL and "
                "run the cleaning again");
    return ServerSilent();
  }
  return m_mover.NoTableOnlyUnderACopysName();
}

Status CFerrowick::ServerSilent() const {
  return Status::Failed("the server does not answer", m_dbConnInfo.host);
}

void CFerrowick::StartMysqlDepends() {
  m_services.StartMysqlDepends();
  m_summary.NoteServicesStarted();
}

Status CFerrowick::SettleLeftoverFiles() {
  const bool removed = RemoveLeftoverOptionFile(GetModuleDir());
  const Status settled = m_innodbFiles.SettleSetAsideFiles();
  if (!settled.ok() || removed) return settled;
  return Status::Failed("a mysqladmin option file left by an earlier run can't be deleted",
                        GetModuleDir());
}
