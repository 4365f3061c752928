// Table operations over the cleaner's one connection: the primitives every
// engine change is made of, and the whole moves of one table built from
// them. A primitive returns true on success and logs its own reasons on
// failure; a whole move returns a Status. None of them loses a row on
// failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "db/mysql_base.h"

// Result of TableExists: the query can fail, and "unknown" must never be
// taken for "absent".
enum class TableState { kPresent, kAbsent, kUnknown };

// One table of a batch: the table whose rows move (source), where they go
// (copy: the backup copy, or for the restore the table under its own
// name), the copy's row count once counted, and how its move ended
// (nothing to do: not started, because a table before it failed).
struct BatchTable {
  std::string schema;
  std::string source;
  std::string copy;
  long long rows = 0;
  // The columns its fill names, when the definition its copy was made from
  // told them (empty: the catalogue is asked).
  std::string columns{};
  Status outcome = Status::NothingToDo("not started", std::string());
};

class CTableOps {
 public:
  // dataPath: the server's data folder (backslashes, ending in one), where
  // MyISAM copies are made durable; empty: copies are flushed by the
  // server only.
  explicit CTableOps(CMysqlBase& connection, std::string dataPath = std::string())
      : m_connection(connection), m_strDataPath(std::move(dataPath)) {}

  // "drop table if exists"; false only when the statement fails.
  bool DropTable(const std::string& schema, const std::string& table);
  // Drops destination, then makes it like source, then gives it the engine
  // (none when engine is empty). On failure no destination is left.
  bool CreateTableLike(const std::string& schema, const std::string& source,
                       const std::string& destination, const std::string& engine);
  // Every row of source into destination in one statement, the stored
  // columns named (invisible ones included, generated ones left to the
  // engine): columns when given, else as the catalogue lists them.
  bool InsertTableData(const std::string& schema, const std::string& source,
                       const std::string& destination, const std::string& columns = std::string());
  // Every row of source into destination in parts of 100,000 auto_id values,
  // rows without a positive auto_id first, each part starting at the next
  // auto_id there is; the run flag is read between parts. A failed part
  // leaves the parts before it in destination. columns: as for
  // InsertTableData.
  bool InsertTableDataByPart(const std::string& schema, const std::string& source,
                             const std::string& destination,
                             const std::string& columns = std::string());
  // Renames oldName to newName; fails when newName is taken (a table there
  // is never replaced).
  bool RenameTable(const std::string& schema, const std::string& oldName,
                   const std::string& newName);
  // The empty destination made like the source with the engine and the
  // source's auto_increment counter. On failure no destination is left.
  bool CreateCopy(const std::string& schema, const std::string& source,
                  const std::string& destination, const std::string& engine);
  // The empty destination made like the source with the engine and the
  // source's auto_increment counter, in one statement from the source's
  // definition where its table options are plain ones (else like CreateCopy,
  // in three or four). Never replaces a table: fails when destination
  // exists. On failure no destination is left. madeWith: the one statement
  // it was made with, empty when it was made the long way. columns: the
  // columns its fill names when that statement tells them, else empty.
  bool CreateNewCopy(const std::string& schema, const std::string& source,
                     const std::string& destination, const std::string& engine,
                     std::string* madeWith = nullptr, std::string* columns = nullptr);
  // The statement ("create table ...") that CreateNewCopy tries first: it
  // makes destination from the source's definition with the engine; false
  // when the definition is not of the plain shape whose options can be
  // rewritten safely (partitions, comments, row formats...). columns: see
  // CreateNewCopy.
  bool DefinitionWithEngine(const std::string& schema, const std::string& source,
                            const std::string& destination, const std::string& engine,
                            std::string* create, std::string* columns = nullptr);
  // The empty destination filled with the source's rows; true only when it
  // then holds as many rows as the source. On failure the destination is
  // dropped and the source left as it was. columns: as for InsertTableData.
  bool FillCopy(const std::string& schema, const std::string& source,
                const std::string& destination, bool byPart, long long* rows = nullptr,
                const std::string& columns = std::string());
  // FillCopy's two halves: the rows inserted, then the counts compared.
  bool InsertCopyRows(const std::string& schema, const std::string& source,
                      const std::string& destination, bool byPart,
                      const std::string& columns = std::string());
  bool CopyHoldsEverySourceRow(const std::string& schema, const std::string& source,
                               const std::string& destination, long long* rows = nullptr);
  // A write lock on the source and its copy, held until UnlockTables: a
  // writer that did not stop waits (or gets an error) instead of adding a
  // row between the copy, the count and the drop. With autocommit off the
  // lock also waits for open transactions on the source.
  bool LockForMove(const std::string& schema, const std::string& source, const std::string& copy);
  // LockForMove for the sources and copies of a batch, in one statement.
  bool LockForMoves(const std::vector<BatchTable*>& tables);
  // Every table's source dropped in one statement, each outcome set; when
  // the statement fails each is dropped alone, so that each outcome is its
  // own.
  void DropSources(const std::vector<BatchTable*>& tables);
  void UnlockTables();
  // Commits what was written under the lock (autocommit is off there): an
  // InnoDB copy's rows are only durable once committed, and the lock stays.
  bool Commit();
  // A MyISAM copy filled under LOCK TABLES, rebuilt so that its files hold
  // every row before they are synced (nothing to do for other engines).
  bool WriteOutLockedCopy(const std::string& schema, const std::string& copy,
                          const std::string& engine);
  // Makes the table's rows durable before the only other copy of them goes:
  // a MyISAM table's files (and folder) are synced to disk, an Aria
  // table's too once the caller has flushed it; an
  // InnoDB table needs its redo log on disk, which a commit already does
  // unless the server delays it (innodb_flush_log_at_trx_commit other
  // than 1): then the engine logs are flushed.
  bool MakeDurable(const std::string& schema, const std::string& table,
                   const std::string& engine);
  // CreateCopy, then FillCopy.
  bool CopyTable(const std::string& schema, const std::string& source,
                 const std::string& destination, const std::string& engine, bool byPart);
  // CopyTable, the count, the copy's sync and the source's drop under a
  // write lock on both (the rows themselves copied before it). The source
  // stays on failure; the copy too when it was complete.
  bool CopyAndDropTable(const std::string& schema, const std::string& source,
                        const std::string& destination, const std::string& engine, bool byPart);

