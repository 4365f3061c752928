// The LogMid date of one database, chosen from the names of its LogMid
// tables ("<kind>_<YYYYMMDD>"): each kind keeps its latest date, and the
// earliest of those is the date. Day tables before it are old enough to be
// turned MyISAM for good. The run and the plan read the names from the
// catalogue; the choice itself needs no server.
#pragma once

#include <list>
#include <string>
#include <vector>

// A line the choice asks its caller to log, in the order it was found.
struct LogNote {
  char level;
  std::string text;
};

struct LogMidChoice {
  std::string date;
  std::vector<LogNote> notes;
};

// names: at least one table name; a name under one of copyPrefixes (a
// conversion that was interrupted) counts under its own name. updateDate
// is the date when no name holds a valid date.
LogMidChoice ChooseLogMidDate(const std::list<std::string>& names,
                              const std::vector<std::string>& copyPrefixes,
                              const std::string& updateDate);
