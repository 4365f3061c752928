// Checks before anything moves: what the server must be for the cleaning to
// keep every table, and the disk space the backup needs. They refuse, they
// never repair: nothing here changes the server or its files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/checks/server_checks.h"

#include "cleaner/checks/backup_space.h"
#include "cleaner/data_folder/file_name_index.h"
#include "cleaner/checks/innodb_engine.h"
#include "cleaner/checks/myisam_round_trip.h"
#include "cleaner/data_folder/schema_folders.h"
#include "cleaner/checks/server_variable.h"
#include "cleaner/checks/server_version.h"
#include "cleaner/days/table_selection.h"
#include "cleaner/data_folder/table_file_name.h"
#include "cleaner/mover/copy_prefixes.h"
#include "cleaner/mover/system_table_carrier.h"
#include "cleaner/mover/table_ops.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

// The server's answer for a table that does not exist.
constexpr unsigned kNoSuchTable = 1146;
constexpr unsigned kLockWaitTimeout = 1205;
// The would-be MyISAM copy a check makes: a temporary table of the
// connection, which hides any table of that name from it alone.
constexpr const char kScratchCopy[] = "fwscratchcopy";
// The longest name that still fits the server's 64 characters behind a
// conversion prefix.
constexpr long long kLongestTableName = 64 - static_cast<long long>(sizeof(kBackupPrefix) - 1);
// The server's own schemas: the backup would move their InnoDB tables too,
// and the server needs them while it runs.
const char* const kServerSchemas[] = {"mysql", "performance_schema", "sys", "information_schema"};

// Every table the account sees; works on MySQL 5.0 and MariaDB alike.
constexpr const char kCatalogueSql[] =
    "select table_schema,table_name,lower(engine) as engine,table_type,"
    "char_length(table_name) as name_chars from information_schema.tables";
constexpr const char kForeignKeySql[] =
    "select distinct table_schema,table_name,referenced_table_schema,referenced_table_name "
    "from information_schema.key_column_usage where referenced_table_name is not null";

struct CatalogueTable {
  std::string schema;
  std::string name;
  std::string engine;  // lower case
  std::string type;
  long long nameChars;
};
// A deque, not a vector: tens of thousands of tables are read without the
// doubling copy a growing vector makes.
using CatalogueTables = std::deque<CatalogueTable>;

std::string Qualified(const std::string& schema, const std::string& table) {
  return schema + "." + table;
}

// The names for one log line; "none" for none.
std::string ListOrNone(const std::vector<std::string>& names) {
  return names.empty() ? "none" : NameList(names);
}

bool StartsWithNoCase(const std::string& text, const std::string& head) {
  return AsciiLower(text).compare(0, head.size(), AsciiLower(head)) == 0;
}

bool IsInnodb(const CatalogueTable& table) { return table.engine == "innodb"; }

unsigned long long KiloBytes(uint64_t bytes, bool roundUp) {
  return static_cast<unsigned long long>(roundUp ? (bytes + 1023) / 1024 : bytes / 1024);
}

bool Fetch(CMysqlBase& db, const std::string& sql, RecordSet* records) {
  const int code = db.fetchRecordSet(sql, *records);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
    return false;
  }
  return true;
}

// Fetch, handing each row to onRow as it is read.
bool FetchRows(CMysqlBase& db, const std::string& sql,
               const std::function<void(RecordRow&)>& onRow) {
  const int code = db.fetchRows(sql, onRow);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
    return false;
  }
  return true;
}

// The catalogue could not be read; Fetch has logged why.
Status CatalogueUnread() {
  return Status::Failed("the catalogue can't be read", "information_schema.tables");
}

// The variable could not be read; ReadServerVariable has logged why.
Status VariableUnread(const std::string& name) {
  return Status::Failed("the server variable can't be read", name);
}

// The refusals of the checks, which all run before the answer: one Status
// whose message names every check that refused, its subject that of the
// first.
class Refusals {
 public:
  void Add(const Status& status) {
    if (status.ok()) return;
    if (m_refused) {
      m_message += "; ";
    } else {
      m_subject = status.subject;
    }
    m_refused = true;
    m_message += status.message;
  }
  Status Outcome() const {
    return m_refused ? Status::Failed(m_message, m_subject) : Status::Ok();
  }

 private:
  bool m_refused = false;
  std::string m_message;
  std::string m_subject;
};

// Row by row: on a server with tens of thousands of tables the whole
// catalogue as rows of text would be the program's largest allocation.
bool ReadCatalogue(CMysqlBase& db, CatalogueTables* tables) {
  const auto keep = [tables](RecordRow& row) {
    tables->push_back({std::move(row["table_schema"]), std::move(row["table_name"]),
                       std::move(row["engine"]), std::move(row["table_type"]),
                       std::atoll(row["name_chars"].c_str())});
  };
  return FetchRows(db, kCatalogueSql, keep);
}

