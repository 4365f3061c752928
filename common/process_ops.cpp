#include "common/process_ops.h"

#include "logging/log.h"
#include "platform/platform.h"

int SystemCommand(const std::string& command) {
  int errorNumber = 0;
  return platform::RunShell(command.c_str(), &errorNumber);
}

bool RemoveFile(const std::string& path) {
  FW_LOG('E', "RemoveFile is not built yet (%s)", path.c_str());
  return false;
}

bool RemoveFolderTree(const std::string& path) {
  FW_LOG('E', "RemoveFolderTree is not built yet (%s)", path.c_str());
  return false;
}

int RunCommand(const char* command, const std::string&) {
  FW_LOG('E', "RunCommand is not built yet (%s)", command != nullptr ? command : "");
  return -1;
}

bool RunProgram(const std::string& path, const std::string&, const std::string&) {
  FW_LOG('E', "RunProgram is not built yet (%s)", path.c_str());
  return false;
}
