#include "cleaner/mover/table_mover.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/run_flag.h"
#include "cleaner/checks/backup_space.h"
#include "cleaner/checks/innodb_engine.h"
#include "cleaner/mover/parallel_copies.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

namespace {

// The backup batches tables of at most this size, up to these bounds:
// a batch spends one lock, one sync and one journal note on all of them,
// where a sync costs as much as copying a small table.
constexpr uint64_t kBatchTableBytes = 1ULL << 20;
constexpr uint64_t kBatchBytes = 8ULL << 20;
constexpr unsigned kBatchTables = 32;

// Ends one table of a server-wide pass however its turn ends: counted on the
// console, timed for the summary, under the lock of the connections that
// move tables at once.
class TableDoneOnExit {
 public:
  TableDoneOnExit(std::mutex& mutex, ConsoleProgress& progress, RunSummary& summary,
                  std::string name, uint64_t bytes)
      : m_mutex(mutex),
        m_progress(progress),
        m_summary(summary),
        m_strName(std::move(name)),
        m_nBytes(bytes),
        m_start(std::chrono::steady_clock::now()) {}
  ~TableDoneOnExit() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_summary.NoteTableTime(m_strName, seconds);
    m_progress.TableDone(m_nBytes);
  }
  TableDoneOnExit(const TableDoneOnExit&) = delete;
  TableDoneOnExit& operator=(const TableDoneOnExit&) = delete;

 private:
  std::mutex& m_mutex;
  ConsoleProgress& m_progress;
  RunSummary& m_summary;
  std::string m_strName;
  uint64_t m_nBytes;
  std::chrono::steady_clock::time_point m_start;
};

// The copy's row count noted in the run journal, under the lock of the
// connections that move tables at once.
bool NoteCopyRows(std::mutex& mutex, RunJournal& journal, const std::string& schema,
                  const std::string& copy, long long rows) {
  std::lock_guard<std::mutex> lock(mutex);
  return journal.NoteCopyRows(schema, copy, rows);
}

// A catalogue query that failed, logged with its statement.
Status CatalogueUnread(int code, const std::string& sql) {
  FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
  return Status::Failed("the catalogue can't be read (" + std::to_string(code) + ")", sql);
}

// Ok when InnoDB still runs and no InnoDB table is left but those skipped
// as damaged: whatever is still InnoDB when the backup ends (or a table
// listed without an engine, as MySQL 5.0 lists one it cannot open) would go
// with InnoDB's files.
Status NoInnodbTableLeft(CMysqlBase& db,
                         const std::set<std::pair<std::string, std::string>>& damaged) {
  std::string support;
  if (ReadInnodbState(db, &support) != InnodbState::kActive) {
    FW_LOG('E', "InnoDB no longer runs on the server after the backup (show engines: %s), its "
                "files stay",
           support.c_str());
    return Status::Failed("InnoDB no longer runs (show engines: " + support + ")", "InnoDB");
  }
  const std::string sql =
      "select table_schema,table_name from information_schema.tables where engine='innodb' or "
      "(engine is null and table_type='BASE TABLE')";
  RecordSet records;
  int code = db.fetchRecordSet(sql, records);
  if (code != 0) return CatalogueUnread(code, sql);
  std::vector<std::string> left;
  for (RecordRow& row : records) {
    if (damaged.count({row["table_schema"], row["table_name"]}) != 0) continue;
    FW_LOG('E', "table %s.%s is still innodb after the backup, its rows would be lost!",
           row["table_schema"].c_str(), row["table_name"].c_str());
    left.push_back(row["table_schema"] + "." + row["table_name"]);
  }
  if (left.empty()) return Status::Ok();
  return Status::Failed("tables are still InnoDB after the backup", NameList(left));
}

}  // namespace

