// Moving a table to another engine with plain SQL: an empty twin created
// like the table, given the engine, filled by INSERT ... SELECT; the source
// dropped only once the twin holds all of its rows.
#include "cleaner/mover/table_ops.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "common/run_flag.h"
#include "cleaner/mover/definition_columns.h"
#include "cleaner/mover/myisam_table_files.h"
#include "cleaner/data_folder/table_file_name.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

// FNV-1a over a definition: what a copy made ahead was made from, kept in
// eight bytes for each of tens of thousands of tables.
uint64_t DefinitionFingerprint(const std::string& create) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : create) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

// The server's error for a table it cannot find.
constexpr unsigned kNoSuchTableError = 1146;

// Width of one part of the by-part copy, in auto_id values.
constexpr unsigned long long kPartSize = 100000;
constexpr unsigned long long kLargest = ~0ULL;

// A count or maximum as the server sent it. Text that does not start with a
// digit (NULL, a negative number) reads as 0: strtoull would wrap a minus sign.
unsigned long long ReadUnsigned(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// A word of a table option's value: letters, digits and underscores.
bool IsOptionWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

// The table options that SHOW CREATE TABLE ends with ("ENGINE=InnoDB
// AUTO_INCREMENT=7 DEFAULT CHARSET=latin1 ...") with the engine replaced;
// false for any option but the engine, the counter and the character set,
// which another engine may refuse or read otherwise.
bool ReplaceEngineOption(const std::string& options, const std::string& engine,
                         std::string* replaced) {
  std::istringstream words(options);
  std::string word;
  int engines = 0;
  replaced->clear();
  while (words >> word) {
    const size_t equals = word.find('=');
    const std::string key = equals == std::string::npos ? word : word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (equals == std::string::npos) {
      if (key != "DEFAULT") return false;
    } else if (key == "ENGINE" && IsOptionWord(value)) {
      ++engines;
      word = "ENGINE=" + engine;
    } else if (key == "AUTO_INCREMENT") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
    } else if ((key != "CHARSET" && key != "COLLATE") || !IsOptionWord(value)) {
      return false;
    }
    *replaced += " " + word;
  }
  return engines == 1;
}

}  // namespace

Status CTableOps::MoveOutcome(bool moved, const std::string& schema,
                              const std::string& table) const {
  if (moved) return Status::Ok();
  const std::string error =
      m_nFailedError == 0
          ? std::string("no statement failed, see the lines before")
          : FormatString("%u: %s", m_nFailedError, m_strFailedError.c_str());
  if (m_nFailedError == kNoSuchTableError) return Status::Gone(error, schema + "." + table);
  return Status::Failed(error, schema + "." + table);
}

int CTableOps::Execute(const std::string& sql) {
  const int code = m_connection.execute(sql);
  if (code != 0) NoteFailure(m_connection.getLastErrorNo(), m_connection.getLastError());
  return code;
}

int CTableOps::Fetch(const std::string& sql, RecordSet& records) {
  const int code = m_connection.fetchRecordSet(sql, records);
  if (code != 0) NoteFailure(m_connection.getLastErrorNo(), m_connection.getLastError());
  return code;
}

void CTableOps::NoteFailure(unsigned error, const std::string& text) {
  m_nFailedError = error;
  m_strFailedError = text;
}

bool CTableOps::DropTable(const std::string& schema, const std::string& table) {
  const std::string sql = FormatString("drop table if exists %s.%s", QuoteName(schema).c_str(),
                                       QuoteName(table).c_str());
  const int code = Execute(sql);
  if (code != 0) {
    FW_LOG('E', "drop table failed!{%d:%s}!", code, sql.c_str());
    return false;
  }
  return true;
}

bool CTableOps::CreateTableLike(const std::string& schema, const std::string& source,
                                 const std::string& destination, const std::string& engine) {
  if (!DropTable(schema, destination)) return false;

  const std::string create = FormatString("create table if not exists %s.%s like %s.%s",
                                          QuoteName(schema).c_str(), QuoteName(destination).c_str(),
                                          QuoteName(schema).c_str(), QuoteName(source).c_str());
  int code = Execute(create);
  if (code != 0) {
    FW_LOG('E', "create table %s like failed! {%d, %s}", destination.c_str(), code, create.c_str());
    return false;
  }
  if (engine.empty()) return true;

  const std::string alter = FormatString("alter table %s.%s engine=%s", QuoteName(schema).c_str(),
                                         QuoteName(destination).c_str(), engine.c_str());
  code = Execute(alter);
  if (code != 0) {
    FW_LOG('E', "alter engine failed, drop table %s! {%d, %s}", destination.c_str(), code,
           alter.c_str());
    DropTable(schema, destination);
    return false;
  }
  return true;
}

bool CTableOps::ReadColumnList(const std::string& schema, const std::string& table,
                               std::string* columns) {
  std::vector<std::string> names;
  if (!ReadColumns(schema, table, &names)) return false;
  columns->clear();
  for (const std::string& name : names) {
    if (!columns->empty()) *columns += ",";
    *columns += QuoteName(name);
  }
  return true;
}

