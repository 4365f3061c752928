// The record store kept in an SQLite file: table "records" with one row per
// entry and one row, key "$$checksum$$", holding the checksum in decimal.
// The backup copy of a file is the same path with ".bak" appended. Paths are
// in the system code page. No operation logs or throws; failures are false.
#pragma once

#include <string>

#include "config/cfgbase.h"

// The UTF-8 form of a text in the system code page, or "" when a conversion
// step fails.
std::string AnsiToUtf8(const std::string& text);

class dbcfg : public cfgbase {
 public:
  bool Read(const std::string& path) override;
  // Writes path + ".tmp" and moves it over path only once it is complete.
  bool Write(const std::string& path) override;
  // Fails without touching path when path + ".bak" cannot be opened.
  bool Restore(const std::string& path) override;
  // Fails without copying when an old path + ".bak" cannot be deleted.
  bool Backup(const std::string& path) override;
};
