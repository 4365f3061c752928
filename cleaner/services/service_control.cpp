#include "cleaner/ferrowick.h"
#include "common/poll.h"
#include "common/process_ops.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kPauseMs = 2000;
constexpr int kAttempts = 10;
// Within each pause the server and its files are looked for this often;
// only the try at the end of a pause is logged.
constexpr unsigned kPollMs = 100;

// Each list is run twice in a row: a service that is slow to react gets a
// second request. Exit codes are ignored; a service already in the wanted
// state changes nothing.
const char* const kStopDependsCommands[] = {
    "net stop \"korvath cserver\"",
    "net stop \"korvath web server\"",
    "taskkill /im timer.exe /f /t 1>nul 2>&1",
    "net stop \"Process Manager\"",
};
const char* const kStartDependsCommands[] = {
    "net start \"korvath web server\"",
    "net start \"korvath cserver\"",
    "net start \"brindlemar\"",
    "net start \"Process Manager\"",
};
const char* const kStopMysqlCommands[] = {"net stop KorvathMySql"};
const char* const kStartMysqlCommands[] = {"net start KorvathMySql"};

template <size_t N>
void RunTwice(const char* const (&commands)[N]) {
  for (int round = 0; round < 2; ++round) {
    for (const char* command : commands) SystemCommand(command);
  }
}

}  // namespace

bool CFerrowick::StopMysqlDepends() {
  RunTwice(kStopDependsCommands);
  return true;
}

bool CFerrowick::StartMysqlDepends() {
  RunTwice(kStartDependsCommands);
  return true;
}

bool CFerrowick::StopMysql() {
  if (m_pMysql != nullptr) m_pMysql->close();
  RunTwice(kStopMysqlCommands);
  return true;
}

bool CFerrowick::StartMysqlDataRebuild() {
  RunTwice(kStartMysqlCommands);
  if (m_pMysql == nullptr) return true;
  // A server still starting refuses the quiet looks without a word.
  const auto connectedQuietly = [this] {
    m_pMysql->close();
    return m_pMysql->connectDB(/*logRefusal=*/false) == 0;
  };
  for (int attemptsLeft = kAttempts; attemptsLeft > 0;) {
    if (PollDuringPause(kPauseMs, kPollMs, connectedQuietly)) return true;
    --attemptsLeft;
    // Each attempt starts from a new client handle.
    m_pMysql->close();
    if (m_pMysql->connectDB() == 0) return true;
    FW_LOG('E', "reconnect mysql failed, sleep(2seconds) and retry(%d)", attemptsLeft);
  }
  return false;
}

bool CFerrowick::WaitMysqlDataRebuild() {
  const std::string dataFile = m_strMysqlDataPath + "ibdata1";
  StopMysql();
  for (int retry = 1; !StartMysqlDataRebuild(); ++retry) {
    if (!DiscardNewInnodbFiles(retry)) return false;
  }
  // A server that found no InnoDB files creates them while it starts.
  const auto dataFileThere = [&dataFile] { return platform::PathExists(dataFile); };
  for (int look = 0; look < kAttempts; ++look) {
    if (PollDuringPause(kPauseMs, kPollMs, dataFileThere) || dataFileThere()) {
      return RemoveSetAsideInnodbFiles();
    }
  }
  FW_LOG('E', "no new %s after %u seconds", dataFile.c_str(),
         static_cast<unsigned>(kAttempts) * kPauseMs / 1000);
  return false;
}
