// Tables left only under a copy's name, told from the data folder's files:
// what a run that has no connection (its settings unreadable) can still
// find out before it lets the product's services start.
#pragma once

#include <string>
#include <vector>

#include "cleaner/data_folder/schema_folders.h"
#include "common/status.h"

// "schema.copy" for every table definition under a copy's prefix whose
// table has no definition of its own beside it, in the names the server
// shows where the file name decodes. A copy is found whatever the case of
// its prefix; its table only by its exact file name, so that a name the
// file system tells apart is never taken for the table.
std::vector<std::string> CopiesWithoutTheirTable(const std::vector<SchemaFolder>& folders);

// Ok when no table of the data folder (its path ends with a separator)
// exists only under a copy's name; failed after an E line naming them, or
// when the folder can't be listed.
Status NoCopyAloneInDataFolder(const std::string& dataPath);