Status TableMover::RecoverLastTimeTables(const std::string& prefix) {
  if (!IsTimeValid()) return RunFlagCleared();
  std::string sql = PrefixedTablesSql(prefix);
  RecordSet records;
  int code = m_pMysql->fetchRecordSet(sql, records);
  if (code != 0) {
    FW_LOG('E', "Covert tables failed! {%d, %s}", code, sql.c_str());
    return Status::Failed("the catalogue can't be read (" + std::to_string(code) + ")", sql);
  }
  const bool backup = prefix == kBackupPrefix;
  // The first table left unsettled; the others are still settled.
  Status settled = Status::Ok();
  for (RecordRow& row : records) {
    const std::string& schema = row["table_schema"];
    const std::string& name = row["table_name"];
    std::string base = StripAffix(prefix, name, STRIP_HEAD);
    // The name match ignores case, the prefix removal does not: a name whose
    // prefix differs in case is no copy of ours.
    if (base.empty() || base == name) continue;

    TableState state = m_pTables->TableExists(schema, base);
    if (state == TableState::kUnknown) {
      FW_LOG('E', "can't tell whether %s.%s exists, recovery of %s stopped!", schema.c_str(),
             base.c_str(), name.c_str());
      return Status::Failed("can't tell whether the table exists", schema + "." + base);
    }
    // A backup copy that lost rows since the backup counted them is used
    // for nothing: neither it nor its table is touched.
    if (backup && !BackupCopyIsWhole(*m_pTables, schema, name)) {
      if (settled.ok()) settled = Status::Failed("the backup copy lost rows", schema + "." + name);
      continue;
    }
    if (state == TableState::kPresent) {
      const Status pair = SettleTableAndCopy(schema, base, name, /*renameCopy=*/!backup);
      if (!pair.ok() && settled.ok()) settled = pair;
      continue;
    }
    if (backup) {
      // A backup copy is of an InnoDB table: the restore brings it back
      // into InnoDB under its own name.
      FW_LOG('D', "keep backup copy %s.%s for the restore", schema.c_str(), name.c_str());
      continue;
    }
    const std::string backupCopy = kBackupPrefix + base;
    if (m_pTables->TableExists(schema, backupCopy) == TableState::kPresent &&
        m_pTables->RowsMissingFrom(schema, name, backupCopy) == 0) {
      // The scratch table of a restore that stopped: its backup copy holds
      // every row, and the restore makes the table again.
      FW_LOG('D', "drop %s.%s, its backup copy %s holds every row", schema.c_str(), name.c_str(),
             backupCopy.c_str());
      if (!m_pTables->DropTable(schema, name)) return StatementFailed(schema, name);
      continue;
    }
    FW_LOG('D', "last time conver %s to %s failed!", base.c_str(), name.c_str());
    if (!m_pTables->RenameTable(schema, name, base)) return StatementFailed(schema, name);
  }
  return settled;
}

Status TableMover::StatementFailed(const std::string& schema, const std::string& table) const {
  return Status::Failed("the statement on it failed: " + m_pMysql->getLastError(),
                        schema + "." + table);
}

Status TableMover::SettleTableAndCopy(const std::string& schema, const std::string& table,
                                    const std::string& copy, bool renameCopy) {
  // Both may hold rows of their own: a copy stopped while being filled, a
  // restore stopped while filling the table, or a table the product made
  // anew while its rows were in the copy. Rows are compared, never guessed
  // from counts, and a table goes only when the other holds all its rows.
  const long long tableRows = m_pTables->CountRows(schema, table);
  const long long copyRows = m_pTables->CountRows(schema, copy);
  if (tableRows < 0 || copyRows < 0) {
    FW_LOG('E', "can't count rows of %s.%s and %s, recovery stopped!", schema.c_str(),
           table.c_str(), copy.c_str());
    return Status::Failed("can't count the rows of the table and its copy " + copy,
                          schema + "." + table);
  }
  const long long onlyInCopy = copyRows == 0 ? 0 : m_pTables->RowsMissingFrom(schema, copy, table);
  if (onlyInCopy == 0) {
    FW_LOG('D', "keep %s.%s(%lld rows), drop its copy %s(%lld rows) whose rows it holds",
           schema.c_str(), table.c_str(), tableRows, copy.c_str(), copyRows);
    return m_pTables->DropTable(schema, copy) ? Status::Ok() : StatementFailed(schema, copy);
  }
  const long long onlyInTable =
      onlyInCopy < 0 ? -1 : tableRows == 0 ? 0 : m_pTables->RowsMissingFrom(schema, table, copy);
  if (onlyInTable == 0) {
    FW_LOG('D', "keep copy %s.%s(%lld rows), drop %s(%lld rows) whose rows it holds",
           schema.c_str(), copy.c_str(), copyRows, table.c_str(), tableRows);
    if (!m_pTables->DropTable(schema, table)) return StatementFailed(schema, table);
    if (renameCopy && !m_pTables->RenameTable(schema, copy, table)) {
      return StatementFailed(schema, copy);
    }
    return Status::Ok();
  }
  if (onlyInCopy < 0 || onlyInTable < 0) {
    FW_LOG('E', "can't compare the rows of %s.%s and %s, both are kept!", schema.c_str(),
           table.c_str(), copy.c_str());
    return Status::Failed("can't compare the rows of the table and its copy " + copy,
                          schema + "." + table);
  }
  FW_LOG('E',
         "%s.%s and its copy %s hold different rows (%lld only in the table, %lld only in the "
         "copy): both are kept and must be merged by hand",
         schema.c_str(), table.c_str(), copy.c_str(), onlyInTable, onlyInCopy);
  return Status::Failed("the table and its copy " + copy + " hold different rows",
                        schema + "." + table);
}

