#include "cleaner/services/services.h"

#include <string>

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
constexpr const char kStartMysqlOnce[] = "net start KorvathMySql";
constexpr const char kStopMysqlOnce[] = "net stop KorvathMySql";
constexpr const char kStartReportService[] = "net start \"brindlemar\"";

template <size_t N>
void RunTwice(const char* const (&commands)[N]) {
  for (int round = 0; round < 2; ++round) {
    for (const char* command : commands) SystemCommand(command);
  }
}

}  // namespace

void Services::StopMysqlDepends() { RunTwice(kStopDependsCommands); }

void Services::StartMysqlDepends() { RunTwice(kStartDependsCommands); }

void Services::StopMysql() {
  if (m_pMysql != nullptr) m_pMysql->close();
  RunTwice(kStopMysqlCommands);
}

Status Services::StartMysqlDataRebuild() {
  RunTwice(kStartMysqlCommands);
  if (m_pMysql == nullptr) return Status::Ok();
  // A server still starting refuses the quiet looks without a word.
  const auto connectedQuietly = [this] {
    m_pMysql->close();
    return m_pMysql->connectDB(/*logRefusal=*/false) == 0;
  };
  // The start command returns once the service runs, when it mostly
  // answers already: a look before the first pause spares one.
  if (connectedQuietly()) return Status::Ok();
  for (int attemptsLeft = kAttempts; attemptsLeft > 0;) {
    if (PollDuringPause(kPauseMs, kPollMs, connectedQuietly)) return Status::Ok();
    --attemptsLeft;
    // Each attempt starts from a new client handle.
    m_pMysql->close();
    if (m_pMysql->connectDB() == 0) return Status::Ok();
    FW_LOG('E', "reconnect mysql failed, sleep(2seconds) and retry(%d)", attemptsLeft);
  }
  return Status::Failed("MySQL was started but no connection was made in " +
                            std::to_string(kAttempts) + " attempts",
                        "KorvathMySql");
}

void Services::StartMysqlOnce() { SystemCommand(kStartMysqlOnce); }

void Services::StopMysqlOnce() { SystemCommand(kStopMysqlOnce); }

void Services::StartReportService() { SystemCommand(kStartReportService); }
