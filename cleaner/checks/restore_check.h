// The last check before the product's services start again: the restore
// gave every table back. Read by name, whatever the engine: a copy the
// server can no longer open is still listed by name, and its files are
// still in the data folder.
#pragma once

#include <string>

#include "cleaner/mover/table_names.h"
#include "common/status.h"
#include "db/mysql_base.h"

// Ok when no table is left under either prefix (in the catalogue or as a
// table file of the data folder, dataPath ending in a backslash) and every
// table of backedUp ("schema", "table") is an InnoDB table again. Failed
// after an E line: the message names the tables left and those missing,
// the subject is the first of them; or the catalogue (the server's error in
// the message) or the data folder could not be read, and is the subject.
// sparesStay: a backup copy of a table of backedUp may stay beside it (the
// restore kept it once the table held its rows).
Status EveryTableBack(CMysqlBase& db, const std::string& dataPath,
                    const SortedTableNames& backedUp,
                    const std::string& backupPrefix, const std::string& tempPrefix,
                    bool sparesStay = false);
