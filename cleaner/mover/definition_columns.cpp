// Only lines of shapes known for certain count: a column the list missed
// would come back holding its default, with the row counts still equal.
#include "cleaner/mover/definition_columns.h"

#include <sstream>

#include "db/sql_quote.h"

namespace {

// How the server begins the line of an index or a constraint.
constexpr const char* kIndexLines[] = {"  PRIMARY KEY ", "  UNIQUE KEY ", "  KEY ",
                                       "  FULLTEXT KEY ", "  SPATIAL KEY ", "  CONSTRAINT "};

// Words of a column the server computes (or keeps history in), which the
// catalogue query leaves out; a line naming any of them anywhere, a
// comment's text included, goes to the catalogue.
constexpr const char* kComputedWords[] = {"GENERATED", "VIRTUAL", "PERSISTENT", "STORED"};

bool StartsWith(const std::string& text, const char* start) {
  return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

// The name quoted at the start of line (after its two spaces), "``" read as
// one backtick; *end: where the name's closing backtick ends.
bool ReadQuotedName(const std::string& line, std::string* name, size_t* end) {
  name->clear();
  for (size_t i = 3; i < line.size(); ++i) {
    if (line[i] != '`') {
      *name += line[i];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '`') {
      *name += '`';
      ++i;
      continue;
    }
    *end = i + 1;
    return !name->empty();
  }
  return false;
}

bool IsIndexLine(const std::string& line) {
  for (const char* start : kIndexLines) {
    if (StartsWith(line, start)) return true;
  }
  return false;
}

}  // namespace

bool ColumnsOfDefinition(const std::string& body, std::string* columns) {
  columns->clear();
  std::istringstream lines(body);
  std::string line;
  // The body opens with the line break after "(".
  if (!std::getline(lines, line) || !line.empty()) return false;
  bool indexesBegun = false;
  std::string list;
  while (std::getline(lines, line)) {
    if (line == ")") {
      if (list.empty()) return false;
      *columns = list;
      return true;
    }
    if (StartsWith(line, "  `") && !indexesBegun) {
      std::string name;
      size_t end = 0;
      if (!ReadQuotedName(line, &name, &end)) return false;
      for (const char* word : kComputedWords) {
        if (line.find(word, end) != std::string::npos) return false;
      }
      if (!list.empty()) list += ",";
      list += QuoteName(name);
      continue;
    }
    if (!IsIndexLine(line)) return false;
    indexesBegun = true;
  }
  return false;
}
