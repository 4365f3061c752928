#include "db/statement_watchdog.h"

#include <cctype>
#include <string>
#include <system_error>

#include "logging/log.h"

namespace {

// A statement is watched once it has run this long; most end sooner.
constexpr std::chrono::seconds kWatchAfter(2);
// How often a watched statement is looked at.
constexpr std::chrono::seconds kLookEvery(1);
// The client library numbers its own errors from here; below are the server's.
constexpr unsigned kFirstClientError = 2000;

// What one look at the server saw of the watched connection.
enum class Sight {
  kNoAnswer,        // no answer within the look connection's limits
  kRunning,         // the server answers and does not deny the statement
  kWaitingForLock,  // the server lists the statement waiting for a lock
  kNotListed,       // the server answers but lists no such connection
};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The process list's states of a statement waiting for another session's
// lock: "Locked" and "Waiting for table" on 5.0, "Table lock" on 5.1,
// "Waiting for table metadata lock" and "... level lock" on later servers.
bool IsLockWaitState(const std::string& state) {
  const std::string lowered = Lowered(state);
  return lowered.find("lock") != std::string::npos ||
         lowered.rfind("waiting for table", 0) == 0;
}

// The watchdog's own connection, made on first use with the limits of the
// settings on its connect, reads and writes, so that no look waits longer.
// Its looks are not steps of the run: they come and go with timing.
class LookConnection {
 public:
  explicit LookConnection(const DbConnInfo& info) : m_info(info) {}
  ~LookConnection() { Close(); }
  LookConnection(const LookConnection&) = delete;
  LookConnection& operator=(const LookConnection&) = delete;

  Sight LookAt(unsigned long connectionId) {
    if (!Connect() || mysql_query(m_mysql, "show processlist") != 0) return Failed();
    MYSQL_RES* result = mysql_store_result(m_mysql);
    if (result == nullptr) return Failed();
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    unsigned idColumn = count;
    unsigned stateColumn = count;
    for (unsigned i = 0; i < count; ++i) {
      const std::string name = Lowered(fields[i].name);
      if (name == "id") idColumn = i;
      if (name == "state") stateColumn = i;
    }
    Sight sight = idColumn == count ? Sight::kRunning : Sight::kNotListed;
    const std::string id = std::to_string(connectionId);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      if (idColumn == count || row[idColumn] == nullptr || id != row[idColumn]) continue;
      const bool locked = stateColumn != count && row[stateColumn] != nullptr &&
                          IsLockWaitState(row[stateColumn]);
      sight = locked ? Sight::kWaitingForLock : Sight::kRunning;
    }
    mysql_free_result(result);
    return sight;
  }

  // Ends the statement running on the connection; false when the server
  // did not take the kill.
  bool KillQuery(unsigned long connectionId) {
    const std::string sql = "kill query " + std::to_string(connectionId);
    FW_LOG('T', "{%s}", sql.c_str());
    if (Connect() && mysql_query(m_mysql, sql.c_str()) == 0) return true;
    FW_LOG('W', "the watchdog's {%s} failed, error:(%u, %s)", sql.c_str(),
           m_mysql == nullptr ? 0u : mysql_errno(m_mysql),
           m_mysql == nullptr ? "no client handle" : mysql_error(m_mysql));
    Failed();
    return false;
  }

 private:
  bool Connect() {
    if (m_bConnected) return true;
    if (m_mysql == nullptr) m_mysql = mysql_init(nullptr);
    if (m_mysql == nullptr) return false;
    const unsigned limit = m_info.serverAnswerSeconds;
    mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &limit);
    mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &limit);
    mysql_options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &limit);
    m_bConnected = mysql_real_connect(m_mysql, m_info.host.c_str(), m_info.user.c_str(),
                                      m_info.password.c_str(), /*db=*/nullptr,
                                      static_cast<unsigned>(m_info.port),
                                      /*unix_socket=*/nullptr, /*client_flag=*/0) != nullptr;
    return m_bConnected;
  }

  // An error the server sent is an answer: the server still runs, and
  // nothing is known against the statement. A client error is none; the
  // connection is made anew for the next look.
  Sight Failed() {
    const unsigned error = m_mysql == nullptr ? 0 : mysql_errno(m_mysql);
    if (error != 0 && error < kFirstClientError) return Sight::kRunning;
    Close();
    return Sight::kNoAnswer;
  }

  void Close() {
    if (m_mysql != nullptr) mysql_close(m_mysql);
    m_mysql = nullptr;
    m_bConnected = false;
  }

  const DbConnInfo& m_info;
  MYSQL* m_mysql = nullptr;
  bool m_bConnected = false;
};

}  // namespace