Status TableMover::CopyAndDropAllTables(const std::string& targetEngine,
                                        const std::string& prefix,
                                        const std::string& sourceEngine, bool restore) {
  ServerWidePass pass;
  pass.targetEngine = targetEngine;
  pass.prefix = prefix;
  pass.restore = restore;
  std::string sql = ServerWideTablesSql(sourceEngine, prefix, restore);
  const auto keep = [&pass](RecordRow& row) {
    pass.tables.push_back({std::move(row["table_schema"]), std::move(row["table_name"]),
                           std::strtoull(row["bytes"].c_str(), nullptr, 10)});
  };
  int code = m_pMysql->fetchRows(sql, keep);
  if (code != 0) return CatalogueUnread(code, sql);
  const unsigned count = static_cast<unsigned>(pass.tables.size());
  uint64_t totalBytes = 0;
  for (const ListedTable& table : pass.tables) totalBytes += table.bytes;
  m_progress.StartTables(count, totalBytes);
  if (!restore) {
    // Room for every listed table at once: grown by doubling, the lists
    // would hold up to twice their size through the rest of the run.
    m_tablesBackedUp.reserve(m_tablesBackedUp.size() + count);
    size_t nameBytes = 0;
    for (const ListedTable& table : pass.tables) {
      nameBytes += table.schema.size() + prefix.size() + table.name.size();
    }
    m_journal.ExpectCopies(count, nameBytes);
    const Status forgotten = ForgetCountsOfGoneCopies(prefix);
    if (!forgotten.ok()) return forgotten;
    const Status made = MakeBackupCopies(pass.tables, targetEngine, prefix, &pass.damaged);
    if (!made.ok()) return made;
  }
  const std::vector<unsigned> bounds = BatchBounds(pass);
  const unsigned batches = static_cast<unsigned>(bounds.size()) - 1;
  const auto moveBatch = [this, &pass, &bounds](CTableOps& tables, unsigned batch) {
    return MoveBatch(tables, pass, bounds[batch], bounds[batch + 1]);
  };
  const Status moved = m_nParallelCopies > 1 && batches > 1
                           ? MoveOnConnections(batches, std::min(m_nParallelCopies, batches),
                                               m_dbConnInfo, m_strMysqlDataPath, *m_pTables,
                                               moveBatch)
                           : MoveBatchesInTurn(pass, bounds);
  // Looked up by name from here on.
  if (!restore) SortTableNames(m_tablesBackedUp);
  if (!moved.ok()) return moved;
  if (pass.failed != 0) {
    FW_LOG('E', "restore left %u of %u tables under prefix(%s)!", pass.failed, count,
           prefix.c_str());
    return Status::Failed("the restore left " + std::to_string(pass.failed) + " of " +
                              std::to_string(count) + " tables under a copy's name",
                          prefix);
  }
  if (!restore) {
    const Status noneLeft = NoInnodbTableLeft(*m_pMysql, pass.damaged);
    if (!noneLeft.ok()) return noneLeft;
  }
  FW_LOG('I', "copy and drop all(%u) %s-->%s tables to prefix(%s) success!", count,
         sourceEngine.c_str(), targetEngine.c_str(), prefix.c_str());
  return Status::Ok();
}

