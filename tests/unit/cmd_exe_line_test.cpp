// The line cmd.exe is handed for "cmd /c": one that begins with a quote mark
// or holds more than two gets one more pair around it (the pair cmd drops);
// any other stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(CmdExeLine, WrapsOnlyTheLinesCmdWouldStripTheQuotesOf) {
  const struct {
    const char* what;
    std::string line;
    std::string expected;
  } cases[] = {
      {"no quote mark", "net start KorvathMySql", "net start KorvathMySql"},
      {"no quote mark, redirections", "taskkill /im timer.exe /f /t 1>nul 2>&1",
       "taskkill /im timer.exe /f /t 1>nul 2>&1"},
      {"empty", "", ""},
      {"two, inside", "net stop \"korvath cserver\"", "net stop \"korvath cserver\""},
      {"two, first", "\"C:\\Program Files (x86)\\MySQL\\bin\\mysqladmin.exe\" shutdown",
       "\"\"C:\\Program Files (x86)\\MySQL\\bin\\mysqladmin.exe\" shutdown\""},
      {"four, first",
       "\"C:\\MYSQL\\MySQL Server 5.0\\bin\\mysqladmin.exe\" "
       "--defaults-extra-file=\"D:\\app\\bin\\ferrowick-mysqladmin.cnf\" shutdown",
       "\"\"C:\\MYSQL\\MySQL Server 5.0\\bin\\mysqladmin.exe\" "
       "--defaults-extra-file=\"D:\\app\\bin\\ferrowick-mysqladmin.cnf\" shutdown\""},
      {"four, inside", "net stop \"a b\" \"c d\"", "\"net stop \"a b\" \"c d\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::CmdExeLine(c.line), c.expected) << c.what;
}

}  // namespace
