// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

bool CFerrowick::CleanMysqlData() {
  FW_LOG('E', "CleanMysqlData is not built yet");
  return false;
}