Status TableMover::JournalUnwritten() const {
  return Status::Failed("the run journal can't be written", m_journal.Path());
}

Status TableMover::ForgetCountsOfGoneCopies(const std::string& prefix) {
  const std::string sql = PrefixedTablesSql(prefix);
  // Only the copies with a count are kept: the copies made ahead (tens of
  // thousands, none counted yet) would otherwise all be held as names.
  std::set<std::pair<std::string, std::string>> copies;
  const auto keep = [this, &copies](RecordRow& row) {
    if (m_journal.CopyRows(row["table_schema"], row["table_name"]) < 0) return;
    copies.insert({std::move(row["table_schema"]), std::move(row["table_name"])});
  };
  const int code = m_pMysql->fetchRows(sql, keep);
  if (code != 0) return CatalogueUnread(code, sql);
  return m_journal.KeepCopyRowsOf(copies) ? Status::Ok() : JournalUnwritten();
}

Status TableMover::MoveBatchesInTurn(ServerWidePass& pass, const std::vector<unsigned>& bounds) {
  for (size_t batch = 0; batch + 1 < bounds.size(); ++batch) {
    if (!IsTimeValid()) return RunFlagCleared();
    const Status moved = MoveBatch(*m_pTables, pass, bounds[batch], bounds[batch + 1]);
    if (!moved.ok()) return moved;
  }
  return Status::Ok();
}

Status TableMover::MoveBatch(CTableOps& tables, ServerWidePass& pass, unsigned first,
                             unsigned end) {
  if (end - first == 1) return MoveListedTable(tables, pass, first);
  return pass.restore ? RestoreBatch(tables, pass, first, end)
                      : BackUpBatch(tables, pass, first, end);
}

std::vector<unsigned> TableMover::BatchBounds(const ServerWidePass& pass) const {
  // Several connections get a batch each at least, so that they overlap
  // even when every table would fit in one batch.
  const unsigned count = static_cast<unsigned>(pass.tables.size());
  const unsigned shares = std::max(m_nParallelCopies, 1u);
  const unsigned tablesPerBatch = std::min(kBatchTables, (count + shares - 1) / shares);
  std::vector<unsigned> bounds{0};
  while (bounds.back() < count) {
    bounds.push_back(BatchEnd(pass, bounds.back(), tablesPerBatch));
  }
  return bounds;
}

unsigned TableMover::BatchEnd(const ServerWidePass& pass, unsigned first,
                              unsigned tablesPerBatch) const {
  // Without a data folder no disk is measured and no copy synced here:
  // each table goes alone.
  uint64_t bytes = 0;
  unsigned end = first;
  while (end < pass.tables.size() && end - first < tablesPerBatch &&
         !m_strMysqlDataPath.empty()) {
    const ListedTable& listed = pass.tables[end];
    const uint64_t tableBytes = listed.bytes;
    if (tableBytes > kBatchTableBytes || bytes + tableBytes > kBatchBytes ||
        (!pass.restore && HasOwnFile(m_strMysqlDataPath, listed.schema, listed.name))) {
      break;
    }
    bytes += tableBytes;
    ++end;
  }
  return std::max(end, first + 1);
}

