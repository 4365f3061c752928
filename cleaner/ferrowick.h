// The cleaner: the flow of one InnoDB cleaning, phase by phase, and its
// failure path, over single-purpose parts (one folder each under cleaner/):
// the checks before anything moves, the day tables of each database, the
// disk guard, the table mover, InnoDB's files and the services. The flow
// holds the run's settings and shared records; every part is given the
// ones it needs.
//
// Every phase returns true on success; on false it has logged its reasons
// and the workflow ends. Log texts are fixed as they stand, misspellings
// included: the product's callers and the tests read them.
//
// The members keep the product's inherited names: m_str... texts and paths
// (paths with backslashes, folders ending in one), m_lst... lists, m_p...
// owned objects, m_b... flags.
#pragma once

#include <list>
#include <string>

#include "cleaner/checks/server_checks.h"
#include "cleaner/days/day_conversions.h"
#include "cleaner/days/day_folders.h"
#include "cleaner/days/log_dates.h"
#include "cleaner/days/obsolete_tables.h"
#include "cleaner/guard/disk_guard.h"
#include "cleaner/innodb_files/innodb_files.h"
#include "cleaner/mover/copy_prefixes.h"
#include "cleaner/mover/run_journal.h"
#include "cleaner/mover/system_table_carrier.h"
#include "cleaner/mover/table_mover.h"
#include "cleaner/mover/table_ops.h"
#include "cleaner/report/cleaning_plan.h"
#include "cleaner/report/console_progress.h"
#include "cleaner/report/run_summary.h"
#include "cleaner/services/services.h"
#include "cleaner/settings/cleaner_setup.h"
#include "common/status.h"
#include "db/mysql_base.h"

// The parts of one cleaner, reachable for tests only: the run reaches them
// through the flow.
struct CleanerParts {
  Services& services;
  InnodbFiles& innodbFiles;
  LogDates& logDates;
  DayFolders& dayFolders;
  ObsoleteTables& obsoleteTables;
  DiskGuard& diskGuard;
  DayConversions& dayConversions;
  TableMover& mover;
  ServerChecks& checks;
};

class CFerrowick {
 public:
  // An empty cleaner: Initialize fills it from the installation's files.
  CFerrowick();
  // A cleaner given its setup directly, its connection made but not yet
  // opened (the first statement opens it) and its run journal read;
  // Initialize is not needed.
  explicit CFerrowick(const CleanerSetup& setup);
  ~CFerrowick();
  CFerrowick(const CFerrowick&) = delete;
  CFerrowick& operator=(const CFerrowick&) = delete;

  // The whole cleaning, phase by phase: the first phase's failure, or
  // nothing to do when the database-information file declares no database
  // (the run then ends with exit code 0, touching nothing).
  Status CleanInnodb();

  // After CleanInnodb failed: starts MySQL and, when the product's services
  // were stopped, settles the InnoDB files set aside first and gives the
  // tables left under a prefix their own names back in InnoDB, MariaDB's
  // own tables carried as Aria included. Failed (after E lines naming
  // them) when a table is still only a copy, the files set aside stay or
  // the server does not answer: the services must then stay stopped. When
  // this run never stopped them, an earlier run's outage still counts:
  // files it set aside (MySQL is then not started) or tables only under a
  // copy's name.
  Status RepairAfterFailure();
  // Starts the product's services (after a repair that allows it).
  void StartMysqlDepends();

  // The run's summary, at the end of a run that began a cleaning: I lines
  // in the log, and the same lines on the console when there is one.
  void ReportRun(bool succeeded);

  // What a run would do now, found by reading only: the settings, the
  // server's catalogue and variables, the data folder and the disk. Runs the
  // checks before anything moves (their E lines say why they refuse). False
  // when a check refuses or the server cannot be reached; a plan without a
  // declared database is true and says so.
  bool MakePlan(CleaningPlan* plan);
  // The plan for a cleaner already set up (MakePlan after reading the
  // settings and connecting).
  bool PlanCleaning(CleaningPlan* plan);

  // Initialisation: reads the database-information file, the MySQL path
  // file and the mysqladmin settings, connects and finds the update date.
  // Failed after logging why; nothing to do when no database is declared.
  Status Initialize();
  // The start of a run: deletes a mysqladmin option file left beside the
  // program, and settles the InnoDB files a run that ended early left set
  // aside in the data folder (known before Initialize from the MySQL path
  // file). Failed, after E lines, when a file stays.
  Status SettleLeftoverFiles();

  // The one connection every statement goes through and the table
  // operations over it; null before Initialize.
  CMysqlBase* Connection() { return m_pMysql; }
  CTableOps* Tables() { return m_pTables; }
  // The parts, for tests that drive one of them.
  CleanerParts PartsForTests();

 private:
  CFerrowick(const CleanerSetup& setup, bool setupGiven);
  // The failure path of a run that did not stop the services: true when no
  // earlier run left the product down (then MySQL has been started).
  Status LeftNoOutage();
  // The spare backup copies a run left when it was stopped after it gave
  // every table back, dropped before anything else; failed (the cleaning
  // refused) when one stays.
  Status DropSpareCopiesOfLastRun();
  // The settings of the installation (settings/installation_settings.h)
  // into the members below: failed after logging why, nothing to do when
  // no database is declared.
  Status ReadSettings();
  // Connects and finds the update date; failed after logging why.
  Status ConnectAndFindUpdateDate();
  // Why the services stay stopped when the server does not answer.
  Status ServerSilent() const;
  // Begins a phase: timed for the summary, announced on the console.
  void EnterPhase(RunPhase phase);
  // The plan's parts: the tables each database's work would drop and turn
  // MyISAM (with the days the disk guard would purge), each added to gone.
  bool PlanDrops(const std::string& db, CleaningPlan* plan, std::set<std::string>* gone);
  bool PlanConversions(const std::string& db, const std::string& logMidDate, CleaningPlan* plan,
                       std::set<std::string>* gone);
  // Makes the connection and its table operations for m_dbConnInfo.
  void MakeConnection();

  CMysqlBase* m_pMysql = nullptr;
  CTableOps* m_pTables = nullptr;
  DbConnInfo m_dbConnInfo;
  std::list<std::string> m_lstDbNames;
  std::string m_strDbInfoPath;
  std::string m_strLogPath;
  std::string m_strMysqlDataPath;
  std::string m_strMysqlPath;
  std::string m_strMysqlAdminPath;
  std::string m_strUpdateDate = kNoDate;
  std::string m_strAttachPath;
  std::string m_strMysqlAdminUser;
  std::string m_strMysqlAdminPassword;
  // Set once the workflow has stopped the product's services.
  bool m_bServicesStopped = false;
  DiskMeter* m_pDiskMeter;
  // The row count of every backup copy and whether MySQL runs on fresh
  // InnoDB files, for the runs after a crash.
  RunJournal m_journal;
  RunSummary m_summary;
  ConsoleProgress m_progress;
  // How many connections copy tables at once in the backup and the restore.
  unsigned m_nParallelCopies = 1;

  // The parts, each over the settings and records above it needs.
  Services m_services;
  InnodbFiles m_innodbFiles;
  LogDates m_logDates;
  DayFolders m_dayFolders;
  ObsoleteTables m_obsoleteTables;
  DiskGuard m_diskGuard;
  DayConversions m_dayConversions;
  TableMover m_mover;
  SystemTableCarrier m_carrier;
  ServerChecks m_checks;
};
