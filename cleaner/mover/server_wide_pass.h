// One server-wide pass of the backup or the restore over its listed tables,
// shared by every connection that moves them.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "db/mysql_base.h"

struct ServerWidePass {
  // The listed tables: columns "table_schema", "table_name" and "bytes".
  // Read only while tables are moved.
  RecordSet tables;
  std::string targetEngine;
  std::string prefix;
  bool restore = false;
  // Tables passed over because they went missing meanwhile.
  std::set<std::pair<std::string, std::string>> damaged;
  // Restore only: tables that failed while the others still went back.
  unsigned failed = 0;
};