Status TableMover::BackUpBatch(CTableOps& tables, ServerWidePass& pass, unsigned first,
                               unsigned end) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<BatchTable> batch;
  std::vector<unsigned> indexes;
  // A batch's copies exist together before any of their sources goes: the
  // room is measured for the copies so far at each table, and the batch
  // ends before the first that would not fit.
  Status room = Status::Ok();
  uint64_t bytes = 0;
  for (unsigned i = first; i < end && room.ok(); ++i) {
    const ListedTable& listed = pass.tables[i];
    BatchTable table;
    table.schema = listed.schema;
    table.source = listed.name;
    table.copy = pass.prefix + table.source;
    {
      std::lock_guard<std::mutex> lock(m_passMutex);
      if (pass.damaged.count({table.schema, table.source}) != 0) continue;
    }
    bytes += listed.bytes;
    room = RoomForCopy(table.schema, table.source, bytes);
    if (!room.ok()) break;
    batch.push_back(table);
    indexes.push_back(i);
  }
  if (!batch.empty()) {
    const auto noteRows = [this](const std::vector<BatchTable*>& counted) {
      std::vector<RunJournal::CopyRowCount> counts;
      for (const BatchTable* table : counted) {
        counts.push_back({table->schema, table->copy, table->rows});
      }
      std::lock_guard<std::mutex> lock(m_passMutex);
      return m_journal.NoteCopyRows(counts);
    };
    tables.BackUpTables(batch, pass.targetEngine, noteRows);
  }
  NoteBatchDone(pass, first, end, start);
  Status failed = Status::Ok();
  std::lock_guard<std::mutex> lock(m_passMutex);
  for (size_t k = 0; k < batch.size(); ++k) {
    const BatchTable& table = batch[k];
    if (table.outcome.ok()) {
      m_summary.NoteBackedUp();
      m_tablesBackedUp.push_back({table.schema, table.source});
      continue;
    }
    if (table.outcome.kind == Status::Kind::kNothingToDo) continue;
    FW_LOG('E', "copy table from %s to %s(engine=%s) failed@(%u:%u)", table.source.c_str(),
           table.copy.c_str(), pass.targetEngine.c_str(), indexes[k],
           static_cast<unsigned>(pass.tables.size()));
    if (PassOverMissingTable(table.outcome)) {
      pass.damaged.insert({table.schema, table.source});
    } else if (failed.ok()) {
      failed = table.outcome;
    }
  }
  return failed.ok() ? room : failed;
}

Status TableMover::RestoreBatch(CTableOps& tables, ServerWidePass& pass, unsigned first,
                                unsigned end) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<BatchTable> batch;
  std::vector<unsigned> indexes;
  for (unsigned i = first; i < end; ++i) {
    const ListedTable& listed = pass.tables[i];
    BatchTable table;
    table.schema = listed.schema;
    table.source = listed.name;
    table.copy = StripAffix(pass.prefix, table.source, STRIP_HEAD);
    if (table.copy.empty() || table.copy == table.source) {
      // Listed because the name match ignores case; copying it onto itself
      // would destroy it, so it stays as it is.
      FW_LOG('N', "%s.%s does not begin with %s, left as it is", table.schema.c_str(),
             table.source.c_str(), pass.prefix.c_str());
      continue;
    }
    if (!BackupCopyIsWhole(tables, table.schema, table.source)) {
      std::lock_guard<std::mutex> lock(m_passMutex);
      ++pass.failed;
      continue;
    }
    batch.push_back(table);
    indexes.push_back(i);
  }
  if (!batch.empty()) tables.RestoreTables(batch, pass.targetEngine, m_bKeepRestoredCopies);
  NoteBatchDone(pass, first, end, start);
  std::lock_guard<std::mutex> lock(m_passMutex);
  for (size_t k = 0; k < batch.size(); ++k) {
    const BatchTable& table = batch[k];
    if (table.outcome.ok()) {
      m_summary.NoteRestored();
      continue;
    }
    FW_LOG('E', "copy table from %s to %s(engine=%s) failed@(%u:%u)", table.source.c_str(),
           table.copy.c_str(), pass.targetEngine.c_str(), indexes[k],
           static_cast<unsigned>(pass.tables.size()));
    // Every other table still goes back: the fewer tables left as copies,
    // the less the product misses.
    if (PassOverMissingTable(table.outcome)) {
      pass.damaged.insert({table.schema, table.source});
    } else {
      ++pass.failed;
    }
  }
  return Status::Ok();
}

void TableMover::NoteBatchDone(const ServerWidePass& pass, unsigned first, unsigned end,
                               std::chrono::steady_clock::time_point start) {
  // Every table listed counts toward the total, whatever becomes of it.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard<std::mutex> lock(m_passMutex);
  for (unsigned i = first; i < end; ++i) {
    const ListedTable& listed = pass.tables[i];
    const std::string& name = listed.name;
    const std::string table = pass.restore ? StripAffix(pass.prefix, name, STRIP_HEAD) : name;
    m_summary.NoteTableTime(listed.schema + "." + table, seconds / (end - first));
    m_progress.TableDone(listed.bytes);
  }
}

