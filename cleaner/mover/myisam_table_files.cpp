/*
 * Finds a table's files either by matching a folder's listing against the table's file name or,
 * for a table without partitions, by probing its three names directly. Both ways give bare file
 * names without the folder, and both need the .frm to be there.
 */
#include "cleaner/mover/myisam_table_files.h"

#include "common/commonfunc.h"
#include "platform/platform.h"

namespace {

// What follows the table's file name in one of its files: an extension, or
// a partition's name. An encoded name holds no '.' or '#' of its own (both
// are '@' forms): a longer table name never passes for a partition.
bool IsTableFileRest(const std::string& rest) {
  return (!rest.empty() && rest[0] == '.') || AsciiLower(rest.substr(0, 3)) == "#p#";
}

std::vector<std::string> Match(const std::vector<std::string>& fileNames,
                               const std::string& file, bool folded) {
  const std::string wanted = folded ? AsciiLower(file) : file;
  std::vector<std::string> matched;
  bool definition = false;
  for (const std::string& name : fileNames) {
    // A name no longer than the wanted one has no room for an extension or a partition.
    if (name.size() <= wanted.size()) continue;
    const std::string head = name.substr(0, wanted.size());
    if ((folded ? AsciiLower(head) : head) != wanted) continue;
    // For table "t1", "t1.MYD" leaves ".MYD" and is taken, while "t10.MYD" leaves "0.MYD" and is
    // refused.
    const std::string rest = name.substr(wanted.size());
    if (!IsTableFileRest(rest)) continue;
    matched.push_back(name);
    definition = definition || AsciiLower(rest) == ".frm";
  }
  if (!definition) matched.clear();
  return matched;
}

}  // namespace

std::vector<std::string> MatchMyisamTableFiles(const std::vector<std::string>& fileNames,
                                               const std::string& file) {
  std::vector<std::string> matched = Match(fileNames, file, false);
  // Runs also when the exact pass met data files but no .frm, since Match then clears its list.
  // Where "t1.frm" and "T1.frm" both exist, the exact pass settles it and the other table's files
  // stay out.
  if (matched.empty()) matched = Match(fileNames, file, true);
  return matched;
}

bool ListMyisamTableFiles(const std::string& folderPath, const std::string& file,
                          std::vector<std::string>* files, unsigned* error) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folderPath + "*", &entries, error)) return false;
  std::vector<std::string> fileNames;
  for (const platform::FolderEntry& entry : entries) {
    // A subfolder is never one of the table's files, whatever its name.
    if ((entry.attributes & platform::kAttributeDirectory) == 0) fileNames.push_back(entry.name);
  }
  *files = MatchMyisamTableFiles(fileNames, file);
  return true;
}

bool PlainMyisamTableFiles(const std::string& folderPath, const std::string& file,
                           std::vector<std::string>* files) {
  const std::vector<std::string> names = {file + ".frm", file + ".MYD", file + ".MYI"};
  for (const std::string& name : names) {
    if (!platform::PathExists(folderPath + name)) return false;
  }
  // On every false answer files is left as it was.
  if (platform::PathExists(folderPath + file + ".par")) return false;
  *files = names;
  return true;
}
