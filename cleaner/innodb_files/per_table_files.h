// Collects the per-table InnoDB files (".ibd") of a data folder and deletes
// them with their table definitions.
#pragma once

#include <string>
#include <vector>

#include "cleaner/data_folder/dir_access.h"

class DBPathRM : public IDirAccess {
 public:
  // A file whose extension is ".ibd" in any case is collected; true.
  bool OnFile(const std::string& path, const std::string& name, int depth) override;

  // Deletes the ".ibd" and ".frm" file of every collected table (failures
  // are logged by the deletion and otherwise left). True when there was at
  // least one; false, with an I line, when none was collected.
  bool RemoveTableFiles();
  // True when neither a collected ".ibd" nor the ".frm" beside it is there;
  // false after an E line for each one that is.
  bool NoTableFileLeft() const;

  const std::vector<std::string>& TableFiles() const { return m_lstTableFiles; }

 private:
  std::vector<std::string> m_lstTableFiles;
};
