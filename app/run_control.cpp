/*
 * Decides whether a cleaning may run, drives it and turns its outcome into the exit code. Control
 * passes a fixed row of gates: the instance marker, the clock, the request flag and the
 * in-progress flag, and the first that fails returns its code. Both flags are found relative to
 * the program's own folder, not the current one. The request is removed here only after a
 * successful cleaning, so a failed one leaves it for the next start.
 */
#include "app/run_control.h"

#include <memory>
#include <new>

#include "common/run_flag.h"
#include "cleaner/ferrowick.h"
#include "common/commonfunc.h"
#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr const char kRequestFlag[] = "../zfweb/inc/innodb_clean";
constexpr const char INNODB_CLEANING_FLAG[] = "../zfweb/inc/innodb_cleaning";

// Creates the in-progress flag, or reopens it without truncating it.
bool TouchFlag(const std::string& path) {
  unsigned error = 0;
  if (platform::CreateOrOpenFile(path, &error)) return true;
  FW_LOG('E', "open %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
  return false;
}

// A failed deletion is logged and otherwise ignored.
void RemoveFlag(const std::string& path) {
  unsigned error = 0;
  if (!platform::DeleteOneFile(path, &error)) {
    FW_LOG('W', "delete flag %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
  }
}

}  // namespace

void SignalHandler(int signalNumber) {
  FW_LOG('D', "recv exit signal(%d), set to not run...", signalNumber);
  g_run.store(0);
}

int RunFerrowick() {
  platform::InstallStopHandler(SignalHandler);

  // Comes before any look at the flags: a second instance leaves here and so can't delete the
  // in-progress flag of the one still cleaning.
  switch (platform::CreateInstanceMarker(kInstanceEventName)) {
    case platform::InstanceMarker::kFailed:
      FW_LOG('E', "CreateEvent %s failed!", kInstanceEventName);
      return kExitFailed;
    case platform::InstanceMarker::kAlreadyExists:
      FW_LOG('E', "Another instence is running now!");
      return kExitFailed;
    case platform::InstanceMarker::kCreated:
      break;
  }
  FW_LOG('I', "Ferrowick is starting");

  if (!IsTimeValid()) {
    FW_LOG('E', "Time not valid, exit(-1)!");
    return kExitStopped;
  }

  std::string requestFlag = GetModuleDir() + kRequestFlag;
  std::string cleaningFlag = GetModuleDir() + INNODB_CLEANING_FLAG;
  if (!platform::PathExists(requestFlag)) {
    FW_LOG('I', "No need to clean innodb");
    if (platform::PathExists(cleaningFlag)) {
      FW_LOG('I', "But cleaning is exist, remove cleaning!");
      RemoveFlag(cleaningFlag);
    }
    FW_LOG('E', "clean(%s) is not exist, exit(2)!", requestFlag.c_str());
    return kExitNotRequested;
  }

  if (!TouchFlag(cleaningFlag)) {
    // Nothing was cleaned: answering 0 would tell the caller it was.
    FW_LOG('E', "create INNODB_CLEANING_FLAG failed");
    return kExitFailed;
  }

  // With nothrow a failed allocation gives null, which ends in a logged exit code instead of an
  // exception.
  std::unique_ptr<CFerrowick> cleaner(new (std::nothrow) CFerrowick());
  if (!cleaner) {
    FW_LOG('E', "fail to clean innodb, exit(1)");
    return kExitFailed;
  }
  const Status cleaned = cleaner->CleanInnodb();
  if (cleaned.ok()) {
    cleaner->ReportRun(/*succeeded=*/true);
    // The request goes first: if the program stops between the two deletions, the next start finds
    // an in-progress flag without a request and removes it.
    RemoveFlag(requestFlag);
    RemoveFlag(cleaningFlag);
    FW_LOG('D', "unlink %s", requestFlag.c_str());
    FW_LOG('D', "unlink %s", cleaningFlag.c_str());
    Services::StartReportService();
    FW_LOG('D', "success clean innodb, exit(0)");
    return kExitCleaned;
  }
  // Tested ahead of the failure path, so that having nothing to do sets off neither the repair nor
  // a failure report.
  if (cleaned.kind == Status::Kind::kNothingToDo) return kExitCleaned;

  // The services that depend on MySQL start only after a repair that worked; the exit code is 1
  // either way.
  if (cleaner->RepairAfterFailure().ok()) cleaner->StartMysqlDepends();
  cleaner->ReportRun(/*succeeded=*/false);
  FW_LOG('E', "fail to clean innodb, exit(1)");
  return kExitFailed;
}
