// Checks before anything moves: what the server must be for the cleaning to
// keep every table, and the disk space the backup needs. They refuse, they
// never repair: nothing here changes the server or its files. Each logs one
// E line per reason, naming the tables or settings concerned, and refuses
// the run with a failed Status: its message says which check refused and
// names the tables or settings concerned, its subject is the first of them
// (the data folder for the disk space).
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "cleaner/checks/backup_space.h"
#include "cleaner/guard/disk_meter.h"
#include "common/status.h"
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
  // Every check runs; the message of a refusal holds those of all the
  // checks that refused, the subject that of the first.
  Status CheckServerBeforeCleaning();
  // The tables of the schema `mysql` that the last CheckServerBeforeCleaning
  // found to be carried through the rebuild as Aria tables (MariaDB only).
  const std::vector<std::string>& SystemTablesToCarry() const { return m_systemTablesToCarry; }
  // The data folder's disk holds the backup's copies at their peak.
  Status CheckSpaceForBackup();
  // The InnoDB tables the backup would copy now, but those named in leftOut
  // ("schema.table"), and the space their copies need; failed when the
  // catalogue cannot be read.
  Status EstimateBackup(const std::set<std::string>& leftOut, BackupEstimate* estimate);
  // The disk of the data folder holds the estimated copies; when not, an E
  // line and a failure whose message gives the space needed and free.
  Status CheckBackupFits(const BackupEstimate& estimate);

 private:
  CMysqlBase* const& m_pMysql;
  const std::string& m_strMysqlDataPath;
  const std::list<std::string>& m_lstDbNames;
  const unsigned& m_nParallelCopies;
  DiskMeter* const& m_pDiskMeter;
  std::vector<std::string> m_systemTablesToCarry;
};
