// The cleaner: everything the phases of one InnoDB cleaning share, and the
// phases themselves (one source file per group of phases).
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
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/checks/backup_space.h"
#include "cleaner/settings/cleaner_setup.h"
#include "cleaner/report/cleaning_plan.h"
#include "cleaner/report/console_progress.h"
#include "cleaner/mover/run_journal.h"
#include "cleaner/report/run_summary.h"
#include "cleaner/mover/server_wide_pass.h"
#include "cleaner/mover/table_ops.h"
#include "db/mysql_base.h"

// Table-name prefixes of the conversions: an interrupted per-table conversion
// leaves "totmpmyisam" + name, the backup keeps "tobakmyisam" + name.
constexpr const char kTempCopyPrefix[] = "totmpmyisam";
constexpr const char kBackupPrefix[] = "tobakmyisam";

class CFerrowick {
 public:
  // An empty cleaner: Initialize fills it from the installation's files.
  CFerrowick();
  // A cleaner given its setup directly, its connection made but not yet
  // opened (the first statement opens it) and its run journal read;
  // Initialize is not needed.
  explicit CFerrowick(const CleanerSetup& setup);
  virtual ~CFerrowick();
  CFerrowick(const CFerrowick&) = delete;
  CFerrowick& operator=(const CFerrowick&) = delete;

  // The whole cleaning, phase by phase; false at the first phase that fails.
  bool CleanInnodb();
  // True when the database-information file declares no database: the run
  // then ends with exit code 0, touching nothing.
  bool NoDatabaseDeclared() const { return m_bNoDatabase; }
  // The one connection every statement goes through; null before Initialize.
  CMysqlBase* Connection() { return m_pMysql; }
  // The table operations over that connection; null before Initialize.
  CTableOps* Tables() { return m_pTables; }

  // After CleanInnodb failed: starts MySQL and, when the product's services
  // were stopped, settles the InnoDB files set aside first and gives the
  // tables left under a prefix their own names back in InnoDB. False (after
  // naming them) when a table is still only a copy, the files set aside
  // stay or the server does not answer: the services must then stay
  // stopped. When this run never stopped them, an earlier run's outage
  // still counts: files it set aside (MySQL is then not started) or
  // tables only under a copy's name.
  bool RepairAfterFailure();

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
  // False after logging why; NoDatabaseDeclared() tells the quiet case.
  bool Initialize();

  // Service control and MySQL restart. The stops and StartMysqlDepends run
  // their commands and always answer true.
  bool StopMysqlDepends();
  bool StartMysqlDepends();
  // Closes the connection, then stops the MySQL service.
  bool StopMysql();
  // Starts MySQL and reconnects: ten attempts two seconds apart; false when
  // none connects.
  bool StartMysqlDataRebuild();
  // StopMysql, StartMysqlDataRebuild, then waits up to twenty seconds for a
  // new ibdata1 in the data folder and deletes the InnoDB files set aside;
  // false when it does not appear or a file set aside stays. When MySQL
  // does not start on the new files it made while files are set aside (no
  // row is in the new ones yet), it is stopped, they are deleted and it is
  // started again, at most twice; then the files set aside go back.
  bool WaitMysqlDataRebuild();

  // Log date discovery. Each answers a log date, kNoDate when none is found.
  // The earliest date of the server's newer-layout tables; "" (no log date)
  // when the catalogue cannot be read.
  std::string GetUpdateDate();
  // The earliest of the latest dates per LogMid kind in db (tables under
  // either prefix count under their own names); the update date when none.
  std::string FindLogMidDate(const std::string& db, const std::string& firstPrefix,
                             const std::string& secondPrefix);
  // The earliest day of db's "A" day tables; kNoDate when there is none.
  std::string GetFirstDay(const std::string& db);
  // The first column of every row of the query, each passed through
  // transform when one is given; empty values left out. Empty on failure,
  // with *ok (when given) telling the two apart.
  std::list<std::string> QueryFirstColumn(const std::string& sql,
                                          std::string (*transform)(const std::string&) = nullptr,
                                          bool* ok = nullptr);

  // Obsolete table removal; each reads the catalogue and drops tables of db.
  // The named tables, where they exist; false at the first failed drop.
  bool DropFixedTables(const std::string& db, const std::vector<std::string>& names);
  // Every table the query lists (column "table_name"); false when the query
  // or a drop fails. *dropped, when given, counts the tables dropped.
  bool DropListedTables(const std::string& query, const std::string& db,
                        unsigned* dropped = nullptr);
  // The fixed obsolete tables and every "_TMP" and "_MID" table.
  bool DropTablesNoUse(const std::string& db);
  // Day tables of the layouts before 3.2 dated before updateDate, each
  // after its day's attachment folders; failures are logged, never fatal.
  bool DropTablesBefore3_2(const std::string& db, const std::string& updateDate);

