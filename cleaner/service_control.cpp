// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

bool CFerrowick::StopMysqlDepends() {
  FW_LOG('E', "StopMysqlDepends is not built yet");
  return false;
}

bool CFerrowick::StartMysqlDepends() {
  FW_LOG('E', "StartMysqlDepends is not built yet");
  return false;
}

bool CFerrowick::StopMysql() {
  FW_LOG('E', "StopMysql is not built yet");
  return false;
}

bool CFerrowick::StartMysqlDataRebuild() {
  FW_LOG('E', "StartMysqlDataRebuild is not built yet");
  return false;
}

bool CFerrowick::WaitMysqlDataRebuild() {
  FW_LOG('E', "WaitMysqlDataRebuild is not built yet");
  return false;
}
