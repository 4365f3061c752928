// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

bool CFerrowick::Initialize() {
  FW_LOG('E', "Initialize is not built yet");
  return false;
}

bool CFerrowick::GetDbInfo() {
  FW_LOG('E', "GetDbInfo is not built yet");
  return false;
}

bool CFerrowick::GetPathInfo() {
  FW_LOG('E', "GetPathInfo is not built yet");
  return false;
}
