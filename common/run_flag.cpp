/*
 * Keeps one atomic flag for the whole program: it starts at 1, and zero means stop.
 */
#include "common/run_flag.h"

#include "logging/log.h"

std::atomic<int> g_run{1};

bool IsTimeValid() {
  if (g_run.load() != 0) return true;
  FW_LOG('W', "time is not valid for g_run had been set to zero!");
  return false;
}

Status RunFlagCleared() {
  return Status::Failed("the run was asked to stop", std::string());
}
