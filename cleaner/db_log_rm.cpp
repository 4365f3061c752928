#include "cleaner/db_log_rm.h"

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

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
