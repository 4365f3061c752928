// Deleting MySQL's shared tablespace and redo log files, with a shutdown of
// the server through mysqladmin for a file that is still locked.
#pragma once

#include <string>
#include <vector>

// The account mysqladmin shuts the server down with, and the folder where its
// option file lives while mysqladmin runs (the password never goes on a
// command line). An empty user means no account is configured.
struct MysqladminAccount {
  std::string user;
  std::string password;
  std::string optionFolder;
};

// Deletes every path of the list with RemoveFolderTree. A path that resists
// gets one mysqladmin shutdown (when an account is configured), a 1000 ms
// pause and a second attempt; whatever remains is logged and left. Returns
// whether the list was non-empty, whatever the deletions gave.
bool RemoveDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                   const MysqladminAccount& account);

// The option file text that gives mysqladmin the account: both values double
// quoted, with backslash, double quote and line breaks escaped.
std::string MysqladminOptionText(const std::string& user, const std::string& password);
