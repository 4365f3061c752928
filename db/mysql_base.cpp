#include "db/mysql_base.h"

#include <new>

#include "common/commonfunc.h"
#include "logging/log.h"

CMysqlBase::CMysqlBase(const DbConnInfo& info) : m_connInfo(info) {}

CMysqlBase::~CMysqlBase() { close(); }

int CMysqlBase::init() {
  if (m_pMysql != nullptr) return 0;
  m_pMysql = mysql_init(nullptr);
  if (m_pMysql == nullptr) {
    m_strLastError = "mysql_init() error";
    return -1;
  }
  return 0;
}

int CMysqlBase::connectDB() {
  if (init() != 0) return -1;
  if (m_nConnected != 0) return 0;
  if (mysql_real_connect(m_pMysql, m_connInfo.host.c_str(), m_connInfo.user.c_str(),
                         m_connInfo.password.c_str(), m_connInfo.database.c_str(),
                         static_cast<unsigned>(m_connInfo.port), /*unix_socket=*/nullptr,
                         /*client_flag=*/0) == nullptr) {
    m_nLastErrorNo = mysql_errno(m_pMysql);
    m_strLastError = FormatString("connect failed, error:%s", mysql_error(m_pMysql));
    FW_LOG('E', "connect failed, error:%s", mysql_error(m_pMysql));
    return -1;
  }
  m_nConnected = 1;
  return 0;
}

int CMysqlBase::execute(const std::string& sql) {
  FW_LOG('T', "{%s}", sql.c_str());
  if (connectDB() != 0) return -1;
  if (mysql_real_query(m_pMysql, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    m_nLastErrorNo = mysql_errno(m_pMysql);
    m_strLastError = FormatString("execute {%s} failed, error:(%u, %s)", sql.c_str(),
                                  m_nLastErrorNo, mysql_error(m_pMysql));
    FW_LOG('E', "%s", m_strLastError.c_str());
    return -1;
  }
  return 0;
}

int CMysqlBase::fetchRecordSet(const std::string& sql, RecordSet& records) {
  freeResult();
  if (execute(sql) != 0) return -1;
  m_pResult = mysql_use_result(m_pMysql);
  if (m_pResult == nullptr) {
    records.clear();
    return 0;
  }
  m_pFields = mysql_fetch_fields(m_pResult);
  records.clear();
  RecordRow row;
  while (fetchRow(row) == 0) records.push_back(row);
  // The loop also ends on a read error: a truncated list must not pass for
  // a complete one.
  unsigned readError = mysql_errno(m_pMysql);
  int result = 0;
  if (readError != 0) {
    m_nLastErrorNo = readError;
    m_strLastError = FormatString("execute {%s} failed, error:(%u, %s)", sql.c_str(),
                                  readError, mysql_error(m_pMysql));
    FW_LOG('E', "%s", m_strLastError.c_str());
    result = -1;
  }
  freeResult();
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

void CMysqlBase::freeResult() {
  if (m_pResult != nullptr) mysql_free_result(m_pResult);
  m_pResult = nullptr;
  m_pFields = nullptr;
  m_row = nullptr;
}
