// The last check before the product's services start again: the restore
// gave every table back. Read by name, whatever the engine: a copy the
// server can no longer open is still listed by name, and its files are
// still in the data folder.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "db/mysql_base.h"

// True when no table is left under either prefix (in the catalogue or as a
// table file of the data folder, dataPath ending in a backslash) and every
// table of backedUp ("schema", "table") is an InnoDB table again; false
// after an E line naming what is missing or left.
bool EveryTableBack(CMysqlBase& db, const std::string& dataPath,
                    const std::set<std::pair<std::string, std::string>>& backedUp,
                    const std::string& backupPrefix, const std::string& tempPrefix);