bool CTableOps::ReadColumns(const std::string& schema, const std::string& table,
                            std::vector<std::string>* names) {
  // Generated columns are computed by the engine and cannot be written;
  // invisible ones are left out of "select *" but are named here.
  const std::string sql = FormatString(
      "select column_name from information_schema.columns where table_schema='%s' and "
      "table_name='%s' and extra not like '%%GENERATED%%' and extra not like '%%VIRTUAL%%' and "
      "extra not like '%%PERSISTENT%%' order by ordinal_position",
      m_connection.escape(schema).c_str(), m_connection.escape(table).c_str());
  RecordSet records;
  const int code = Fetch(sql, records);
  if (code != 0 || records.empty()) {
    FW_LOG('E', "can't read the columns of %s.%s! {%d, %s}", schema.c_str(), table.c_str(), code,
           sql.c_str());
    // A table dropped by someone else since it was listed is a missing
    // table, as the server would have said for a statement on it.
    if (code == 0 && TableExists(schema, table) == TableState::kAbsent) {
      NoteFailure(kNoSuchTableError, schema + "." + table + " is no longer listed");
    }
    return false;
  }
  names->clear();
  for (RecordRow& row : records) names->push_back(row["column_name"]);
  return true;
}

bool CTableOps::InsertTableData(const std::string& schema, const std::string& source,
                                const std::string& destination, const std::string& named) {
  std::string columns = named;
  if (columns.empty() && !ReadColumnList(schema, source, &columns)) return false;
  // Built without the formatter: a long column list must not be cut.
  const std::string sql = "insert into " + QuoteName(schema) + "." + QuoteName(destination) +
                          " (" + columns + ") select " + columns + " from " + QuoteName(schema) +
                          "." + QuoteName(source);
  const int code = Execute(sql);
  if (code != 0) {
    FW_LOG('E', "insert into %s from %s failed! {%d, %s}", destination.c_str(), source.c_str(),
           code, sql.c_str());
    return false;
  }
  return true;
}

bool CTableOps::InsertTableDataByPart(const std::string& schema, const std::string& source,
                                      const std::string& destination, const std::string& named) {
  std::string columns = named;
  if (columns.empty() && !ReadColumnList(schema, source, &columns)) return false;
  const std::string from = QuoteName(schema) + "." + QuoteName(source);
  const std::string insert = "insert into " + QuoteName(schema) + "." + QuoteName(destination) +
                             " (" + columns + ") select " + columns + " from " + from;

  const std::string maxQuery =
      FormatString("select max(auto_id) as max_auto_id from %s", from.c_str());
  RecordSet records;
  int code = Fetch(maxQuery, records);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, maxQuery.c_str());
    return false;
  }
  unsigned long long maximum = 0;
  if (!records.empty()) maximum = ReadUnsigned(records[0]["max_auto_id"]);
  FW_LOG('D', "max(auto_id) from %s.%s is %llu", schema.c_str(), source.c_str(), maximum);

  // Rows below the first part (auto_id 0, negative or NULL) are rows too.
  std::string sql = insert + " where auto_id <= 0 or auto_id is null";
  code = Execute(sql);
  if (code != 0) {
    FW_LOG('E', "insert part failed! {%d, %s}", code, sql.c_str());
    return false;
  }

  // Parts (lower, lower + 100001), both bounds exclusive, each starting just
  // below the smallest auto_id left, so that gaps in the ids cost nothing.
  // The bounds are 64-bit; a part whose upper bound would pass the largest
  // value has no upper bound.
  for (unsigned long long done = 0; done < maximum;) {
    if (!IsTimeValid()) {
      FW_LOG('E', "stop signal while copying %s.%s by part, the copy is given up",
             schema.c_str(), source.c_str());
      return false;
    }
    const std::string nextQuery =
        FormatString("select min(auto_id) as next_auto_id from %s where auto_id > %llu",
                     from.c_str(), done);
    code = Fetch(nextQuery, records);
    if (code != 0 || records.empty()) {
      FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, nextQuery.c_str());
      return false;
    }
    const unsigned long long next = ReadUnsigned(records[0]["next_auto_id"]);
    if (next == 0) break;  // NULL: no row above the parts copied so far
    const unsigned long long lower = next - 1;
    const bool last = lower > kLargest - (kPartSize + 1);
    if (!last) {
      sql = insert + FormatString(" where auto_id > %llu and auto_id < %llu", lower,
                                  lower + kPartSize + 1);
    } else {
      sql = insert + FormatString(" where auto_id > %llu", lower);
    }
    code = Execute(sql);
    if (code != 0) {
      FW_LOG('E', "insert part failed! {%d, %s}", code, sql.c_str());
      return false;
    }
    if (last) break;
    done = lower + kPartSize;
  }
  return true;
}

bool CTableOps::RenameTable(const std::string& schema, const std::string& oldName,
                             const std::string& newName) {
  const std::string sql = FormatString("rename table %s.%s to %s.%s", QuoteName(schema).c_str(),
                                       QuoteName(oldName).c_str(), QuoteName(schema).c_str(),
                                       QuoteName(newName).c_str());
  const int code = Execute(sql);
  if (code != 0) {
    FW_LOG('E', "rename table %s to %s failed! {%d, %s}", oldName.c_str(), newName.c_str(), code,
           sql.c_str());
    return false;
  }
  return true;
}

