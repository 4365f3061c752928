// The server-wide moves of the backup and the restore, on one connection or
// several at once, and the recovery of the tables an interrupted run left
// under a conversion prefix. Every copy holds every row, durably, and has
// its count in the run journal before its source goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/guard/disk_meter.h"
#include "cleaner/mover/copy_prefixes.h"
#include "cleaner/mover/run_journal.h"
#include "cleaner/mover/server_wide_pass.h"
#include "cleaner/mover/table_names.h"
#include "cleaner/mover/table_ops.h"
#include "cleaner/report/console_progress.h"
#include "cleaner/report/run_summary.h"
#include "db/mysql_base.h"

class TableMover {
 public:
  // server and dataPath make the extra connections of parallelCopies; the
  // disk of dataPath is measured before each backup copy (not without a
  // data folder, as the table operations then make copies durable through
  // the server alone).
  TableMover(CMysqlBase* const& mysql, CTableOps* const& tables, const DbConnInfo& server,
             const std::string& dataPath, const unsigned& parallelCopies,
             DiskMeter* const& diskMeter, RunJournal& journal, RunSummary& summary,
             ConsoleProgress& progress)
      : m_pMysql(mysql),
        m_pTables(tables),
        m_dbConnInfo(server),
        m_strMysqlDataPath(dataPath),
        m_nParallelCopies(parallelCopies),
        m_pDiskMeter(diskMeter),
        m_journal(journal),
        m_summary(summary),
        m_progress(progress) {}

  // Settles each table left under prefix by an interrupted run. Beside its
  // table, the one whose rows the other holds goes; when each holds rows
  // of its own both stay and the answer is false. A temporary copy alone
  // takes its table's name; a backup copy alone stays for the restore. A
  // backup copy holding fewer rows than the run journal counted is left
  // alone with its table. Failed too in that case (with the first table
  // left unsettled), and when the run flag is cleared or the catalogue
  // cannot be read.
  Status RecoverLastTimeTables(const std::string& prefix);
  // Backup (restore off): every sourceEngine table outside prefix becomes a
  // targetEngine copy under prefix + name, and no InnoDB table is left.
  // Restore (on): every sourceEngine table under prefix goes back to its own
  // name in targetEngine. Note: target engine first, unlike the per-database
  // conversions. Failed with the first cause that ended the pass.
  Status CopyAndDropAllTables(const std::string& targetEngine, const std::string& prefix,
                              const std::string& sourceEngine, bool restore);
  // With several connections: the empty backup copy of every table the
  // backup will take (the server's own schema aside), made while the
  // product's services still run, so that the time they are stopped goes to
  // the rows; a table that the engine refuses then fails the run before
  // they stop. Nothing is made with one connection, or when a table is
  // under prefix already (an earlier run's, which the recovery after the
  // stop settles first). Failed as the backup's first stage fails, every
  // copy made dropped.
  Status MakeBackupCopiesAhead(const std::string& engine, const std::string& prefix,
                               const std::string& sourceEngine);
  // Whether MakeBackupCopiesAhead made the copies: then no other table is
  // under the backup prefix, and the recovery has nothing to settle there.
  bool CopiesMadeAhead() const { return m_bCopiesMadeAhead; }
  // Whether the restore keeps each backup copy once its table holds its
  // rows, committed and durable, for DropSpareCopies to drop once the
  // product's services run; off, each goes with its batch.
  void KeepRestoredCopies(bool keep) { m_bKeepRestoredCopies = keep; }
  // Ok when every table under a prefix has its own table beside it; failed
  // after an E line naming those that exist only as a copy.
  Status NoTableOnlyUnderACopysName();
  // The tables this run's backup took: each must be an InnoDB table again
  // before the services start. In name order once the backup has ended.
  const SortedTableNames& TablesBackedUp() const { return m_tablesBackedUp; }

 private:
  // A backup copy made ahead: its table, and the fingerprint of the
  // definition it was made from.
  struct CopyMadeAhead {
    TableName table;
    uint64_t madeFrom = 0;
    bool operator<(const CopyMadeAhead& other) const { return table < other.table; }
  };

