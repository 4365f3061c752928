// The cleaner as the server tests drive it: connected to a sandbox server
// without Initialize, with a known update date.
#pragma once

#include "cleaner/ferrowick.h"

class ConnectedCleaner : public CFerrowick {
 public:
  explicit ConnectedCleaner(const DbConnInfo& info) {
    m_pMysql = new CMysqlBase(info);
    m_strUpdateDate = "20100101";
  }
};
