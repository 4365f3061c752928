// The table files of a MySQL data folder, as the file system spells them:
// what the server really holds, whatever an account may see of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SchemaFolder {
  std::string name;
  // Base names of the table definitions (".frm"; views have one too), the
  // server's "#sql" work files aside.
  std::vector<std::string> tables;
  // Base names of the trigger files (".TRG"): one per table with triggers.
  std::vector<std::string> triggers;
};

// Every folder directly under dataPath (ending in a backslash) with its
// files; folders of the server's own ("#...") aside. A folder that went
// away while it was listed held nothing. False, after an E line, when the
// data folder or one of its folders cannot be listed.
bool ListSchemaFolders(const std::string& dataPath, std::vector<SchemaFolder>* folders);

// visit sees each schema folder's name and the base name of each table
// definition in it, one file at a time, none kept: with tens of thousands
// of tables a listing of them all would be the largest thing a run holds.
// False as ListSchemaFolders is.
bool VisitSchemaTables(const std::string& dataPath,
                       const std::function<void(const std::string& folder,
                                                const std::string& table)>& visit);
