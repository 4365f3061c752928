#include "cleaner/innodb_files/file_removal.h"

#include <algorithm>

#include "common/commonfunc.h"
#include "common/poll.h"
#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kPauseAfterShutdownMs = 1000;
// The file is tried this often while the server shuts down; only the try
// at the end of the pause is logged.
constexpr unsigned kPollMs = 100;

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

// Where the file name begins; the tests' POSIX paths use slashes.
size_t NameStart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? 0 : separator + 1;
}

// The own name of a set-aside file; any other path as it is.
std::string OriginalPath(const std::string& path) {
  const size_t start = NameStart(path);
  const std::string prefix = kSetAsidePrefix;
  if (AsciiLower(path.substr(start, prefix.size())) != prefix) return path;
  return path.substr(0, start) + path.substr(start + prefix.size());
}

// ibdata1 moves first and comes back last: while a file is set aside, an
// ibdata1 in the folder can then only be one that MySQL made anew.
int SetAsideRank(const std::string& path) {
  const std::string original = OriginalPath(path);
  const std::string name = AsciiLower(original.substr(NameStart(original)));
  if (name == "ibdata1") return 0;
  if (name.compare(0, 6, "ibdata") == 0) return 1;
  return 2;
}

std::vector<std::string> InSetAsideOrder(std::vector<std::string> paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return SetAsideRank(a) < SetAsideRank(b);
  });
  return paths;
}

std::string JoinPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return "none";
  std::string joined;
  for (const std::string& path : paths) joined += (joined.empty() ? "" : ", ") + path;
  return joined;
}

bool DeleteOptionFile(const std::string& optionFile) {
  unsigned error = 0;
  if (platform::DeleteOneFile(optionFile, &error)) return true;
  FW_LOG('E', "delete mysqladmin option file %s failed%s", optionFile.c_str(),
         GetSysErrorString(error).c_str());
  return false;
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
  const std::string optionFile = JoinFolder(account.optionFolder, kMysqladminOptionFile);
  unsigned error = 0;
  if (!platform::WritePrivateFile(optionFile, MysqladminOptionText(account), &error)) {
    FW_LOG('E', "write mysqladmin option file %s failed%s", optionFile.c_str(),
           GetSysErrorString(error).c_str());
    return;
  }
  // mysqladmin accepts --defaults-extra-file only as its first argument.
  const int code =
      RunProgram(mysqladminPath, "--defaults-extra-file=\"" + optionFile + "\" shutdown");
  FW_LOG(code == 0 ? 'D' : 'E', "mysqladmin shutdown for %s ended with exit code %d",
         lockedPath.c_str(), code);
  DeleteOptionFile(optionFile);
}

// Renames the file to its set-aside name; a file that will not move gets
// the shutdown and one more try.
bool MoveAside(const std::string& path, const std::string& mysqladminPath,
               const MysqladminAccount& account) {
  const std::string aside = SetAsidePath(path);
  unsigned error = 0;
  if (!platform::RenameOver(path, aside, &error)) {
    FW_LOG('E', "set aside %s as %s failed%s", path.c_str(), aside.c_str(),
           GetSysErrorString(error).c_str());
    ShutdownServer(mysqladminPath, account, path);
    const auto movedQuietly = [&] { return platform::RenameOver(path, aside, &error); };
    if (!PollDuringPause(kPauseAfterShutdownMs, kPollMs, movedQuietly) &&
        !platform::RenameOver(path, aside, &error)) {
      FW_LOG('E', "set aside %s as %s failed again%s", path.c_str(), aside.c_str(),
             GetSysErrorString(error).c_str());
      return false;
    }
  }
  FW_LOG('D', "set aside %s as %s", path.c_str(), aside.c_str());
  return true;
}

}  // namespace

std::string MysqladminOptionText(const MysqladminAccount& account) {
  std::string text = "[mysqladmin]\nuser=" + QuoteOptionValue(account.user) +
                     "\npassword=" + QuoteOptionValue(account.password) + "\n";
  if (!account.host.empty()) text += "host=" + QuoteOptionValue(account.host) + "\n";
  if (account.port > 0) text += "port=" + std::to_string(account.port) + "\n";
  return text;
}

bool RemoveDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                   const MysqladminAccount& account) {
  bool allGone = true;
  for (const std::string& path : paths) {
    if (!RemoveFolderTree(path)) {
      FW_LOG('E', "delete %s failed!", path.c_str());
      ShutdownServer(mysqladminPath, account, path);
      const auto deletedQuietly = [&path] { return platform::DeleteTree(path) == 0; };
      if (PollDuringPause(kPauseAfterShutdownMs, kPollMs, deletedQuietly)) {
        FW_LOG('D', "DELETE:%s deleted while the server shut down", path.c_str());
      } else if (!RemoveFolderTree(path)) {
        FW_LOG('E', "delete %s failed again!", path.c_str());
      }
    }
    // A shell that answers success is not taken at its word.
    if (platform::PathExists(path)) {
      FW_LOG('E', "%s is still there after its deletion", path.c_str());
      allGone = false;
    }
  }
  if (allGone) {
    FW_LOG('D', "rm innodb database files(%u) success!", static_cast<unsigned>(paths.size()));
  }
  return allGone;
}

bool RemoveLeftoverOptionFile(const std::string& folder) {
  const std::string optionFile = JoinFolder(folder, kMysqladminOptionFile);
  if (!platform::PathExists(optionFile)) return true;
  FW_LOG('W', "mysqladmin option file %s was left by an earlier run, delete it",
         optionFile.c_str());
  return DeleteOptionFile(optionFile);
}

std::string SetAsidePath(const std::string& path) {
  const size_t start = NameStart(path);
  return path.substr(0, start) + kSetAsidePrefix + path.substr(start);
}

bool SetAsideDbFiles(const std::vector<std::string>& paths, const std::string& mysqladminPath,
                     const MysqladminAccount& account) {
  std::vector<std::string> moved;
  for (const std::string& path : InSetAsideOrder(paths)) {
    if (MoveAside(path, mysqladminPath, account)) {
      moved.push_back(path);
      continue;
    }
    FW_LOG('E', "%s can't be set aside, the InnoDB files set aside before it go back: %s",
           path.c_str(), JoinPaths(moved).c_str());
    std::vector<std::string> asidePaths;
    for (const std::string& original : moved) asidePaths.push_back(SetAsidePath(original));
    PutBackDbFiles(asidePaths);
    return false;
  }
  return true;
}

bool PutBackDbFiles(const std::vector<std::string>& asidePaths) {
  const std::vector<std::string> ordered = InSetAsideOrder(asidePaths);
  bool allBack = true;
  for (auto aside = ordered.rbegin(); aside != ordered.rend(); ++aside) {
    const std::string original = OriginalPath(*aside);
    unsigned error = 0;
    if (platform::RenameOver(*aside, original, &error)) {
      FW_LOG('D', "put back %s as %s", aside->c_str(), original.c_str());
      continue;
    }
    allBack = false;
    FW_LOG('E', "put back %s as %s failed%s", aside->c_str(), original.c_str(),
           GetSysErrorString(error).c_str());
    FW_LOG('E', "move %s back to %s by hand before starting MySQL", aside->c_str(),
           original.c_str());
  }
  return allBack;
}

bool DeleteSetAsideFiles(const std::vector<std::string>& asidePaths) {
  bool allGone = true;
  for (const std::string& aside : asidePaths) {
    RemoveFolderTree(aside);
    if (platform::PathExists(aside)) {
      FW_LOG('E', "%s is still there after its deletion", aside.c_str());
      allGone = false;
    }
  }
  return allGone;
}
