/*
 * Reads the sample's description into a SampleData and turns its statement templates into SQL for
 * a given schema and row count. Each line is a keyword, a space and a value; ReadSampleData passes
 * them one by one to ParseEntry and stops at the first that doesn't fit. The statement functions
 * only build text, and the caller has to run it in the order returned.
 */
#include "tests/support/sample_data.h"

#include <fstream>
#include <sstream>

#include "db/sql_quote.h"

namespace {

// What the placeholders of one statement stand for; FillIn does the quoting, so the names are kept
// plain here.
struct Values {
  std::string schema;
  std::string table;
  std::string engine;
  int rows;
  bool wide;
};

// The search resumes behind the inserted text, so a replacement that contains the placeholder
// can't loop. The text to find must not be empty.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string FillIn(std::string statement, const Values& values) {
  ReplaceAll(&statement, "{schema}", QuoteName(values.schema));
  ReplaceAll(&statement, "{table}", QuoteName(values.table));
  // The table's name again, but as a string literal, where {table} gives it as an identifier.
  ReplaceAll(&statement, "{name}", "'" + EscapeText(values.table) + "'");
  ReplaceAll(&statement, "{engine}", values.engine);
  ReplaceAll(&statement, "{rows}", std::to_string(values.rows));
  ReplaceAll(&statement, "{wide}", values.wide ? "1" : "0");
  return statement;
}

// "table <name> <engine> <innodb|myisam|gone> [wide]"
bool ParseTable(const std::string& value, SampleTable* table) {
  std::istringstream words(value);
  std::string left, wide, more;
  if (!(words >> table->name >> table->engine >> left)) return false;
  if (left != "innodb" && left != "myisam" && left != "gone") return false;
  // For example, "log_a myisam gone wide" gives the engine "myisam", an empty leftEngine and wide
  // set.
  table->leftEngine = left == "gone" ? "" : left;
  table->wide = false;
  if (words >> wide) {
    // The optional fourth word can only be "wide", and a fifth word fails the entry.
    if (wide != "wide" || words >> more) return false;
    table->wide = true;
  }
  return true;
}

bool ParseEntry(const std::string& keyword, const std::string& value, SampleData* sample) {
  if (keyword == "table") {
    SampleTable table;
    if (!ParseTable(value, &table)) return false;
    sample->tables.push_back(table);
  } else if (keyword == "dates") {
    std::istringstream words(value);
    std::string more;
    if (!(words >> sample->updateDate >> sample->logMidDate) || words >> more) return false;
  } else if (keyword == "rows") {
    std::istringstream words(value);
    if (!(words >> sample->rows) || sample->rows <= 0) return false;
  } else if (keyword == "create") {
    // A repeated create or fill replaces the earlier one, while the bloat lines add up in file
    // order.
    sample->create = value;
  } else if (keyword == "fill") {
    sample->fill = value;
  } else if (keyword == "bloat") {
    sample->bloat.push_back(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ReadSampleData(const std::string& path, SampleData* sample, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + " can't be read";
    return false;
  }
  *sample = SampleData();
  // Counts comments and empty lines too, so that the number in a message matches the line in the
  // file.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // Only the first space separates, so a statement keeps its own spaces. A keyword without a
    // value is an error.
    const size_t space = line.find(' ');
    if (space == std::string::npos ||
        !ParseEntry(line.substr(0, space), line.substr(space + 1), sample)) {
      *error = path + ":" + std::to_string(number) + ": not an entry of the sample: " + line;
      return false;
    }
  }
  // Catches entries that never came. A rows of 0 can only be the default, as ParseEntry refuses
  // it, and one date is enough to check because a dates entry has to bring both.
  if (sample->tables.empty() || sample->logMidDate.empty() || sample->rows == 0 ||
      sample->create.empty() || sample->fill.empty() || sample->bloat.empty()) {
    *error = path + " lacks tables, dates, rows, create, fill or bloat";
    return false;
  }
  return true;
}

std::vector<std::string> SampleTableStatements(const SampleData& sample, const std::string& schema,
                                               const SampleTable& table, int rows) {
  const Values values{schema, table.name, table.engine, rows, table.wide};
  return {FillIn(sample.create, values), FillIn(sample.fill, values)};
}

std::vector<std::string> SampleBloatStatements(const SampleData& sample, const std::string& schema,
                                               int rows) {
  std::vector<std::string> statements;
  for (const std::string& statement : sample.bloat) {
    // Only the schema and the row count vary here, so a bloat template has to name its table
    // itself instead of using {table}.
    statements.push_back(FillIn(statement, Values{schema, "", "", rows, false}));
  }
  return statements;
}
