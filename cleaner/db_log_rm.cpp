/*
 * Sorts files by the start of their lowercased name into InnoDB log files and data files, keeping
 * the path; other names are passed over.
 */
#include "cleaner/db_log_rm.h"

#include "common/commonfunc.h"

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

}  // namespace

bool DBLogRM::OnFile(const std::string& path, const std::string& name, int) {
  const std::string lower = AsciiLower(name);
  if (StartsWith(lower, "ib_logfile")) {
    m_lstLogFiles.push_back(path);
  } else if (StartsWith(lower, "ibdata")) {
    m_lstDataFiles.push_back(path);
  }
  return true;
}
