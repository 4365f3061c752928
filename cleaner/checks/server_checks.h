// Checks before anything moves: what the server must be for the cleaning to
// keep every table, and the disk space the backup needs. They refuse, they
// never repair: nothing here changes the server or its files. Each logs one
// E line per reason, naming the tables or settings concerned, and answers
// false to refuse the run.
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "cleaner/checks/backup_space.h"
#include "cleaner/guard/disk_meter.h"
#include "db/mysql_base.h"

class ServerChecks {
 public:
  ServerChecks(CMysqlBase* const& mysql, const std::string& dataPath,
               const std::list<std::string>& databases, const unsigned& parallelCopies,
               DiskMeter* const& diskMeter)
      : m_pMysql(mysql),
        m_strMysqlDataPath(dataPath),
        m_lstDbNames(databases),
        m_nParallelCopies(parallelCopies),
        m_pDiskMeter(diskMeter) {}

  // The server itself: its kind, what the account can see, system schemas,
  // InnoDB's file settings and the tables that cannot make the round trip.
  bool CheckServerBeforeCleaning();
  // The tables of the schema `mysql` that the last CheckServerBeforeCleaning
  // found to be carried through the rebuild as Aria tables (MariaDB only).
  const std::vector<std::string>& SystemTablesToCarry() const { return m_systemTablesToCarry; }
  // The data folder's disk holds the backup's copies at their peak.
  bool CheckSpaceForBackup();
  // The InnoDB tables the backup would copy now, but those named in leftOut
  // ("schema.table"), and the space their copies need; false when the
  // catalogue cannot be read.
  bool EstimateBackup(const std::set<std::string>& leftOut, BackupEstimate* estimate);
  // The disk of the data folder holds the estimated copies; an E line when not.
  bool CheckBackupFits(const BackupEstimate& estimate);

 private:
  CMysqlBase* const& m_pMysql;
  const std::string& m_strMysqlDataPath;
  const std::list<std::string>& m_lstDbNames;
  const unsigned& m_nParallelCopies;
  DiskMeter* const& m_pDiskMeter;
  std::vector<std::string> m_systemTablesToCarry;
};
