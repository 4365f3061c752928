#include "db/mysql_base.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/commonfunc.h"
#include "logging/log.h"
#include "platform/step_point.h"

#ifdef FERROWICK_FAULT_POINTS
#include "platform/fault_point.h"
#endif

namespace {

// The server's answer when a statement gave up waiting for a lock.
constexpr unsigned kLockWaitTimeout = 1205;
// The server's answer to a statement ended by kill query.
constexpr unsigned kQueryInterrupted = 1317;
// The client library's error for a connection lost during a statement.
constexpr unsigned kServerLost = 2013;
constexpr const char kLockWaitVariable[] = "lock_wait_timeout";
// How long a quiet connect (a look while waiting for a server) waits at most.
constexpr unsigned kQuietConnectSeconds = 1;

// No strict, zero-date, ANSI_QUOTES or NO_BACKSLASH_ESCAPES mode of the
// server applies to the program's own statements; an auto_id of 0 is copied
// as 0, and a missing engine is an error instead of a silent substitute.
constexpr const char kSessionSqlMode[] =
    "set session sql_mode='NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION'";

// Lock waits a session may set; older servers know only some of them, or
// only globally (innodb_lock_wait_timeout on 5.0).
const char* const kLockWaitVariables[] = {kLockWaitVariable, "innodb_lock_wait_timeout"};

}  // namespace

CMysqlBase::CMysqlBase(const DbConnInfo& info) : m_connInfo(info), m_watchdog(m_connInfo) {}

CMysqlBase::~CMysqlBase() { close(); }

int CMysqlBase::init() {
  if (m_pMysql != nullptr) return 0;
  m_pMysql = mysql_init(nullptr);
  if (m_pMysql == nullptr) {
    m_strLastError = "mysql_init() error";
    return -1;
  }
  // No read timeout: a healthy statement may keep the socket silent for
  // many minutes; the watchdog bounds the reads instead.
  const unsigned limit = m_connInfo.serverAnswerSeconds;
  mysql_options(m_pMysql, MYSQL_OPT_WRITE_TIMEOUT, &limit);
  return 0;
}

int CMysqlBase::connectDB(bool logRefusal) {
  if (init() != 0) return -1;
  if (m_nConnected != 0) return 0;
  // A quiet look only asks whether the server is up yet, many times in a
  // row: on a server that accepts and never answers, each must not cost
  // the whole limit that the logged try waits.
  const unsigned connectLimit = logRefusal ? m_connInfo.serverAnswerSeconds
                                           : std::min(kQuietConnectSeconds,
                                                      m_connInfo.serverAnswerSeconds);
  mysql_options(m_pMysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectLimit);
  // The connect timeout ends the wait for the server's greeting; the
  // watchdog, the wait for its answer to the login after it.
  beginWatch();
  const bool connected =
      mysql_real_connect(m_pMysql, m_connInfo.host.c_str(), m_connInfo.user.c_str(),
                         m_connInfo.password.c_str(), m_connInfo.database.c_str(),
                         static_cast<unsigned>(m_connInfo.port), /*unix_socket=*/nullptr,
                         /*client_flag=*/0) != nullptr;
  const bool cutOff = endWatch().CutOff();
  if (!connected || cutOff) {
    m_nLastErrorNo = connected ? kServerLost : mysql_errno(m_pMysql);
    const char* error = connected ? "the server stopped answering" : mysql_error(m_pMysql);
    m_strLastError = FormatString("connect failed, error:%s", error);
    if (logRefusal) FW_LOG('E', "connect failed, error:%s", error);
    // A handle whose connect failed would not keep the connect timeout for
    // the next try: the next try starts from a new one.
    close();
    return -1;
  }
  m_nConnected = 1;
  if (!setUpSession()) {
    close();
    return -1;
  }
  return 0;
}

bool CMysqlBase::setUpSession() {
  FW_LOG('T', "{%s}", kSessionSqlMode);
  if (send(kSessionSqlMode, /*logFailure=*/true) != 0) {
    FW_LOG('E', "can't set the session's sql_mode, the connection is not used");
    return false;
  }
  m_bServerBoundsLockWaits = false;
  for (const char* variable : kLockWaitVariables) {
    const bool lockWaitTimeout = variable == std::string(kLockWaitVariable);
    if (lockWaitTimeout && m_connInfo.testOnlyServerLacksLockWaitTimeout) {
      FW_LOG('I', "tests only: the session keeps the server's own %s", variable);
      continue;
    }
    const std::string sql =
        FormatString("set session %s=%u", variable, m_connInfo.lockWaitSeconds);
    FW_LOG('T', "{%s}", sql.c_str());
    if (send(sql, /*logFailure=*/false) != 0) {
      FW_LOG('I', "the server keeps its own %s (%u: %s)", variable, m_nLastErrorNo,
             m_strLastError.c_str());
    } else if (lockWaitTimeout) {
      m_bServerBoundsLockWaits = true;
    }
  }
  if (!m_bServerBoundsLockWaits) {
    FW_LOG('D', "the server has no session lock_wait_timeout: a statement seen waiting %u seconds "
                "for a table lock is ended with kill query",
           m_connInfo.lockWaitSeconds);
  }
  return true;
}

