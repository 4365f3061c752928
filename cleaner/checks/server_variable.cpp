#include "cleaner/checks/server_variable.h"

#include "common/commonfunc.h"
#include "logging/log.h"

bool ReadServerVariable(CMysqlBase& db, const std::string& name, bool* present,
                        std::string* value) {
  // "show variables like" gives no row on a server without the variable
  // (on 5.0 as on MariaDB).
  const std::string sql = "show variables like '" + db.escape(name) + "'";
  RecordSet records;
  const int code = db.fetchRecordSet(sql, records);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
    return false;
  }
  *present = false;
  // The pattern's '_' matches any character: only the exact name counts.
  for (RecordRow& row : records) {
    if (AsciiLower(row["Variable_name"]) != name) continue;
    *present = true;
    *value = row["Value"];
  }
  return true;
}
