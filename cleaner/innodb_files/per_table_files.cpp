#include "cleaner/innodb_files/per_table_files.h"

#include <algorithm>
#include <map>

#include "cleaner/data_folder/file_name_index.h"
#include "common/commonfunc.h"
#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr char kTableFileExtension[] = ".ibd";

// The ".frm" beside a collected ".ibd": same base, whatever the case of
// the ".ibd" extension.
std::string DefinitionFile(const std::string& tableFile) {
  return SplitAtLastChar(tableFile, '.', SPLIT_HEAD) + ".frm";
}

// The tables of dropped, looked up by the folder and file names that
// stand for them. A schema's tables are indexed only once a file in its
// folder is looked up: with tens of thousands of tables in the shared
// tablespace and no table file, the index would be the largest thing the
// program holds.
class DroppedTables {
 public:
  explicit DroppedTables(const SortedTableNames& dropped)
      : m_dropped(dropped) {
    for (const auto& table : dropped) m_schemas.Add(table.first);
  }
  // The dropped table a file ("folder\\base.ibd" below the data folder)
  // stands for; false for any other file.
  bool Find(const std::string& relativePath, std::pair<std::string, std::string>* table) {
    const size_t separator = relativePath.find('\\');
    if (separator == std::string::npos) return false;
    const std::string folder = relativePath.substr(0, separator);
    const std::string file = relativePath.substr(separator + 1);
    const std::string base = file.substr(0, file.size() - (sizeof(kTableFileExtension) - 1));
    if (!m_schemas.Find(folder, &table->first)) return false;
    return TablesOf(table->first).Find(base, &table->second);
  }

 private:
  const FileNameIndex& TablesOf(const std::string& schema) {
    const auto indexed = m_tables.find(schema);
    if (indexed != m_tables.end()) return indexed->second;
    FileNameIndex& tables = m_tables[schema];
    for (auto table = std::lower_bound(m_dropped.begin(), m_dropped.end(),
                                       TableName{schema, std::string()});
         table != m_dropped.end() && table->first == schema; ++table) {
      tables.Add(table->second);
    }
    return tables;
  }

  const SortedTableNames& m_dropped;
  FileNameIndex m_schemas;
  std::map<std::string, FileNameIndex> m_tables;
};

}  // namespace

bool DBPathRM::OnFile(const std::string& path, const std::string&, int) {
  const std::string extension = AsciiLower(SplitAtLastChar(path, '.', SPLIT_KEEP_SEPARATOR));
  if (extension == kTableFileExtension) m_lstTableFiles.push_back(path);
  return true;
}

void DBPathRM::KeepOnlyTablesDropped(
    const std::string& dataPath, const SortedTableNames& dropped) {
  DroppedTables tables(dropped);
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> filesOfTable;
  std::vector<std::string> kept;
  for (const std::string& path : m_lstTableFiles) {
    std::pair<std::string, std::string> table;
    if (path.compare(0, dataPath.size(), dataPath) == 0 &&
        tables.Find(path.substr(dataPath.size()), &table)) {
      filesOfTable[table].push_back(path);
    } else {
      kept.push_back(path);
    }
  }
  m_lstTableFiles.clear();
  for (const auto& files : filesOfTable) {
    // Two files for one table (names that differ only in case, or its name
    // written both as it is and encoded): which one the server used is not
    // known, so neither goes.
    std::vector<std::string>& into = files.second.size() == 1 ? m_lstTableFiles : kept;
    into.insert(into.end(), files.second.begin(), files.second.end());
  }
  if (kept.empty()) return;
  std::vector<std::string> keptFiles;
  for (const std::string& path : kept) {
    keptFiles.push_back(path);
    if (platform::PathExists(DefinitionFile(path))) keptFiles.push_back(DefinitionFile(path));
  }
  FW_LOG('W', "InnoDB table files of no table the backup moved stay in the data folder: %s",
         NameList(keptFiles).c_str());
}

bool DBPathRM::RemoveTableFiles() {
  if (m_lstTableFiles.empty()) {
    FW_LOG('I', "No path of tables need to remove!");
    return false;
  }
  // The ".ibd" goes by the name it was found under (its extension may be in
  // any case on a case-sensitive file system); the ".frm" shares its base.
  for (const std::string& path : m_lstTableFiles) {
    RemoveFile(path);
    RemoveFile(DefinitionFile(path));
  }
  FW_LOG('D', "RM innodb table files(%u) success!", static_cast<unsigned>(m_lstTableFiles.size()));
  return true;
}

bool DBPathRM::NoTableFileLeft() const {
  bool noneLeft = true;
  for (const std::string& path : m_lstTableFiles) {
    for (const std::string& file : {path, DefinitionFile(path)}) {
      if (!platform::PathExists(file)) continue;
      FW_LOG('E', "%s is still there after its deletion", file.c_str());
      noneLeft = false;
    }
  }
  return noneLeft;
}
