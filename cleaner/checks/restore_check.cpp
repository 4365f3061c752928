#include "cleaner/checks/restore_check.h"

#include <set>
#include <vector>

#include "cleaner/data_folder/schema_folders.h"
#include "cleaner/data_folder/table_file_name.h"
#include "common/commonfunc.h"
#include "logging/log.h"

namespace {

bool HasPrefix(const std::string& name, const std::string& prefix) {
  return AsciiLower(name).compare(0, prefix.size(), AsciiLower(prefix)) == 0;
}

std::string ListOrNone(const std::vector<std::string>& names) {
  return names.empty() ? "none" : NameList(names);
}

}  // namespace

Status EveryTableBack(CMysqlBase& db, const std::string& dataPath,
                    const SortedTableNames& backedUp,
                    const std::string& backupPrefix, const std::string& tempPrefix,
                    bool sparesStay) {
  const std::string sql =
      "select table_schema,table_name,lower(engine) as engine from information_schema.tables";
  std::vector<std::string> left;
  // The first table or file left, for the failure's subject.
  std::string firstLeft;
  std::set<std::string> leftLower;
  // Which tables of backedUp are InnoDB again, by their place in it: a
  // second list of tens of thousands of names would double what the check
  // holds.
  std::vector<bool> isBack(backedUp.size());
  const auto isSpare = [&](const std::string& schema, const std::string& name) {
    return sparesStay && name.compare(0, backupPrefix.size(), backupPrefix) == 0 &&
           FindTableName(backedUp, {schema, name.substr(backupPrefix.size())}) != backedUp.end();
  };
  // Row by row: every table of the server is listed.
  const auto sort = [&](RecordRow& row) {
    const std::string& name = row["table_name"];
    if (isSpare(row["table_schema"], name)) return;
    if (HasPrefix(name, backupPrefix) || HasPrefix(name, tempPrefix)) {
      if (left.empty()) firstLeft = row["table_schema"] + "." + name;
      left.push_back(row["table_schema"] + "." + name);
      leftLower.insert(AsciiLower(left.back()));
    } else if (row["engine"] == "innodb") {
      const auto found = FindTableName(backedUp, {row["table_schema"], name});
      if (found != backedUp.end()) isBack[found - backedUp.begin()] = true;
    }
  };
  if (db.fetchRows(sql, sort) != 0) {
    FW_LOG('E', "can't read the catalogue to check that every table is back {%s}",
           db.getLastError().c_str());
    return Status::Failed("can't read the catalogue: " + db.getLastError(),
                          "information_schema.tables");
  }
  // A copy whose definition the server cannot read may be missing from the
  // catalogue; its files are not. File by file: beside each table its
  // spare copy may stay, three files of its own.
  const auto checkFile = [&](const std::string& folder, const std::string& file) {
    std::string name;
    if (!DecodeTableFileName(file, &name)) name = file;
    if (!HasPrefix(name, backupPrefix) && !HasPrefix(name, tempPrefix)) return;
    std::string schema;
    if (!DecodeTableFileName(folder, &schema)) schema = folder;
    if (leftLower.count(AsciiLower(schema + "." + name)) != 0 || isSpare(schema, name)) return;
    const std::string path = dataPath + folder + "\\" + file;
    if (left.empty()) firstLeft = path;
    left.push_back(path + " (a table file the server does not list)");
  };
  if (!VisitSchemaTables(dataPath, checkFile)) {
    return Status::Failed("can't list the schema folders", dataPath);
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < backedUp.size(); ++i) {
    if (!isBack[i]) missing.push_back(backedUp[i].first + "." + backedUp[i].second);
  }
  if (!left.empty()) {
    FW_LOG('E', "tables are still under a copy's name after the restore: %s",
           NameList(left).c_str());
  }
  if (!missing.empty()) {
    FW_LOG('E', "tables the backup took are not back in InnoDB: %s", NameList(missing).c_str());
  }
  if (left.empty() && missing.empty()) return Status::Ok();
  return Status::Failed("left under a copy's name: " + ListOrNone(left) +
                            "; not back in InnoDB: " + ListOrNone(missing),
                        left.empty() ? missing.front() : firstLeft);
}