bool CTableOps::CopyCounter(const std::string& schema, const std::string& source,
                            const std::string& destination) {
  const std::string sql = FormatString(
      "select auto_increment from information_schema.tables where table_schema='%s' and "
      "table_name='%s'",
      m_connection.escape(schema).c_str(), m_connection.escape(source).c_str());
  RecordSet records;
  const int code = Fetch(sql, records);
  if (code != 0 || records.empty()) {
    FW_LOG('E', "can't read the auto_increment counter of %s.%s! {%d, %s}", schema.c_str(),
           source.c_str(), code, sql.c_str());
    return false;
  }
  const std::string counter = records[0]["auto_increment"];
  // NULL: the table has no counter.
  if (counter.empty() || counter[0] < '0' || counter[0] > '9') return true;
  // On a table still empty this costs nothing, and ids of deleted rows are
  // never handed out again.
  const std::string alter =
      FormatString("alter table %s.%s auto_increment=%llu", QuoteName(schema).c_str(),
                   QuoteName(destination).c_str(), ReadUnsigned(counter));
  if (Execute(alter) != 0) {
    FW_LOG('E', "can't set the auto_increment counter of %s.%s! {%s}", schema.c_str(),
           destination.c_str(), alter.c_str());
    return false;
  }
  return true;
}

bool CTableOps::CreateCopy(const std::string& schema, const std::string& source,
                           const std::string& destination, const std::string& engine) {
  if (!CreateTableLike(schema, source, destination, engine)) {
    FW_LOG('E', "Create table %s like %s(engine=%s) failed!", destination.c_str(), source.c_str(),
           engine.c_str());
    return false;
  }
  if (!CopyCounter(schema, source, destination)) {
    DropTable(schema, destination);
    return false;
  }
  return true;
}

bool CTableOps::DefinitionWithEngine(const std::string& schema, const std::string& source,
                                      const std::string& destination, const std::string& engine,
                                      std::string* create, std::string* columns) {
  const std::string show = FormatString("show create table %s.%s", QuoteName(schema).c_str(),
                                        QuoteName(source).c_str());
  RecordSet records;
  if (Fetch(show, records) != 0 || records.empty()) return false;
  const std::string definition = records[0]["Create Table"];
  // With names quoted (the server's default) the definition begins with
  // the source's name exactly as QuoteName writes it.
  const std::string head = "CREATE TABLE " + QuoteName(source) + " (";
  const size_t optionsStart = definition.rfind("\n) ");
  if (definition.compare(0, head.size(), head) != 0 || optionsStart == std::string::npos ||
      optionsStart < head.size()) {
    return false;
  }
  std::string options;
  if (!ReplaceEngineOption(definition.substr(optionsStart + 3), engine, &options)) return false;
  const std::string body = definition.substr(head.size(), optionsStart + 2 - head.size());
  *create = "create table " + QuoteName(schema) + "." + QuoteName(destination) + " (" + body +
            options;
  if (columns != nullptr) ColumnsOfDefinition(body, columns);
  return true;
}

bool CTableOps::CreateNewCopy(const std::string& schema, const std::string& source,
                              const std::string& destination, const std::string& engine,
                              std::string* madeWith, std::string* columns) {
  if (madeWith != nullptr) madeWith->clear();
  if (columns != nullptr) columns->clear();
  std::string create;
  std::string named;
  if (DefinitionWithEngine(schema, source, destination, engine, &create, &named)) {
    if (Execute(create) == 0) {
      if (madeWith != nullptr) *madeWith = create;
      if (columns != nullptr) *columns = named;
      return true;
    }
    // The other engine may refuse a definition that the twin made below
    // still gets (an index or column type of its own): the long way decides.
    FW_LOG('W', "create table %s from the definition of %s failed, make it like %s {%u}",
           destination.c_str(), source.c_str(), source.c_str(), m_connection.getLastErrorNo());
  }
  const std::string like = FormatString("create table %s.%s like %s.%s", QuoteName(schema).c_str(),
                                        QuoteName(destination).c_str(), QuoteName(schema).c_str(),
                                        QuoteName(source).c_str());
  if (Execute(like) != 0) {
    FW_LOG('E', "create table %s like failed! {%s}", destination.c_str(), like.c_str());
    return false;
  }
  const std::string alter = FormatString("alter table %s.%s engine=%s", QuoteName(schema).c_str(),
                                         QuoteName(destination).c_str(), engine.c_str());
  if (Execute(alter) != 0) {
    FW_LOG('E', "alter engine failed, drop table %s! {%s}", destination.c_str(), alter.c_str());
    DropTable(schema, destination);
    return false;
  }
  if (!CopyCounter(schema, source, destination)) {
    DropTable(schema, destination);
    return false;
  }
  return true;
}

bool CTableOps::FillCopy(const std::string& schema, const std::string& source,
                         const std::string& destination, bool byPart, long long* rows,
                         const std::string& columns) {
  return InsertCopyRows(schema, source, destination, byPart, columns) &&
         CopyHoldsEverySourceRow(schema, source, destination, rows);
}

bool CTableOps::InsertCopyRows(const std::string& schema, const std::string& source,
                               const std::string& destination, bool byPart,
                               const std::string& columns) {
  const bool copied = byPart ? InsertTableDataByPart(schema, source, destination, columns)
                             : InsertTableData(schema, source, destination, columns);
  if (copied) return true;
  FW_LOG('E', "insert into %s from %s failed! try clean table %s", destination.c_str(),
         source.c_str(), destination.c_str());
  DropTable(schema, destination);
  return false;
}

