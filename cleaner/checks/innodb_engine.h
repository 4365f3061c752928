// Whether the server runs InnoDB. A server whose InnoDB failed to start
// (its log files no longer match, say) still lists InnoDB tables from their
// definitions but can read none of their rows: copying them would fail, and
// deleting InnoDB's files would destroy them.
#pragma once

#include <string>

#include "db/mysql_base.h"

enum class InnodbState { kActive, kInactive, kUnknown };

// From "show engines" (MySQL 5.0 and MariaDB alike). *support, when given,
// gets the engine's Support column ("NO", "DISABLED", ...; "missing" when
// the server lists no InnoDB at all, the statement's error when unknown).
InnodbState ReadInnodbState(CMysqlBase& db, std::string* support = nullptr);