// The name a file name stands for, for the log: decoded where it decodes.
std::string ShownName(const std::string& fileName) {
  std::string name;
  return DecodeTableFileName(fileName, &name) ? name : fileName;
}

// Tables of the catalogue (those keep accepts, every one without it),
// looked up by the folder and file names that stand for them. A schema's
// tables are indexed once a file of its folder is looked up, one schema at
// a time: an index of tens of thousands of tables would be the largest
// thing the program holds.
class TableIndex {
 public:
  using Filter = bool (*)(const CatalogueTable&);
  explicit TableIndex(Filter keep = nullptr) : m_keep(keep) {}
  // The tables must outlive the index.
  void Add(const CatalogueTables& tables) {
    m_lists.push_back(&tables);
    for (const CatalogueTable& table : tables) {
      if (Keeps(table)) m_schemas.Add(table.schema);
    }
    m_indexed = false;
  }
  bool Holds(const std::string& folder, const std::string& file) {
    std::string schema;
    std::string table;
    if (!m_schemas.Find(folder, &schema)) return false;
    if (!m_indexed || schema != m_schema) Index(schema);
    return m_tables.Find(file, &table);
  }

 private:
  bool Keeps(const CatalogueTable& table) const { return m_keep == nullptr || m_keep(table); }
  void Index(const std::string& schema) {
    m_tables = FileNameIndex();
    for (const CatalogueTables* list : m_lists) {
      for (const CatalogueTable& table : *list) {
        if (table.schema == schema && Keeps(table)) m_tables.Add(table.name);
      }
    }
    m_schema = schema;
    m_indexed = true;
  }

  Filter m_keep;
  std::vector<const CatalogueTables*> m_lists;
  FileNameIndex m_schemas;
  // The one schema whose tables are indexed.
  std::string m_schema;
  bool m_indexed = false;
  FileNameIndex m_tables;
};

// The server's version, read once for every check that depends on it.
Status CheckServerKind(CMysqlBase& db, ServerVersion* version) {
  RecordSet records;
  if (!Fetch(db, "select version() as version", &records)) {
    return Status::Failed("the server's version can't be read", "version()");
  }
  const std::string text = records.empty() ? std::string() : records[0]["version"];
  if (!ParseServerVersion(text, version)) {
    FW_LOG('E', "can't tell the server's kind from its version (%s)", text.c_str());
    return Status::Failed("the server's kind can't be told from its version " + text, "version()");
  }
  FW_LOG('I', "server version %s", text.c_str());
  if (KeepsDefinitionsInInnodb(*version)) {
    FW_LOG('E',
           "the server (%s) keeps every table's definition in InnoDB's dictionary: deleting "
           "its InnoDB files would destroy every table",
           text.c_str());
    return Status::Failed("the server " + text + " keeps every table's definition in InnoDB",
                          "version()");
  }
  return Status::Ok();
}

// Empty, "./", ".\" and the server's datadir all name the data folder.
// Compared without regard to case, as Windows compares paths.
bool IsDataFolder(const std::string& value, const std::string& dataDir) {
  const std::string folder = AsciiLower(NormalizeDirPath(value));
  if (folder == "\\" || folder == ".\\") return true;
  return !dataDir.empty() && folder == AsciiLower(NormalizeDirPath(dataDir));
}

// The file entries of innodb_data_file_path ("ibdata1:12M;ibdata2:
// 50M:autoextend") that the removal of the data folder's "ibdata*" files
// would not delete: a folder part, another name or a raw partition.
std::vector<std::string> FilesLeftByRemoval(const std::string& dataFilePath) {
  std::vector<std::string> left;
  size_t start = 0;
  while (start <= dataFilePath.size()) {
    size_t end = dataFilePath.find(';', start);
    if (end == std::string::npos) end = dataFilePath.size();
    const std::string entry = dataFilePath.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const std::string lower = AsciiLower(entry);
    const size_t colon = lower.find(':');
    const std::string name = lower.substr(0, colon);
    bool removed =
        name.compare(0, 6, "ibdata") == 0 && name.find_first_of("\\/") == std::string::npos;
    for (size_t field = colon; removed && field != std::string::npos;) {
      const size_t next = lower.find(':', field + 1);
      const std::string value = lower.substr(field + 1, next - field - 1);
      if (value.size() >= 3 && value.compare(value.size() - 3, 3, "raw") == 0) removed = false;
      field = next;
    }
    if (!removed) left.push_back(entry);
  }
  return left;
}