Status TableMover::MoveListedTable(CTableOps& tables, ServerWidePass& pass, unsigned index) {
  const unsigned count = static_cast<unsigned>(pass.tables.size());
  const ListedTable& listed = pass.tables[index];
  const std::string& schema = listed.schema;
  const std::string& name = listed.name;
  const std::string& prefix = pass.prefix;
  const std::string& targetEngine = pass.targetEngine;
  const bool restore = pass.restore;
  std::string destination = restore ? StripAffix(prefix, name, STRIP_HEAD) : prefix + name;
  // Every table listed counts toward the total, whatever becomes of it.
  TableDoneOnExit done(m_passMutex, m_progress, m_summary,
                       schema + "." + (restore ? destination : name), listed.bytes);
  Status moved = Status::Ok();
  if (!restore) {
    {
      std::lock_guard<std::mutex> lock(m_passMutex);
      if (pass.damaged.count({schema, name}) != 0) return Status::Ok();
    }
    const Status room = RoomForCopy(schema, name, listed.bytes);
    if (!room.ok()) return room;
    moved = tables.BackUpTable(schema, name, destination, targetEngine, [&](long long rows) {
      return NoteCopyRows(m_passMutex, m_journal, schema, destination, rows);
    });
  } else if (destination.empty() || destination == name) {
    // Listed because the name match ignores case; copying it onto itself
    // would destroy it, so it stays as it is.
    FW_LOG('N', "%s.%s does not begin with %s, left as it is", schema.c_str(), name.c_str(),
           prefix.c_str());
    return Status::Ok();
  } else if (!BackupCopyIsWhole(tables, schema, name)) {
    std::lock_guard<std::mutex> lock(m_passMutex);
    ++pass.failed;
    return Status::Ok();
  } else {
    moved = tables.RestoreTable(schema, name, destination, targetEngine, m_bKeepRestoredCopies);
  }
  if (moved.ok()) {
    std::lock_guard<std::mutex> lock(m_passMutex);
    if (restore) {
      m_summary.NoteRestored();
    } else {
      m_summary.NoteBackedUp();
      m_tablesBackedUp.push_back({schema, name});
    }
    return Status::Ok();
  }
  FW_LOG('E', "copy table from %s to %s(engine=%s) failed@(%u:%u)", name.c_str(),
         destination.c_str(), targetEngine.c_str(), index, count);
  if (PassOverMissingTable(moved)) {
    std::lock_guard<std::mutex> lock(m_passMutex);
    pass.damaged.insert({schema, name});
    return Status::Ok();
  }
  if (!restore) return moved;
  // Every other table still goes back: the fewer tables left as copies,
  // the less the product misses.
  std::lock_guard<std::mutex> lock(m_passMutex);
  ++pass.failed;
  return Status::Ok();
}

Status TableMover::RoomForCopy(const std::string& schema, const std::string& table,
                               uint64_t bytes) {
  if (m_strMysqlDataPath.empty()) return Status::Ok();
  const uint64_t need = BackupSpaceNeed(0, bytes, bytes);
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  unsigned error = 0;
  bool measured = false;
  {
    std::lock_guard<std::mutex> lock(m_passMutex);
    measured = m_pDiskMeter->Measure(m_strMysqlDataPath, &freeBytes, &totalBytes, &error);
  }
  if (!measured) {
    FW_LOG('E', "GetDiskFreeSpaceEx(%s) failed(%u), the copy of %s.%s is not started and the "
                "backup stops",
           m_strMysqlDataPath.c_str(), error, schema.c_str(), table.c_str());
    return Status::Failed("the free space of " + m_strMysqlDataPath + " can't be measured",
                          schema + "." + table);
  }
  if (freeBytes >= need) return Status::Ok();
  FW_LOG('E', "no room for the copy of %s.%s: it needs %llu KB, %llu KB are free on the disk of "
              "%s; the backup stops",
         schema.c_str(), table.c_str(), static_cast<unsigned long long>((need + 1023) / 1024),
         static_cast<unsigned long long>(freeBytes / 1024), m_strMysqlDataPath.c_str());
  return Status::Failed("no room for its copy on the disk of " + m_strMysqlDataPath,
                        schema + "." + table);
}

