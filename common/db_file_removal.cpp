#include "common/db_file_removal.h"

#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kPauseAfterShutdownMs = 1000;
constexpr const char kOptionFileName[] = "ferrowick-mysqladmin.cnf";

// Inside double quotes the option-file reader keeps '#', ';', blanks and
// apostrophes as they are and undoes these escapes.
std::string QuoteOptionValue(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

// Asks the server to shut down so that it lets go of its files. The account
// reaches mysqladmin through an owner-only option file that exists only
// while mysqladmin runs.
void ShutdownServer(const std::string& mysqladminPath, const MysqladminAccount& account,
                    const std::string& lockedPath) {
  if (account.user.empty()) {
    FW_LOG('W', "no mysqladmin account configured, skip shutdown for %s", lockedPath.c_str());
    return;
  }
  const std::string optionFile = JoinFolder(account.optionFolder, kOptionFileName);
  // A file left by a run that ended before it could clean up.
  unsigned error = 0;
  platform::DeleteOneFile(optionFile, &error);
  if (!platform::WritePrivateFile(optionFile,
                                  MysqladminOptionText(account.user, account.password), &error)) {
    FW_LOG('E', "write mysqladmin option file %s failed%s", optionFile.c_str(),
           GetSysErrorString(error).c_str());
    return;
  }
  // mysqladmin accepts --defaults-extra-file only as its first argument.
  RunProgram(mysqladminPath, "--defaults-extra-file=\"" + optionFile + "\" shutdown");
  if (!platform::DeleteOneFile(optionFile, &error)) {
    FW_LOG('E', "delete mysqladmin option file %s failed%s", optionFile.c_str(),
           GetSysErrorString(error).c_str());
  }
}

}  // namespace

std::string MysqladminOptionText(const std::string& user, const std::string& password) {
  return "[mysqladmin]\nuser=" + QuoteOptionValue(user) + "\npassword=" +
         QuoteOptionValue(password) + "\n";
}

bool RemoveDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                   const MysqladminAccount& account) {
  for (const std::string& path : paths) {
    if (RemoveFolderTree(path)) continue;
    FW_LOG('E', "delete %s failed!", path.c_str());
    ShutdownServer(mysqladminPath, account, path);
    platform::SleepMs(kPauseAfterShutdownMs);
    if (!RemoveFolderTree(path)) FW_LOG('E', "delete %s failed again!", path.c_str());
  }
  FW_LOG('D', "rm innodb database files(%u) success!", static_cast<unsigned>(paths.size()));
  return !paths.empty();
}
