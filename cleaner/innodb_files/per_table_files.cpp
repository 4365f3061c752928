#include "cleaner/innodb_files/per_table_files.h"

#include "common/commonfunc.h"
#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

bool DBPathRM::OnFile(const std::string& path, const std::string&, int) {
  const std::string extension = AsciiLower(SplitAtLastChar(path, '.', SPLIT_KEEP_SEPARATOR));
  if (extension == ".ibd") m_lstTableFiles.push_back(path);
  return true;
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
    RemoveFile(SplitAtLastChar(path, '.', SPLIT_HEAD) + ".frm");
  }
  FW_LOG('D', "RM innodb table files(%u) success!", static_cast<unsigned>(m_lstTableFiles.size()));
  return true;
}

bool DBPathRM::NoTableFileLeft() const {
  bool noneLeft = true;
  for (const std::string& path : m_lstTableFiles) {
    for (const std::string& file : {path, SplitAtLastChar(path, '.', SPLIT_HEAD) + ".frm"}) {
      if (!platform::PathExists(file)) continue;
      FW_LOG('E', "%s is still there after its deletion", file.c_str());
      noneLeft = false;
    }
  }
  return noneLeft;
}
