// MariaDB keeps a few tables of its own schema `mysql` in InnoDB (the
// persistent statistics, the transaction registry, a replica's GTID
// position): they would go with InnoDB's files. The carrier takes them
// through the rebuild as Aria tables under their own names and brings them
// back into InnoDB after the restore, with the definition each had. Aria,
// unlike MyISAM, holds their keys. MySQL's own InnoDB tables are not
// carried: the server checks refuse them.
//
// Each table goes by one ALTER TABLE, which the server makes whole or not
// at all: the table never leaves its name, so no copy is left to settle.
// The run journal notes a table (with its definition) before it leaves
// InnoDB and forgets it once it is InnoDB again: an operator's own Aria
// tables are never touched, and a run that ended in between is finished
// by the next one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cleaner/checks/server_version.h"
#include "cleaner/mover/run_journal.h"
#include "common/status.h"
#include "cleaner/mover/table_ops.h"
#include "db/mysql_base.h"

class SystemTableCarrier {
 public:
  SystemTableCarrier(CMysqlBase* const& mysql, CTableOps* const& tables, RunJournal& journal)
      : m_pMysql(mysql), m_pTables(tables), m_journal(journal) {}

  // Of the InnoDB tables of the schema `mysql` (as the catalogue names
  // them), those the carrier takes on a server of this version: MariaDB's
  // own (the statistics, transaction_registry, gtid_slave_pos), the
  // statistics tables last; none on MySQL.
  static std::vector<std::string> TablesToCarry(const std::vector<std::string>& innodbTables,
                                                const ServerVersion& version);
  // Why the table of the schema `mysql` can't make the trip through Aria
  // and back, or "" when it can: tried on a temporary copy of the
  // connection, and the flush that makes its Aria form durable tried on
  // the table itself.
  static std::string CarryProblem(CMysqlBase& db, const std::string& table);

  // Turns the tables (as ListTables gave them) into Aria, each noted in the
  // run journal first, flushed and its files synced. Sends nothing for
  // none. Failed (naming the table) after an E line: the tables already
  // carried stay noted for BringBack.
  Status CarryOut(const std::vector<std::string>& tables);
  // Every table the run journal notes as carried back into InnoDB, the
  // statistics tables first (the others' statistics then go where the
  // server keeps them), and each checked to be InnoDB again. Sends nothing
  // when none is noted. Failed after an E line naming the tables that stay
  // in Aria; the server works with them meanwhile.
  Status BringBack();

 private:
  Status CarryOutTable(const std::string& table);
  bool BringBackTable(const std::string& table, const std::string& definition);
  // The table's definition as "show create table" gives it; false when it
  // can't be read.
  bool Definition(const std::string& table, std::string* definition);
  // The table's engine, lower case; "" when it can't be read.
  std::string Engine(const std::string& table);

  CMysqlBase* const& m_pMysql;
  CTableOps* const& m_pTables;
  RunJournal& m_journal;
  // The tables this run carried, with their definitions: known even to a
  // journal without a file.
  std::map<std::string, std::string> m_carried;
};
