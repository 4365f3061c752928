// The sample log database that the tests, the Windows scenarios, the demo
// and the benchmark all build, as tools/sample/log-database.txt describes
// it: its tables, the dates a cleaning finds in them, and the statements
// that make them.
#pragma once

#include <string>
#include <vector>

struct SampleTable {
  std::string name;
  std::string engine;      // as built
  std::string leftEngine;  // what a cleaning leaves: "innodb", "myisam", "" when gone
  bool wide;               // ids far apart: a by-part copy crosses its parts
};

struct SampleData {
  std::vector<SampleTable> tables;
  std::string updateDate;
  std::string logMidDate;
  int rows = 0;
  std::string create;  // statement templates with {schema}, {table}, ... in them
  std::string fill;
  std::vector<std::string> bloat;
};

// Reads the description at path. On failure returns false and stores the
// path, the line and what is wrong in *error.
bool ReadSampleData(const std::string& path, SampleData* sample, std::string* error);

// The statements that create one table of the sample in schema and fill it
// with rows rows.
std::vector<std::string> SampleTableStatements(const SampleData& sample, const std::string& schema,
                                               const SampleTable& table, int rows);

// The statements that write rows rows into a table of schema and drop it
// again: ibdata1 keeps the space.
std::vector<std::string> SampleBloatStatements(const SampleData& sample, const std::string& schema,
                                               int rows);
