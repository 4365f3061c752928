// The columns a table's definition names, read from the text the server
// gave for SHOW CREATE TABLE, so that a copy's fill needs no catalogue query
// of its own.
#pragma once

#include <string>

// body: the part of a SHOW CREATE TABLE text between "CREATE TABLE `t` ("
// and the table options, one column or index a line. Sets columns to the
// quoted, comma-separated names of the columns an insert can write, in
// their order, and answers true. False, columns empty, when a column is one
// the server computes or any line is not a plain column or an index: the
// catalogue then decides.
bool ColumnsOfDefinition(const std::string& body, std::string* columns);
