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

// The base name of a table definition, the server's "#sql" work files
// aside, else "".
std::string TableOfFile(const std::string& name) {
  const std::string table = BaseWithExtension(name, ".frm");
  return AsciiLower(table).compare(0, 4, "#sql") == 0 ? std::string() : table;
}

// visit sees the name of every file directly in folderPath; false, after
// an E line, when the folder is there but can't be listed.
bool VisitFiles(const std::string& folderPath,
                const std::function<void(const std::string&)>& visit) {
  unsigned error = 0;
  const auto visitFile = [&visit](const platform::FolderEntry& entry) {
    if ((entry.attributes & platform::kAttributeDirectory) == 0) visit(entry.name);
  };
  if (!platform::VisitFolder(folderPath + "*", visitFile, &error)) {
    // Dropped between the two listings: nothing is left to lose.
    if (error == platform::kErrorPathNotFound || error == platform::kErrorFileNotFound) return true;
    FW_LOG('E', "can't list folder %s (%u)", folderPath.c_str(), error);
    return false;
  }
  return true;
}

// visit sees the name of every schema folder directly under dataPath; false
// when visit is.
bool VisitFolders(const std::string& dataPath,
                  const std::function<bool(const std::string&)>& visit) {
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
    if (!visit(entry.name)) return false;
  }
  return true;
}

}  // namespace

bool ListSchemaFolders(const std::string& dataPath, std::vector<SchemaFolder>* folders) {
  return VisitFolders(dataPath, [&](const std::string& name) {
    SchemaFolder folder;
    folder.name = name;
    const auto sortFile = [&folder](const std::string& file) {
      std::string table = TableOfFile(file);
      if (!table.empty()) folder.tables.push_back(std::move(table));
      std::string trigger = BaseWithExtension(file, ".trg");
      if (!trigger.empty()) folder.triggers.push_back(std::move(trigger));
    };
    if (!VisitFiles(dataPath + name + "\\", sortFile)) return false;
    folders->push_back(std::move(folder));
    return true;
  });
}

bool VisitSchemaTables(const std::string& dataPath,
                       const std::function<void(const std::string&, const std::string&)>& visit) {
  return VisitFolders(dataPath, [&](const std::string& folder) {
    return VisitFiles(dataPath + folder + "\\", [&](const std::string& file) {
      const std::string table = TableOfFile(file);
      if (!table.empty()) visit(folder, table);
    });
  });
}
