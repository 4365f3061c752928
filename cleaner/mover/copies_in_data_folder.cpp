/*
 * Looks through the table names of every schema folder for those that begin with a copy's prefix
 * while no table has the rest of the name, and turns any hit into a failed status. The comparison
 * works on file names as they are on disk; names are decoded only for the report.
 */
#include "cleaner/mover/copies_in_data_folder.h"

#include <set>

#include "cleaner/data_folder/table_file_name.h"
#include "cleaner/mover/copy_prefixes.h"
#include "common/commonfunc.h"
#include "logging/log.h"

namespace {

std::string ShownName(const std::string& fileName) {
  std::string name;
  return DecodeTableFileName(fileName, &name) ? name : fileName;
}

bool HasPrefix(const std::string& fileName, const std::string& prefix) {
  // Strictly longer: a name that is only the prefix leaves no table name to look for. The prefix
  // must be given in lower case.
  return fileName.size() > prefix.size() &&
         AsciiLower(fileName.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::vector<std::string> CopiesWithoutTheirTable(const std::vector<SchemaFolder>& folders) {
  std::vector<std::string> names;
  for (const SchemaFolder& folder : folders) {
    const std::set<std::string> tables(folder.tables.begin(), folder.tables.end());
    for (const std::string& file : folder.tables) {
      for (const std::string prefix : {kBackupPrefix, kTempCopyPrefix}) {
        if (!HasPrefix(file, prefix)) continue;
        // With "tobakmyisamorders" in the folder, "orders" is looked up: if it is missing, the
        // copy is reported, even when "Orders" exists.
        if (tables.count(file.substr(prefix.size())) == 0) {
          names.push_back(ShownName(folder.name) + "." + ShownName(file));
        }
      }
    }
  }
  return names;
}

Status NoCopyAloneInDataFolder(const std::string& dataPath) {
  std::vector<SchemaFolder> folders;
  // Without a listing nothing is known about copies, so this fails too.
  if (!ListSchemaFolders(dataPath, &folders)) {
    FW_LOG('E', "whether an earlier run left tables only under a copy's name can't be told: "
                "the product's services stay stopped, run the cleaning again");
    return Status::Failed("the data folder can't be listed", dataPath);
  }
  const std::vector<std::string> names = CopiesWithoutTheirTable(folders);
  if (names.empty()) return Status::Ok();
  FW_LOG('E', "the data folder %s holds tables only under a copy's name: %s; the product's "
              "services stay stopped, run the cleaning again once its settings can be read",
         dataPath.c_str(), NameList(names).c_str());
  return Status::Failed("tables are only under a copy's name", NameList(names));
}
