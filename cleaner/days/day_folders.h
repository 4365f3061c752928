// The folders of one log day outside MySQL: its attachments and its
// log-table folder, deleted with the day's tables.
#pragma once

#include <string>
#include <vector>

class DayFolders {
 public:
  // The product's attachment root and log-table root, each ending in a
  // backslash.
  DayFolders(const std::string& attachPath, const std::string& logPath)
      : m_strAttachPath(attachPath), m_strLogPath(logPath) {}

  // The day's attachment folders of db, in the order they are deleted;
  // empty for a malformed date or a database name that is no folder level.
  std::vector<std::string> DayAttachmentFolders(const std::string& db, const std::string& strDate);
  // Deletes the day's attachment folders of db; false for a malformed date
  // or a database name that is no single folder level.
  bool DeleteDayAttachments(const std::string& db, const std::string& strDate);
  // Deletes the day's log-table folder of db.
  bool DeleteDayLogTableFolder(const std::string& db, const std::string& day);

 private:
  const std::string& m_strAttachPath;
  const std::string& m_strLogPath;
};