  // Checks before anything moves. Each logs one E line per reason, naming
  // the tables or settings concerned, and answers false to refuse the run.
  // The server itself: its kind, what the account can see, system schemas,
  // InnoDB's file settings and the tables that cannot make the round trip.
  bool CheckServerBeforeCleaning();
  // The data folder's disk holds the backup's copies at their peak.
  bool CheckSpaceForBackup();
  // The InnoDB tables the backup would copy now, but those named in leftOut
  // ("schema.table"), and the space their copies need; false when the
  // catalogue cannot be read.
  bool EstimateBackup(const std::set<std::string>& leftOut, BackupEstimate* estimate);
  // The disk of the data folder holds the estimated copies; an E line when not.
  bool CheckBackupFits(const BackupEstimate& estimate);

  // Engine conversion passes.
  // Settles each table left under prefix by an interrupted run. Beside its
  // table, the one whose rows the other holds goes; when each holds rows
  // of its own both stay and the answer is false. A temporary copy alone
  // takes its table's name; a backup copy alone stays for the restore. A
  // backup copy holding fewer rows than the run journal counted is left
  // alone with its table. False too in that case, and when the run flag is
  // cleared or the catalogue cannot be read.
  bool RecoverLastTimeTables(const std::string& prefix);
  // Backup (restore off): every sourceEngine table outside prefix becomes a
  // targetEngine copy under prefix + name, and no InnoDB table is left.
  // Restore (on): every sourceEngine table under prefix goes back to its own
  // name in targetEngine. Note: target engine first, unlike ConvertTables.
  bool CopyAndDropAllTables(const std::string& targetEngine, const std::string& prefix,
                            const std::string& sourceEngine, bool restore);
  // The sourceEngine tables of schema that extraCondition selects, each
  // converted to targetEngine under its own name through prefix; with
  // spaceCheck, only after the disk guard has made room. Note: source
  // engine first, unlike CopyAndDropAllTables.
  bool ConvertTables(const std::string& sourceEngine, const std::string& targetEngine,
                     const std::string& schema, const std::string& prefix,
                     const std::string& extraCondition, bool byPart, bool spaceCheck);
  // ConvertTable after EnsureSpaceToConvert; a table that does not fit is
  // left as it is and counts as done.
  bool ConvertTableWithSpaceCheck(const std::string& schema, const std::string& table,
                                  const std::string& prefix, const std::string& targetEngine,
                                  bool byPart);
  // Day tables of schema older than logMidDate become MyISAM, by part.
  bool ConvertTablesBeforeLogMid(const std::string& schema, const std::string& prefix,
                                 const std::string& logMidDate);
  // The fixed-name tables of schema become MyISAM.
  bool ConvertTablesWithoutDate(const std::string& schema, const std::string& prefix);

  // Disk space guard and day purge.
  // Percent of the folder's disk in use once addKb more are written; -1
  // when the disk cannot be measured. freeKb, when given, gets the free KB.
  int DiskUsePercentAfter(const std::string& folder, long long addKb,
                          long long* freeKb = nullptr);
  // True when a copy of factor times sizeKb would fill the disk of the
  // file's folder. freeKb, when given, gets the free KB measured.
  bool WouldFillDisk(const std::string& filePath, long long sizeKb, float factor,
                     long long* freeKb = nullptr);
  // Deletes the day's attachment folders of db; false for a malformed date
  // or a database name that is no single folder level.
  bool DeleteDayAttachments(const std::string& db, const std::string& strDate);
  // The day's attachment folders of db, in the order they are deleted;
  // empty for a malformed date or a database name that is no folder level.
  std::vector<std::string> DayAttachmentFolders(const std::string& db, const std::string& strDate);
  // Deletes the day's log-table folder of db.
  bool DeleteDayLogTableFolder(const std::string& db, const std::string& day);
  // Purges db's oldest days until a copy of the table fits; false when it
  // cannot be made to fit (or purging frees nothing, or the table cannot be
  // sized) and the table must stay as it is.
  bool EnsureSpaceToConvert(const std::string& db, const std::string& table);

  // InnoDB data file removal: sets the shared tablespace and the redo logs
  // aside in the data folder (all of them or, putting back those moved,
  // none: false), then deletes any per-table files left there; false when
  // one stays.
  bool CleanMysqlData();
  // The start of a run: deletes a mysqladmin option file left beside the
  // program, and settles the InnoDB files a run that ended early left set
  // aside in the data folder (known before Initialize from the MySQL path
  // file): back under their own names, after MySQL is stopped and the new
  // files it made since (which hold no row yet) are deleted; deleted when
  // the run journal shows that MySQL already ran on the new files. False,
  // after E lines, when a file stays.
  bool SettleLeftoverFiles();