bool TableMover::BackupCopyIsWhole(CTableOps& tables, const std::string& schema,
                                   const std::string& copy) {
  long long counted = -1;
  {
    std::lock_guard<std::mutex> lock(m_passMutex);
    counted = m_journal.CopyRows(schema, copy);
  }
  if (counted < 0) return true;
  const long long rows = tables.CountRows(schema, copy);
  if (rows >= counted) return true;
  // A crash or a power cut after the backup: the server may even have
  // repaired the damaged copy silently when it opened it.
  FW_LOG('E',
         "backup copy %s.%s holds %lld rows but the backup counted %lld: it lost rows, it is kept "
         "as it is (files included) and not restored; repair it by hand",
         schema.c_str(), copy.c_str(), rows, counted);
  return false;
}

Status TableMover::MakeBackupCopiesAhead(const std::string& engine, const std::string& prefix,
                                         const std::string& sourceEngine) {
  m_copiesAhead.clear();
  m_bCopiesMadeAhead = false;
  if (m_nParallelCopies <= 1) return Status::Ok();
  const std::string leftSql = PrefixedTablesSql(prefix);
  unsigned left = 0;
  int code = m_pMysql->fetchRows(leftSql, [&left](RecordRow&) { ++left; });
  if (code != 0) return CatalogueUnread(code, leftSql);
  if (left != 0) {
    FW_LOG('I', "%u tables of an earlier run are under %s: the backup copies are made once the "
                "services are stopped",
           left, prefix.c_str());
    return Status::Ok();
  }
  // No copy is left, so no count of the journal's is of one: a count kept
  // would be taken for the new copy's of the same name.
  if (!m_journal.KeepCopyRowsOf({})) return JournalUnwritten();
  std::deque<ListedTable> tables;
  const std::string sql = ServerWideTablesSql(sourceEngine, prefix, /*restore=*/false);
  // The server's own InnoDB tables are carried out of InnoDB once the
  // services are stopped, before the backup lists its tables.
  const auto keep = [&tables](RecordRow& row) {
    if (AsciiLower(row["table_schema"]) == "mysql") return;
    tables.push_back({std::move(row["table_schema"]), std::move(row["table_name"]), 0});
  };
  code = m_pMysql->fetchRows(sql, keep);
  if (code != 0) return CatalogueUnread(code, sql);
  std::set<TableName> damaged;
  std::vector<CopyMadeAhead> ahead;
  ahead.reserve(tables.size());
  const Status made = MakeBackupCopies(tables, engine, prefix, &damaged, &ahead);
  if (!made.ok()) return made;
  std::sort(ahead.begin(), ahead.end());
  m_copiesAhead = std::move(ahead);
  m_bCopiesMadeAhead = true;
  FW_LOG('I', "%u backup copies made while the product's services still run",
         static_cast<unsigned>(m_copiesAhead.size()));
  return Status::Ok();
}

