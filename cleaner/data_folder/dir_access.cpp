/*
 * Walks a folder tree and hands each entry to overridable visitors. Walk lists a folder and passes
 * its entries to Visit, which chooses OnDirectory or OnFile, then calls itself for subfolders, so
 * a folder is visited before its contents.
 */
#include "cleaner/data_folder/dir_access.h"

#include <vector>

#include "logging/log.h"
#include "platform/platform.h"

bool IDirAccess::Visit(const std::string& path, const std::string& name, unsigned attributes,
                       int depth) {
  if ((attributes & platform::kAttributeDirectory) != 0) return OnDirectory(path, name, depth);
  return OnFile(path, name, depth);
}

bool IDirAccess::OnDirectory(const std::string&, const std::string&, int) { return true; }

bool IDirAccess::OnFile(const std::string& path, const std::string&, int depth) {
  FW_LOG('T', "<File:%d> %s", depth, path.c_str());
  return true;
}

bool IDirAccess::Walk(const std::string& folder, int depth) {
  if (folder.empty()) {
    FW_LOG('E', "Arg is empty!");
    return false;
  }
  std::string pattern = folder;
  if (pattern.back() != '*') {
    // "C:\data" becomes "C:\data\*"; a folder that already ends in '*' serves as the pattern
    // unchanged.
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
  }
  // Children are named after the pattern's folder; a slash counts as a
  // separator too, or a child of "C:/data/" would lose its folder.
  const size_t separator = pattern.find_last_of("\\/");
  const std::string prefix =
      separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1);

  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  // The listing is complete before the first visit.
  if (!platform::ListFolder(pattern, &entries, &error)) {
    FW_LOG('E', "Open Dir %s failed(%s)", pattern.c_str(), GetSysErrorString(error).c_str());
    return false;
  }
  const int childDepth = depth - 1;
  for (const platform::FolderEntry& entry : entries) {
    const bool isFolder = (entry.attributes & platform::kAttributeDirectory) != 0;
    if (isFolder && (entry.name == "." || entry.name == "..")) continue;
    const std::string path = prefix + entry.name;
    // Ends this folder's listing only: a parent Walk goes on with its next entry.
    if (!Visit(path, entry.name, entry.attributes, childDepth)) break;
    // The result is dropped on purpose: a subfolder that cannot be listed has logged its E line,
    // and its siblings are still visited.
    if (isFolder && childDepth != 0) Walk(path, childDepth);
  }
  return true;
}
