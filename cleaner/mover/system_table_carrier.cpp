#include "cleaner/mover/system_table_carrier.h"

#include <algorithm>

#include "cleaner/checks/myisam_round_trip.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

namespace {

constexpr const char kSystemSchema[] = "mysql";
constexpr const char kCarrierEngine[] = "aria";
// The temporary table a check makes to try the trip: it hides a table of
// that name from its own connection only.
constexpr const char kTrialCopy[] = "fwcarrytrial";
// Table options a trip through Aria would set or lose.
const char* const kOptionsAriaRewrites[] = {"PAGE_CHECKSUM", "TRANSACTIONAL"};

// MariaDB's own tables that it may keep in InnoDB. Any other InnoDB table of
// the schema is an operator's, refused by the checks like those of the
// other server schemas.
const char* const kOwnTables[] = {"gtid_slave_pos", "innodb_index_stats", "innodb_table_stats",
                                  "transaction_registry"};

bool IsOwnTable(const std::string& table) {
  for (const char* own : kOwnTables) {
    if (table == own) return true;
  }
  return false;
}

// Aria writes the checksum option into every definition it makes; the
// comparison with the original leaves it out.
std::string WithoutPageChecksum(const std::string& definition) {
  std::string text = definition;
  for (const char* option : {" PAGE_CHECKSUM=0", " PAGE_CHECKSUM=1"}) {
    const size_t at = text.find(option);
    if (at != std::string::npos) text.erase(at, std::string(option).size());
  }
  return text;
}

// Where the server keeps the persistent statistics of InnoDB tables: the
// other tables leave InnoDB before them and come back after them, so that
// their statistics rows go and come with them (a table that comes back
// beside statistics rows of its name fails on a duplicate key).
bool IsStatisticsTable(const std::string& table) {
  return table == "innodb_table_stats" || table == "innodb_index_stats";
}

void StatisticsLast(std::vector<std::string>* tables) {
  std::stable_partition(tables->begin(), tables->end(),
                        [](const std::string& table) { return !IsStatisticsTable(table); });
}

std::string Named(const std::string& table) {
  return QuoteName(kSystemSchema) + "." + QuoteName(table);
}

bool ReadDefinition(CMysqlBase& db, const std::string& table, std::string* definition) {
  RecordSet records;
  if (db.fetchRecordSet("show create table " + Named(table), records, false) != 0 ||
      records.empty()) {
    return false;
  }
  *definition = records[0]["Create Table"];
  return true;
}

}  // namespace

std::vector<std::string> SystemTableCarrier::TablesToCarry(
    const std::vector<std::string>& innodbTables, const ServerVersion& version) {
  std::vector<std::string> tables;
  if (!version.mariaDb) return tables;
  for (const std::string& table : innodbTables) {
    if (IsOwnTable(table)) tables.push_back(table);
  }
  std::sort(tables.begin(), tables.end());
  StatisticsLast(&tables);
  return tables;
}

std::string SystemTableCarrier::CarryProblem(CMysqlBase& db, const std::string& table) {
  std::string definition;
  if (!ReadDefinition(db, table, &definition)) {
    return "its definition can't be read: " + db.getLastError();
  }
  for (const char* option : kOptionsAriaRewrites) {
    if (definition.find(std::string(" ") + option + "=") != std::string::npos) {
      return std::string("its table option ") + option + " would not come back from Aria";
    }
  }
  // Aria shortens a key longer than it holds with only a note: the trial
  // copy's definition tells.
  const std::string trial = QuoteName(kSystemSchema) + "." + QuoteName(kTrialCopy);
  std::string problem;
  std::string copy;
  if (db.probe("create temporary table " + trial + " like " + Named(table)) != 0 ||
      db.probe("alter table " + trial + " engine=Aria") != 0 ||
      !ReadDefinition(db, kTrialCopy, &copy)) {
    problem = "Aria can't hold it: " + db.getLastError();
  } else {
    problem = RoundTripChange(definition, WithoutPageChecksum(copy));
  }
  db.probe("drop temporary table if exists " + trial);
  if (!problem.empty()) return problem;
  if (db.probe("flush tables " + Named(table)) != 0) {
    return "its Aria form could not be flushed to disk (the account needs RELOAD): " +
           db.getLastError();
  }
  return "";
}

Status SystemTableCarrier::CarryOut(const std::vector<std::string>& tables) {
  for (const std::string& table : tables) {
    const Status carried = CarryOutTable(table);
    if (!carried.ok()) return carried;
  }
  return Status::Ok();
}

