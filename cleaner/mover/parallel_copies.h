// Work on listed tables shared by several connections at once: each
// connection takes the next share not yet taken (a table, or a batch of
// small tables), so the shares' statements overlap while every table is
// moved by one connection alone.
#pragma once

#include <functional>
#include <string>

#include "cleaner/mover/table_ops.h"
#include "common/status.h"
#include "db/conn_info.h"

// Runs move(tables, index) for every index below count, over mainTables and
// up to wanted - 1 more connections to server (their table operations
// making copies durable in dataPath). A connection that can't be opened
// only means fewer at once, in a W line. No connection takes another index
// once the run flag is cleared or a move failed; the answer is that first
// failure. move is called from several threads at once.
Status MoveOnConnections(unsigned count, unsigned wanted, const DbConnInfo& server,
                         const std::string& dataPath, CTableOps& mainTables,
                         const std::function<Status(CTableOps& tables, unsigned index)>& move);
