// The backup copies a restore kept once their rows were back in their own
// tables: they go once the product's services run again, so that dropping
// them adds nothing to the time the services are stopped.
#pragma once

#include <string>

#include "cleaner/mover/table_ops.h"
#include "common/status.h"
#include "db/mysql_base.h"

// Drops every table under prefix whose own table exists, several in one
// statement. A copy without its own table holds rows found nowhere else:
// it stays, named in an E line, and the answer is failed, as when the
// catalogue cannot be read or a drop fails.
Status DropSpareCopies(CMysqlBase& db, CTableOps& tables, const std::string& prefix);
