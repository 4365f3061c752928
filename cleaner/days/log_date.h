// Log dates in table names. A log date is eight decimal digits, the first
// '0', '1' or '2', read as YYYYMMDD and compared as text; a per-day table
// carries it as the last eight characters of its name. Month and day are
// not range-tested. "00000000" stands for a date that is not set.
#pragma once

#include <string>

// The log date that stands for "not set".
constexpr const char kNoDate[] = "00000000";

// True when the text is not empty and every character is '0' to '9'.
bool IsAllDigits(const std::string& text);

// True when the text is a log date.
bool IsLogDate(const std::string& text);

// The last eight characters of a table name; a shorter name is its own suffix.
std::string DateSuffix(const std::string& tableName);

// The date suffix when it is a log date; otherwise "" after a D line naming
// the table.
std::string ExtractTableDate(const std::string& tableName);
