// The account's privileges on the schemas with InnoDB tables, checked
// before anything moves: what the backup and the restore send needs
// SELECT, INSERT, CREATE, DROP, ALTER and LOCK TABLES on each of them,
// granted on every schema, on a schema pattern or through a role enabled
// in the session (whose grants an account of few rights can't read: then
// a W line, no refusal). On a sandbox of its own, so that no other schema
// lacks a privilege.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace {

const std::string kLogin = "'fwmover'@'127.0.0.1'";

// The messages of the E lines ("MM-DD hh:mm:ss L file:line| message").
std::vector<std::string> ErrorLines(const LogCapture& log) {
  std::vector<std::string> lines;
  const std::string text = log.Text();
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t bar = line.find("| ");
    if (line.size() > 15 && line[15] == 'E' && bar != std::string::npos) {
      lines.push_back(line.substr(bar + 2));
    }
  }
  return lines;
}

class MoverPrivilegesTest : public ::testing::Test {
 protected:
  SandboxInstallation sandbox_{""};
};

TEST_F(MoverPrivilegesTest, AnAccountLackingAPrivilegeOfTheMoveIsRefusedBeforeAnythingMoves) {
  ASSERT_TRUE(sandbox_.StartServer());
  SandboxSql sql = sandbox_.Sql();
  ASSERT_TRUE(sql.ExecScript({"create database log_a", "create database log_b",
                              "create database plain",
                              "create table log_a.t (id int primary key) engine=InnoDB",
                              "create table log_b.t (id int primary key) engine=InnoDB",
                              "create table plain.m (id int primary key) engine=MyISAM",
                              "insert into log_a.t values (1), (2)"}))
      << sql.lastError();
  const std::string moves = "insert, create, drop, alter, lock tables";
  const std::string lacking =
      "the account lacks privileges the backup and the restore need on schemas with InnoDB "
      "tables, the restore would fail after InnoDB's files are gone: ";
  const struct {
    const char* what;
    std::vector<std::string> grants;
    std::string missing;  // the end of the E line; empty when the check passes
    // Else SELECT on the two schemas alone, as an account that can't read
    // the grants of others: the other checks then refuse too.
    bool selectEverywhere;
    // The end of the W line of grants the session's roles may give but the
    // account can't read.
    std::string unread;
  } cases[] = {
      {"all through a schema pattern",
       {"grant " + moves + " on `log\\_%`.* to " + kLogin},
       "",
       true,
       ""},
      {"DROP on one schema only",
       {"grant insert, create, alter, lock tables on `log\\_%`.* to " + kLogin,
        "grant drop on log_b.* to " + kLogin},
       "log_a (DROP)", true, ""},
      {"neither ALTER nor LOCK TABLES",
       {"grant insert, create, drop on `log\\_%`.* to " + kLogin},
       "log_a (ALTER, LOCK TABLES), log_b (ALTER, LOCK TABLES)", true, ""},
      {"all through a default role",
       {"create role fwmoves", "grant " + moves + " on log_a.* to fwmoves",
        "grant " + moves + " on log_b.* to fwmoves", "grant fwmoves to " + kLogin,
        "set default role fwmoves for " + kLogin},
       "", true, ""},
      {"a role granted but not enabled",
       {"create role fwmoves", "grant " + moves + " on `log\\_%`.* to fwmoves",
        "grant fwmoves to " + kLogin},
       "log_a (INSERT, CREATE, DROP, ALTER, LOCK TABLES), log_b (INSERT, CREATE, DROP, ALTER, "
       "LOCK TABLES)",
       true, ""},
      {"all through a role, seen by an account of few rights",
       {"create role fwmoves", "grant " + moves + " on `log\\_%`.* to fwmoves",
        "grant fwmoves to " + kLogin, "set default role fwmoves for " + kLogin},
       "",
       false,
       "log_a (INSERT, CREATE, DROP, ALTER, LOCK TABLES), log_b (INSERT, CREATE, DROP, ALTER, "
       "LOCK TABLES)"},
      {"a pattern, seen by an account of few rights",
       {"grant insert, create, alter on `log\\_%`.* to " + kLogin},
       "log_a (DROP, LOCK TABLES), log_b (DROP, LOCK TABLES)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SELECT everywhere lets the account see every table of the data
    // folder; the checks' would-be copies are temporary tables.
    std::vector<std::string> account = {"drop user if exists " + kLogin,
                                        "drop role if exists fwmoves",
                                        "create user " + kLogin + " identified by 'mover-pw'"};
    if (c.selectEverywhere) {
      account.push_back("grant select, create temporary tables on *.* to " + kLogin);
    } else {
      account.push_back("grant select on log_a.* to " + kLogin);
      account.push_back("grant select on log_b.* to " + kLogin);
    }
    account.insert(account.end(), c.grants.begin(), c.grants.end());
    ASSERT_TRUE(sql.ExecScript(account)) << sql.lastError();
    DbConnInfo info = SandboxConnInfo(sandbox_.root(), "log_a");
    info.user = "fwmover";
    info.password = "mover-pw";
    CleanerSetup setup = ConnectedSetup(info);
    setup.dataPath = WindowsPath(sandbox_.dataDir()) + "\\";
    LogCapture log;
    CFerrowick cleaner(setup);

    const Status checked = cleaner.PartsForTests().checks.CheckServerBeforeCleaning();
    const bool passes = checked.ok();
    if (!c.missing.empty()) {
      EXPECT_NE(checked.message.find(
                    "the account lacks privileges the backup and the restore need: " + c.missing),
                std::string::npos)
          << checked.message;
    }

    if (c.selectEverywhere) {
      EXPECT_EQ(passes, c.missing.empty()) << log.Text();
    }
    std::vector<std::string> privilegeLines;
    for (const std::string& line : ErrorLines(log)) {
      if (line.compare(0, lacking.size(), lacking) == 0) {
        privilegeLines.push_back(line);
      } else if (c.selectEverywhere) {
        ADD_FAILURE() << "another refusal: " << line;
      }
    }
    const std::vector<std::string> expected =
        c.missing.empty() ? std::vector<std::string>()
                          : std::vector<std::string>{lacking + c.missing};
    EXPECT_EQ(privilegeLines, expected) << log.Text();
    const std::string unread =
        "the account can't read the grants of its roles, which must give what the backup and "
        "the restore need on schemas with InnoDB tables: ";
    EXPECT_EQ(log.CountMessage(unread + c.unread), c.unread.empty() ? 0 : 1) << log.Text();
    EXPECT_EQ(log.Contains(unread), !c.unread.empty()) << log.Text();
  }
  EXPECT_EQ(sql.Engine("log_a", "t"), "innodb");
  EXPECT_EQ(sql.Scalar("select count(*) as n from log_a.t"), "2");
}

}  // namespace