bool CTableOps::CopyHoldsEverySourceRow(const std::string& schema, const std::string& source,
                                        const std::string& destination, long long* rows) {
  // The source goes only when the copy holds as many rows as it does now:
  // rows the copy missed, or rows written to the source meanwhile, would
  // otherwise be lost.
  unsigned long long sourceRows = 0;
  unsigned long long copyRows = 0;
  if (!CountBoth(schema, source, destination, &sourceRows, &copyRows)) {
    DropTable(schema, destination);
    return false;
  }
  if (sourceRows != copyRows) {
    FW_LOG('E', "copy %s holds %llu rows but %s holds %llu, keep %s and drop %s!",
           destination.c_str(), copyRows, source.c_str(), sourceRows, source.c_str(),
           destination.c_str());
    DropTable(schema, destination);
    return false;
  }
  if (rows != nullptr) *rows = static_cast<long long>(copyRows);
  return true;
}

bool CTableOps::CountBoth(const std::string& schema, const std::string& source,
                          const std::string& destination, unsigned long long* sourceRows,
                          unsigned long long* copyRows) {
  const std::string countQuery = FormatString(
      "select (select count(*) from %s.%s) as source_rows, (select count(*) from %s.%s) as "
      "copy_rows",
      QuoteName(schema).c_str(), QuoteName(source).c_str(), QuoteName(schema).c_str(),
      QuoteName(destination).c_str());
  RecordSet records;
  const int code = Fetch(countQuery, records);
  if (code != 0 || records.empty()) {
    FW_LOG('E', "count rows of %s and %s failed, keep %s and drop %s! {%d, %s}", source.c_str(),
           destination.c_str(), source.c_str(), destination.c_str(), code, countQuery.c_str());
    return false;
  }
  *sourceRows = ReadUnsigned(records[0]["source_rows"]);
  *copyRows = ReadUnsigned(records[0]["copy_rows"]);
  return true;
}

bool CTableOps::MakeDurable(const std::string& schema, const std::string& table,
                            const std::string& engine) {
  // MyISAM hands its rows and keys to the system by the end of each
  // statement (FLUSH TABLES would need the RELOAD right), an Aria table
  // once the caller has flushed it: syncing its files is what is left to do.
  if (AsciiLower(engine) == "myisam" || AsciiLower(engine) == "aria") {
    return m_strDataPath.empty() || SyncMyisamFiles(schema, table);
  }
  if (m_nInnodbFlushAtCommit < 0) {
    RecordSet records;
    const std::string show = "show variables like 'innodb_flush_log_at_trx_commit'";
    if (Fetch(show, records) != 0) {
      FW_LOG('E', "can't read innodb_flush_log_at_trx_commit, %s.%s's copy stays", schema.c_str(),
             table.c_str());
      return false;
    }
    m_nInnodbFlushAtCommit = !records.empty() && records[0]["Value"] == "1" ? 1 : 0;
  }
  if (m_nInnodbFlushAtCommit == 1) return true;
  if (Execute("flush engine logs") != 0) {
    FW_LOG('E', "the server delays InnoDB's log writes and its logs can't be flushed, %s.%s's "
           "copy stays", schema.c_str(), table.c_str());
    return false;
  }
  return true;
}

bool CTableOps::FindMyisamFiles(const std::string& schema, const std::string& table,
                                std::vector<std::string>* paths, std::string* folderPath) {
  // Names as the file system spells them; MySQL 5.0 writes them as they are.
  // A plain table's three files are looked up by name; otherwise the folder
  // tells which files the table has: a partitioned one has a set per
  // partition.
  std::string folder;
  std::string file;
  std::vector<std::string> files;
  unsigned error = 0;
  const bool found =
      EncodeTableFileName(schema, &folder) && EncodeTableFileName(table, &file) &&
      (PlainMyisamTableFiles(m_strDataPath + folder + "\\", file, &files) ||
       (ListMyisamTableFiles(m_strDataPath + folder + "\\", file, &files, &error) &&
        !files.empty()));
  if (!found) {
    folder = schema;
    file = table;
    if (!ListMyisamTableFiles(m_strDataPath + folder + "\\", file, &files, &error)) {
      FW_LOG('E', "can't list folder %s%s%s, the source of %s.%s stays!", m_strDataPath.c_str(),
             folder.c_str(), GetSysErrorString(error).c_str(), schema.c_str(), table.c_str());
      return false;
    }
  }
  if (files.empty()) {
    FW_LOG('E', "no %s.frm in %s%s, the source of %s.%s stays!", file.c_str(),
           m_strDataPath.c_str(), folder.c_str(), schema.c_str(), table.c_str());
    return false;
  }
  for (const std::string& name : files) paths->push_back(m_strDataPath + folder + "\\" + name);
  *folderPath = m_strDataPath + folder;
  return true;
}

bool CTableOps::SyncMyisamFiles(const std::string& schema, const std::string& table) {
  std::vector<std::string> paths;
  std::string folder;
  if (!FindMyisamFiles(schema, table, &paths, &folder)) return false;
  // The folder last: it holds the names of the files just made.
  paths.push_back(folder);
  unsigned error = 0;
  for (const std::string& path : paths) {
    if (!platform::SyncFile(path, &error)) {
      FW_LOG('E', "sync of %s failed%s, the source of %s.%s stays!", path.c_str(),
             GetSysErrorString(error).c_str(), schema.c_str(), table.c_str());
      return false;
    }
  }
  return true;
}