Status SystemTableCarrier::CarryOutTable(const std::string& table) {
  const std::string name = std::string(kSystemSchema) + "." + table;
  std::string definition;
  if (!Definition(table, &definition)) {
    return Status::Failed("its definition can't be read", name);
  }
  // Noted before it leaves InnoDB: a run that ends after the change still
  // brings it back.
  if (!m_journal.NoteCarriedTable(table, definition)) {
    return Status::Failed("the run journal can't note it", name);
  }
  m_carried[table] = definition;
  // The flush has the server write every page of the table and close it;
  // the sync then puts its files on the disk before InnoDB's files go.
  if (m_pMysql->execute("alter table " + Named(table) + " engine=Aria") != 0 ||
      m_pMysql->execute("flush tables " + Named(table)) != 0 ||
      !m_pTables->MakeDurable(kSystemSchema, table, kCarrierEngine) ||
      Engine(table) != kCarrierEngine) {
    FW_LOG('E', "the server's own table %s.%s could not be carried as an Aria table",
           kSystemSchema, table.c_str());
    return Status::Failed("it could not be carried as an Aria table", name);
  }
  FW_LOG('I', "the server's own table %s.%s is carried through the rebuild as an Aria table",
         kSystemSchema, table.c_str());
  return Status::Ok();
}

Status SystemTableCarrier::BringBack() {
  std::map<std::string, std::string> carried = m_journal.CarriedTables();
  carried.insert(m_carried.begin(), m_carried.end());
  std::vector<std::string> tables;
  for (const auto& table : carried) tables.push_back(table.first);
  // Back in the opposite order: the statistics tables first.
  std::stable_partition(tables.begin(), tables.end(), IsStatisticsTable);
  std::vector<std::string> left;
  for (const std::string& table : tables) {
    if (BringBackTable(table, carried[table])) {
      m_carried.erase(table);
    } else {
      left.push_back(std::string(kSystemSchema) + "." + table);
    }
  }
  if (left.empty()) return Status::Ok();
  FW_LOG('E', "the server's own tables carried as Aria tables are not InnoDB again: %s; the "
              "server works with them, the next run brings them back",
         NameList(left).c_str());
  return Status::Failed("carried as Aria tables, they are not InnoDB again", NameList(left));
}

bool SystemTableCarrier::BringBackTable(const std::string& table, const std::string& definition) {
  const std::string engine = Engine(table);
  if (engine.empty()) return false;
  if (engine != "innodb" && m_pMysql->execute("alter table " + Named(table) + " engine=InnoDB") != 0) {
    return false;
  }
  // Aria gives a table an explicit PAGE_CHECKSUM, which stays with it in
  // InnoDB: the table gets back the server's default.
  std::string now;
  if (!Definition(table, &now)) return false;
  if (now != definition) {
    if (m_pMysql->execute("alter table " + Named(table) + " page_checksum=default") != 0 ||
        !Definition(table, &now)) {
      return false;
    }
  }
  if (Engine(table) != "innodb" || !m_pTables->MakeDurable(kSystemSchema, table, "innodb")) {
    return false;
  }
  if (now != definition) {
    FW_LOG('W', "the server's own table %s.%s is InnoDB again, but its definition is %s instead "
                "of %s",
           kSystemSchema, table.c_str(), now.c_str(), definition.c_str());
  }
  FW_LOG('I', "the server's own table %s.%s is InnoDB again", kSystemSchema, table.c_str());
  return m_journal.ForgetCarriedTable(table);
}

bool SystemTableCarrier::Definition(const std::string& table, std::string* definition) {
  if (ReadDefinition(*m_pMysql, table, definition)) return true;
  FW_LOG('E', "can't read the definition of %s.%s: %s", kSystemSchema, table.c_str(),
         m_pMysql->getLastError().c_str());
  return false;
}

std::string SystemTableCarrier::Engine(const std::string& table) {
  RecordSet records;
  const std::string sql = FormatString(
      "select lower(engine) as engine from information_schema.tables where table_schema='%s' "
      "and table_name='%s'",
      kSystemSchema, m_pMysql->escape(table).c_str());
  if (m_pMysql->fetchRecordSet(sql, records) != 0 || records.empty()) {
    FW_LOG('E', "can't read the engine of %s.%s", kSystemSchema, table.c_str());
    return "";
  }
  return records[0]["engine"];
}