Status CheckInnodbFiles(CMysqlBase& db) {
  std::vector<std::string> refused;
  bool present = false;
  std::string value;
  if (!ReadServerVariable(db, "innodb_undo_tablespaces", &present, &value)) {
    return VariableUnread("innodb_undo_tablespaces");
  }
  if (present && std::atol(value.c_str()) > 0) {
    FW_LOG('E',
           "innodb_undo_tablespaces is %s: the undo files the cleaning leaves behind would stop "
           "InnoDB's fresh start",
           value.c_str());
    refused.push_back("innodb_undo_tablespaces");
  }
  std::string dataDir;
  if (!ReadServerVariable(db, "datadir", &present, &dataDir)) return VariableUnread("datadir");
  for (const char* name : {"innodb_data_home_dir", "innodb_log_group_home_dir"}) {
    if (!ReadServerVariable(db, name, &present, &value)) return VariableUnread(name);
    if (present && !IsDataFolder(value, dataDir)) {
      FW_LOG('E', "%s is %s, not the data folder %s: the cleaning would not renew InnoDB's files",
             name, value.c_str(), dataDir.c_str());
      refused.push_back(name);
    }
  }
  if (!ReadServerVariable(db, "innodb_data_file_path", &present, &value)) {
    return VariableUnread("innodb_data_file_path");
  }
  const std::vector<std::string> left =
      present ? FilesLeftByRemoval(value) : std::vector<std::string>();
  if (!left.empty()) {
    FW_LOG('E', "innodb_data_file_path (%s) names files the cleaning would not delete: %s",
           value.c_str(), ListOrNone(left).c_str());
    refused.push_back("innodb_data_file_path");
  }
  if (refused.empty()) return Status::Ok();
  return Status::Failed("InnoDB's file settings would keep its files from a fresh start: " +
                            NameList(refused),
                        refused.front());
}

// The data folder's tables that the account does not see, by schema folder.
std::map<std::string, std::vector<std::string>> UnseenTables(
    const std::vector<SchemaFolder>& folders, TableIndex& seen) {
  std::map<std::string, std::vector<std::string>> unseen;
  for (const SchemaFolder& folder : folders) {
    for (const std::string& file : folder.tables) {
      if (!seen.Holds(folder.name, file)) unseen[folder.name].push_back(ShownName(file));
    }
  }
  for (auto& schema : unseen) std::sort(schema.second.begin(), schema.second.end());
  return unseen;
}

// The catalogue, then the data folder's schema folders. Every server keeps
// its "mysql" schema in its data folder: a folder without one is not the
// server's, and finding no table there would prove nothing.
Status ReadTablesAndFolders(CMysqlBase& db, const std::string& dataPath,
                            CatalogueTables* tables,
                            std::vector<SchemaFolder>* folders) {
  if (!ReadCatalogue(db, tables)) return CatalogueUnread();
  if (!ListSchemaFolders(dataPath, folders)) {
    return Status::Failed("the data folder can't be listed", dataPath);
  }
  for (const SchemaFolder& folder : *folders) {
    if (AsciiLower(folder.name) == "mysql") return Status::Ok();
  }
  FW_LOG('E', "the data folder %s holds no mysql schema folder: it is not the server's data folder",
         dataPath.c_str());
  return Status::Failed("the data folder holds no mysql schema folder", dataPath);
}

// A table the account cannot see would be neither backed up nor restored,
// and InnoDB's files go with its rows.
Status CheckEveryTableVisible(CMysqlBase& db, const std::vector<SchemaFolder>& folders,
                              const CatalogueTables& tables) {
  TableIndex seen;
  seen.Add(tables);
  std::map<std::string, std::vector<std::string>> unseen = UnseenTables(folders, seen);
  if (unseen.empty()) return Status::Ok();
  // The catalogue was read before the folders were listed: a table made in
  // between is in a second reading.
  CatalogueTables again;
  if (!ReadCatalogue(db, &again)) return CatalogueUnread();
  seen.Add(again);
  unseen = UnseenTables(folders, seen);
  std::vector<std::string> names;
  for (const auto& schema : unseen) {
    FW_LOG('E',
           "the account can't see %u table(s) of schema %s in the data folder, any InnoDB "
           "table among them would be lost: %s",
           static_cast<unsigned>(schema.second.size()), ShownName(schema.first).c_str(),
           ListOrNone(schema.second).c_str());
    for (const std::string& table : schema.second) {
      names.push_back(Qualified(ShownName(schema.first), table));
    }
  }
  if (names.empty()) return Status::Ok();
  return Status::Failed("tables of the data folder the account can't see: " + NameList(names),
                        names.front());
}