Status TableMover::MakeBackupCopies(const std::deque<ListedTable>& tables,
                                    const std::string& engine,
                                    const std::string& prefix,
                                    std::set<std::pair<std::string, std::string>>* damaged,
                                    std::vector<CopyMadeAhead>* ahead) {
  // Every empty copy is made before any row moves: a table that the engine
  // refuses (a key too long for it, any other limit) then fails the backup
  // while every table is still whole under its own name.
  // The tables whose copies were made, by their place in tables: a second
  // list of names would hold every copy's name again.
  std::vector<size_t> made;
  // One byte each, not a bit: connections mark theirs at once.
  std::vector<char> aheadUsed(m_copiesAhead.size());
  const auto makeCopy = [&](CTableOps& ops, unsigned i) {
    const std::string& schema = tables[i].schema;
    const std::string& name = tables[i].name;
    const std::string copy = prefix + name;
    const CopyMadeAhead wanted{{schema, name}, 0};
    const auto found = std::lower_bound(m_copiesAhead.begin(), m_copiesAhead.end(), wanted);
    uint64_t madeFrom = 0;
    Status copyMade = Status::Ok();
    const bool wasAhead = found != m_copiesAhead.end() && found->table == wanted.table;
    if (wasAhead) {
      copyMade = ops.KeepOrRemakeCopy(schema, name, copy, engine, found->madeFrom);
    } else {
      copyMade = ops.MakeEmptyCopy(schema, name, copy, engine, &madeFrom);
    }
    std::lock_guard<std::mutex> lock(m_passMutex);
    if (copyMade.ok()) {
      // A copy made ahead that failed stays unused: it goes only if empty.
      if (wasAhead) aheadUsed[found - m_copiesAhead.begin()] = true;
      made.push_back(i);
      if (ahead != nullptr) ahead->push_back({{schema, name}, madeFrom});
      return Status::Ok();
    }
    if (PassOverMissingTable(copyMade)) {
      damaged->insert({schema, name});
      return Status::Ok();
    }
    FW_LOG('E', "can't make the %s copy of %s.%s (%s), the backup is given up and every table "
           "stays as it was", engine.c_str(), schema.c_str(), name.c_str(),
           copyMade.message.c_str());
    return copyMade;
  };
  const unsigned count = static_cast<unsigned>(tables.size());
  Status allMade = Status::Ok();
  if (m_nParallelCopies > 1 && count > 1) {
    // Each copy is one statement or two and a check: overlapped like the moves.
    allMade = MoveOnConnections(count, std::min(m_nParallelCopies, count), m_dbConnInfo,
                                m_strMysqlDataPath, *m_pTables, makeCopy);
  } else {
    for (unsigned i = 0; i < count && allMade.ok(); ++i) {
      allMade = IsTimeValid() ? makeCopy(*m_pTables, i) : RunFlagCleared();
    }
  }
  if (!allMade.ok()) DropBackupCopies(tables, made, prefix);
  DropUnusedCopiesAhead(aheadUsed, prefix);
  m_copiesAhead = std::vector<CopyMadeAhead>();
  return allMade;
}

void TableMover::DropBackupCopies(const std::deque<ListedTable>& tables,
                                  const std::vector<size_t>& made, const std::string& prefix) {
  for (size_t i : made) m_pTables->DropTable(tables[i].schema, prefix + tables[i].name);
}

void TableMover::DropUnusedCopiesAhead(const std::vector<char>& used, const std::string& prefix) {
  for (size_t i = 0; i < m_copiesAhead.size(); ++i) {
    if (used[i]) continue;
    const std::string& schema = m_copiesAhead[i].table.first;
    const std::string copy = prefix + m_copiesAhead[i].table.second;
    const long long rows = m_pTables->CountRows(schema, copy);
    // Dropped already by a remake that failed.
    if (rows < 0 && m_pTables->TableExists(schema, copy) == TableState::kAbsent) continue;
    if (rows == 0) {
      FW_LOG('D', "drop %s.%s, made ahead and not taken by the backup", schema.c_str(),
             copy.c_str());
      m_pTables->DropTable(schema, copy);
      continue;
    }
    FW_LOG('W', "%s.%s, made ahead and not taken by the backup, holds %lld rows (-1: "
                "can't be counted): it is left as it is",
           schema.c_str(), copy.c_str(), rows);
  }
}

Status TableMover::NoTableOnlyUnderACopysName() {
  static_assert(sizeof kBackupPrefix == sizeof kTempCopyPrefix, "both prefixes are cut alike");
  const std::string sql = FormatString(
      "select table_schema,table_name from information_schema.tables where table_name like "
      "'%s%%' or table_name like '%s%%'",
      kBackupPrefix, kTempCopyPrefix);
  RecordSet records;
  if (m_pMysql->fetchRecordSet(sql, records) != 0) {
    FW_LOG('E', "can't list the tables left under a prefix: the product's services stay "
                "stopped, run the cleaning again");
    return Status::Failed("the tables left under a prefix can't be listed", sql);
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
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "tables still only under a copy's name: %s; the product's services stay stopped, "
              "run the cleaning again (or merge each table with its copy by hand as logged)",
         NameList(names).c_str());
  return Status::Failed("tables are still only under a copy's name", NameList(names));
}
