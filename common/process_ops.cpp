#include "common/process_ops.h"

#include <cerrno>

#include "logging/log.h"
#include "platform/platform.h"

namespace {

// The command as it may appear in the log: every occurrence of the secret
// replaced by a fixed run of asterisks, so that not even its length shows.
std::string MaskSecret(const std::string& command, const std::string& secret) {
  if (secret.empty()) return command;
  std::string masked;
  size_t from = 0;
  for (size_t at = command.find(secret); at != std::string::npos; at = command.find(secret, from)) {
    masked.append(command, from, at - from);
    masked += "******";
    from = at + secret.size();
  }
  masked.append(command, from, std::string::npos);
  return masked;
}

}  // namespace

int SystemCommand(const std::string& command) {
  int errorNumber = 0;
  return platform::RunShell(command.c_str(), &errorNumber);
}

bool RemoveFile(const std::string& path) {
  FW_LOG('T', "start delete file %s", path.c_str());
  unsigned error = 0;
  if (platform::DeleteOneFile(path, &error)) return true;
  FW_LOG('W', "delete file %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
  return false;
}

bool RemoveFolderTree(const std::string& path) {
  // The shell's code for a missing path differs between Windows versions
  // (1026, or 2 or 124 since Vista): a path that is not there is not asked for.
  if (!platform::PathExists(path)) {
    FW_LOG('D', "DELETE:%s is not there, nothing to delete", path.c_str());
    return true;
  }
  unsigned code = platform::DeleteTree(path);
  FW_LOG('D', "DELETE:%s ret=%u", path.c_str(), code);
  // The shell's answer for a path that is not there counts as deleted.
  const bool deleted = code == 0 || code == platform::kShellPathNotFound;
  if (!deleted) {
    FW_LOG('W', "delete folder tree %s failed%s", path.c_str(), GetSysErrorString(code).c_str());
  }
  // After the log lines: writing them may change the thread's last error.
  platform::SetLastErrorCode(code);
  return deleted;
}

int RunCommand(const char* command, const std::string& secret) {
  if (command == nullptr) {
    FW_LOG('E', "Arg is null!");
    return -1;
  }
  const std::string shown = MaskSecret(command, secret);
  int errorNumber = 0;
  int result = platform::RunShell(command, &errorNumber);
  if (result == -1) {
    if (errorNumber == ENOENT) {
      FW_LOG('E', "Cmd (%s) interpreter is not found!", shown.c_str());
    } else {
      FW_LOG('E', "exec cmd (%s) failed!(%s)", shown.c_str(),
             GetSysErrorString(static_cast<unsigned>(errorNumber)).c_str());
    }
  }
  FW_LOG('T', "system(%s) success, ret(%d)", shown.c_str(), result);
  return result;
}

int RunProgram(const std::string& path, const std::string& arguments, const std::string& secret) {
  static const char kTrimmed[] = "\"' \r\n\t";
  const size_t first = path.find_first_not_of(kTrimmed);
  if (first == std::string::npos) {
    FW_LOG('E', "excute path can't be empty!");
    return -1;
  }
  const size_t last = path.find_last_not_of(kTrimmed);
  std::string command = "\"" + path.substr(first, last - first + 1) + "\"";
  if (!arguments.empty()) command += " " + arguments;
  return RunCommand(command.c_str(), secret);
}
