// What the round trip through a MyISAM copy would change in an InnoDB
// table, read from SHOW CREATE TABLE texts: the table's own and that of its
// would-be copy, which the server makes. Pure text functions.
#pragma once

#include <string>

// The table options of the definition that MyISAM can't carry and InnoDB
// can't take back from a copy made without them: ROW_FORMAT=COMPRESSED,
// KEY_BLOCK_SIZE, PAGE_COMPRESSED and PAGE_COMPRESSION_LEVEL, as the server
// shows them, joined by spaces; empty when there is none.
std::string OptionsMyisamCannotCarry(const std::string& definition);

// True for a partitioned table's definition, which a temporary table
// can't take.
bool IsPartitioned(const std::string& definition);

// "create temporary table <name> (...) ENGINE=MyISAM ..." from the
// definition, with the partitioning left out: what the copy of each
// partition is made of.
std::string UnpartitionedMyisamDefinition(const std::string& definition, const std::string& name);

// Empty when the copy has the original's columns, keys and table options
// (less ENGINE, ROW_FORMAT, KEY_BLOCK_SIZE, PAGE_COMPRESSED and
// AUTO_INCREMENT, which the round trip drops or restores); otherwise the
// first difference, as "key `k` would be shortened", "key `k` would become
// <the copy's key>", "column `c` would become <the copy's column>",
// "<line> would be lost" or "the table options would become <options>".
std::string RoundTripChange(const std::string& original, const std::string& copy);
