// Taking MySQL's shared tablespace and redo log files out of the server's
// way: setting them aside in their folder (and back), deleting them, with a
// shutdown of the server through mysqladmin for a file that is still locked.
#pragma once

#include <string>
#include <vector>

// The account mysqladmin shuts the server down with, the server it is to
// reach (the one the cleaning is configured for), and the folder where its
// option file lives while mysqladmin runs (the password never goes on a
// command line). An empty user means no account is configured; an empty
// host or a port of 0 leaves mysqladmin its own default.
struct MysqladminAccount {
  std::string user;
  std::string password;
  std::string optionFolder;
  std::string host;
  int port = 0;
};

// The option file's name in MysqladminAccount::optionFolder.
constexpr const char kMysqladminOptionFile[] = "ferrowick-mysqladmin.cnf";

// A file set aside keeps its folder and gets this prefix before its name.
// No InnoDB file name begins so, so MySQL never takes one for its own.
constexpr const char kSetAsidePrefix[] = "fwaside-";

// Deletes every path of the list with RemoveFolderTree. A path that resists
// gets one mysqladmin shutdown (when an account is configured), a 1000 ms
// pause and a second attempt. True when no path of the list is left; false
// after an E line for each one that is.
bool RemoveDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                   const MysqladminAccount& account);

// The option file text that gives mysqladmin the account and the server:
// user and password double quoted, with backslash, double quote and line
// breaks escaped; host (quoted alike) and port only when set.
std::string MysqladminOptionText(const MysqladminAccount& account);

// Deletes the option file a run that ended while mysqladmin ran left in the
// folder. True when none is there any more; false after an E line.
bool RemoveLeftoverOptionFile(const std::string& folder);

// Where a file of the data folder is set aside: same folder, kSetAsidePrefix
// before its name.
std::string SetAsidePath(const std::string& path);

// Sets every file of the list aside (renaming it in its folder), ibdata1
// first, then the other "ibdata" files, then the rest in list order. A file
// that will not move gets one mysqladmin shutdown (when an account is
// configured), a 1000 ms pause and a second attempt. When it still will not
// move, the files already set aside go back (PutBackDbFiles) and the answer
// is false, after E lines naming the file that stayed and those put back.
bool SetAsideDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                     const MysqladminAccount& account);

// Gives every set-aside file of the list its own name back, in the reverse
// of the order SetAsideDbFiles moves them in (ibdata1 last). A file that
// will not go back is logged (E) with what to do by hand, and the others
// are still tried. True when every one went back.
bool PutBackDbFiles(const std::vector<std::string>& asidePaths);

// Deletes every set-aside file of the list. True when none of them is left;
// false after an E line for each one that is.
bool DeleteSetAsideFiles(const std::vector<std::string>& asidePaths);