int CMysqlBase::execute(const std::string& sql) {
  FW_LOG('T', "{%s}", sql.c_str());
  if (connectDB() != 0) return -1;
  return send(sql, /*logFailure=*/true);
}

int CMysqlBase::probe(const std::string& sql) {
  freeResult();
  FW_LOG('T', "{%s}", sql.c_str());
  if (connectDB() != 0) return -1;
  if (send(sql, /*logFailure=*/false) != 0) return -1;
  beginWatch();
  MYSQL_RES* result = mysql_store_result(m_pMysql);
  const bool cutOff = endWatch().CutOff();
  if (result != nullptr) mysql_free_result(result);
  if (!cutOff) return 0;
  m_nLastErrorNo = kServerLost;
  m_strLastError = FormatString("execute {%s} failed, error:(%u, the server stopped answering)",
                                sql.c_str(), m_nLastErrorNo);
  close();
  return -1;
}

int CMysqlBase::query(const std::string& sql) {
  const unsigned long length = static_cast<unsigned long>(sql.size());
#ifdef FERROWICK_FAULT_POINTS
  // The crash tests' build sends and reads apart: its fault point may kill
  // the server after the statement left and before its answer came.
  if (mysql_send_query(m_pMysql, sql.data(), length) != 0) return 1;
  platform::FaultBeforeAnswer(platform::StepCount() + 1,
                              static_cast<int>(mysql_get_socket(m_pMysql)));
  return mysql_read_query_result(m_pMysql) != 0 ? 1 : 0;
#else
  return mysql_real_query(m_pMysql, sql.data(), length);
#endif
}

void CMysqlBase::beginWatch() {
  m_watchdog.Begin(m_pMysql, mysql_thread_id(m_pMysql), !m_bServerBoundsLockWaits);
}

StatementWatchdog::Outcome CMysqlBase::endWatch() {
  const StatementWatchdog::Outcome outcome = m_watchdog.End();
  switch (outcome.verdict) {
    case StatementWatchdog::Verdict::kNone:
    case StatementWatchdog::Verdict::kLockWaitEnded:
      break;
    case StatementWatchdog::Verdict::kServerSilent:
      FW_LOG('E', "the server did not answer for %u seconds (server_answer_seconds=%u): the "
                  "statement was given up from the client side and fails like any failed "
                  "statement; what follows (the repair too) waits on the server within the same "
                  "limits",
             outcome.seconds, m_connInfo.serverAnswerSeconds);
      break;
    case StatementWatchdog::Verdict::kStatementUnseen:
      FW_LOG('E', "the server answered but has not listed the statement's connection for %u "
                  "seconds (server_answer_seconds=%u): the statement was given up from the "
                  "client side and fails like any failed statement; what follows (the repair "
                  "too) waits on the server within the same limits",
             outcome.seconds, m_connInfo.serverAnswerSeconds);
      break;
  }
  return outcome;
}