// MariaDB's own InnoDB tables of the schema `mysql` are carried through the
// rebuild (mover/system_table_carrier.h) when each can make the trip; any
// other InnoDB table of a server schema is refused.
Status CheckServerSchemas(CMysqlBase& db, const CatalogueTables& tables,
                          const ServerVersion& version, std::vector<std::string>* carried) {
  std::vector<std::string> names;
  std::vector<std::string> systemSchemaTables;
  for (const CatalogueTable& table : tables) {
    if (!IsInnodb(table)) continue;
    for (const char* schema : kServerSchemas) {
      if (AsciiLower(table.schema) == schema) names.push_back(Qualified(table.schema, table.name));
    }
    if (AsciiLower(table.schema) == "mysql" && table.type == "BASE TABLE") {
      systemSchemaTables.push_back(table.name);
    }
  }
  if (names.empty()) return Status::Ok();
  *carried = SystemTableCarrier::TablesToCarry(systemSchemaTables, version);
  std::vector<std::string> uncarried;
  for (const std::string& table : *carried) {
    names.erase(std::remove(names.begin(), names.end(), Qualified("mysql", table)), names.end());
    const std::string problem = SystemTableCarrier::CarryProblem(db, table);
    if (problem.empty()) continue;
    FW_LOG('E', "the server's own table mysql.%s can't be carried through the rebuild as an Aria "
                "table: %s",
           table.c_str(), problem.c_str());
    uncarried.push_back(Qualified("mysql", table));
  }
  Refusals refusals;
  if (!uncarried.empty()) {
    refusals.Add(Status::Failed(
        "the server's own tables can't be carried through the rebuild: " + NameList(uncarried),
        uncarried.front()));
  }
  if (names.empty()) return refusals.Outcome();
  FW_LOG('E',
         "the server's own schemas hold InnoDB tables, which the cleaning can't move safely: %s; "
         "on MariaDB they can be turned into Aria tables by hand (alter table %s engine=Aria)",
         ListOrNone(names).c_str(), names[0].c_str());
  refusals.Add(
      Status::Failed("the server's own schemas hold InnoDB tables: " + NameList(names), names[0]));
  return refusals.Outcome();
}

Status CheckLongNames(const CatalogueTables& tables) {
  std::vector<std::string> names;
  for (const CatalogueTable& table : tables) {
    // Copies under the backup prefix are renamed back, never copied again.
    if (IsInnodb(table) && table.nameChars > kLongestTableName &&
        !StartsWithNoCase(table.name, kBackupPrefix)) {
      names.push_back(Qualified(table.schema, table.name));
    }
  }
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "InnoDB tables with names longer than %lld characters can't take the prefix %s: %s",
         kLongestTableName, kBackupPrefix, ListOrNone(names).c_str());
  return Status::Failed(
      std::string("InnoDB tables whose names can't take the prefix ") + kBackupPrefix + ": " +
          NameList(names),
      names.front());
}

// Triggers go with their table when it is dropped after its copy. The
// trigger files are read from the data folder: MySQL 5.0 shows triggers in
// the catalogue only to accounts with SUPER.
Status CheckTriggers(const std::vector<SchemaFolder>& folders,
                     const CatalogueTables& tables) {
  TableIndex innodb(IsInnodb);
  innodb.Add(tables);
  std::vector<std::string> names;
  for (const SchemaFolder& folder : folders) {
    for (const std::string& file : folder.triggers) {
      if (innodb.Holds(folder.name, file)) {
        names.push_back(Qualified(ShownName(folder.name), ShownName(file)));
      }
    }
  }
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "InnoDB tables with triggers would lose them in the round trip through MyISAM: %s",
         ListOrNone(names).c_str());
  return Status::Failed("InnoDB tables with triggers: " + NameList(names), names.front());
}

// MyISAM keeps no foreign key: the copy loses it, and the source of a
// referenced table cannot be dropped.
Status CheckForeignKeys(CMysqlBase& db) {
  RecordSet records;
  if (!Fetch(db, kForeignKeySql, &records)) {
    return Status::Failed("the foreign keys can't be read", "information_schema.key_column_usage");
  }
  std::vector<std::string> keys;
  for (RecordRow& row : records) {
    keys.push_back(Qualified(row["table_schema"], row["table_name"]) + " -> " +
                   Qualified(row["referenced_table_schema"], row["referenced_table_name"]));
  }
  if (keys.empty()) return Status::Ok();
  FW_LOG('E', "InnoDB tables joined by foreign keys can't make the round trip through MyISAM: %s",
         ListOrNone(keys).c_str());
  return Status::Failed("InnoDB tables joined by foreign keys: " + NameList(keys),
                        Qualified(records[0]["table_schema"], records[0]["table_name"]));
}

// MariaDB's system-versioned tables: the copy would keep only the current
// rows. MySQL 5.0 has no such table type.
Status CheckVersionedTables(const CatalogueTables& tables) {
  std::vector<std::string> names;
  for (const CatalogueTable& table : tables) {
    if (IsInnodb(table) && table.type == "SYSTEM VERSIONED") {
      names.push_back(Qualified(table.schema, table.name));
    }
  }
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "system-versioned InnoDB tables would lose their history in the round trip: %s",
         ListOrNone(names).c_str());
  return Status::Failed("system-versioned InnoDB tables: " + NameList(names), names.front());
}

Status CheckInnodbRunning(CMysqlBase& db) {
  std::string support;
  switch (ReadInnodbState(db, &support)) {
    case InnodbState::kActive:
      return Status::Ok();
    case InnodbState::kInactive:
      FW_LOG('E',
             "InnoDB is not running on the server (show engines: %s): its tables can't be "
             "copied, and deleting its files would destroy them; start MySQL with InnoDB first",
             support.c_str());
      return Status::Failed("InnoDB is not running on the server", "InnoDB");
    case InnodbState::kUnknown:
      break;
  }
  FW_LOG('E', "can't tell whether InnoDB runs on the server (show engines: %s)", support.c_str());
  return Status::Failed("can't tell whether InnoDB runs on the server", "InnoDB");
}

