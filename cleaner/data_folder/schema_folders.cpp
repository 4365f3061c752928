/*
 * Gathers the base names of the .frm and .trg files one level below the data folder, from
 * directory listings alone. ListSchemaFolders lists the data folder and has ListFiles fill one
 * SchemaFolder for each directory it keeps. Results are appended to the caller's vector, which is
 * not cleared first.
 */
#include "cleaner/data_folder/schema_folders.h"

#include <utility>

#include "common/commonfunc.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// The base name when name ends in extension (in any case), else "".
std::string BaseWithExtension(const std::string& name, const std::string& extension) {
  // A name that is nothing but the extension has no base. The test also keeps the subtraction
  // below from wrapping around.
  if (name.size() <= extension.size()) return std::string();
  const size_t base = name.size() - extension.size();
  // Only the name is folded, so extension must be passed in lower case: "T1.TRG" with ".trg" gives
  // "T1".
  if (AsciiLower(name.substr(base)) != extension) return std::string();
  return name.substr(0, base);
}

bool ListFiles(const std::string& folderPath, SchemaFolder* folder) {
  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  if (!platform::ListFolder(folderPath + "*", &entries, &error)) {
    // Dropped between the two listings: nothing is left to lose.
    if (error == platform::kErrorPathNotFound || error == platform::kErrorFileNotFound) return true;
    FW_LOG('E', "can't list folder %s (%u)", folderPath.c_str(), error);
    return false;
  }
  for (const platform::FolderEntry& entry : entries) {
    if ((entry.attributes & platform::kAttributeDirectory) != 0) continue;
    const std::string table = BaseWithExtension(entry.name, ".frm");
    if (!table.empty() && AsciiLower(table).compare(0, 4, "#sql") != 0) {
      folder->tables.push_back(table);
    }
    const std::string trigger = BaseWithExtension(entry.name, ".trg");
    if (!trigger.empty()) folder->triggers.push_back(trigger);
  }
  return true;
}

}  // namespace

bool ListSchemaFolders(const std::string& dataPath, std::vector<SchemaFolder>* folders) {
  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  if (!platform::ListFolder(dataPath + "*", &entries, &error)) {
    FW_LOG('E', "can't list the data folder %s (%u)", dataPath.c_str(), error);
    return false;
  }
  for (const platform::FolderEntry& entry : entries) {
    if ((entry.attributes & platform::kAttributeDirectory) == 0 || IsDots(entry.name) ||
        entry.name[0] == '#') {
      continue;
    }
    SchemaFolder folder;
    folder.name = entry.name;
    // One unreadable folder fails the whole call, though the folders pushed before it stay in
    // *folders: use the vector only after true.
    if (!ListFiles(dataPath + entry.name + "\\", &folder)) return false;
    folders->push_back(std::move(folder));
  }
  return true;
}