StatementWatchdog::StatementWatchdog(const DbConnInfo& info) : m_info(info) {}

StatementWatchdog::~StatementWatchdog() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void StatementWatchdog::Begin(MYSQL* watched, unsigned long connectionId, bool boundLockWaits) {
  std::lock_guard<std::mutex> guard(m_mutex);
  ++m_statement;
  m_running = true;
  m_started = Clock::now();
  m_watched = watched;
  m_connectionId = connectionId;
  m_boundLockWaits = boundLockWaits;
  m_outcome = Outcome();
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
      FW_LOG('W', "the statement watchdog can't start (%s): this connection's statements are "
                  "not watched",
             error.what());
    }
  }
  m_changed.notify_all();
}

StatementWatchdog::Outcome StatementWatchdog::End() {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = false;
    m_watched = nullptr;
    outcome = m_outcome;
  }
  m_changed.notify_all();
  return outcome;
}

bool StatementWatchdog::Ended(unsigned long long statement) const {
  return m_stopping || !m_running || m_statement != statement;
}

unsigned StatementWatchdog::SecondsSince(Clock::time_point moment) {
  return static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - moment).count());
}

void StatementWatchdog::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    if (!m_running) {
      m_changed.wait(lock);
      continue;
    }
    const unsigned long long statement = m_statement;
    const bool ended = m_changed.wait_until(lock, m_started + kWatchAfter,
                                            [&] { return Ended(statement); });
    if (!ended) Watch(lock, statement);
  }
}

void StatementWatchdog::Watch(std::unique_lock<std::mutex>& lock,
                              unsigned long long statement) {
  LookConnection looks(m_info);
  const std::chrono::seconds answerLimit(m_info.serverAnswerSeconds);
  const std::chrono::seconds lockLimit(m_info.lockWaitSeconds);
  // When the server was last seen running the statement, and since when it
  // has been seen waiting for a lock.
  Clock::time_point seen = m_started;
  Clock::time_point lockWaitSince;
  bool waitingForLock = false;
  bool killSent = false;
  while (!Ended(statement)) {
    const unsigned long connectionId = m_connectionId;
    lock.unlock();
    const Sight sight = looks.LookAt(connectionId);
    lock.lock();
    if (Ended(statement)) return;
    const Clock::time_point now = Clock::now();
    if (sight == Sight::kRunning || sight == Sight::kWaitingForLock) seen = now;
    if (sight == Sight::kWaitingForLock && !waitingForLock) lockWaitSince = now;
    if (sight != Sight::kNoAnswer) waitingForLock = sight == Sight::kWaitingForLock;

    // Sent under the lock: the statement can't return and the next one
    // begin on the connection before the kill has reached the server.
    if (m_boundLockWaits && waitingForLock && !killSent && now - lockWaitSince >= lockLimit) {
      killSent = looks.KillQuery(connectionId);
      if (killSent) m_outcome = {Verdict::kLockWaitEnded, SecondsSince(lockWaitSince)};
    }
    if (now - seen >= answerLimit) {
      m_outcome = {sight == Sight::kNotListed ? Verdict::kStatementUnseen : Verdict::kServerSilent,
                   SecondsSince(seen)};
      // The blocked read returns at once with a client error.
      mariadb_cancel(m_watched);
      m_changed.wait(lock, [&] { return Ended(statement); });
      return;
    }
    m_changed.wait_for(lock, kLookEvery, [&] { return Ended(statement); });
  }
}
