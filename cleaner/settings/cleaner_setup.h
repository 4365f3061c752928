// Everything the cleaner is given before its phases run: where the server
// and the product's data are, and what to clean. Initialize fills it from the
// installation's files; tests build one directly.
#pragma once

#include <list>
#include <string>

#include "cleaner/guard/disk_meter.h"
#include "cleaner/days/log_date.h"
#include "db/mysql_base.h"

struct CleanerSetup {
  DbConnInfo connection;
  // The log databases to process, in the order of the database-information file.
  std::list<std::string> databases;
  // MySQL's installation folder, its mysqladmin program and its data folder.
  std::string mysqlPath;
  std::string mysqladminPath;
  std::string dataPath;
  // The product's log-table root and attachment root.
  std::string logPath;
  std::string attachPath;
  std::string updateDate = kNoDate;
  // The account mysqladmin shuts the server down with; empty when none is configured.
  std::string adminUser;
  std::string adminPassword;
  // The run journal's file; empty: the run keeps no journal.
  std::string journalPath;
  // How many connections copy tables at once in the backup and the restore.
  unsigned parallelCopies = 1;
  // Where free disk space is measured.
  DiskMeter* diskMeter = DiskMeter::System();
};