int CMysqlBase::send(const std::string& sql, bool logFailure) {
  beginWatch();
  const int failed = query(sql);
  const StatementWatchdog::Outcome outcome = endWatch();
  platform::StepDone(platform::StepKind::kSql, sql);
  // A statement given up from the client side fails even when its answer
  // came at the last moment: its connection is shut down.
  const bool cutOff = outcome.CutOff();
  if (failed != 0 || cutOff) {
    m_nLastErrorNo = mysql_errno(m_pMysql);
    m_strLastError = FormatString("execute {%s} failed, error:(%u, %s)", sql.c_str(),
                                  m_nLastErrorNo, mysql_error(m_pMysql));
    if (cutOff) {
      if (m_nLastErrorNo == 0) {
        m_nLastErrorNo = kServerLost;
        m_strLastError = FormatString("execute {%s} failed, error:(%u, the server stopped "
                                      "answering)",
                                      sql.c_str(), m_nLastErrorNo);
      }
      close();
    } else if (outcome.verdict == StatementWatchdog::Verdict::kLockWaitEnded &&
               m_nLastErrorNo == kQueryInterrupted) {
      // Reported as the server reports a lock wait that ran out, so that
      // the callers treat it alike on every server.
      m_nLastErrorNo = kLockWaitTimeout;
      m_strLastError = FormatString("execute {%s} failed, error:(%u, a lock wait of %u seconds "
                                    "ended with kill query)",
                                    sql.c_str(), m_nLastErrorNo, outcome.seconds);
    }
    if (!logFailure) return -1;
    FW_LOG('E', "%s", m_strLastError.c_str());
    if (m_nLastErrorNo == kLockWaitTimeout) {
      FW_LOG('E', "a lock wait ran out after %u seconds, the statement was given up",
             m_connInfo.lockWaitSeconds);
    }
    return -1;
  }
  return 0;
}

int CMysqlBase::fetchRecordSet(const std::string& sql, RecordSet& records, bool logFailure) {
  return readRows(
      sql, logFailure, [&records] { records.clear(); },
      [&records](RecordRow& row) { records.push_back(std::move(row)); });
}

int CMysqlBase::fetchRows(const std::string& sql, const std::function<void(RecordRow&)>& onRow,
                          bool logFailure) {
  return readRows(sql, logFailure, [] {}, onRow);
}

int CMysqlBase::readRows(const std::string& sql, bool logFailure,
                         const std::function<void()>& onResult,
                         const std::function<void(RecordRow&)>& onRow) {
  freeResult();
  FW_LOG('T', "{%s}", sql.c_str());
  if (connectDB() != 0 || send(sql, logFailure) != 0) return -1;
  m_pResult = mysql_use_result(m_pMysql);
  if (m_pResult == nullptr) {
    // No result is an empty one only for a statement that returns no columns.
    if (mysql_field_count(m_pMysql) != 0) {
      m_nLastErrorNo = mysql_errno(m_pMysql);
      m_strLastError = FormatString("execute {%s} gave no result, error:(%u, %s)", sql.c_str(),
                                    m_nLastErrorNo, mysql_error(m_pMysql));
      if (logFailure) FW_LOG('E', "%s", m_strLastError.c_str());
      return -1;
    }
    onResult();
    return 0;
  }
  m_pFields = mysql_fetch_fields(m_pResult);
  onResult();
  RecordRow row;
  beginWatch();
  while (fetchRow(row) == 0) onRow(row);
  const bool cutOff = endWatch().CutOff();
  // The loop also ends on a read error: a truncated list must not pass for
  // a complete one.
  unsigned readError = mysql_errno(m_pMysql);
  if (cutOff && readError == 0) readError = kServerLost;
  int result = 0;
  if (readError != 0) {
    m_nLastErrorNo = readError;
    m_strLastError = FormatString("execute {%s} failed, error:(%u, %s)", sql.c_str(),
                                  readError, mysql_error(m_pMysql));
    if (logFailure) FW_LOG('E', "%s", m_strLastError.c_str());
    result = -1;
  }
  freeResult();
  if (cutOff) close();
  return result;
}

int CMysqlBase::fetchRow(RecordRow& row) {
  if (m_pResult == nullptr || m_nConnected == 0) return -1;
  m_row = mysql_fetch_row(m_pResult);
  if (m_row == nullptr) return -1;
  row.clear();
  unsigned count = mysql_num_fields(m_pResult);
  for (unsigned i = 0; i < count; ++i) {
    const char* value = m_row[i] != nullptr ? m_row[i] : "NULL";
    row.emplace(m_pFields[i].name, value);  // a repeated name keeps the first value
  }
  return 0;
}

void CMysqlBase::close() {
  freeResult();
  if (m_pMysql != nullptr) mysql_close(m_pMysql);
  m_pMysql = nullptr;
  m_nConnected = 0;
}

std::string CMysqlBase::escape(const std::string& text) {
  if (connectDB() != 0) return std::string();
  std::string escaped(text.size() * 2 + 1, '\0');
  const unsigned long length = mysql_real_escape_string(m_pMysql, &escaped[0], text.data(),
                                                        static_cast<unsigned long>(text.size()));
  escaped.resize(length);
  return escaped;
}

void CMysqlBase::freeResult() {
  if (m_pResult != nullptr) mysql_free_result(m_pResult);
  m_pResult = nullptr;
  m_pFields = nullptr;
  m_row = nullptr;
}