// A restored table must be durable before its copy goes. With
// innodb_flush_log_at_trx_commit other than 1 a commit leaves InnoDB's log
// unflushed, and only "flush engine logs" (MySQL 5.5.3 and later, MariaDB;
// the RELOAD right) flushes it on request. MySQL 5.0 and 5.1 have no such
// statement: there the setting must be 1. Tried here, before anything moves.
Status CheckRestoreCanBeMadeDurable(CMysqlBase& db) {
  bool present = false;
  std::string value;
  if (!ReadServerVariable(db, "innodb_flush_log_at_trx_commit", &present, &value)) {
    return VariableUnread("innodb_flush_log_at_trx_commit");
  }
  if (!present || value == "1") return Status::Ok();
  if (db.probe("flush engine logs") == 0) return Status::Ok();
  const std::string& error = db.getLastError();
  const size_t reason = error.rfind("error:(");
  FW_LOG('E',
         "innodb_flush_log_at_trx_commit is %s and the server can't flush InnoDB's log on request "
         "%s: a restored table would not be durable before its copy goes; set "
         "innodb_flush_log_at_trx_commit=1 (or, from MySQL 5.5.3 on, grant the account RELOAD)",
         value.c_str(), reason == std::string::npos ? error.c_str() : error.substr(reason + 6).c_str());
  return Status::Failed("innodb_flush_log_at_trx_commit is " + value +
                            " and the server can't flush InnoDB's log on request",
                        "innodb_flush_log_at_trx_commit");
}

bool IsConversionCopy(const CatalogueTable& table) {
  return StartsWithNoCase(table.name, kBackupPrefix) ||
         StartsWithNoCase(table.name, kTempCopyPrefix);
}

bool IsServerSchema(const std::string& schema) {
  for (const char* name : kServerSchemas) {
    if (AsciiLower(schema) == name) return true;
  }
  return false;
}

// Every table the cleaning moves must open: an InnoDB table the server
// lists but cannot read (or lists without an engine, as MySQL 5.0 does for
// a table it cannot open) would not be copied and would go with InnoDB's
// files; a damaged copy left by an earlier run would not come back.
Status CheckTablesReadable(CMysqlBase& db, const CatalogueTables& tables) {
  std::vector<std::string> names;
  std::string first;
  for (const CatalogueTable& table : tables) {
    if (table.type != "BASE TABLE" || IsServerSchema(table.schema)) continue;
    const std::string name = Qualified(table.schema, table.name);
    if (table.engine.empty()) {
      if (names.empty()) first = name;
      names.push_back(name + " (no engine)");
      continue;
    }
    if (!IsInnodb(table) && !IsConversionCopy(table)) continue;
    const std::string sql = "select 1 from " + QuoteName(table.schema) + "." +
                            QuoteName(table.name) + " limit 1";
    // A table dropped since the catalogue was read has nothing to lose; one
    // another session holds locked is not damaged (the move reports the lock).
    if (db.probe(sql) != 0 && db.getLastErrorNo() != kNoSuchTable &&
        db.getLastErrorNo() != kLockWaitTimeout) {
      const std::string& error = db.getLastError();
      const size_t reason = error.rfind("error:(");
      if (names.empty()) first = name;
      names.push_back(name + " " + (reason == std::string::npos ? error : error.substr(reason + 6)));
    }
  }
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "tables the server can't read would be lost with InnoDB's files or not come back: "
              "%s; repair them (or start MySQL with InnoDB) first",
         ListOrNone(names).c_str());
  return Status::Failed("tables the server can't read: " + NameList(names), first);
}

// The server's reason for the last failed statement: "1071: Specified key
// was too long...".
std::string ServerReason(CMysqlBase& db) {
  const std::string& error = db.getLastError();
  const size_t reason = error.rfind("error:(");
  if (reason == std::string::npos) return error;
  std::string text = error.substr(reason + 7);
  if (!text.empty() && text.back() == ')') text.pop_back();
  const size_t comma = text.find(", ");
  if (comma != std::string::npos) text.replace(comma, 2, ": ");
  return text;
}

bool ShowCreateTable(CMysqlBase& db, const std::string& schema, const std::string& table,
                     std::string* definition) {
  RecordSet records;
  const std::string sql = "show create table " + QuoteName(schema) + "." + QuoteName(table);
  // A table dropped since the catalogue was read is no failure: the caller
  // reports what is one.
  if (db.fetchRecordSet(sql, records, /*logFailure=*/false) != 0 || records.empty()) return false;
  *definition = records[0]["Create Table"];
  return true;
}