  // The whole moves of one table. Each is judged on its own statements
  // only: ok; gone when one of them found the table missing (the server's
  // 1146: listed, but it can't be opened), which the passes skip as
  // damaged; otherwise failed, its causes logged where they were found.
  // The message is the move's last failed statement's error ("<number>:
  // <text>"), or says that no statement failed.
  //
  // The table moved to the engine under its own name through prefix + table.
  // A failure after the copy leaves the complete copy under the prefixed name.
  Status ConvertTable(const std::string& schema, const std::string& table,
                      const std::string& prefix, const std::string& engine, bool byPart);
  // ConvertTable for a table the product writes while it runs: the copy,
  // both counts and the drop of the table under a write lock on both.
  Status ConvertLiveTable(const std::string& schema, const std::string& table,
                          const std::string& prefix, const std::string& engine);
  // The backup's empty copy of source (CreateNewCopy). madeFrom: a
  // fingerprint of the definition it was made from, 0 when it was made the
  // long way (or not at all).
  Status MakeEmptyCopy(const std::string& schema, const std::string& source,
                       const std::string& copy, const std::string& engine,
                       uint64_t* madeFrom = nullptr);
  // An empty backup copy made earlier from the definition of fingerprint
  // madeFrom (MakeEmptyCopy): kept when the source's definition, its
  // auto_increment counter included, is still that one; otherwise dropped
  // and made again as MakeEmptyCopy makes it. Failed or gone as
  // MakeEmptyCopy is.
  Status KeepOrRemakeCopy(const std::string& schema, const std::string& source,
                          const std::string& copy, const std::string& engine, uint64_t madeFrom);
  // The backup of one table into its empty copy: filled, then under a
  // write lock on both counted (filled again when a writer changed the
  // source meanwhile) and durable; noteRows (the run journal) is told the
  // copy's count before the source is dropped. On failure the source stays
  // and the copy is dropped, unless it was complete.
  Status BackUpTable(const std::string& schema, const std::string& source,
                     const std::string& copy, const std::string& engine,
                     const std::function<bool(long long rows)>& noteRows);
  // BackUpTable for several tables at once, so that they share one lock,
  // one sync and one note: each copy filled, then under one write lock on
  // every source and copy each counted; the copies that hold every row of
  // their source are made durable together, their counts noted together
  // (noteRows) and their sources dropped. A table whose source a writer
  // changed during the fill is finished afterwards under a lock of its own,
  // as BackUpTable does. The filling stops at the first table that fails,
  // unless it went missing: the tables after it stay untouched.
  void BackUpTables(std::vector<BatchTable>& tables, const std::string& engine,
                    const std::function<bool(const std::vector<BatchTable*>& counted)>& noteRows);
  // RestoreTable for several tables at once (each BatchTable's source is
  // the backup copy, its copy the table), so that they share one lock and
  // one commit: each table made, then under one write lock on all of them
  // each checked empty and in the engine and filled; once every filled
  // table is committed and durable, their backup copies are dropped (kept
  // with keepCopies, each then a spare). A table that fails leaves the
  // others to go on, as the restore does.
  void RestoreTables(std::vector<BatchTable>& tables, const std::string& engine,
                     bool keepCopies = false);
  // The restore of one table from its backup copy: the table made under
  // its own name in the engine, checked empty and in that engine under the
  // lock, filled, committed and durable before the copy is dropped (kept
  // with keepCopy).
  Status RestoreTable(const std::string& schema, const std::string& copy,
                      const std::string& table, const std::string& engine,
                      bool keepCopy = false);

