// Reading one of the server's variables.
#pragma once

#include <string>

#include "db/mysql_base.h"

// The variable's value, where the server has it: *present tells. False
// (after an E line) when the statement fails.
bool ReadServerVariable(CMysqlBase& db, const std::string& name, bool* present,
                        std::string* value);
