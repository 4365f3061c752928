#include "cleaner/days/day_folders.h"

#include "cleaner/days/log_date.h"
#include "common/process_ops.h"
#include "logging/log.h"

namespace {

// Attachment folders of one day, between the database name and the day, in
// the order they are deleted.
const char* const kAttachmentSubPaths[] = {
    "\\yqtrace\\",
    "\\ips\\",
    "\\mailproxy\\delaysnd\\",
    "\\mailproxy\\smtplog\\",
    "\\mailproxy\\pop3log\\",
    "\\mailproxy\\",
};

// A database name is put into folder paths that get deleted: it must name
// one folder level and nothing else.
bool IsSafePathPart(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::vector<std::string> DayFolders::DayAttachmentFolders(const std::string& db,
                                                          const std::string& strDate) {
  std::vector<std::string> folders;
  if (!IsLogDate(strDate) || !IsSafePathPart(db)) return folders;
  for (const char* subPath : kAttachmentSubPaths) {
    folders.push_back(m_strAttachPath + db + subPath + strDate);
  }
  return folders;
}

bool DayFolders::DeleteDayAttachments(const std::string& db, const std::string& strDate) {
  if (!IsLogDate(strDate)) {
    FW_LOG('E', "strDate(%s) is not right date format!", strDate.c_str());
    return false;
  }
  if (!IsSafePathPart(db)) {
    FW_LOG('E', "database name (%s) can't be part of a folder path!", db.c_str());
    return false;
  }
  for (const std::string& path : DayAttachmentFolders(db, strDate)) {
    FW_LOG('D', "Delete folder %s!\n", path.c_str());
    if (!RemoveFolderTree(path)) FW_LOG('E', "delete %s failed!", path.c_str());
  }
  return true;
}

bool DayFolders::DeleteDayLogTableFolder(const std::string& db, const std::string& day) {
  if (!IsSafePathPart(db)) {
    FW_LOG('E', "database name (%s) can't be part of a folder path!", db.c_str());
    return false;
  }
  const std::string path = m_strLogPath + db + "logtable\\" + day;
  if (!RemoveFolderTree(path)) {
    FW_LOG('E', "delete %s failed!", path.c_str());
    return false;
  }
  return true;
}