// Makes the table's would-be MyISAM copy as the backup makes it (the
// definition with the engine changed, else a twin given the engine), as the
// scratch temporary table; false with the server's reason when the server
// refuses it.
bool MakeScratchCopy(CMysqlBase& db, CTableOps& ops, const std::string& schema,
                     const std::string& table, const std::string& original,
                     std::string* reason) {
  const std::string scratch = QuoteName(schema) + "." + QuoteName(kScratchCopy);
  std::string create;
  // A temporary table can't be partitioned: its partitions' make-up is tried.
  if (IsPartitioned(original)) {
    if (db.probe(UnpartitionedMyisamDefinition(original, scratch)) == 0) return true;
    *reason = ServerReason(db);
    return false;
  }
  if (ops.DefinitionWithEngine(schema, table, kScratchCopy, "myisam", &create)) {
    create.replace(0, 6, "create temporary");
    if (db.probe(create) == 0) return true;
  }
  if (db.probe("create temporary table " + scratch + " like " + QuoteName(schema) + "." +
               QuoteName(table)) != 0) {
    *reason = ServerReason(db);
    return false;
  }
  if (db.probe("alter table " + scratch + " engine=myisam") != 0) {
    *reason = ServerReason(db);
    db.probe("drop temporary table if exists " + scratch);
    return false;
  }
  return true;
}

// Why the table would not come back from its MyISAM copy exactly as it is;
// empty when it would (or when it went since the catalogue was read).
std::string RoundTripProblem(CMysqlBase& db, CTableOps& ops, const std::string& schema,
                             const std::string& table) {
  std::string original;
  if (!ShowCreateTable(db, schema, table, &original)) {
    return db.getLastErrorNo() == kNoSuchTable ? std::string() : ServerReason(db);
  }
  const std::string options = OptionsMyisamCannotCarry(original);
  if (!options.empty()) return options;
  std::string reason;
  if (!MakeScratchCopy(db, ops, schema, table, original, &reason)) {
    return db.getLastErrorNo() == kNoSuchTable ? std::string() : reason;
  }
  std::string copy;
  if (ShowCreateTable(db, schema, kScratchCopy, &copy)) {
    reason = RoundTripChange(original, copy);
  } else {
    reason = ServerReason(db);
  }
  db.probe("drop temporary table if exists " + QuoteName(schema) + "." + QuoteName(kScratchCopy));
  return reason;
}

// MyISAM refuses some of InnoDB's options and keys, and shortens a key
// longer than its 1000 bytes (or makes a unique one a hash) with only a
// note; the restore would rebuild the table so. Each table's would-be copy
// is made here, as a temporary table: it touches no file of the data folder.
// The log databases' fixed-name tables are turned MyISAM for good before the
// backup (a run stops there if one can't be): they make no round trip.
Status CheckMyisamCarriesTables(CMysqlBase& db, const CatalogueTables& tables,
                                const std::list<std::string>& logDatabases) {
  const std::vector<std::string>& fixedNames = FixedNameTables();
  CTableOps ops(db);
  std::vector<std::string> names;
  std::string first;
  for (const CatalogueTable& table : tables) {
    const bool myisamForGood =
        std::find(logDatabases.begin(), logDatabases.end(), table.schema) != logDatabases.end() &&
        std::find(fixedNames.begin(), fixedNames.end(), table.name) != fixedNames.end();
    if (!IsInnodb(table) || table.type != "BASE TABLE" || IsServerSchema(table.schema) ||
        IsConversionCopy(table) || myisamForGood) {
      continue;
    }
    const std::string problem = RoundTripProblem(db, ops, table.schema, table.name);
    if (problem.empty()) continue;
    if (names.empty()) first = Qualified(table.schema, table.name);
    names.push_back(Qualified(table.schema, table.name) + " (" + problem + ")");
  }
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "InnoDB tables that would not come back unchanged from their MyISAM copy: %s",
         ListOrNone(names).c_str());
  return Status::Failed(
      "InnoDB tables that can't make the round trip through MyISAM: " + NameList(names), first);
}

// What the backup and the restore send on a schema holding an InnoDB
// table: create table (like another, or from its definition), alter table
// (engine, auto_increment), insert ... select, select and show create
// table, lock tables ... write, rename table (alter and drop on the old
// name, create and insert on the new) and drop table. No row is deleted.
const char* const kMoverPrivileges[] = {"SELECT", "INSERT", "CREATE", "DROP", "ALTER",
                                        "LOCK TABLES"};

// The grantees whose privileges the session holds, spelled as the
// catalogue's privilege tables spell them: the account ('user'@'host', the
// host after the last '@') and, on MariaDB from 10.0.5 on, every role
// enabled in the session, nested ones included ('role'@'').
constexpr const char kAccountGranteeSql[] =
    "select concat('''', left(current_user(), char_length(current_user()) - "
    "char_length(substring_index(current_user(), '@', -1)) - 1), '''@''', "
    "substring_index(current_user(), '@', -1), '''')";
constexpr const char kRoleGranteesSql[] =
    "select concat('''', role_name, '''@''''') from information_schema.enabled_roles";

