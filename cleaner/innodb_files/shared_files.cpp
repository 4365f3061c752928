/*
 * Sorts each file it is handed into one of three lists by how its lower-cased name begins.
 */
#include "cleaner/innodb_files/shared_files.h"

#include "common/commonfunc.h"
#include "cleaner/innodb_files/file_removal.h"

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
  // A text shorter than head compares unequal, so short names need no length check.
  return text.compare(0, head.size(), head) == 0;
}

bool IsInnodbFileName(const std::string& lower) {
  return StartsWith(lower, "ib_logfile") || StartsWith(lower, "ibdata");
}

}  // namespace

bool DBLogRM::OnFile(const std::string& path, const std::string& name, int) {
  const std::string lower = AsciiLower(name);
  // Compared with a lower-cased name, so this prefix matches only while it is itself in lower
  // case.
  const std::string asidePrefix = kSetAsidePrefix;
  if (StartsWith(lower, "ib_logfile")) {
    m_lstLogFiles.push_back(path);
  } else if (StartsWith(lower, "ibdata")) {
    m_lstDataFiles.push_back(path);
  } else if (StartsWith(lower, asidePrefix) && IsInnodbFileName(lower.substr(asidePrefix.size()))) {
    m_lstSetAsideFiles.push_back(path);
  }
  return true;
}