  // The backup's first stage: an empty copy of every listed table under
  // prefix, or the one made ahead kept when its table is as it was. Tables
  // gone meanwhile go into damaged; on any other failure every copy made
  // is dropped, and every one made ahead that is empty, and the failure is
  // the answer. The copies made ahead whose tables are not listed go.
  // ahead: where the copies made are noted, when they are made ahead. With
  // several connections the copies are made on all of them at once.
  Status MakeBackupCopies(const std::deque<ListedTable>& tables, const std::string& engine,
                          const std::string& prefix, std::set<TableName>* damaged,
                          std::vector<CopyMadeAhead>* ahead = nullptr);
  // Drops the copies of the tables at the places made in tables, for the
  // failure that ends the backup.
  void DropBackupCopies(const std::deque<ListedTable>& tables, const std::vector<size_t>& made,
                        const std::string& prefix);
  // The copies made ahead that the backup did not take (their tables were
  // dropped or changed since, or the backup was given up), each dropped
  // when it is still empty: rows in one may be found nowhere else.
  void DropUnusedCopiesAhead(const std::vector<char>& used, const std::string& prefix);
  // The table and its copy settled by their rows; renameCopy gives a copy
  // that is kept the table's name.
  Status SettleTableAndCopy(const std::string& schema, const std::string& table,
                            const std::string& copy, bool renameCopy);
  // A drop or rename of the table that failed, with the server's error.
  Status StatementFailed(const std::string& schema, const std::string& table) const;
  Status JournalUnwritten() const;
  // False (after an E line) when the run journal counted more rows for the
  // backup copy than it holds now (counted over the given table operations).
  bool BackupCopyIsWhole(CTableOps& tables, const std::string& schema, const std::string& copy);
  // Before a backup: the run journal forgets the counts of copies no longer
  // under prefix (an earlier run's, whose tables went back since).
  Status ForgetCountsOfGoneCopies(const std::string& prefix);
  // The second stage of a server-wide pass on the one connection: every
  // batch of bounds moved, one after the other (parallel_copies.h shares
  // them among several). Failed when the pass must fail now: the run flag
  // was cleared, or a backup's table failed. Failures the pass goes on
  // after are counted in pass.failed.
  Status MoveBatchesInTurn(ServerWidePass& pass, const std::vector<unsigned>& bounds);
  // The listed tables from first to end moved over tables' connection: a
  // batch at once, a table alone as MoveListedTable moves it. Failed as
  // MoveListedTable is. Safe to call from several threads at once, each
  // with its own tables and batch.
  Status MoveBatch(CTableOps& tables, ServerWidePass& pass, unsigned first, unsigned end);
  // The pass cut into batches: batch k runs from bounds[k] to bounds[k + 1].
  std::vector<unsigned> BatchBounds(const ServerWidePass& pass) const;
  // The end of the batch that begins at first: the small tables after it,
  // at most tablesPerBatch and within a bound in bytes (first + 1 when the
  // table at first goes alone). A backup batches only tables in the shared tablespace:
  // their copies pile up anyway, as a source dropped from it gives no space
  // back.
  unsigned BatchEnd(const ServerWidePass& pass, unsigned first, unsigned tablesPerBatch) const;
  // The listed tables from first to end backed up at once (BackUpTables),
  // each counted as MoveListedTable counts it; failed as MoveListedTable
  // is, with the first table's failure.
  Status BackUpBatch(CTableOps& tables, ServerWidePass& pass, unsigned first, unsigned end);
  // The listed backup copies from first to end restored at once
  // (RestoreTables), each counted as MoveListedTable counts it.
  Status RestoreBatch(CTableOps& tables, ServerWidePass& pass, unsigned first, unsigned end);
  // Each table of the batch counted done, with its share of the time since start.
  void NoteBatchDone(const ServerWidePass& pass, unsigned first, unsigned end,
                     std::chrono::steady_clock::time_point start);
  // The listed table at index moved (filled, counted, made durable, its
  // source dropped) over tables' connection. Failed when the pass must fail
  // now; a table left as it is, passed over or counted as failed is ok.
  // Safe to call from several threads at once, each with its own tables.
  Status MoveListedTable(CTableOps& tables, ServerWidePass& pass, unsigned index);
  // Ok when the disk of the data folder has room now for the backup copy
  // of a table of the given size, rewritten once under its lock; failed
  // after an E line naming the table. The room was checked for the whole
  // backup before the services stopped, but the disk may have filled since,
  // and on a full disk MyISAM waits for space without end.
  Status RoomForCopy(const std::string& schema, const std::string& table, uint64_t bytes);

  CMysqlBase* const& m_pMysql;
  CTableOps* const& m_pTables;
  const DbConnInfo& m_dbConnInfo;
  const std::string& m_strMysqlDataPath;
  const unsigned& m_nParallelCopies;
  DiskMeter* const& m_pDiskMeter;
  RunJournal& m_journal;
  RunSummary& m_summary;
  ConsoleProgress& m_progress;
  SortedTableNames m_tablesBackedUp;
  // In table order; empty once the backup's first stage has used them.
  std::vector<CopyMadeAhead> m_copiesAhead;
  bool m_bCopiesMadeAhead = false;
  bool m_bKeepRestoredCopies = false;
  // Guards what the connections copying at once share: the run journal,
  // the summary, the console progress and the pass's tables passed over.
  std::mutex m_passMutex;
};