// True when a role is enabled in the session and the catalogue shows none
// of its grants: an account that may not read the grant tables sees only
// its own rows there (MariaDB), so what its roles give can't be told.
bool RoleGrantsHidden(CMysqlBase& db) {
  const std::string ofRoles = std::string(" where grantee in (") + kRoleGranteesSql + ")";
  RecordSet records;
  if (!Fetch(db,
             "select (select count(*) from information_schema.enabled_roles where role_name is "
             "not null) as enabled, (select count(*) from information_schema.user_privileges" +
                 ofRoles + ") + (select count(*) from information_schema.schema_privileges" +
                 ofRoles + ") as seen",
             &records) ||
      records.empty()) {
    return false;
  }
  return records[0]["enabled"] != "0" && records[0]["seen"] == "0";
}

// Roles came with MariaDB 10.0.5; MySQL 5.0 has none.
bool HasRoles(const ServerVersion& version) {
  return version.mariaDb &&
         (version.major > 10 || (version.major == 10 && (version.minor > 0 || version.patch >= 5)));
}

// The account holds, on every schema with an InnoDB table, each privilege
// the backup and the restore use: granted on every schema or on a schema
// pattern (a grant's '%' and '_' match as LIKE does), to the account or to
// a role enabled in the session. Grants on single tables do not count: the
// copies are new tables. Without them the restore fails after InnoDB's
// files are gone. When the grants of the session's roles can't be read,
// what they lack is only warned about: no statement tells a missing DROP
// or CREATE without acting on a table of some name, and refusing would
// stop every run of an account set up through roles.
Status CheckMoverPrivileges(CMysqlBase& db, const CatalogueTables& tables,
                            const ServerVersion& version) {
  const bool roles = HasRoles(version);
  std::string grantees = kAccountGranteeSql;
  if (roles) grantees = grantees + " union " + kRoleGranteesSql;
  RecordSet global;
  RecordSet bySchema;
  if (!Fetch(db,
             "select privilege_type from information_schema.user_privileges where grantee in (" +
                 grantees + ")",
             &global) ||
      !Fetch(db,
             "select s.schema_name,p.privilege_type from information_schema.schemata s, "
             "information_schema.schema_privileges p where p.grantee in (" +
                 grantees + ") and s.schema_name like p.table_schema",
             &bySchema)) {
    return Status::Failed("the account's privileges can't be read",
                          "information_schema.schema_privileges");
  }
  std::set<std::string> everywhere;
  for (RecordRow& row : global) everywhere.insert(row["privilege_type"]);
  std::map<std::string, std::set<std::string>> granted;
  for (RecordRow& row : bySchema) granted[row["schema_name"]].insert(row["privilege_type"]);
  std::set<std::string> schemas;
  for (const CatalogueTable& table : tables) {
    if (IsInnodb(table)) schemas.insert(table.schema);
  }
  std::vector<std::string> lacking;
  std::string first;
  for (const std::string& schema : schemas) {
    std::vector<std::string> missing;
    for (const char* privilege : kMoverPrivileges) {
      if (everywhere.count(privilege) == 0 && granted[schema].count(privilege) == 0) {
        missing.push_back(privilege);
      }
    }
    if (missing.empty()) continue;
    if (lacking.empty()) first = schema;
    lacking.push_back(schema + " (" + NameList(missing) + ")");
  }
  if (lacking.empty()) return Status::Ok();
  if (roles && RoleGrantsHidden(db)) {
    FW_LOG('W',
           "the account can't read the grants of its roles, which must give what the backup and "
           "the restore need on schemas with InnoDB tables: %s",
           NameList(lacking).c_str());
    return Status::Ok();
  }
  FW_LOG('E',
         "the account lacks privileges the backup and the restore need on schemas with InnoDB "
         "tables, the restore would fail after InnoDB's files are gone: %s",
         NameList(lacking).c_str());
  return Status::Failed(
      "the account lacks privileges the backup and the restore need: " + NameList(lacking), first);
}

}  // namespace

Status ServerChecks::CheckServerBeforeCleaning() {
  CMysqlBase& db = *m_pMysql;
  Refusals refusals;
  ServerVersion version;
  refusals.Add(CheckServerKind(db, &version));
  const Status innodb = CheckInnodbRunning(db);
  const bool innodbRuns = innodb.ok();
  refusals.Add(innodb);
  refusals.Add(CheckInnodbFiles(db));
  if (innodbRuns) refusals.Add(CheckRestoreCanBeMadeDurable(db));
  // The catalogue before the folders: see CheckEveryTableVisible.
  CatalogueTables tables;
  std::vector<SchemaFolder> folders;
  const Status read = ReadTablesAndFolders(db, m_strMysqlDataPath, &tables, &folders);
  if (!read.ok()) {
    refusals.Add(read);
    return refusals.Outcome();
  }
  refusals.Add(CheckEveryTableVisible(db, folders, tables));
  refusals.Add(CheckMoverPrivileges(db, tables, version));
  m_systemTablesToCarry.clear();
  refusals.Add(CheckServerSchemas(db, tables, version, &m_systemTablesToCarry));
  refusals.Add(CheckLongNames(tables));
  refusals.Add(CheckTriggers(folders, tables));
  refusals.Add(CheckForeignKeys(db));
  refusals.Add(CheckVersionedTables(tables));
  // Without InnoDB every InnoDB table is unreadable: its line says so once.
  if (innodbRuns) {
    refusals.Add(CheckTablesReadable(db, tables));
    refusals.Add(CheckMyisamCarriesTables(db, tables, m_lstDbNames));
  }
  return refusals.Outcome();
}

