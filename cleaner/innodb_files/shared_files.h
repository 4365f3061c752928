// Collects InnoDB's redo logs and shared tablespace files of a data folder,
// and those of them a cleaning has set aside there.
#pragma once

#include <string>
#include <vector>

#include "cleaner/data_folder/dir_access.h"

class DBLogRM : public IDirAccess {
 public:
  // A file whose lower-cased name begins with "ib_logfile" goes to the log
  // files, else one beginning with "ibdata" to the data files, else one
  // beginning with kSetAsidePrefix and then either to the set-aside files;
  // true.
  bool OnFile(const std::string& path, const std::string& name, int depth) override;

  // Paths in the order found.
  const std::vector<std::string>& LogFiles() const { return m_lstLogFiles; }
  const std::vector<std::string>& DataFiles() const { return m_lstDataFiles; }
  const std::vector<std::string>& SetAsideFiles() const { return m_lstSetAsideFiles; }

 private:
  std::vector<std::string> m_lstLogFiles;
  std::vector<std::string> m_lstDataFiles;
  std::vector<std::string> m_lstSetAsideFiles;
};
