// Collects the per-table InnoDB files (".ibd") of a data folder and deletes
// those of the tables the backup dropped with their table definitions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cleaner/data_folder/dir_access.h"
#include "cleaner/mover/table_names.h"

class DBPathRM : public IDirAccess {
 public:
  // A file whose extension is ".ibd" in any case is collected; true.
  bool OnFile(const std::string& path, const std::string& name, int depth) override;

  // Keeps collected only the files of tables in dropped ("schema", "table",
  // as the server shows them) found in their schema's folder directly under
  // dataPath (the folder walked, ending in a backslash); folder and file
  // names are looked up the way the server spells them. Any other file
  // (of a table the backup did not take, or two files that stand for one
  // table) is no longer collected and stays, named in one W line: its rows
  // may be the only ones left of a table the server could not list.
  void KeepOnlyTablesDropped(const std::string& dataPath,
                             const SortedTableNames& dropped);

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
