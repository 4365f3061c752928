// The files of one MyISAM table in its schema folder. A table without
// partitions has <file>.frm, .MYD and .MYI; a partitioned one has its .frm
// (and, on older servers, a .par) and a .MYD and .MYI per partition,
// <file>#P#<partition> and for subpartitions <file>#P#<partition>#SP#<sub>,
// the markers in lower case on some systems. MySQL 5.0 has no partitions.
#pragma once

#include <string>
#include <vector>

// The names among a folder's file names that belong to the table whose
// file name is given: the name followed by '.' or "#P#" (in either case).
// Compared exactly; when that finds no <file>.frm, without regard to ASCII
// case, for a server that folds names to lower case. Empty when neither
// finds the table's .frm: without it the table is not there.
std::vector<std::string> MatchMyisamTableFiles(const std::vector<std::string>& fileNames,
                                               const std::string& file);

// The same over the files of the folder (its path ends with a separator).
// False with *error set when the folder cannot be listed.
bool ListMyisamTableFiles(const std::string& folderPath, const std::string& file,
                          std::vector<std::string>* files, unsigned* error);

// The files of a table without partitions (<file>.frm, .MYD and .MYI),
// found by their names alone when all three are there and no .par speaks of
// partitions: a listing reads every name in the folder, which on a schema
// of thousands of tables costs more than the syncs. False when they are not.
bool PlainMyisamTableFiles(const std::string& folderPath, const std::string& file,
                           std::vector<std::string>* files);