  // Whether the catalogue lists the table (names compared as the server does).
  TableState TableExists(const std::string& schema, const std::string& table);
  // The table's row count, or -1 when it cannot be counted.
  long long CountRows(const std::string& schema, const std::string& table);
  // The table's row count and its engine as the catalogue names it, in one
  // query; false when it cannot be read (an engine of NULL reads as empty).
  bool CountRowsAndEngine(const std::string& schema, const std::string& table, long long* rows,
                          std::string* engine);
  // How many rows of from have no identical row in into (every stored
  // column compared, NULL-safe; a row repeated k times needs k twins), or
  // -1 when the tables cannot be compared.
  long long RowsMissingFrom(const std::string& schema, const std::string& from,
                            const std::string& into);

 private:
  // Sends one statement; a failure's error number is kept for the whole
  // move that sent it (see StartMove and MoveOutcome).
  int Execute(const std::string& sql);
  int Fetch(const std::string& sql, RecordSet& records);
  // The table's stored columns in order (invisible ones included,
  // generated ones left out), and the same as quoted names joined by commas.
  bool ReadColumns(const std::string& schema, const std::string& table,
                   std::vector<std::string>* names);
  bool ReadColumnList(const std::string& schema, const std::string& table, std::string* columns);
  // Gives destination the auto_increment counter of source, if it has one.
  bool CopyCounter(const std::string& schema, const std::string& source,
                   const std::string& destination);

  // A whole move begins: the errors of earlier statements are forgotten.
  void StartMove() { NoteFailure(0, std::string()); }
  // The server's error of a failed statement, kept for the move's Status.
  void NoteFailure(unsigned error, const std::string& text);
  // Both row counts in one query; false (after an E line) when they can't
  // be read.
  bool CountBoth(const std::string& schema, const std::string& source,
                 const std::string& destination, unsigned long long* sourceRows,
                 unsigned long long* copyRows);
  // Under the write lock, after a fill made without it: true when the copy
  // holds every row of the source, made again and filled under a new lock
  // when a writer changed the source meanwhile. On failure the copy is
  // dropped.
  bool CopyHoldsEveryRowUnderLock(const std::string& schema, const std::string& source,
                                  const std::string& copy, const std::string& engine,
                                  long long* rows);
  // The Status of a whole move of schema.table that succeeded or not.
  Status MoveOutcome(bool moved, const std::string& schema, const std::string& table) const;
  // The restored table, made before the lock could be taken on it, is
  // still empty and in the engine.
  bool EmptyInEngine(const std::string& schema, const std::string& table,
                     const std::string& engine);

  // BackUpTable's end, after the fill: under a write lock on the source
  // and its copy, the copy counted (filled again under the lock when a
  // writer changed the source), made durable and noted, the source dropped.
  bool FinishBackUpUnderLock(const std::string& schema, const std::string& source,
                             const std::string& copy, const std::string& engine,
                             const std::function<bool(long long rows)>& noteRows);
  // MakeDurable for the copies of a batch, their files synced together.
  bool MakeCopiesDurable(const std::vector<BatchTable*>& tables, const std::string& engine);

  // Syncs the table's MyISAM files found in the data folder.
  bool SyncMyisamFiles(const std::string& schema, const std::string& table);
  // The paths of the table's MyISAM files in the data folder, and its
  // folder's; false (after an E line) when they can't be found.
  bool FindMyisamFiles(const std::string& schema, const std::string& table,
                       std::vector<std::string>* paths, std::string* folderPath);

  CMysqlBase& m_connection;
  std::string m_strDataPath;
  // innodb_flush_log_at_trx_commit as read once: -1 before, 1 when a
  // commit reaches the disk by itself.
  int m_nInnodbFlushAtCommit = -1;
  // The last failure of the current whole move: the server's error number
  // and its text.
  unsigned m_nFailedError = 0;
  std::string m_strFailedError;
};

// After a failed table move: true (with an N line) when the table went
// missing meanwhile and is passed over as damaged.
bool PassOverMissingTable(const Status& moved);
