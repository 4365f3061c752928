/*
 * Turns the server's engine list into one of three states, keeping a failed query apart from an
 * InnoDB that is off.
 */
#include "cleaner/checks/innodb_engine.h"

#include "common/commonfunc.h"

InnodbState ReadInnodbState(CMysqlBase& db, std::string* support) {
  std::string found = "missing";
  RecordSet records;
  if (db.fetchRecordSet("show engines", records) != 0) {
    if (support != nullptr) *support = db.getLastError();
    return InnodbState::kUnknown;
  }
  for (RecordRow& row : records) {
    if (AsciiLower(row["Engine"]) == "innodb") found = row["Support"];
  }
  if (support != nullptr) *support = found;
  const std::string lower = AsciiLower(found);
  // Any other value, "missing" included, counts as inactive.
  return lower == "yes" || lower == "default" ? InnodbState::kActive : InnodbState::kInactive;
}
