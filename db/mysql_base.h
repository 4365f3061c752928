// The program's one way to the MySQL server: a client connection that
// connects on demand, echoes every statement to the log before sending it,
// reads results into RecordSets and keeps its last error for the callers.
// Every wait on the server is bounded: the connect and each write by the
// settings' serverAnswerSeconds, a statement and the reading of its rows by
// a watchdog (statement_watchdog.h) that gives up only when the server
// itself stops answering, or, on a server without lock_wait_timeout, when
// the statement waited lockWaitSeconds for a lock.
#pragma once

#include <mysql.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/conn_info.h"
#include "db/statement_watchdog.h"

// One row: column name -> text value; SQL NULL reads as "NULL". Reading a
// column the row lacks (operator[]) yields the empty text.
using RecordRow = std::map<std::string, std::string>;
// The rows in the order the server sends them.
using RecordSet = std::vector<RecordRow>;

class CMysqlBase {
 public:
  explicit CMysqlBase(const DbConnInfo& info);
  virtual ~CMysqlBase();
  CMysqlBase(const CMysqlBase&) = delete;
  CMysqlBase& operator=(const CMysqlBase&) = delete;

  // 0 when the client handle exists or was made; -1 with "mysql_init() error".
  virtual int init();
  // 0 when connected (or already connected) and the session is set up:
  // the program's own sql_mode, and the lock waits of the settings where the
  // server lets a session set them. -1 after logging the failure; a
  // connection refused is not logged when logRefusal is false (a look while
  // waiting for a server to come up), and such a look gives up after a
  // second at most.
  int connectDB(bool logRefusal = true);
  // Logs T "{statement}", connects if needed, sends it. 0 or -1.
  int execute(const std::string& sql);
  // Like execute, for a statement whose failure the caller reports itself:
  // the failure is not logged; any result is read and dropped.
  int probe(const std::string& sql);
  // Runs a query and reads every row into records (emptied first). On -1 the
  // records are left as they were, except when reading rows failed midway:
  // then the rows read so far stay and the error is recorded. A caller that
  // reports the failure itself passes logFailure false.
  int fetchRecordSet(const std::string& sql, RecordSet& records, bool logFailure = true);
  // Like fetchRecordSet, but hands each row to onRow as it is read, which
  // may take it over: a long list is never held whole. onRow must not use
  // this connection.
  int fetchRows(const std::string& sql, const std::function<void(RecordRow&)>& onRow,
                bool logFailure = true);
  // Reads the next row of the current result into row; -1 when there is none.
  int fetchRow(RecordRow& row);
  // Frees any result, closes the connection and releases the client handle.
  void close();
  // The text escaped by the client library for use between single quotes
  // on this connection (connecting first when needed).
  std::string escape(const std::string& text);

  unsigned getLastErrorNo() const { return m_nLastErrorNo; }
  void setLastErrorNo(unsigned number) { m_nLastErrorNo = number; }
  const std::string& getLastError() const { return m_strLastError; }
  bool isConnected() const { return m_nConnected != 0; }

 private:
  void freeResult();
  // fetchRows, calling onResult once the statement has given its result,
  // before any row.
  int readRows(const std::string& sql, bool logFailure, const std::function<void()>& onResult,
               const std::function<void(RecordRow&)>& onRow);
  // mysql_real_query: sends the statement and reads its answer; 0 or non-zero.
  int query(const std::string& sql);
  // Sends one statement; logs a failure at E only when told to.
  int send(const std::string& sql, bool logFailure);
  bool setUpSession();
  // Around each wait for the server's answer: the watchdog looks on while it
  // lasts. endWatch logs the E line of a limit that ran out.
  void beginWatch();
  StatementWatchdog::Outcome endWatch();

  MYSQL* m_pMysql = nullptr;
  DbConnInfo m_connInfo;
  int m_nConnected = 0;
  MYSQL_RES* m_pResult = nullptr;
  MYSQL_ROW m_row = nullptr;
  MYSQL_FIELD* m_pFields = nullptr;
  unsigned m_nLastErrorNo = 0;
  std::string m_strLastError;
  // The session could set lock_wait_timeout: the server ends lock waits itself.
  bool m_bServerBoundsLockWaits = false;
  StatementWatchdog m_watchdog;
};