Status ServerChecks::EstimateBackup(const std::set<std::string>& leftOut,
                                    BackupEstimate* estimate) {
  // Tables under the backup prefix are copies an interrupted run left:
  // MyISAM tables that need no new space.
  std::vector<uint64_t> ownFileBytes;
  std::vector<uint64_t> allBytes;
  const auto add = [&](RecordRow& row) {
    if (leftOut.count(Qualified(row["table_schema"], row["table_name"])) != 0) return;
    const uint64_t bytes = std::strtoull(row["bytes"].c_str(), nullptr, 10);
    allBytes.push_back(bytes);
    if (HasOwnFile(m_strMysqlDataPath, row["table_schema"], row["table_name"])) {
      ownFileBytes.push_back(bytes);
    } else {
      estimate->sharedBytes += bytes;
    }
    estimate->tables.push_back(
        {std::move(row["table_schema"]), std::move(row["table_name"]), bytes});
  };
  if (!FetchRows(*m_pMysql, ServerWideTablesSql("innodb", kBackupPrefix, /*restore=*/false),
                 add)) {
    return Status::Failed("the InnoDB tables to back up can't be read",
                          "information_schema.tables");
  }
  estimate->ownInFlight = m_nParallelCopies;
  estimate->largestOwnBytes = LargestBytesInFlight(ownFileBytes, m_nParallelCopies);
  estimate->rewrittenBytes = LargestBytesInFlight(allBytes, m_nParallelCopies);
  estimate->need = BackupSpaceNeed(estimate->sharedBytes, estimate->largestOwnBytes,
                                   estimate->rewrittenBytes);
  return Status::Ok();
}

Status ServerChecks::CheckSpaceForBackup() {
  BackupEstimate estimate;
  const Status estimated = EstimateBackup({}, &estimate);
  if (!estimated.ok()) return estimated;
  return CheckBackupFits(estimate);
}

Status ServerChecks::CheckBackupFits(const BackupEstimate& estimate) {
  const uint64_t need = estimate.need;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  unsigned error = 0;
  if (!m_pDiskMeter->Measure(m_strMysqlDataPath, &freeBytes, &totalBytes, &error)) {
    FW_LOG('E', "GetDiskFreeSpaceEx(%s) failed(%u), the space for the backup can't be checked",
           m_strMysqlDataPath.c_str(), error);
    return Status::Failed(FormatString("the free space of the disk can't be measured (%u)", error),
                          m_strMysqlDataPath);
  }
  const std::string ownFiles =
      estimate.ownInFlight > 1
          ? FormatString("the %u largest tables with files of their own", estimate.ownInFlight)
          : std::string("largest table with a file of its own");
  FW_LOG('I',
         "the backup needs %llu KB (tables in the shared tablespace %llu KB, %s %llu KB, "
         "copies rewritten under their lock %llu KB), %llu KB are free on the disk of %s",
         KiloBytes(need, true), KiloBytes(estimate.sharedBytes, true), ownFiles.c_str(),
         KiloBytes(estimate.largestOwnBytes, true), KiloBytes(estimate.rewrittenBytes, true),
         KiloBytes(freeBytes, false),
         m_strMysqlDataPath.c_str());
  if (freeBytes >= need) return Status::Ok();

  std::vector<std::pair<uint64_t, std::string>> sizes;
  for (const BackupTable& table : estimate.tables) {
    sizes.emplace_back(table.bytes, Qualified(table.schema, table.name));
  }
  std::stable_sort(sizes.begin(), sizes.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> largest;
  for (const auto& size : sizes) {
    largest.push_back(size.second + " (" + std::to_string(KiloBytes(size.first, true)) + " KB)");
  }
  FW_LOG('E',
         "not enough disk space for the backup: it needs %llu KB, %llu KB are free on the disk "
         "of %s; the largest tables: %s",
         KiloBytes(need, true), KiloBytes(freeBytes, false), m_strMysqlDataPath.c_str(),
         ListOrNone(largest).c_str());
  return Status::Failed(FormatString("not enough disk space for the backup: it needs %llu KB, "
                                     "%llu KB are free",
                                     KiloBytes(need, true), KiloBytes(freeBytes, false)),
                        m_strMysqlDataPath);
}