 private:
  // The InnoDB files part of SettleLeftoverFiles; also the failure path's,
  // before it restores a row.
  bool SettleSetAsideFiles();
  // The InnoDB files set aside in the data folder now.
  std::vector<std::string> SetAsideFilesLeft();
  // The failure path of a run that did not stop the services: true when no
  // earlier run left the product down (then MySQL has been started).
  bool LeftNoOutage();
  // True when every table under a prefix has its own table beside it; false
  // after an E line naming those that exist only as a copy.
  bool NoTableOnlyUnderACopysName();
  // The settings of the installation: the database-information file, the
  // MySQL path file and the settings file. False after logging why.
  bool ReadSettings();
  // Connects and finds the update date; false after logging why.
  bool ConnectAndFindUpdateDate();
  // Begins a phase: timed for the summary, announced on the console.
  void EnterPhase(RunPhase phase);
  // The plan's parts: the tables each database's work would drop and turn
  // MyISAM (with the days the disk guard would purge), each added to gone.
  bool PlanDrops(const std::string& db, CleaningPlan* plan, std::set<std::string>* gone);
  bool PlanConversions(const std::string& db, const std::string& logMidDate, CleaningPlan* plan,
                       std::set<std::string>* gone);
  bool GetDbInfo();
  bool GetPathInfo();
  // The settings file "..\ferrowick.ini" beside the program: the mysqladmin
  // account (section "mysqladmin", keys "user" and "password"; empty when
  // the file or a key is missing) and the lock wait (section "cleaning", key
  // "lock_wait_seconds", 60 when missing; key "parallel_copies", 1 when
  // missing). A file that other users can read is not used.
  void ReadAdminAccount();
  // The settings file's values of lock_wait_seconds and parallel_copies; an
  // empty value keeps the default, a wrong one too after a W line.
  void ReadLockWait(const std::string& path, const std::string& value);
  void ReadParallelCopies(const std::string& path, const std::string& value);
  // Makes the connection and its table operations for m_dbConnInfo.
  void MakeConnection();
  // Reads the run journal beside the program, unless the setup gave one.
  bool OpenJournal();
  std::string EarliestLogMidDate();
  std::string EarliestMidTUA4HDate();
  // The backup's first stage: an empty copy of every listed table under
  // prefix. Tables gone meanwhile go into damaged; on any other failure
  // every copy made is dropped and the answer is false.
  bool MakeBackupCopies(RecordSet& tables, const std::string& engine, const std::string& prefix,
                        std::set<std::pair<std::string, std::string>>* damaged);
  // Drops the copies; always false, for the failure it ends.
  bool DropBackupCopies(const std::vector<std::pair<std::string, std::string>>& copies);
  // The table and its copy settled by their rows; renameCopy gives a copy
  // that is kept the table's name.
  bool SettleTableAndCopy(const std::string& schema, const std::string& table,
                          const std::string& copy, bool renameCopy);
  // The table's size in KB: its own file at filePath, or data_length +
  // index_length from the catalogue; -1 (after an E line) when neither.
  long long TableSizeKb(const std::string& db, const std::string& table,
                        const std::string& filePath);
  // False (after an E line) when the run journal counted more rows for the
  // backup copy than it holds now (counted over the given table operations).
  bool BackupCopyIsWhole(CTableOps& tables, const std::string& schema, const std::string& copy);
  // After a failed table move over the given table operations: true (with
  // an N line) when the table went missing meanwhile and is passed over as
  // damaged.
  bool PassOverMissingTable(CTableOps& tables);

  // The second stage of a server-wide pass: every listed table moved, one
  // after the other over the one connection, or by several connections at
  // once (the settings' parallel_copies). False when the pass must fail
  // now: the run flag was cleared, or a backup's table failed. Failures the
  // pass goes on after are counted in pass.failed.
  // Before a backup: the run journal forgets the counts of copies no longer
  // under prefix (an earlier run's, whose tables went back since).
  bool ForgetCountsOfGoneCopies(const std::string& prefix);
  bool MoveTablesInTurn(ServerWidePass& pass);
  bool MoveTablesAtOnce(ServerWidePass& pass);
  // The listed table at index moved (filled, counted, made durable, its
  // source dropped) over tables' connection. False when the pass must fail
  // now; a table left as it is, passed over or counted as failed is true.
  // Safe to call from several threads at once, each with its own tables.
  bool MoveListedTable(CTableOps& tables, ServerWidePass& pass, unsigned index);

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
  bool m_bNoDatabase = false;
  // Set once the workflow has stopped the product's services.
  bool m_bServicesStopped = false;
  DiskMeter* m_pDiskMeter;
  // The row count of every backup copy and whether MySQL runs on fresh
  // InnoDB files, for the runs after a crash.
  RunJournal m_journal;
  RunSummary m_summary;
  ConsoleProgress m_progress;
  // The tables this run's backup took: each must be an InnoDB table again
  // before the services start.
  std::set<std::pair<std::string, std::string>> m_tablesBackedUp;
  // How many connections copy tables at once in the backup and the restore.
  unsigned m_nParallelCopies = 1;
  // Guards what the connections copying at once share: the run journal,
  // the summary, the console progress and the pass's tables passed over.
  std::mutex m_passMutex;

  // After the retry-th failed start while files are set aside (no row is in
  // the new ones yet): stops MySQL and deletes the new InnoDB files it made;
  // true when it is to start again. False when it made none, a file stays,
  // or the retries are used up (then the files set aside go back).
  bool DiscardNewInnodbFiles(int retry);
  // Restarts MySQL cleanly, so that its new InnoDB files survive a crash,
  // notes in the run journal that MySQL runs on them, then deletes the
  // InnoDB files set aside in the data folder; false when MySQL does not
  // come back (the files set aside stay) or one stays.
  bool RemoveSetAsideInnodbFiles();
};
