// The server's kind and release from real "select version()" answers, and
// which of them keep every table's definition inside InnoDB.
#include "cleaner/checks/server_version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds version texts to ParseServerVersion and checks the numbers, the MariaDB flag and what
// KeepsDefinitionsInInnodb concludes from them. The number alone does not decide: 8.0.36 keeps its
// definitions in InnoDB, but MariaDB 10.11.19 does not, though its major number is higher. In the
// handshake form the leading 5.5.5 is what gets parsed, and the flag still comes from the text
// after it.
TEST(ServerVersion, ParsesRealVersionStrings) {
  struct Case {
    const char* text;
    int major;
    int minor;
    int patch;
    bool mariaDb;
    bool definitionsInInnodb;
  };
  const Case cases[] = {
      {"5.0.96-community-nt", 5, 0, 96, false, false},
      {"5.0.67-community-nt-log", 5, 0, 67, false, false},
      {"5.7.44-log", 5, 7, 44, false, false},
      {"8.0.36", 8, 0, 36, false, true},
      {"8.0.36-28", 8, 0, 36, false, true},  // Percona Server
      {"8.4.0", 8, 4, 0, false, true},
      {"9.1.0-commercial", 9, 1, 0, false, true},
      {"10.11.19-MariaDB-0+deb12u1", 10, 11, 19, true, false},
      {"11.4.2-MariaDB", 11, 4, 2, true, false},
      {"10.6.16-MariaDB-log", 10, 6, 16, true, false},
      // The replication handshake's form of a MariaDB version.
      {"5.5.5-10.11.6-MariaDB", 5, 5, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerVersion version;
    ASSERT_TRUE(ParseServerVersion(c.text, &version));
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(version.patch, c.patch);
    EXPECT_EQ(version.mariaDb, c.mariaDb);
    EXPECT_EQ(KeepsDefinitionsInInnodb(version), c.definitionsInInnodb);
  }
}

TEST(ServerVersion, RefusesTextWithoutThreeNumbers) {
  for (const char* text :
       {"", "MariaDB", "8", "8.0", "8.0.", "8..36", "v8.0.36", " 8.0.36", "8.0.x", "1234567.0.1"}) {
    ServerVersion version;
    // A value no text here contains, to show that a refused text leaves the caller's version as it
    // was, even when its first numbers could be read, as in "8.0.x".
    version.major = 42;
    EXPECT_FALSE(ParseServerVersion(text, &version)) << text;
    EXPECT_EQ(version.major, 42) << text;
  }
}

}  // namespace