bool CTableOps::MakeCopiesDurable(const std::vector<BatchTable*>& tables,
                                  const std::string& engine) {
  const std::string lower = AsciiLower(engine);
  if ((lower != "myisam" && lower != "aria") || m_strDataPath.empty()) {
    // One flush of the engine's logs, if any, covers every copy.
    return MakeDurable(tables.front()->schema, tables.front()->copy, engine);
  }
  std::vector<std::string> paths;
  std::vector<std::string> folders;
  for (const BatchTable* table : tables) {
    std::string folder;
    if (!FindMyisamFiles(table->schema, table->copy, &paths, &folder)) return false;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  // The folders last: they hold the names of the files just made.
  paths.insert(paths.end(), folders.begin(), folders.end());
  unsigned error = 0;
  std::string failed;
  if (platform::SyncFiles(paths, &error, &failed)) return true;
  FW_LOG('E', "sync of %s failed%s, the sources of the %u tables copied with it stay!",
         failed.c_str(), GetSysErrorString(error).c_str(), static_cast<unsigned>(tables.size()));
  return false;
}

bool CTableOps::CopyTable(const std::string& schema, const std::string& source,
                          const std::string& destination, const std::string& engine,
                          bool byPart) {
  return CreateCopy(schema, source, destination, engine) &&
         FillCopy(schema, source, destination, byPart);
}

bool CTableOps::CopyAndDropTable(const std::string& schema, const std::string& source,
                                  const std::string& destination, const std::string& engine,
                                  bool byPart) {
  // The rows go over before the lock, part by part, so that a writer the
  // services did not stop waits only for the count, the sync and the drop.
  // The copy is not written under the lock, so nothing of it is left in
  // the server's memory when the source goes. A row written during the
  // fill makes the counts differ and the source stays.
  if (!CreateCopy(schema, source, destination, engine) ||
      !InsertCopyRows(schema, source, destination, byPart)) {
    return false;
  }
  if (!LockForMove(schema, source, destination)) {
    UnlockTables();
    // A copy beside its intact source holds nothing of its own.
    DropTable(schema, destination);
    return false;
  }
  const bool moved = CopyHoldsEverySourceRow(schema, source, destination) &&
                     MakeDurable(schema, destination, engine) && DropTable(schema, source);
  UnlockTables();
  return moved;
}

Status CTableOps::ConvertTable(const std::string& schema, const std::string& table,
                                const std::string& prefix, const std::string& engine,
                                bool byPart) {
  StartMove();
  const std::string intermediate = prefix + table;
  if (!CopyAndDropTable(schema, table, intermediate, engine, byPart)) {
    FW_LOG('E', "Copy table from %s to %s with toengine(%s) failed!", table.c_str(),
           intermediate.c_str(), engine.c_str());
    return MoveOutcome(false, schema, table);
  }
  if (!RenameTable(schema, intermediate, table)) {
    FW_LOG('E', "Can't convert table %s, live it's mid temp table %s, not delete!", table.c_str(),
           intermediate.c_str());
    return MoveOutcome(false, schema, table);
  }
  return Status::Ok();
}

Status CTableOps::ConvertLiveTable(const std::string& schema, const std::string& table,
                                   const std::string& prefix, const std::string& engine) {
  StartMove();
  const std::string copy = prefix + table;
  if (!CreateCopy(schema, table, copy, engine)) return MoveOutcome(false, schema, table);
  // Servers refuse a rename under the lock, so the copy takes the name once
  // the lock is gone: a write in that moment fails with "no such table" and
  // the product sees it; no row is lost without a word.
  bool moved = LockForMove(schema, table, copy) &&
               FillCopy(schema, table, copy, /*byPart=*/false) &&
               WriteOutLockedCopy(schema, copy, engine) && MakeDurable(schema, copy, engine) &&
               DropTable(schema, table);
  const Status outcome = MoveOutcome(moved, schema, table);
  if (!moved) FW_LOG('E', "Copy table from %s to %s with toengine(%s) failed!", table.c_str(),
                     copy.c_str(), engine.c_str());
  UnlockTables();
  if (!moved) {
    // A copy beside its intact table holds nothing of its own.
    if (TableExists(schema, table) == TableState::kPresent) DropTable(schema, copy);
    return outcome;
  }
  if (!RenameTable(schema, copy, table)) {
    FW_LOG('E', "Can't convert table %s, live it's mid temp table %s, not delete!", table.c_str(),
           copy.c_str());
    return MoveOutcome(false, schema, table);
  }
  return Status::Ok();
}

Status CTableOps::MakeEmptyCopy(const std::string& schema, const std::string& source,
                                const std::string& copy, const std::string& engine,
                                uint64_t* madeFrom) {
  StartMove();
  std::string create;
  const bool made = CreateNewCopy(schema, source, copy, engine, &create);
  if (madeFrom != nullptr) *madeFrom = create.empty() ? 0 : DefinitionFingerprint(create);
  return MoveOutcome(made, schema, source);
}

Status CTableOps::KeepOrRemakeCopy(const std::string& schema, const std::string& source,
                                   const std::string& copy, const std::string& engine,
                                   uint64_t madeFrom) {
  StartMove();
  // The definition read now holds the source's counter too: rows the
  // product wrote after the copy was made show as a new definition.
  std::string create;
  if (madeFrom != 0 && DefinitionWithEngine(schema, source, copy, engine, &create) &&
      DefinitionFingerprint(create) == madeFrom) {
    return Status::Ok();
  }
  FW_LOG('D', "%s.%s is no longer as its copy %s was made from it, the copy is made again",
         schema.c_str(), source.c_str(), copy.c_str());
  // The copy's own failures never read as the source gone: a source passed
  // over as damaged would stay InnoDB and go with InnoDB's files.
  const long long rows = CountRows(schema, copy);
  if (rows != 0) {
    FW_LOG('E', "the copy %s.%s made ahead holds %lld rows (-1: can't be counted), it is left as "
                "it is",
           schema.c_str(), copy.c_str(), rows);
    return Status::Failed("the copy made ahead is not empty", schema + "." + copy);
  }
  if (!DropTable(schema, copy)) {
    return Status::Failed("the copy made ahead can't be dropped", schema + "." + copy);
  }
  return MakeEmptyCopy(schema, source, copy, engine);
}

Status CTableOps::BackUpTable(const std::string& schema, const std::string& source,
                              const std::string& copy, const std::string& engine,
                              const std::function<bool(long long rows)>& noteRows) {
  StartMove();
  // The rows go over before the lock: a copy not written under the lock
  // leaves nothing of itself in the server's memory, so it needs no
  // rebuild before its files are synced (see WriteOutLockedCopy).
  const bool moved = InsertCopyRows(schema, source, copy, /*byPart=*/false) &&
                     FinishBackUpUnderLock(schema, source, copy, engine, noteRows);
  return MoveOutcome(moved, schema, source);
}

bool CTableOps::FinishBackUpUnderLock(const std::string& schema, const std::string& source,
                                      const std::string& copy, const std::string& engine,
                                      const std::function<bool(long long rows)>& noteRows) {
  // Under the write lock a writer that did not stop cannot add a row
  // between the count and the drop. A copy whose lock was never taken
  // holds nothing of its own beside its intact source: it goes, as a copy
  // whose fill failed does.
  if (!LockForMove(schema, source, copy)) {
    DropTable(schema, copy);
    UnlockTables();
    return false;
  }
  // The count is noted once the copy is durable, before its source goes:
  // a server killed under the lock brings a copy back short beside its
  // whole source, which a count would call damaged.
  long long rows = 0;
  const bool moved = CopyHoldsEveryRowUnderLock(schema, source, copy, engine, &rows) &&
                     MakeDurable(schema, copy, engine) && noteRows(rows) &&
                     DropTable(schema, source);
  UnlockTables();
  return moved;
}

void CTableOps::BackUpTables(
    std::vector<BatchTable>& tables, const std::string& engine,
    const std::function<bool(const std::vector<BatchTable*>& counted)>& noteRows) {
  std::vector<BatchTable*> filled;
  for (BatchTable& table : tables) {
    StartMove();
    if (InsertCopyRows(table.schema, table.source, table.copy, /*byPart=*/false)) {
      filled.push_back(&table);
      continue;
    }
    table.outcome = MoveOutcome(false, table.schema, table.source);
    if (table.outcome.kind != Status::Kind::kGone) break;
  }
  if (filled.empty()) return;
  StartMove();
  if (!LockForMoves(filled)) {
    for (BatchTable* table : filled) {
      table->outcome = MoveOutcome(false, table->schema, table->source);
    }
    for (BatchTable* table : filled) DropTable(table->schema, table->copy);
    UnlockTables();
    return;
  }
  std::vector<BatchTable*> counted;
  std::vector<BatchTable*> changed;
  for (BatchTable* table : filled) {
    StartMove();
    unsigned long long sourceRows = 0;
    unsigned long long copyRows = 0;
    if (!CountBoth(table->schema, table->source, table->copy, &sourceRows, &copyRows)) {
      table->outcome = MoveOutcome(false, table->schema, table->source);
      DropTable(table->schema, table->copy);
    } else if (sourceRows == copyRows) {
      table->rows = static_cast<long long>(copyRows);
      counted.push_back(table);
    } else {
      changed.push_back(table);
    }
  }
  // Every counted copy is durable and noted before any of their sources goes.
  StartMove();
  const bool durable =
      !counted.empty() && MakeCopiesDurable(counted, engine) && noteRows(counted);
  if (durable) {
    DropSources(counted);
  } else {
    for (BatchTable* table : counted) {
      table->outcome = MoveOutcome(false, table->schema, table->source);
    }
  }
  UnlockTables();
  for (BatchTable* table : changed) {
    StartMove();
    const bool moved = FinishBackUpUnderLock(
        table->schema, table->source, table->copy, engine, [&](long long rows) {
          table->rows = rows;
          return noteRows({table});
        });
    table->outcome = MoveOutcome(moved, table->schema, table->source);
  }
}

bool CTableOps::CopyHoldsEveryRowUnderLock(const std::string& schema, const std::string& source,
                                           const std::string& copy, const std::string& engine,
                                           long long* rows) {
  unsigned long long sourceRows = 0;
  unsigned long long copyRows = 0;
  if (!CountBoth(schema, source, copy, &sourceRows, &copyRows)) {
    DropTable(schema, copy);
    return false;
  }
  if (sourceRows == copyRows) {
    *rows = static_cast<long long>(copyRows);
    return true;
  }
  // A writer that did not stop changed the source during the fill: the
  // copy is made again the slow way, filled under the lock (the writer
  // waits now) and written out whole.
  FW_LOG('W', "%s.%s holds %llu rows, its copy %s %llu: a writer changed it during the "
              "copy; it is copied again under the lock",
         schema.c_str(), source.c_str(), sourceRows, copy.c_str(), copyRows);
  UnlockTables();
  if (!DropTable(schema, copy) || !CreateNewCopy(schema, source, copy, engine)) return false;
  if (!LockForMove(schema, source, copy)) {
    DropTable(schema, copy);
    return false;
  }
  return FillCopy(schema, source, copy, /*byPart=*/false, rows) &&
         WriteOutLockedCopy(schema, copy, engine);
}

Status CTableOps::RestoreTable(const std::string& schema, const std::string& copy,
                               const std::string& table, const std::string& engine,
                               bool keepCopy) {
  StartMove();
  // The rows go straight under the table's own name: InnoDB takes them
  // in one statement or not at all, and a table that holds rows is never
  // made over (the copy is refused). The backup copy goes last. A stop
  // in between leaves the empty or whole table beside the complete
  // backup copy, which the next run's recovery settles.
  std::string columns;
  const bool moved = CreateNewCopy(schema, copy, table, engine, nullptr, &columns) &&
                     LockForMove(schema, copy, table) && EmptyInEngine(schema, table, engine) &&
                     FillCopy(schema, copy, table, /*byPart=*/false, nullptr, columns) &&
                     Commit() && MakeDurable(schema, table, engine) &&
                     (keepCopy || DropTable(schema, copy));
  const Status outcome = MoveOutcome(moved, schema, copy);
  UnlockTables();
  return outcome;
}

void CTableOps::RestoreTables(std::vector<BatchTable>& tables, const std::string& engine,
                              bool keepCopies) {
  std::vector<BatchTable*> made;
  for (BatchTable& table : tables) {
    StartMove();
    if (CreateNewCopy(table.schema, table.source, table.copy, engine, nullptr, &table.columns)) {
      made.push_back(&table);
    } else {
      table.outcome = MoveOutcome(false, table.schema, table.source);
    }
  }
  if (made.empty()) return;
  StartMove();
  if (!LockForMoves(made)) {
    for (BatchTable* table : made) {
      table->outcome = MoveOutcome(false, table->schema, table->source);
    }
    UnlockTables();
    return;
  }
  std::vector<BatchTable*> filled;
  for (BatchTable* table : made) {
    StartMove();
    if (EmptyInEngine(table->schema, table->copy, engine) &&
        FillCopy(table->schema, table->source, table->copy, /*byPart=*/false, &table->rows,
                 table->columns)) {
      filled.push_back(table);
    } else {
      table->outcome = MoveOutcome(false, table->schema, table->source);
    }
  }
  // Every filled table is committed and durable before any backup copy goes.
  StartMove();
  const bool durable = !filled.empty() && Commit() &&
                       MakeDurable(filled.front()->schema, filled.front()->copy, engine);
  if (durable && keepCopies) {
    for (BatchTable* table : filled) table->outcome = Status::Ok();
  } else if (durable) {
    DropSources(filled);
  } else {
    for (BatchTable* table : filled) {
      table->outcome = MoveOutcome(false, table->schema, table->source);
    }
  }
  UnlockTables();
}

bool CTableOps::EmptyInEngine(const std::string& schema, const std::string& table,
                              const std::string& engine) {
  // The restored table is made before the lock can be taken on it: a
  // writer that did not stop may have put rows into it meanwhile. Filled on
  // top of them, its count would not match and the failure would drop it
  // with them; left as it is, the next run's recovery settles it with its
  // copy by rows. Its engine is read in the same query, under the lock that
  // keeps it until the backup copy goes: a server that put the table in
  // another engine would not restore it.
  long long rows = -1;
  std::string found;
  if (!CountRowsAndEngine(schema, table, &rows, &found) || rows < 0) {
    FW_LOG('E', "can't count the rows of %s.%s before its restore, it stays beside its copy",
           schema.c_str(), table.c_str());
    return false;
  }
  if (rows != 0) {
    FW_LOG('E',
           "%s.%s got %lld rows from a writer while it was restored, it stays beside its copy",
           schema.c_str(), table.c_str(), rows);
    return false;
  }
  if (found.empty()) {
    FW_LOG('E', "can't read the engine of %s.%s!", schema.c_str(), table.c_str());
    return false;
  }
  if (AsciiLower(found) == AsciiLower(engine)) return true;
  FW_LOG('E', "%s.%s is %s, not %s!", schema.c_str(), table.c_str(), found.c_str(),
         engine.c_str());
  return false;
}

bool CTableOps::LockForMove(const std::string& schema, const std::string& source,
                            const std::string& copy) {
  BatchTable table;
  table.schema = schema;
  table.source = source;
  table.copy = copy;
  return LockForMoves({&table});
}

bool CTableOps::LockForMoves(const std::vector<BatchTable*>& tables) {
  std::string lock = "lock tables ";
  for (const BatchTable* table : tables) {
    if (table != tables.front()) lock += ", ";
    lock += FormatString("%s.%s write, %s.%s write", QuoteName(table->schema).c_str(),
                         QuoteName(table->source).c_str(), QuoteName(table->schema).c_str(),
                         QuoteName(table->copy).c_str());
  }
  return Execute("set autocommit=0") == 0 && Execute(lock) == 0;
}

void CTableOps::DropSources(const std::vector<BatchTable*>& tables) {
  std::string sql = "drop table if exists ";
  for (const BatchTable* table : tables) {
    if (table != tables.front()) sql += ", ";
    sql += QuoteName(table->schema) + "." + QuoteName(table->source);
  }
  StartMove();
  if (Execute(sql) == 0) {
    for (BatchTable* table : tables) table->outcome = Status::Ok();
    return;
  }
  // The server may have dropped some before it failed: each is dropped
  // again alone, which also tells which one failed.
  FW_LOG('W', "dropping %u tables in one statement failed (%s), each is dropped alone",
         static_cast<unsigned>(tables.size()), m_strFailedError.c_str());
  for (BatchTable* table : tables) {
    StartMove();
    table->outcome = MoveOutcome(DropTable(table->schema, table->source), table->schema,
                                 table->source);
  }
}

bool CTableOps::Commit() { return Execute("commit") == 0; }

void CTableOps::UnlockTables() {
  Execute("unlock tables");
  Execute("set autocommit=1");
}

bool CTableOps::WriteOutLockedCopy(const std::string& schema, const std::string& copy,
                                   const std::string& engine) {
  // Under LOCK TABLES the server keeps part of a MyISAM copy's state in
  // memory: killed before the unlock, it comes back with the copy empty.
  // Rebuilt, the copy is written out whole and closed before its files are
  // synced and its source goes.
  if (AsciiLower(engine) != "myisam") return true;
  const std::string sql = FormatString("alter table %s.%s engine=myisam", QuoteName(schema).c_str(),
                                       QuoteName(copy).c_str());
  if (Execute(sql) == 0) return true;
  FW_LOG('E', "can't write out the copy %s.%s under the lock {%u, %s}", schema.c_str(),
         copy.c_str(), m_connection.getLastErrorNo(), m_connection.getLastError().c_str());
  return false;
}

TableState CTableOps::TableExists(const std::string& schema, const std::string& table) {
  const std::string sql = FormatString(
      "select table_schema,table_name from information_schema.tables where table_schema='%s' "
      "and table_name='%s'",
      m_connection.escape(schema).c_str(), m_connection.escape(table).c_str());
  RecordSet records;
  const int code = Fetch(sql, records);
  if (code != 0) {
    FW_LOG('E', "Covert tables failed! {%d, %s}", code, sql.c_str());
    return TableState::kUnknown;
  }
  return records.empty() ? TableState::kAbsent : TableState::kPresent;
}

long long CTableOps::CountRows(const std::string& schema, const std::string& table) {
  const std::string sql = FormatString("select count(*) as row_count from %s.%s",
                                       QuoteName(schema).c_str(), QuoteName(table).c_str());
  RecordSet records;
  if (Fetch(sql, records) != 0 || records.empty()) return -1;
  return std::strtoll(records.front()["row_count"].c_str(), nullptr, 10);
}

long long CTableOps::RowsMissingFrom(const std::string& schema, const std::string& from,
                                     const std::string& into) {
  std::vector<std::string> names;
  if (!ReadColumns(schema, into, &names)) return -1;
  // One digest per row over every stored column, NULL-safe and byte-exact:
  // 'N' for NULL, else 'V', the value's length in bytes and the digest of
  // its bytes. Each part has a fixed shape, so joined values cannot run into
  // each other, and no part grows with the value: a string function whose
  // result passes max_allowed_packet gives NULL, which would make every
  // long value equal.
  std::string digest = "sha1(concat(''";
  for (const std::string& name : names) {
    const std::string column = QuoteName(name);
    digest += ",if(" + column + " is null,'N',concat('V',length(" + column + "),':',sha1(" +
              column + ")))";
  }
  digest += "))";
  // Rows of from whose digest occurs fewer times in into: a multiset
  // comparison, so repeated rows count as often as they occur.
  const auto grouped = [&](const std::string& table) {
    return "(select d, count(*) as n from (select " + digest + " as d from " + QuoteName(schema) +
           "." + QuoteName(table) + ") as r group by d)";
  };
  const std::string sql = "select count(*) as missing from " + grouped(from) + " as f left join " +
                          grouped(into) + " as i on f.d = i.d where i.n is null or i.n < f.n";
  RecordSet records;
  const int code = Fetch(sql, records);
  if (code != 0 || records.empty()) {
    FW_LOG('E', "can't compare the rows of %s.%s with %s! {%d}", schema.c_str(), from.c_str(),
           into.c_str(), code);
    return -1;
  }
  return std::strtoll(records.front()["missing"].c_str(), nullptr, 10);
}

bool CTableOps::CountRowsAndEngine(const std::string& schema, const std::string& table,
                                   long long* rows, std::string* engine) {
  const std::string sql = FormatString(
      "select (select count(*) from %s.%s) as row_count, (select engine from "
      "information_schema.tables where table_schema='%s' and table_name='%s') as engine",
      QuoteName(schema).c_str(), QuoteName(table).c_str(), m_connection.escape(schema).c_str(),
      m_connection.escape(table).c_str());
  RecordSet records;
  if (Fetch(sql, records) != 0 || records.empty()) return false;
  *rows = std::strtoll(records.front()["row_count"].c_str(), nullptr, 10);
  *engine = records.front()["engine"];
  return true;
}

bool PassOverMissingTable(const Status& moved) {
  if (moved.kind != Status::Kind::kGone) return false;
  FW_LOG('N', "table damage, need ingore!");
  return true;
}
