// Which tables a cleaning acts on: the names and the statements that choose
// them. The run and the plan both choose through these, so that the plan
// names the tables the run then takes.
#pragma once

#include <string>
#include <vector>

// Undated tables the product no longer uses, dropped where they exist.
const std::vector<std::string>& FixedObsoleteTables();
// Day-table prefixes of the layouts before 3.2, in the order they are walked.
const std::vector<std::string>& OldLayoutPrefixes();
// Prefixes of the day tables that turn MyISAM once older than the LogMid date.
const std::vector<std::string>& DayTablePrefixes();
// Undated tables that turn MyISAM for good.
const std::vector<std::string>& FixedNameTables();

// Column "table_name": schema's "_TMP" and "_MID" tables.
std::string UnusedTablesSql(const std::string& schema);
// Column "table_name": schema's day tables of the old-layout prefix dated
// before updateDate, in name order.
std::string OldLayoutTablesSql(const std::string& schema,
                               const std::string& prefix, const std::string& updateDate);
// Column "table_name": schema's sourceEngine tables that the extra condition
// ("and ...") selects.
std::string EngineTablesSql(const std::string& schema,
                            const std::string& sourceEngine, const std::string& extraCondition);
// The extra condition of the day tables of a prefix dated before logMidDate.
std::string DayTablesBeforeCondition(const std::string& prefix,
                                     const std::string& logMidDate);
// The extra condition of one fixed-name table.
std::string FixedNameCondition(const std::string& name);
// Columns "table_schema", "table_name" and "bytes" (data and index length
// in the catalogue): the backup's tables (restore off: sourceEngine tables
// outside prefix) or the restore's (on: sourceEngine tables under prefix).
std::string ServerWideTablesSql(const std::string& sourceEngine,
                                const std::string& prefix, bool restore);
// Columns "table_schema", "table_name": every table whose name begins with
// prefix (the server compares without case).
std::string PrefixedTablesSql(const std::string& prefix);
// Column "table_name": schema's tables of one day, whatever their kind.
std::string DayTablesSql(const std::string& schema, const std::string& day);
// First column: db's "A" day tables, whose days the disk guard purges
// oldest first.
std::string FirstDayTablesSql(const std::string& schema);
