#include "cleaner/checks/restore_check.h"

#include <vector>

#include "cleaner/data_folder/schema_folders.h"
#include "cleaner/data_folder/table_file_name.h"
#include "common/commonfunc.h"
#include "logging/log.h"

namespace {


bool HasPrefix(const std::string& name, const std::string& prefix) {
  return AsciiLower(name).compare(0, prefix.size(), AsciiLower(prefix)) == 0;
}

}  // namespace

bool EveryTableBack(CMysqlBase& db, const std::string& dataPath,
                    const std::set<std::pair<std::string, std::string>>& backedUp,
                    const std::string& backupPrefix, const std::string& tempPrefix) {
  const std::string sql =
      "select table_schema,table_name,lower(engine) as engine from information_schema.tables";
  RecordSet records;
  if (db.fetchRecordSet(sql, records) != 0) {
    FW_LOG('E', "can't read the catalogue to check that every table is back {%s}",
           db.getLastError().c_str());
    return false;
  }
  std::vector<std::string> left;
  std::set<std::string> leftLower;
  std::set<std::pair<std::string, std::string>> innodb;
  for (RecordRow& row : records) {
    const std::string& name = row["table_name"];
    if (HasPrefix(name, backupPrefix) || HasPrefix(name, tempPrefix)) {
      left.push_back(row["table_schema"] + "." + name);
      leftLower.insert(AsciiLower(left.back()));
    } else if (row["engine"] == "innodb") {
      innodb.insert({row["table_schema"], name});
    }
  }
  // A copy whose definition the server cannot read may be missing from the
  // catalogue; its files are not.
  std::vector<SchemaFolder> folders;
  if (!ListSchemaFolders(dataPath, &folders)) return false;
  for (const SchemaFolder& folder : folders) {
    std::string schema;
    if (!DecodeTableFileName(folder.name, &schema)) schema = folder.name;
    for (const std::string& file : folder.tables) {
      std::string name;
      if (!DecodeTableFileName(file, &name)) name = file;
      if (!HasPrefix(name, backupPrefix) && !HasPrefix(name, tempPrefix)) continue;
      if (leftLower.count(AsciiLower(schema + "." + name)) != 0) continue;
      left.push_back(dataPath + folder.name + "\\" + file + " (a table file the server does not list)");
    }
  }
  std::vector<std::string> missing;
  for (const auto& table : backedUp) {
    if (innodb.count(table) == 0) missing.push_back(table.first + "." + table.second);
  }
  if (!left.empty()) {
    FW_LOG('E', "tables are still under a copy's name after the restore: %s",
           NameList(left).c_str());
  }
  if (!missing.empty()) {
    FW_LOG('E', "tables the backup took are not back in InnoDB: %s", NameList(missing).c_str());
  }
  return left.empty() && missing.empty();
}
