// The server's kind and release, read from "select version()":
// "5.0.96-community-nt", "8.0.36", "10.11.19-MariaDB-0+deb12u1".
#pragma once

#include <string>

struct ServerVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool mariaDb = false;
};

// False when the text does not begin with "major.minor.patch".
bool ParseServerVersion(const std::string& text, ServerVersion* version);

// MySQL 8.0 and later keep every table's definition in InnoDB's dictionary
// (no .frm files): deleting ibdata1 there destroys every table. MariaDB,
// whatever its release number, keeps .frm files.
bool KeepsDefinitionsInInnodb(const ServerVersion& version);
